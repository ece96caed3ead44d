#pragma once

#include "soap/service_thread.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace noticeboard {

// What the wait window hands the notices thread when it starts.
struct MessageBoardInput
{
    QString SoftwareID;
    QString URL;           // the notices base URL; trimmed before the endpoint path is added
    QString Proxy;         // "host:port"; empty leaves it to the desktop's proxy
    QString ProxyUserName;
    QString ProxyPassword;
};

using TGetDataFromComponent = std::function<MessageBoardInput()>;
// The notices text as the service gave it, after the round trip through the 8-bit code page.
using TSendDataToComponenent = std::function<void(const QString &Response)>;
// The failure's user text and its code: the HTTP status, -1 for a refusal by the service,
// 0 for anything else.
using TSendErrorToComponent = std::function<void(const QString &ErrorMessage, int ErrorCode)>;

// One notices request on a thread of its own. The callbacks run on the thread of `context`
// (the wait window); exactly one of the two result callbacks is called unless the request is
// aborted. The thread frees itself when it ends.
class TMessageBoardThread : public soap::ServiceThread
{
    Q_OBJECT

public:
    // Creates and starts the thread.
    static QPointer<TMessageBoardThread> start(QObject *context, TGetDataFromComponent AGetDataFromComponent,
                                               TSendDataToComponenent ASendDataToComponent,
                                               TSendErrorToComponent ASendErrorToComponent);

protected:
    void run() override;

private:
    TMessageBoardThread(QObject *context, TGetDataFromComponent AGetDataFromComponent,
                        TSendDataToComponenent ASendDataToComponent, TSendErrorToComponent ASendErrorToComponent);

    // Read and called on the context's thread only.
    TGetDataFromComponent FGetDataFromComponent;
    TSendDataToComponenent FSendDataToComponent;
    TSendErrorToComponent FSendErrorToComponent;
};

} // namespace noticeboard
