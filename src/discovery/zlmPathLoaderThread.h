#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace soap {
class HttpTransport;
}

namespace discovery {

// What the connection dialog hands the discovery thread at the start of an attempt.
struct PathLoaderInput
{
    QString PathLoaderURL; // discovery base URLs, one per line
    QString Proxy;         // "host:port"; empty leaves it to the system's proxy configuration
    QString ProxyUserName;
    QString ProxyPassword;
    QString SoftwareID;
    QString MenuID;
};

using TGetDataFromPLComponent = std::function<PathLoaderInput()>;
using TSendDataToPLComponent = std::function<void(const QString &MenuList, const QString &PathList)>;
// The failure's user text and its code: the HTTP status, -1 for a refusal by the service,
// 0 for anything else.
using TSendErrorToPLComponent = std::function<void(const QString &ErrorMessage, int ErrorCode)>;

// One discovery attempt on a thread of its own: asks each discovery URL in turn until one
// answers true. The three callbacks run on the thread of `context` (the dialog), one at a
// time; exactly one of the two result callbacks is called, unless the attempt is aborted.
// The thread frees itself when it ends.
class TPathLoaderThread : public QThread
{
    Q_OBJECT

public:
    // Creates and starts the thread.
    static QPointer<TPathLoaderThread> start(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                                             TSendDataToPLComponent ASendDataToComponent,
                                             TSendErrorToPLComponent ASendErrorToComponent);

    // Called on the context's thread: stops the call in flight at once; no callback of this
    // attempt is made afterwards. The thread ends and frees itself shortly after.
    void abort();

    // Waits for every discovery thread still running (at program or test end). Called on the
    // context's thread; it serves the workers' calls to that thread meanwhile, so a worker
    // waiting for its inputs cannot hold it up.
    static bool waitForAll(int timeoutMs = 10'000);

protected:
    void run() override;

private:
    TPathLoaderThread(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                      TSendDataToPLComponent ASendDataToComponent, TSendErrorToPLComponent ASendErrorToComponent);
    ~TPathLoaderThread() override;

    // Everything the worker and the context's thread share; the queued deliveries hold it
    // too, so it outlives this object when one is still pending.
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace discovery
