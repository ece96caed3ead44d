/*
 * Shows a frameless modal wait dialog while a TMessageBoardThread fetches the notice board.
 * setRequest stores the request, which the thread reads back through GetDataFromThread, so it must
 * be called before the dialog is shown. The first show starts the thread. A reply stores FResponse
 * and accepts; an error shows a message box and rejects. InProcess marks an outstanding request,
 * which reject aborts, and the destructor aborts any thread still held.
 */
#include "noticeboard/zlmBackgroundFm.h"

#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/dialog_form.h"
#include "platform/message_box.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace noticeboard {

TfmBackground::TfmBackground(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(u"fmBackground"_s);
    setModal(true);
    setFixedSize(413, 98);

    lbBackgroundMessage = new QLabel(u"Ожидайте, идет получение данных..."_s, this);
    lbBackgroundMessage->setObjectName(u"lbBackgroundMessage"_s);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    QFont font = platform::formFont();
    font.setPointSize(10);
    lbBackgroundMessage->setFont(font);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbBackgroundMessage);
}

TfmBackground::~TfmBackground()
{
    // A window destroyed mid-request leaves its thread to end on its own, never calling back.
    if (m_thread)
        m_thread->abort();
}

void TfmBackground::setRequest(const QString &Caption, const MessageBoardInput &input)
{
    FCaption = Caption;
    FSoftwareID = input.SoftwareID;
    FURL = input.URL;
    FProxy = input.Proxy;
    FProxyUserName = input.ProxyUserName;
    FProxyPassword = input.ProxyPassword;
}

void TfmBackground::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    platform::centreOnScreen(*this);
    // Later shows, after hiding, do not start a second thread.
    if (m_started)
        return;
    m_started = true;
    InProcess = true;
    m_thread = TMessageBoardThread::start(
        this, [this] { return GetDataFromThread(); },
        [this](const QString &Response) { SendDataFromThread(Response); },
        [this](const QString &ErrorMessage, int ErrorCode) { SendErrorFromThread(ErrorMessage, ErrorCode); });
}

void TfmBackground::reject()
{
    // The thread is aborted only while its answer is outstanding.
    if (InProcess && m_thread)
        m_thread->abort();
    InProcess = false;
    QDialog::reject();
}

MessageBoardInput TfmBackground::GetDataFromThread() const
{
    return {FSoftwareID, FURL, FProxy, FProxyUserName, FProxyPassword};
}

void TfmBackground::SendDataFromThread(const QString &Response)
{
    FResponse = Response;
    InProcess = false;
    accept();
}

void TfmBackground::SendErrorFromThread(const QString &ErrorMessage, int ErrorCode)
{
    InProcess = false;
    // The box keeps the empty caption of this borderless window.
    platform::showMessageBox(this, noticesErrorText(ErrorMessage, ErrorCode));
    // The base reject is called directly: the request has ended, so there is nothing for this
    // class's reject to abort.
    QDialog::reject();
}

} // namespace noticeboard
