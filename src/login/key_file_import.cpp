/*
 * Imports a PKCS#12 key file that the trader picks: a path from the chooser, then a password from
 * the password form, then signature::importKeyFile under a wait cursor. Cancelling either step
 * gives no key and shows no message. A refusal from the import is shown in a warning box and also
 * gives no key.
 */
#include "login/key_file_import.h"

#include "login/secret_text.h"
#include "login/zlmEnterPasswordForm.h"
#include "platform/message_box.h"
#include "platform/user_error.h"
#include "platform/wait_cursor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

namespace login {

namespace {

KeyFileChooser &keyFileChooser()
{
    // One chooser for the whole program; while one is set, it replaces the file dialog.
    static KeyFileChooser chooser;
    return chooser;
}

QString chooseKeyFile(QWidget *parent)
{
    if (keyFileChooser())
        return keyFileChooser()(parent);
    return QFileDialog::getOpenFileName(parent, u"Выберите файл ключа"_s, QDir::homePath(),
                                        u"Файлы ключей PKCS#12 (*.pfx *.p12);;Все файлы (*)"_s);
}

// The password the trader typed, in a buffer of our own; empty optional when cancelled.
std::optional<QString> askFilePassword(QWidget *parent, const QString &file)
{
    TEnterPasswordForm form(parent);
    form.setWindowTitle(u"Введите пароль для доступа к контейнеру \"%1\""_s.arg(QFileInfo(file).fileName()));
    const bool given = form.exec() == QDialog::Accepted;
    // The typed text is copied, and the edit is cleared before returning, whether or not the form
    // was cancelled.
    QString password = given ? privateCopy(form.edtPassword()->text()) : QString();
    form.edtPassword()->clear();
    if (!given)
        return std::nullopt;
    return password;
}

} // namespace

void setKeyFileChooser(KeyFileChooser chooser)
{
    keyFileChooser() = std::move(chooser);
}

std::optional<signature::ImportedKey> importKeyFileAsked(QWidget *parent, const signature::SignatureSettings &settings)
{
    const QString file = chooseKeyFile(parent);
    // An empty path means the choice was cancelled.
    if (file.isEmpty())
        return std::nullopt;
    std::optional<QString> password = askFilePassword(parent, file);
    if (!password)
        return std::nullopt;
    // Wipes the password on every way out, including the successful return and the caught errors.
    const auto forget = qScopeGuard([&password] { wipeSecret(*password); });

    QString refusal;
    try {
        const platform::WaitCursor busy;
        return signature::importKeyFile(settings, file, *password);
    } catch (const platform::UserError &error) {
        refusal = error.message();
    } catch (const std::exception &error) {
        // Other exceptions show their what() text, read as UTF-8.
        refusal = QString::fromUtf8(error.what());
    }
    const auto box = platform::createMessageBox(parent, refusal, platform::MessageIcon::Warning);
    // With a parent, the box takes the title of the parent's window.
    if (parent)
        box->setWindowTitle(parent->window()->windowTitle());
    box->exec();
    return std::nullopt;
}

} // namespace login
