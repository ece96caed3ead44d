/*
 * Test helpers that run the client's connect sequence with no person at the keyboard. ClientFolder
 * writes a Quarrel.ini into a temporary folder, adding one section per call. ConnectDriver checks
 * every 50 ms for the active modal window and answers it. Each check handles one window, chosen by
 * object name or class: the login dialog is filled in from the LoginAnswer, a failed connection
 * dialog is rejected, and notices windows and message boxes are read into the public lists and
 * then closed. A window that has been answered is skipped until another window takes its place.
 */
#include "support/connect_driver.h"

#include "discovery/zlmPathLoaderConnectionFm.h"
#include "login/zlmClientLoginFm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace testsupport {

// Points discovery at the scripted server on loopback, on the given port.
ClientFolder::ClientFolder(quint16 port, const QString &menuId)
    : ClientFolder(u"http://127.0.0.1:%1/scripts/PathLoaderSrv.dll"_s.arg(port), menuId)
{
}

ClientFolder::ClientFolder(const QString &discoveryUrl, const QString &menuId)
{
    // Only the PathLoader section is written here; isValid is false if the temporary folder could
    // not be made or the write failed.
    m_valid = m_dir.isValid()
        && append("[PathLoader]\r\nMenuID=" + menuId.toUtf8()
                  + "\r\nAllowSetProxy=0\r\nPathLoaderURLType=2\r\nPathLoaderURL=" + discoveryUrl.toUtf8() + "\r\n");
}

bool ClientFolder::setProxy(const QString &server, const QString &user, const QString &password)
{
    // This section is appended after PathLoader, so calling it twice adds two Proxy sections.
    return append("[Proxy]\r\nProxyServer=" + server.toUtf8() + "\r\nProxyUser=" + user.toUtf8()
                  + "\r\nProxyPassword=" + password.toUtf8() + "\r\n");
}

bool ClientFolder::append(const QByteArray &text)
{
    QFile ini(m_dir.filePath(u"Quarrel.ini"_s));
    // The file is opened in append mode on every call, so sections pile up in call order; a short
    // write counts as a failure.
    return ini.open(QIODevice::WriteOnly | QIODevice::Append) && ini.write(text) == text.size();
}

QString ClientFolder::executablePath() const
{
    // Only a path inside the folder is returned; no file is written there.
    return m_dir.filePath(u"quarrel"_s);
}

ConnectDriver::ConnectDriver(LoginAnswer login, QObject *parent) : QObject(parent), m_login(std::move(login))
{
    // The driver polls on a timer because each modal dialog runs its own event loop, and a timer
    // still fires inside that loop.
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &ConnectDriver::look);
    m_timer.start();
}

