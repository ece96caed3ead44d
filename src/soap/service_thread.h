#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

namespace soap {

class HttpTransport;

// The frame the service threads share (discovery, login, update, notices): a worker that
// talks to a server on its own thread and reaches the window that started it, its
// "context", only through calls run on the context's thread. After abort() no call reaches
// the context any more, and the transport in use stops at once. The thread frees itself
// when it ends.
class ServiceThread : public QThread
{
    Q_OBJECT

public:
    // Called on the context's thread: stops the call in flight at once; no callback of this
    // attempt is made afterwards. The thread ends and frees itself shortly after.
    void abort();

    // Waits for every service thread still running (at program or test end). Called on the
    // context's thread; it serves the workers' calls to that thread meanwhile, so a worker
    // waiting for its inputs cannot hold it up.
    static bool waitForAll(int timeoutMs = 10'000);

protected:
    explicit ServiceThread(QObject *context);
    ~ServiceThread() override;

    // Starts the thread and has it deleted once it has finished.
    static void launch(ServiceThread *thread);

    bool isAborted() const;

    // Runs `step` on the context's thread and waits for it; false (and `step` not run) when
    // the attempt was aborted or the context is gone.
    bool callOnContext(const std::function<void()> &step);
    // Queues `step` to the context's thread; it runs there only if the attempt has not been
    // aborted by then and the context is still alive. At most one delivery per attempt is
    // expected, but nothing depends on it.
    void deliverToContext(std::function<void()> step);

    // The transport abort() is to stop; false when the attempt was aborted already. The
    // transport must stay alive until releaseTransport().
    bool attachTransport(HttpTransport *transport);
    void releaseTransport();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The proxy a call to `endpoint` goes through: the given one, trimmed, or, when none is
// given, the desktop's HTTP proxy for that address, as the other programs of the session
// use it ("host:port"; empty for a direct connection).
QString effectiveProxy(const QString &proxy, const QUrl &endpoint);

} // namespace soap
