#pragma once

#include <QObject>
#include <QString>

namespace noticeboard {

// The exchange's notices: Execute asks the notices service in a wait window and shows what it
// says in the notices window. Nothing is returned; a failure has been shown to the user.
class TMessageBoard : public QObject
{
    Q_OBJECT

public:
    static inline const QString DefaultAbout = QStringLiteral("ZELM MessageBoard v1.01");

    explicit TMessageBoard(QObject *parent = nullptr);

    // Read only in effect: assigning any value keeps the component's own text.
    QString About() const { return DefaultAbout; }
    void setAbout(const QString &) { }

    QString Caption() const { return FCaption; }
    void setCaption(const QString &value) { FCaption = value; }
    QString SoftwareID() const { return FSoftwareID; }
    void setSoftwareID(const QString &value) { FSoftwareID = value; }
    QString URL() const { return FURL; }
    void setURL(const QString &value) { FURL = value; }
    QString Proxy() const { return FProxy; }
    void setProxy(const QString &value) { FProxy = value; }
    QString ProxyUserName() const { return FProxyUserName; }
    void setProxyUserName(const QString &value) { FProxyUserName = value; }
    QString ProxyPassword() const { return FProxyPassword; }
    void setProxyPassword(const QString &value) { FProxyPassword = value; }

    // One round of notices. Without a URL or a SoftwareID it does nothing at all; otherwise
    // the wait window runs the request, and a text that is not blank is shown in the notices
    // window. Both windows are modal and freed before it returns.
    void Execute();

private:
    QString FCaption = QStringLiteral("Доска объявлений");
    QString FSoftwareID;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    // Why the last Execute stopped before asking anything; kept for a debugger, shown nowhere.
    QString FErrorMessage;
};

} // namespace noticeboard
