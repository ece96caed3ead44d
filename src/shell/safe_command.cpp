/*
 * Runs one user command and turns whatever it throws into a critical message box.
 */
#include "shell/safe_command.h"

#include "platform/message_box.h"
#include "platform/user_error.h"

#include <QApplication>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {

void showError(QWidget *parent, const QString &text)
{
    // A wait cursor set by the failed command must not outlive it.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    platform::showMessageBox(parent, text, platform::MessageIcon::Critical);
}

} // namespace

void runSafely(QWidget *parent, const std::function<void()> &command)
{
    try {
        command();
    } catch (const platform::UserError &error) {
        showError(parent, error.message());
    } catch (const std::exception &error) {
        showError(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        showError(parent, u"Непредвиденная ошибка"_s);
    }
}

} // namespace shell
