#pragma once

#include "noticeboard/zlmMessageBoardThread.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;

namespace noticeboard {

// The small borderless window shown modally while the notices are fetched. Shown, it starts
// the notices thread; it closes with Accepted once the text has come, or, after telling the
// user why in a message box, with Rejected.
class TfmBackground : public QDialog
{
    Q_OBJECT

public:
    explicit TfmBackground(QWidget *parent = nullptr);
    ~TfmBackground() override;

    void setRequest(const QString &Caption, const MessageBoardInput &input);
    // The notices text delivered by the thread; empty until then.
    QString response() const { return FResponse; }
    bool inProcess() const { return InProcess; }

public slots:
    // Closing the window (Escape) abandons a request still running.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The three callbacks of the notices thread.
    MessageBoardInput GetDataFromThread() const;
    void SendDataFromThread(const QString &Response);
    void SendErrorFromThread(const QString &ErrorMessage, int ErrorCode);

    // Fields of the design.
    QString FCaption;
    QString FSoftwareID;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FResponse;
    bool InProcess = false;

    bool m_started = false;
    QPointer<TMessageBoardThread> m_thread;
    QLabel *lbBackgroundMessage = nullptr;
};

} // namespace noticeboard