void ConnectDriver::look()
{
    QWidget *modal = QApplication::activeModalWidget();
    // m_busy stops a nested check while a click below is running a modal loop of its own.
    // m_answered stops a window from being answered a second time while it is still closing.
    if (m_busy || !modal || modal == m_answered || !modal->isVisible())
        return;
    m_busy = true;
    // Clears m_busy on every return path, including the early returns below.
    const auto done = qScopeGuard([this] { m_busy = false; });
    const auto lookFirst = [this](QWidget *window) {
        if (beforeAnswer)
            beforeAnswer(window);
    };
    const QString name = modal->objectName();
    if (name == u"fmClientLogin") {
        // The same login dialog showing up again means the first answer was refused and an error
        // box was closed in between, so this time the driver cancels.
        if (m_loginAnswered == modal) {
            // Back after an error box: the login was refused, and a trader gives up.
            QTest::mouseClick(modal->findChild<QAbstractButton *>(u"ButtonCancel"_s), Qt::LeftButton);
        } else if (!answerLogin(modal)) {
            // m_loginAnswered and m_answered stay unset, so the next tick tries again.
            return; // the certificate list is not filled yet
        }
        m_loginAnswered = modal;
    } else if (auto *connection = qobject_cast<discovery::TfmPathLoaderConnection *>(modal)) {
        // Only a dialog in the Failed state is answered; its error text is saved before reject
        // closes it.
        if (connection->showMode() != discovery::TfmPathLoaderConnection::Failed)
            return; // still connecting: it closes by itself when it succeeds
        discoveryErrors.append(connection->errorMessage());
        connection->reject();
    } else if (name == u"fmMessageBoard") {
        // The text is read before the close, so it is still recorded after the window goes away.
        noticesShown.append(modal->findChild<QPlainTextEdit *>(u"memNotices"_s)->toPlainText());
        lookFirst(modal);
        QTest::mouseClick(modal->findChild<QPushButton *>(u"btnClose"_s), Qt::LeftButton);
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        messagesShown.append(box->text());
        lookFirst(modal);
        // Closes the box with its default button, or with Ok when it has none, as pressing Enter
        // would.
        box->done(box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::Ok);
    } else {
        return; // a wait window: it closes by itself
    }
    m_answered = modal;
    // Records the object name, or the class name when the window has no name.
    windowsSeen.append(name.isEmpty() ? QString::fromLatin1(modal->metaObject()->className()) : name);
}

bool ConnectDriver::answerLogin(QWidget *dialog)
{
    auto *login = qobject_cast<login::TfmClientLogin *>(dialog);
    const auto button = [dialog](const QString &name) { return dialog->findChild<QAbstractButton *>(name); };
    const auto edit = [dialog](const QString &name) { return dialog->findChild<QLineEdit *>(name); };
    // The dialog picks its first mode once it is shown and then looks for certificates; until
    // it is ready, a click may be undone or refused. Each step is tried again on the next look.
    if (login->loginMode() == login::lmUndefined || login->isLoginInProcess())
        return false;
    // When the dialog is not yet in the mode the answer needs, this clicks that mode's radio
    // button and returns false; the fields are filled on a later tick, after the switch.
    switch (m_login.mode) {
    case LoginAnswer::Mode::Cancel:
        QTest::mouseClick(button(u"ButtonCancel"_s), Qt::LeftButton);
        return true;
    case LoginAnswer::Mode::Password:
        if (login->loginMode() != login::lmPassword) {
            QTest::mouseClick(button(u"RadioButtonLoginByPassword"_s), Qt::LeftButton);
            return false;
        }
        edit(u"EditLoginByPasswordUserName"_s)->setText(m_login.name);
        edit(u"EditLoginByPasswordUserPassword"_s)->setText(m_login.secret);
        break;
    case LoginAnswer::Mode::IdCard:
        if (login->loginMode() != login::lmIDCard) {
            QTest::mouseClick(button(u"RadioButtonLoginByIDCard"_s), Qt::LeftButton);
            return false;
        }
        break;
    case LoginAnswer::Mode::Certificate: {
        auto *list = dialog->findChild<QComboBox *>(u"ComboBoxLoginByEDSCertificateID"_s);
        int row = 0;
        // Takes the first entry whose text contains the wanted name. If none matches, the list may
        // still be filling, so the driver waits for another tick.
        while (row < list->count() && !list->itemText(row).contains(m_login.name))
            ++row;
        if (row == list->count())
            return false;
        list->setCurrentIndex(row);
        edit(u"EditLoginByEDSCertificatePassword"_s)->setText(m_login.secret);
        break;
    }
    }
    QAbstractButton *loginButton = button(u"ButtonLogin"_s);
    // A disabled Login button means the dialog does not accept the answer yet; the fields are set
    // again on the next tick.
    if (!loginButton->isEnabled())
        return false;
    // The hook sees the dialog fully filled in, just before the click.
    if (beforeAnswer)
        beforeAnswer(dialog);
    QTest::mouseClick(loginButton, Qt::LeftButton);
    return true;
}

} // namespace testsupport
