#include "login/zlmClientLoginThread.h"

#include "login/LoginIntf.h"
#include "login/md5.h"

namespace login {

QPointer<TClienLoginThread> TClienLoginThread::start(QObject *context, TGetDataFromLoginComponent AGetDataFromComponent,
                                                     TSendDataToLoginComponenent ASendDataToComponent,
                                                     TSendErrorToLoginComponent ASendErrorToComponent)
{
    auto *thread = new TClienLoginThread(context, std::move(AGetDataFromComponent), std::move(ASendDataToComponent),
                                         std::move(ASendErrorToComponent));
    launch(thread);
    return thread;
}

TClienLoginThread::TClienLoginThread(QObject *context, TGetDataFromLoginComponent AGetDataFromComponent,
                                     TSendDataToLoginComponenent ASendDataToComponent,
                                     TSendErrorToLoginComponent ASendErrorToComponent)
    : LoginThread(context, std::move(ASendDataToComponent), std::move(ASendErrorToComponent)),
      FGetDataFromComponent(std::move(AGetDataFromComponent))
{
}

LoginConnection TClienLoginThread::takeInputs()
{
    PasswordLoginInput input = FGetDataFromComponent();
    FLogin = input.Login;
    FPassword = input.Password;
    return input.connection;
}

void TClienLoginThread::login(ILogin &service, const LoginConnection &connection)
{
    TAuthorisationData request;
    request.Login = FLogin;
    // The server keeps the digest of the password's Windows-1251 bytes.
    request.Password = passwordDigest(FPassword);
    request.IDApplication = connection.SoftwareID;
    request.ApplicationVersion = connection.Version;
    TAuthorizedUserData answer;
    service.LoginByPassword(request, answer);
    takeAnswer(answer);
}

} // namespace login
