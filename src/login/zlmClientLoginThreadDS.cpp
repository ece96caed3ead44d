#include "login/zlmClientLoginThreadDS.h"

#include "login/LoginIntf.h"
#include "signature/cert_info.h"
#include "signature/zlmSSVCore.h"

namespace login {

QPointer<TClienLoginThreadDS> TClienLoginThreadDS::start(QObject *context, SignerConfiguration signer,
                                                         TGetDataFromLoginComponentDS AGetDataFromComponent,
                                                         TSendDataToLoginComponenent ASendDataToComponent,
                                                         TSendErrorToLoginComponent ASendErrorToComponent)
{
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
    FPassword = input.Password;
    return input.connection;
}

void TClienLoginThreadDS::login(ILogin &service, const LoginConnection &connection)
{
    fetchKeyAndTime(service, FTempKey, FSigningTime);

    const std::unique_ptr<signature::TSimpleSignVerify> SimpleSignVerify = makeLoginSigner(m_signer);
    QByteArray signatureStream;
    signature::TCertInfo certificateInfo;
    SimpleSignVerify->SignByCont(&FContainerInfo, FPassword, signature::AnsiStringToMemoryStream(FTempKey),
                                 signatureStream, &certificateInfo, FSigningTime);
    signature::EncodeMIME(signatureStream, FEncodedTempKeySignature);
    signature::AddProviderTypePrefix(FEncodedTempKeySignature, FContainerInfo.ProviderType());

    loginWithSignedKey(service, connection, FTempKey, FEncodedTempKeySignature);
}

} // namespace login
