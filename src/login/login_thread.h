#pragma once

#include "signature/signature_settings.h"
#include "soap/service_thread.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace signature {
class TSimpleSignVerify;
}

namespace login {

class ILogin;
struct TAuthorizedUserData;

// The connection part of every login thread's inputs, as the login dialog hands it over.
struct LoginConnection
{
    QString SoftwareID;
    QString Version;
    QString LoginURL;      // the login base URL; trimmed before the endpoint path is added
    QString Proxy;         // "host:port"; empty leaves it to the desktop's proxy
    QString ProxyUserName;
    QString ProxyPassword;
};

// What a successful login gives.
using TSendDataToLoginComponenent =
    std::function<void(const QString &SessionKey, int TraderID, int FirmID, int Role)>;
// A failed login: the text for the user and its code (the HTTP status, or 0 for a refusal by
// the server, a signer or card-service failure, or anything else).
using TSendErrorToLoginComponent = std::function<void(const QString &ErrorMessage, int ErrorCode)>;

// How the signature login threads make their signer: where keys and certificates are, and
// the clients of the local crypto and identity-card services to install in it.
struct SignerConfiguration
{
    signature::SignatureSettings settings = signature::SignatureSettings::defaults();
    // Called with every signer made by makeLoginSigner (on the thread that uses it), after
    // the crypto-service address and the card reader URL are set.
    std::function<void(signature::TSimpleSignVerify &)> installServices;
};

// A signer as the login uses it: the configuration's key stores, the crypto service at
// 127.0.0.1:49018 (send time-out 300, receive time-out 600), the identity-card service at
// http://127.0.0.1:8084/sign_kta_cms, and the configuration's services installed.
std::unique_ptr<signature::TSimpleSignVerify> makeLoginSigner(const SignerConfiguration &configuration);

// The common frame of the login threads: read the inputs on the dialog's thread, set the
// endpoint and proxy, run the mode's steps against ILogin, and hand the session or the error
// back on the dialog's thread. A stopped (aborted) attempt never calls back.
class LoginThread : public soap::ServiceThread
{
    Q_OBJECT

protected:
    LoginThread(QObject *context, TSendDataToLoginComponenent ASendDataToComponent,
                TSendErrorToLoginComponent ASendErrorToComponent);

    void run() final;

    // On the dialog's thread: read the mode's inputs into the thread. Returns the
    // connection part.
    virtual LoginConnection takeInputs() = 0;
    // On the worker thread: the mode's steps through `service`; fills the results.
    virtual void login(ILogin &service, const LoginConnection &connection) = 0;
    // When the attempt ends, however it ends: wipes the passwords and PINs the mode kept.
    virtual void forgetSecrets() {}

    // The steps the modes share: the one-time key and the server's clock that the
    // signature logins sign with; sending the signed key; taking a login answer.
    static void fetchKeyAndTime(ILogin &service, QString &tempKey, QDateTime &signingTime);
    void loginWithSignedKey(ILogin &service, const LoginConnection &connection, const QString &tempKey,
                            const QString &signatureText);
    void takeAnswer(const TAuthorizedUserData &answer);

    // Outputs of the mode's steps.
    QString FSessionKey;
    int FTraderID = 0;
    int FFirmID = 0;
    int FRole = 0;

private:
    TSendDataToLoginComponenent FSendDataToComponent;
    TSendErrorToLoginComponent FSendErrorToComponent;
};

} // namespace login
