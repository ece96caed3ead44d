#include "login/zlmClientLoginThread.h"

#include "login/LoginIntf.h"
#include "login/md5.h"
#include "login/secret_text.h"

#include <QScopeGuard>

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
    // A buffer of the thread's own, wiped when the attempt ends; the dialog's copy is its own.
    FPassword = privateCopy(input.Password);
    wipeSecret(input.Password);
    return input.connection;
}

void TClienLoginThread::forgetSecrets()
{
    wipeSecret(FPassword);
}

void TClienLoginThread::login(ILogin &service, const LoginConnection &connection)
{
    TAuthorisationData request;
    request.Login = FLogin;
    // The server keeps the digest of the password's Windows-1251 bytes.
    request.Password = passwordDigest(FPassword);
    request.IDApplication = connection.SoftwareID;
    request.ApplicationVersion = connection.Version;
    // The digest stands for the password at the server: it goes with the attempt too.
    const auto forgetDigest = qScopeGuard([&request] { wipeSecret(request.Password); });
    TAuthorizedUserData answer;
    service.LoginByPassword(request, answer);
    takeAnswer(answer);
}

} // namespace login
