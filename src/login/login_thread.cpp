#include "login/login_thread.h"

#include "login/LoginIntf.h"
#include "signature/zlmSSVCore.h"
#include "soap/http_error_text.h"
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
    // Inputs are read on the dialog's thread, where its fields live.
    LoginConnection connection;
    QString inputError;
    const bool haveInput = callOnContext([&] {
        platform::reportFailures([&] { connection = readInputs(); },
                                 [&](const QString &message) { inputError = message; });
    });
    if (!haveInput)
        return;

    // Deliveries carry copies of the receivers: the queued call may run after this object
    // is gone, and runs only if the attempt was not stopped by then.
    const auto sendError = [this](const QString &message, int code) {
        // The text is the server's or the transport's; it carries no secret of ours.
        qCDebug(lcLoginThread) << "login failed:" << code << message;
        deliverToContext([callback = FSendErrorToComponent, message, code] { callback(message, code); });
    };
    if (!inputError.isEmpty()) {
        sendError(inputError, 0);
        return;
    }

    soap::SoapClient HTTPRIO;
    if (!attachTransport(&HTTPRIO.transport()))
        return;
    const auto forgetTransport = qScopeGuard([this] { releaseTransport(); });
    const QUrl endpoint(loginEndpoint(connection.LoginURL));
    soap::TransportSettings settings = HTTPRIO.transport().settings();
    settings.proxy = soap::effectiveProxy(connection.Proxy, endpoint);
    settings.proxyUserName = connection.ProxyUserName;
    settings.proxyPassword = connection.ProxyPassword;
    HTTPRIO.transport().setSettings(settings);
    HTTPRIO.setUrl(endpoint);

    int FErrorCode = 0;
    QString message;
    try {
        ILogin service(HTTPRIO);
        login(service, connection);
        if (isAborted())
            return;
        deliverToContext([callback = FSendDataToComponent, key = FSessionKey, trader = FTraderID, firm = FFirmID,
                          role = FRole] { callback(key, trader, firm, role); });
        return;
    } catch (const soap::TransportError &error) {
        FErrorCode = error.statusCode();
        message = soap::HttpErrorText(error.statusCode(), error.transportMessage(), soap::HttpErrorVariant::LoginNotices);
    } catch (const platform::UserError &error) {
        // A refusal by the server, a signer or card-service failure: its own text, code 0.
        message = error.message();
    } catch (const std::exception &error) {
        message = QString::fromUtf8(error.what());
    }
    if (!isAborted())
        sendError(message, FErrorCode);
}

} // namespace login
