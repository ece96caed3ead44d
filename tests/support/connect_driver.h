#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

class QWidget;

namespace testsupport {

// A folder standing for the client's installation: the program's path in it and a
// "Quarrel.ini" that sends discovery to `discoveryUrl` (exchange-sim's on `port` by default)
// with the menu of one connection and the proxy settings of this file, so that the
// connection dialog starts at once.
class ClientFolder
{
public:
    explicit ClientFolder(quint16 port, const QString &menuId = QStringLiteral("1"));
    ClientFolder(const QString &discoveryUrl, const QString &menuId);

    // Adds the "Proxy" section.
    bool setProxy(const QString &server, const QString &user, const QString &password);

    bool isValid() const { return m_valid; }
    QString executablePath() const;
    QString path() const { return m_dir.path(); }

private:
    bool append(const QByteArray &text);

    QTemporaryDir m_dir;
    bool m_valid = false;
};

// How the login dialog is answered.
struct LoginAnswer
{
    enum class Mode { Password, Certificate, IdCard, Cancel };

    static LoginAnswer byPassword(const QString &user, const QString &password)
    {
        return {Mode::Password, user, password};
    }
    // The first container whose name in the list holds `certificate`, with its password.
    static LoginAnswer byCertificate(const QString &certificate, const QString &password)
    {
        return {Mode::Certificate, certificate, password};
    }
    static LoginAnswer byIdCard() { return {Mode::IdCard, {}, {}}; }
    static LoginAnswer cancelled() { return {Mode::Cancel, {}, {}}; }

    Mode mode = Mode::Password;
    QString name;
    QString secret;
};

// Answers the dialogs of "Подключить БД" as a trader would while the sequence runs: logs in
// as told (and gives up when the login is refused), reads and closes the notices window,
// reads and closes any message box, and closes a connection dialog that failed.
class ConnectDriver : public QObject
{
    Q_OBJECT

public:
    explicit ConnectDriver(LoginAnswer login, QObject *parent = nullptr);

    QStringList noticesShown;   // the text of each notices window
    QStringList messagesShown;  // the text of each message box
    QStringList discoveryErrors; // the error of each failed connection dialog
    QStringList windowsSeen;    // object names of the modal windows met, in order

    // Called with each window just before it is answered (the login dialog once filled in),
    // e.g. to look at it on the screen; the driver waits meanwhile.
    std::function<void(QWidget *window)> beforeAnswer;

private:
    void look();
    // False while the dialog is not ready for the answer yet.
    bool answerLogin(QWidget *dialog);

    LoginAnswer m_login;
    QTimer m_timer;
    QPointer<QWidget> m_answered;
    QPointer<QWidget> m_loginAnswered;
    bool m_busy = false;
};

} // namespace testsupport
