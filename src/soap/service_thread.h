#pragma once

#include "soap/http_error_text.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace soap {

class HttpTransport;
class SoapClient;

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
    // Where one exchange goes: the service's endpoint and the proxy the user gave (empty
    // leaves it to the desktop's).
    struct Destination
    {
        QUrl endpoint;
        QString proxy;
        QString proxyUserName;
        QString proxyPassword;
    };
    // What went wrong, as the window shows it: the text and the code (the HTTP status for a
    // failed exchange, else 0).
    struct Failure
    {
        QString message;
        int code = 0;
        bool fromTransport = false;
    };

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

    // Runs `read` (the window's input callback) on the context's thread. False when the
    // attempt was stopped first; a failure of `read` comes back in `failure`.
    bool readInputs(const std::function<void()> &read, std::optional<Failure> &failure);

    // Runs `step` with `client` pointed at the destination, its transport stopped by abort()
    // meanwhile. A failure `step` throws comes back in `failure`, an HTTP failure in the words
    // of `variant` with its status as code. False when the attempt was stopped, before or
    // during the exchange: the caller then ends without a word.
    bool exchange(SoapClient &client, const Destination &where, HttpErrorVariant variant,
                  const std::function<void()> &step, std::optional<Failure> &failure);

private:
    bool attachTransport(HttpTransport *transport);
    void releaseTransport();

    struct State;
    std::shared_ptr<State> m_state;
};

// Points the client at `endpoint`, through the given proxy with the user's credentials, or,
// when none is given, through the desktop's proxy for that address (see proxyInForce).
void pointClient(SoapClient &client, const QUrl &endpoint, const QString &proxy, const QString &proxyUserName,
                 const QString &proxyPassword);

} // namespace soap
