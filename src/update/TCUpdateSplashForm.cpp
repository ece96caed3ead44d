/*
 * A frameless splash that runs the update check on a worker thread while it is shown. Showing it
 * starts the thread. The thread reads its inputs through GetDataFromThread and ends the dialog
 * through one of the two result callbacks. Both callbacks clear InProcess, which the Escape guard
 * and the destructor check. Destroying the window mid-check aborts the thread.
 */
#include "update/TCUpdateSplashForm.h"

#include "platform/dialog_form.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace update {

TFormSplashTCUpdate::TFormSplashTCUpdate(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), lbBackgroundMessage(new QLabel(this))
{
    setObjectName(u"FormSplashTCUpdate"_s);
    setFixedSize(413, 98);
    lbBackgroundMessage->setObjectName(u"lbBackgroundMessage"_s);
    lbBackgroundMessage->setText(u"Ожидайте, идет проверка обновлений..."_s);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    QFont font(u"Tahoma"_s);
    font.setPointSize(10);
    lbBackgroundMessage->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbBackgroundMessage);
    platform::centreOnScreen(*this);
}

TFormSplashTCUpdate::~TFormSplashTCUpdate()
{
    // A check still running when the window goes must not call back into it.
    if (InProcess && FUpdateThread)
        FUpdateThread->abort();
}

void TFormSplashTCUpdate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A repeated show event while a check is running starts no second thread.
    if (InProcess)
        return;
    InProcess = true;
    FUpdateThread = TUpdateThread::start(
        this, [this] { return GetDataFromThread(); },
        [this](const QString &message, int code) { SendDataFromThread(message, code); },
        [this](const QString &message) { SendErrorFromThread(message); });
}

void TFormSplashTCUpdate::reject()
{
    // The splash has no way to close; Escape must not leave the check without an outcome.
    if (InProcess)
        return;
    QDialog::reject();
}

UpdateCheckInput TFormSplashTCUpdate::GetDataFromThread() const
{
    return {FSoftwareID, FVersion, FURL, FProxy, FProxyUserName, FProxyPassword};
}

void TFormSplashTCUpdate::SendDataFromThread(const QString &ErrMsg, int ErrCode)
{
    InProcess = false;
    // InProcess is cleared before closing, because reject() refuses to close and the destructor
    // aborts while it is set.
    FUpdateThread = nullptr;
    FErrMsg = ErrMsg;
    FErrCode = ErrCode;
    accept();
}

void TFormSplashTCUpdate::SendErrorFromThread(const QString &ErrorMessage)
{
    InProcess = false;
    FUpdateThread = nullptr;
    FErrMsg = ErrorMessage;
    FErrCode = 1;
    // Calls the base reject directly, bypassing the Escape guard in the override.
    QDialog::reject();
}

} // namespace update
