/*
 * Runs an identity-card login: the card signs the server's one-time key, so no password or PIN is
 * taken. takeInputs only returns the connection from the dialog's callback. login fetches the key
 * and signing time, makes a signer from m_signer and has the card sign the key. It then prefixes
 * the signature with the provider type and logs in with key and signature.
 */
#include "login/zlmClientLoginThreadIDCard.h"

#include "login/LoginIntf.h"
#include "signature/cert_info.h"
#include "signature/zlmSSVCore.h"

namespace login {

QPointer<TClienLoginThreadIDCard> TClienLoginThreadIDCard::start(QObject *context, SignerConfiguration signer,
                                                                 TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                                                 TSendDataToLoginComponenent ASendDataToComponent,
                                                                 TSendErrorToLoginComponent ASendErrorToComponent)
{
    auto *thread = new TClienLoginThreadIDCard(context, std::move(signer), std::move(AGetDataFromComponent),
                                               std::move(ASendDataToComponent), std::move(ASendErrorToComponent));
    launch(thread);
    return thread;
}

TClienLoginThreadIDCard::TClienLoginThreadIDCard(QObject *context, SignerConfiguration signer,
                                                 TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                                 TSendDataToLoginComponenent ASendDataToComponent,
                                                 TSendErrorToLoginComponent ASendErrorToComponent)
    : LoginThread(context, std::move(ASendDataToComponent), std::move(ASendErrorToComponent)),
      m_signer(std::move(signer)),
      FGetDataFromComponent(std::move(AGetDataFromComponent))
{
}

LoginConnection TClienLoginThreadIDCard::takeInputs()
{
    // No password is taken, and the class keeps no secret for a forgetSecrets override to wipe.
    return FGetDataFromComponent();
}

void TClienLoginThreadIDCard::login(ILogin &service, const LoginConnection &connection)
{
    fetchKeyAndTime(service, FTempKey, FSigningTime);

    const std::unique_ptr<signature::TSimpleSignVerify> SimpleSignVerify = makeLoginSigner(m_signer);
    // Unlike the container login, the call writes the encoded signature straight into
    // FEncodedTempKeySignature with no separate EncodeMIME step; FProviderType goes to the call as
    // well.
    SimpleSignVerify->SignByIDCard(signature::AnsiStringToMemoryStream(FTempKey), FEncodedTempKeySignature,
                                   FProviderType, FSigningTime);
    // Cast to the unsigned type the prefix takes, as the container login passes from
    // ProviderType().
    signature::AddProviderTypePrefix(FEncodedTempKeySignature, std::uint32_t(FProviderType));

    loginWithSignedKey(service, connection, FTempKey, FEncodedTempKeySignature);
}

} // namespace login
