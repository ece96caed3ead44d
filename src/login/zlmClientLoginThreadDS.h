#pragma once

#include "login/login_thread.h"
#include "signature/container_info.h"
#include "signature/key_provider.h"

#include <QDateTime>
#include <QPointer>

namespace login {

// The certificate login's inputs: the chosen container and its password (trimmed).
struct CertificateLoginInput
{
    // A copy of the dialog's entry: the dialog may be closed while the worker still signs.
    signature::TContainerInfo ContainerInfo;
    QString Password;
    LoginConnection connection;
    // What the trader was shown of the token's PIN; a token that reports fewer tries by the
    // time the PIN would be sent stops the attempt with the warning instead.
    signature::PinStatus shownPinStatus = {};
};
using TGetDataFromLoginComponentDS = std::function<CertificateLoginInput()>;

// Logs in by signing the server's one-time key with a key container, with the server's
// clock as signing time.
class TClienLoginThreadDS : public LoginThread
{
    Q_OBJECT

public:
    static QPointer<TClienLoginThreadDS> start(QObject *context, SignerConfiguration signer,
                                               TGetDataFromLoginComponentDS AGetDataFromComponent,
                                               TSendDataToLoginComponenent ASendDataToComponent,
                                               TSendErrorToLoginComponent ASendErrorToComponent);

private:
    TClienLoginThreadDS(QObject *context, SignerConfiguration signer,
                        TGetDataFromLoginComponentDS AGetDataFromComponent,
                        TSendDataToLoginComponenent ASendDataToComponent,
                        TSendErrorToLoginComponent ASendErrorToComponent);

    LoginConnection takeInputs() override;
    void login(ILogin &service, const LoginConnection &connection) override;
    void forgetSecrets() override;

    SignerConfiguration m_signer;
    TGetDataFromLoginComponentDS FGetDataFromComponent;
    signature::TContainerInfo FContainerInfo;
    QString FPassword;
    signature::PinStatus m_shownPinStatus;
    QString FTempKey;
    QDateTime FSigningTime;
    QString FEncodedTempKeySignature;
};

} // namespace login
