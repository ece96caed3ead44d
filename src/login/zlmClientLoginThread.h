#pragma once

#include "login/login_thread.h"

#include <QPointer>

namespace login {

// The password login's inputs: user name and password (trimmed by the dialog).
struct PasswordLoginInput
{
    QString Login;
    QString Password;
    LoginConnection connection;
};
using TGetDataFromLoginComponent = std::function<PasswordLoginInput()>;

// Logs in by user name and the MD5 digest of the password's Windows-1251 bytes.
class TClienLoginThread : public LoginThread
{
    Q_OBJECT

public:
    // Creates and starts the thread; the callbacks run on `context`'s thread.
    static QPointer<TClienLoginThread> start(QObject *context, TGetDataFromLoginComponent AGetDataFromComponent,
                                             TSendDataToLoginComponenent ASendDataToComponent,
                                             TSendErrorToLoginComponent ASendErrorToComponent);

private:
    TClienLoginThread(QObject *context, TGetDataFromLoginComponent AGetDataFromComponent,
                      TSendDataToLoginComponenent ASendDataToComponent,
                      TSendErrorToLoginComponent ASendErrorToComponent);

    LoginConnection takeInputs() override;
    void login(ILogin &service, const LoginConnection &connection) override;
    void forgetSecrets() override;

    TGetDataFromLoginComponent FGetDataFromComponent;
    QString FLogin;
    QString FPassword;
};

} // namespace login
