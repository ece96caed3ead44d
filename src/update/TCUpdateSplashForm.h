#pragma once

#include "update/TCUpdateThread.h"

#include <QDialog>
#include <QPointer>

class QLabel;

namespace update {

// The borderless window shown while the version is checked. Showing it starts the check;
// it closes with Accepted and the service's code and text, or with Rejected, code 1 and
// the failure's text.
class TFormSplashTCUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSplashTCUpdate(QWidget *parent = nullptr);
    ~TFormSplashTCUpdate() override;

    // The check's inputs, set before the window is shown.
    QString FSoftwareID;
    QString FVersion;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;

    // The outcome, read after the window has closed.
    QString FErrMsg;
    int FErrCode = 0;

    bool InProcess = false;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    UpdateCheckInput GetDataFromThread() const;
    void SendDataFromThread(const QString &ErrMsg, int ErrCode);
    void SendErrorFromThread(const QString &ErrorMessage);

    QLabel *lbBackgroundMessage;
    QPointer<TUpdateThread> FUpdateThread;
};

} // namespace update
