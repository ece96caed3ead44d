#pragma once

#include "login/login_thread.h"

#include <QObject>
#include <QString>

class QWidget;

namespace login {

// What the login dialog needs and what it gives back.
struct LoginDialogArgs
{
    QString Caption;
    QString SoftwareID;
    QString LoginURL;
    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;
    SignerConfiguration signer;
};

struct LoginDialogResult
{
    QString SessionKey;
    int TraderID = 0;
    int FirmID = 0;
    int Role = 0;
};

// Checks the arguments ("Не задан путь подключения", "Не задан идентификатор приложения"),
// shows the login dialog modally over `owner` and returns true with the session when one
// was obtained.
bool ExecuteLoginDialog(const LoginDialogArgs &args, LoginDialogResult &result, QWidget *owner = nullptr);

// The component the connect sequence logs the trader in with.
class TClientLogin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString SoftwareID READ SoftwareID WRITE setSoftwareID)
    Q_PROPERTY(QString LoginURL READ LoginURL WRITE setLoginURL)
    Q_PROPERTY(QString Proxy READ Proxy WRITE setProxy)
    Q_PROPERTY(QString ProxyUserName READ ProxyUserName WRITE setProxyUserName)
    Q_PROPERTY(QString ProxyPassword READ ProxyPassword WRITE setProxyPassword)

public:
    explicit TClientLogin(QObject *parent = nullptr);

    QString Caption() const { return m_args.Caption; }
    void setCaption(const QString &caption) { m_args.Caption = caption; }
    QString SoftwareID() const { return m_args.SoftwareID; }
    void setSoftwareID(const QString &id) { m_args.SoftwareID = id; }
    QString LoginURL() const { return m_args.LoginURL; }
    void setLoginURL(const QString &url) { m_args.LoginURL = url; }
    QString Proxy() const { return m_args.Proxy; }
    void setProxy(const QString &proxy) { m_args.Proxy = proxy; }
    QString ProxyUserName() const { return m_args.ProxyUserName; }
    void setProxyUserName(const QString &user) { m_args.ProxyUserName = user; }
    QString ProxyPassword() const { return m_args.ProxyPassword; }
    void setProxyPassword(const QString &password) { m_args.ProxyPassword = password; }
    // Where the certificate logins find keys and certificates.
    void setSignerConfiguration(SignerConfiguration signer) { m_args.signer = std::move(signer); }

    // The results of the last Execute.
    QString SessionKey() const { return m_result.SessionKey; }
    int TraderID() const { return m_result.TraderID; }
    int FirmID() const { return m_result.FirmID; }
    int Role() const { return m_result.Role; }

    // Shows the login dialog over `owner`; true when a session was obtained.
    bool Execute(QWidget *owner = nullptr);

private:
    LoginDialogArgs m_args;
    LoginDialogResult m_result;
};

} // namespace login
