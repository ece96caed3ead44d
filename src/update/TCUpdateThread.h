#pragma once

#include "soap/service_thread.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace update {

// What the splash hands the update thread.
struct UpdateCheckInput
{
    QString SoftwareID;
    QString Version;
    QString URL;           // the update base URL; the endpoint path is appended as it stands
    QString Proxy;         // "host:port"; empty leaves it to the desktop's proxy
    QString ProxyUserName;
    QString ProxyPassword;
};

using TGetDataFromForm = std::function<UpdateCheckInput()>;
// The service's answer: its text and its code (0 current, 1 error, 2 outdated).
using TSendDataToForm = std::function<void(const QString &ErrMsg, int ErrCode)>;
// A failed check: the text for the user.
using TSendErrorToForm = std::function<void(const QString &ErrorMessage)>;

// One version check on a thread of its own: CheckVersionNew, and the answer or the failure
// handed back on the thread of `context` (the splash). An aborted check never calls back.
// The thread frees itself when it ends.
class TUpdateThread : public soap::ServiceThread
{
    Q_OBJECT

public:
    // Creates and starts the thread.
    static QPointer<TUpdateThread> start(QObject *context, TGetDataFromForm AGetDataFromForm,
                                         TSendDataToForm ASendDataToForm, TSendErrorToForm ASendErrorToForm);

protected:
    void run() override;

private:
    TUpdateThread(QObject *context, TGetDataFromForm AGetDataFromForm, TSendDataToForm ASendDataToForm,
                  TSendErrorToForm ASendErrorToForm);

    // Read and called on the context's thread only.
    TGetDataFromForm FGetDataFromForm;
    TSendDataToForm FSendDataToForm;
    TSendErrorToForm FSendErrorToForm;
};

} // namespace update
