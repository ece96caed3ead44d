/*
 * Runs a certificate login. start builds the worker through the private constructor and hands it
 * to launch; takeInputs, login and forgetSecrets override LoginThread's hooks. takeInputs copies
 * the dialog's container, password and shown PIN status into fields that login reads, so login
 * relies on it having run first. login makes a signer from m_signer and checks the container's PIN
 * status against what was shown. It then fetches the server's one-time key and time, signs the key
 * with the container and logs in with the key and its encoded signature.
 */
#include "login/zlmClientLoginThreadDS.h"

#include "login/LoginIntf.h"
#include "login/pin_notice.h"
#include "login/secret_text.h"
#include "signature/cert_info.h"
#include "signature/zlmSSVCore.h"

namespace login {

QPointer<TClienLoginThreadDS> TClienLoginThreadDS::start(QObject *context, SignerConfiguration signer,
                                                         TGetDataFromLoginComponentDS AGetDataFromComponent,
                                                         TSendDataToLoginComponenent ASendDataToComponent,
                                                         TSendErrorToLoginComponent ASendErrorToComponent)
{
    // The constructor is private, so this is the only way to make the worker; the QPointer
    // returned turns null once the object is destroyed.
    auto *thread = new TClienLoginThreadDS(context, std::move(signer), std::move(AGetDataFromComponent),
                                           std::move(ASendDataToComponent), std::move(ASendErrorToComponent));
    launch(thread);
    return thread;
}

TClienLoginThreadDS::TClienLoginThreadDS(QObject *context, SignerConfiguration signer,
                                         TGetDataFromLoginComponentDS AGetDataFromComponent,
                                         TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent)
    : LoginThread(context, std::move(ASendDataToComponent), std::move(ASendErrorToComponent)),
      m_signer(std::move(signer)),
      FGetDataFromComponent(std::move(AGetDataFromComponent))
{
}

LoginConnection TClienLoginThreadDS::takeInputs()
{
    CertificateLoginInput input = FGetDataFromComponent();
    FContainerInfo = input.ContainerInfo;
    // A buffer of the thread's own, wiped when the attempt ends; the dialog's copy is its own.
    FPassword = privateCopy(input.Password);
    // The input's own copy is wiped at once, so FPassword is the only copy of the password this
    // method leaves.
    wipeSecret(input.Password);
    m_shownPinStatus = input.shownPinStatus;
    return input.connection;
}

void TClienLoginThreadDS::forgetSecrets()
{
    wipeSecret(FPassword);
}

void TClienLoginThreadDS::login(ILogin &service, const LoginConnection &connection)
{
    const std::unique_ptr<signature::TSimpleSignVerify> SimpleSignVerify = makeLoginSigner(m_signer);
    // Read again right before the PIN is spent: once only, and never retried.
    checkPinBeforeLogin(SimpleSignVerify->containerPinStatus(FContainerInfo), m_shownPinStatus);

    fetchKeyAndTime(service, FTempKey, FSigningTime);
    QByteArray signatureStream;
    signature::TCertInfo certificateInfo;
    SimpleSignVerify->SignByCont(&FContainerInfo, FPassword, signature::AnsiStringToMemoryStream(FTempKey),
                                 signatureStream, &certificateInfo, FSigningTime);
    // MIME-encoded, then prefixed with the container's provider type, the form loginWithSignedKey
    // is given.
    signature::EncodeMIME(signatureStream, FEncodedTempKeySignature);
    signature::AddProviderTypePrefix(FEncodedTempKeySignature, FContainerInfo.ProviderType());

    loginWithSignedKey(service, connection, FTempKey, FEncodedTempKeySignature);
}

} // namespace login
