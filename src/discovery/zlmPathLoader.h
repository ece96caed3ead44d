#pragma once

#include "discovery/proxy_environment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace discovery {

// The discovery lists built into the client: the exchange's public discovery host by name,
// then two fixed public addresses; and one address on the internal network.
QStringList builtInDefaultPathLoaderURL();
QStringList builtInLocalPathLoaderURL();

// Asks the discovery service where the exchange's servers are. Execute shows the connection
// dialog (which runs the attempts and offers the proxy settings), lets the user pick one of
// several connections, and publishes the chosen connection's service base URLs: application
// server, update service, login service, notices, in that order.
class TPathLoader : public QObject
{
    Q_OBJECT

public:
    enum class TPathLoaderURLType { plDefault = 0, plLocal = 1, plCustom = 2 };
    Q_ENUM(TPathLoaderURLType)
    enum class TPathLoaderLanguage { plRussian = 0, plEnglish = 1 };
    Q_ENUM(TPathLoaderLanguage)

private:
    Q_PROPERTY(QString About READ About WRITE setAbout)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int ConnectionDelay READ ConnectionDelay WRITE setConnectionDelay)
    Q_PROPERTY(bool AllowSetProxy READ AllowSetProxy WRITE setAllowSetProxy)
    Q_PROPERTY(QString SoftwareID READ SoftwareID WRITE setSoftwareID)
    Q_PROPERTY(QString MenuID READ MenuID WRITE setMenuID)
    Q_PROPERTY(TPathLoaderURLType PathLoaderURLType READ PathLoaderURLType WRITE setPathLoaderURLType)
    Q_PROPERTY(QStringList PathLoaderURL READ PathLoaderURL WRITE setPathLoaderURL)
    Q_PROPERTY(QString Proxy READ Proxy WRITE setProxy)
    Q_PROPERTY(QString ProxyUserName READ ProxyUserName WRITE setProxyUserName)
    Q_PROPERTY(QString ProxyPassword READ ProxyPassword WRITE setProxyPassword)
    Q_PROPERTY(TPathLoaderLanguage Language READ Language WRITE setLanguage)
    // Where the two built-in lists point; settings, so that a deployment or a test can
    // aim them elsewhere.
    Q_PROPERTY(QStringList DefaultPathLoaderURL READ DefaultPathLoaderURL WRITE setDefaultPathLoaderURL)
    Q_PROPERTY(QStringList LocalPathLoaderURL READ LocalPathLoaderURL WRITE setLocalPathLoaderURL)
    // The address the connection dialog's "contact support" link writes to.
    Q_PROPERTY(QString SupportMail READ SupportMail WRITE setSupportMail)

public:
    static inline const QString AboutText = QStringLiteral("PathLoader Client Component v2.02");
    static inline const QString DefaultSupportMail = QStringLiteral("support@zelm.example");

    explicit TPathLoader(QObject *parent = nullptr);
    ~TPathLoader() override;

    // True when the service named connections and one of them was chosen; the results
    // below then hold it. False when the user closed a dialog (ErrorMessage holds the last
    // error the connection dialog showed, if any) or the service named no connection.
    // Throws platform::UserError when the chosen connection comes without any address; the
    // connection dialog's own failures pass through.
    bool Execute();

    QString About() const { return AboutText; }
    // Informational only: whatever is assigned, the text stays the component's own.
    void setAbout(const QString &) { }
    QString Caption() const { return FCaption; }
    void setCaption(const QString &value) { FCaption = value; }
    int ConnectionDelay() const { return FConnectionDelay; }
    void setConnectionDelay(int value) { FConnectionDelay = value; }
    bool AllowSetProxy() const { return FAllowSetProxy; }
    void setAllowSetProxy(bool value) { FAllowSetProxy = value; }
    QString SoftwareID() const { return FSoftwareID; }
    void setSoftwareID(const QString &value) { FSoftwareID = value; }
    QString MenuID() const { return FMenuID; }
    void setMenuID(const QString &value) { FMenuID = value; }
    TPathLoaderURLType PathLoaderURLType() const { return FPathLoaderURLType; }
    void setPathLoaderURLType(TPathLoaderURLType value) { FPathLoaderURLType = value; }
    QStringList PathLoaderURL() const { return FPathLoaderURL; }
    void setPathLoaderURL(const QStringList &value) { FPathLoaderURL = value; }
    QString Proxy() const { return FProxy; }
    void setProxy(const QString &value) { FProxy = value; }
    QString ProxyUserName() const { return FProxyUserName; }
    void setProxyUserName(const QString &value) { FProxyUserName = value; }
    QString ProxyPassword() const { return FProxyPassword; }
    void setProxyPassword(const QString &value) { FProxyPassword = value; }
    TPathLoaderLanguage Language() const { return FLanguage; }
    void setLanguage(TPathLoaderLanguage value) { FLanguage = value; }
    QStringList DefaultPathLoaderURL() const { return m_defaultPathLoaderURL; }
    void setDefaultPathLoaderURL(const QStringList &value) { m_defaultPathLoaderURL = value; }
    QStringList LocalPathLoaderURL() const { return m_localPathLoaderURL; }
    void setLocalPathLoaderURL(const QStringList &value) { m_localPathLoaderURL = value; }
    QString SupportMail() const { return m_supportMail; }
    void setSupportMail(const QString &value) { m_supportMail = value; }

    // What the connection dialog takes for the desktop's proxies and browser. Until one is
    // set, the desktop is examined anew at each Execute, on a worker while the dialog shows.
    void setProxyEnvironment(const ProxyEnvironment &environment) { m_proxyEnvironment = environment; }

    // The window the dialogs belong to while it is shown (the main window); by default,
    // and while it is hidden, the dialogs are windows of their own.
    void setOwnerWindow(QWidget *owner) { m_ownerWindow = owner; }

    // Results of the last Execute.
    QString MenuCaption() const { return FMenuCaption; }
    QString BasePath() const { return FBasePath; }
    QStringList Paths() const { return FPaths; }
    QString ErrorMessage() const { return FErrorMessage; }

    // The discovery URLs Execute uses, one per line.
    QString discoveryUrlText() const;

private:
    void clearResults();

    QString FCaption;
    int FConnectionDelay = 3;
    bool FAllowSetProxy = true;
    QString FSoftwareID;
    QString FMenuID;
    TPathLoaderURLType FPathLoaderURLType = TPathLoaderURLType::plDefault;
    QStringList FPathLoaderURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    TPathLoaderLanguage FLanguage = TPathLoaderLanguage::plRussian;
    QStringList m_defaultPathLoaderURL;
    QStringList m_localPathLoaderURL;
    QString m_supportMail = DefaultSupportMail;
    std::optional<ProxyEnvironment> m_proxyEnvironment;
    QPointer<QWidget> m_ownerWindow;

    QString FMenuCaption;
    QString FBasePath;
    QStringList FPaths;
    QString FErrorMessage;
};

} // namespace discovery
