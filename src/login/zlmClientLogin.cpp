/*
 * Checks the login arguments, runs the modal login dialog and copies its session into the caller's
 * result. TClientLogin keeps the arguments set through its properties and the last session for its
 * getters. A missing URL or software ID is reported in a box captioned with args.Caption, and the
 * call returns false without opening the dialog.
 */
#include "login/zlmClientLogin.h"

#include "login/zlmClientLoginFm.h"
#include "platform/message_box.h"
#include "platform/version_info.h"

#include <QMessageBox>

using namespace Qt::Literals::StringLiterals;

namespace login {

namespace {

void showCaptionedMessage(QWidget *owner, const QString &caption, const QString &text)
{
    const auto box = platform::createMessageBox(owner, text, platform::MessageIcon::None);
    box->setWindowTitle(caption);
    box->exec();
}

} // namespace

bool ExecuteLoginDialog(const LoginDialogArgs &args, LoginDialogResult &result, QWidget *owner)
{
    // A dialog without a shown owner is a window of its own, with its own task bar entry.
    QWidget *parent = owner && owner->isVisible() ? owner : nullptr;
    // The URL is checked first, so with both values empty only the missing-path message appears.
    if (args.LoginURL.isEmpty()) {
        showCaptionedMessage(parent, args.Caption, u"Не задан путь подключения"_s);
        return false;
    }
    if (args.SoftwareID.isEmpty()) {
        showCaptionedMessage(parent, args.Caption, u"Не задан идентификатор приложения"_s);
        return false;
    }

    TfmClientLogin dialog(parent);
    dialog.setWindowTitle(args.Caption);
    dialog.setConnection(args.SoftwareID, platform::fileVersion(), args.LoginURL, args.Proxy, args.ProxyUserName,
                         args.ProxyPassword);
    dialog.setSignerConfiguration(args.signer);
    dialog.centreOnScreen();
    // Any close other than accept, such as Cancel or Esc, leaves `result` unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    result.SessionKey = dialog.SessionKey();
    result.TraderID = dialog.TraderID();
    result.FirmID = dialog.FirmID();
    result.Role = dialog.Role();
    return true;
}

TClientLogin::TClientLogin(QObject *parent)
    : QObject(parent)
{
}

bool TClientLogin::Execute(QWidget *owner)
{
    // A failed or cancelled Execute leaves SessionKey() empty, while TraderID, FirmID and Role
    // keep the values of the last success.
    m_result.SessionKey.clear();
    LoginDialogResult result;
    if (!ExecuteLoginDialog(m_args, result, owner))
        return false;
    m_result = result;
    return true;
}

} // namespace login
