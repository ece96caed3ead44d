#include "login/login_thread.h"

#include "login/LoginIntf.h"
#include "signature/crypto_service_client.h"
#include "signature/zlmSSVCore.h"
#include "soap/soap_client.h"

#include <QLoggingCategory>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcLoginThread, "quarrel.login.thread", QtWarningMsg)

namespace login {

std::unique_ptr<signature::TSimpleSignVerify> makeLoginSigner(const SignerConfiguration &configuration)
{
    auto signer = std::make_unique<signature::TSimpleSignVerify>(configuration.settings);
    signer->setCryptoServer(u"127.0.0.1"_s);
    signer->setCryptoPort(49018);
    signer->setCryptoSendTimeOut(300);
    signer->setCryptoReciveTimeOut(600);
    signer->setIdCardReaderURL(u"http://127.0.0.1:8084/sign_kta_cms"_s);
    // The login dialog lists containers through this signer while the trader waits: a silent
    // crypto service may hold it for seconds, not for the signing time-outs above.
    signer->setCryptoServiceLister(signature::listCryptoServiceCertificatesForDialog);
    if (configuration.installServices)
        configuration.installServices(*signer);
    return signer;
}

LoginThread::LoginThread(QObject *context, TSendDataToLoginComponenent ASendDataToComponent,
                         TSendErrorToLoginComponent ASendErrorToComponent)
    : soap::ServiceThread(context),
      FSendDataToComponent(std::move(ASendDataToComponent)),
      FSendErrorToComponent(std::move(ASendErrorToComponent))
{
}

void LoginThread::fetchKeyAndTime(ILogin &service, QString &tempKey, QDateTime &signingTime)
{
    service.GetTempKey(tempKey);
    signingTime = fromDelphiDateTime(service.GetServerDateTime());
}

void LoginThread::loginWithSignedKey(ILogin &service, const LoginConnection &connection, const QString &tempKey,
                                     const QString &signatureText)
{
    const TAuthorisationDataEDS request{tempKey, signatureText, connection.SoftwareID, connection.Version};
    TAuthorizedUserData answer;
    // The server's description of the certificate is not needed.
    TSignerCertificateData certificate;
    service.LoginByElectronicSignature(request, answer, certificate);
    takeAnswer(answer);
}

void LoginThread::takeAnswer(const TAuthorizedUserData &answer)
{
    // Taken as they come, whatever ErrorCode says: a refusal arrives as a fault.
    FTraderID = answer.IDTrader;
    FFirmID = answer.IDFirm;
    FRole = answer.IDRole;
    FSessionKey = answer.SessionKey;
}

void LoginThread::run()
{
    const auto forget = qScopeGuard([this] { forgetSecrets(); });
    // Inputs are read on the dialog's thread, where its fields live.
    LoginConnection connection;
    std::optional<Failure> failure;
    if (!readInputs([&] { connection = takeInputs(); }, failure))
        return;
    if (!failure) {
        soap::SoapClient HTTPRIO;
        const Destination where{QUrl(loginEndpoint(connection.LoginURL)), connection.Proxy, connection.ProxyUserName,
                                connection.ProxyPassword};
        const auto steps = [&] {
            ILogin service(HTTPRIO);
            login(service, connection);
        };
        if (!exchange(HTTPRIO, where, soap::HttpErrorVariant::LoginNotices, steps, failure))
            return;
    }

    // Deliveries carry copies of the receivers: the queued call may run after this object
    // is gone, and runs only if the attempt was not stopped by then.
    if (failure) {
        // The text is the server's or the transport's; it carries no secret of ours.
        qCDebug(lcLoginThread) << "login failed:" << failure->code << failure->message;
        deliverToContext([callback = FSendErrorToComponent, failure = *failure] {
            callback(failure.message, failure.code);
        });
        return;
    }
    deliverToContext([callback = FSendDataToComponent, key = FSessionKey, trader = FTraderID, firm = FFirmID,
                      role = FRole] { callback(key, trader, firm, role); });
}

} // namespace login
