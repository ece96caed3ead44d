/*
 * Declares the identity-card login worker, whose input callback returns only the LoginConnection
 * and whose fields hold one attempt's key, signing time and signature.
 */
#pragma once

#include "login/login_thread.h"

#include <QDateTime>
#include <QPointer>

namespace login {

using TGetDataFromLoginComponentIDCard = std::function<LoginConnection()>;

// Logs in by having the identity card sign the server's one-time key.
class TClienLoginThreadIDCard : public LoginThread
{
    Q_OBJECT

public:
    // The only way to create the worker, since the constructor is private.
    static QPointer<TClienLoginThreadIDCard> start(QObject *context, SignerConfiguration signer,
                                                   TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                                   TSendDataToLoginComponenent ASendDataToComponent,
                                                   TSendErrorToLoginComponent ASendErrorToComponent);

private:
    TClienLoginThreadIDCard(QObject *context, SignerConfiguration signer,
                            TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                            TSendDataToLoginComponenent ASendDataToComponent,
                            TSendErrorToLoginComponent ASendErrorToComponent);

    LoginConnection takeInputs() override;
    void login(ILogin &service, const LoginConnection &connection) override;

    SignerConfiguration m_signer;
    TGetDataFromLoginComponentIDCard FGetDataFromComponent;
    // The server's one-time key, filled by fetchKeyAndTime and signed by the card.
    QString FTempKey;
    QDateTime FSigningTime;
    QString FEncodedTempKeySignature;
    // Zero until SignByIDCard is given it; login then uses it as the signature's provider-type
    // prefix.
    int FProviderType = 0;
};

} // namespace login
