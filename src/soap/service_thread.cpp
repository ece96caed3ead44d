#include "soap/service_thread.h"

#include "soap/http_transport.h"
#include "soap/soap_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>

namespace soap {

struct ServiceThread::State
{
    // Read on the context's thread only.
    QPointer<QObject> context;

    // Set by abort(); read by both threads.
    std::atomic<bool> aborted = false;

    // The worker's transport while it has one.
    QMutex mutex;
    HttpTransport *transport = nullptr;

    // A delivery may still run: not aborted and the context is alive.
    bool mayCallBack() const { return !aborted && context; }
};

namespace {

QMutex registryMutex;
QList<ServiceThread *> registry;

} // namespace

ServiceThread::ServiceThread(QObject *context) : m_state(std::make_shared<State>())
{
    Q_ASSERT(context && context->thread() == QThread::currentThread());
    m_state->context = context;
    QMutexLocker lock(&registryMutex);
    registry.append(this);
}

ServiceThread::~ServiceThread()
{
    // Deleted after finished(); the wait only covers the last instructions of the thread.
    wait();
    QMutexLocker lock(&registryMutex);
    registry.removeOne(this);
}

void ServiceThread::launch(ServiceThread *thread)
{
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void ServiceThread::abort()
{
    m_state->aborted = true;
    // A step that waits on something other than the transport (a local signing service)
    // watches for this.
    requestInterruption();
    QMutexLocker lock(&m_state->mutex);
    // The transport ends the call in flight and refuses any later one.
    if (m_state->transport)
        m_state->transport->abort();
}

bool ServiceThread::isAborted() const
{
    return m_state->aborted;
}

bool ServiceThread::waitForAll(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        {
            QMutexLocker lock(&registryMutex);
            const auto running = std::find_if(registry.cbegin(), registry.cend(),
                                              [](const ServiceThread *thread) { return !thread->isFinished(); });
            if (running == registry.cend())
                return true;
            if (deadline.hasExpired())
                return false;
            // Held under the lock: a thread is only deleted after taking it.
            (*running)->wait(QDeadlineTimer(20));
        }
        // A worker may be waiting for this thread to read its inputs or to take its result.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool ServiceThread::callOnContext(const std::function<void()> &step)
{
    const std::shared_ptr<State> state = m_state;
    bool ran = false;
    // Invoked on this object, which lives on the context's thread; the state decides there,
    // where abort() runs, whether the step may still run.
    QMetaObject::invokeMethod(
        this,
        [&] {
            if (!state->mayCallBack())
                return;
            ran = true;
            step();
        },
        Qt::BlockingQueuedConnection);
    return ran && !state->aborted;
}

void ServiceThread::deliverToContext(std::function<void()> step)
{
    const std::shared_ptr<State> state = m_state;
    // The queued call holds the state, so it is safe even when this object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [state, step = std::move(step)] {
            if (state->mayCallBack())
                step();
        },
        Qt::QueuedConnection);
}

bool ServiceThread::readInputs(const std::function<void()> &read, std::optional<Failure> &failure)
{
    return callOnContext([&] {
        platform::reportFailures(read, [&](const QString &message) { failure = Failure{message, 0, false}; });
    });
}

bool ServiceThread::exchange(SoapClient &client, const Destination &where, HttpErrorVariant variant,
                             const std::function<void()> &step, std::optional<Failure> &failure)
{
    if (!attachTransport(&client.transport()))
        return false;
    const auto release = qScopeGuard([this] { releaseTransport(); });
    pointClient(client, where.endpoint, where.proxy, where.proxyUserName, where.proxyPassword);
    failure.reset();
    try {
        step();
    } catch (const TransportError &error) {
        // Any failed exchange with the server, answered with a status or not at all.
        failure = Failure{HttpErrorText(error.statusCode(), error.transportMessage(), variant), error.statusCode(),
                          true};
    } catch (const platform::UserError &error) {
        // A refusal by the server (a fault), an unreadable answer, a failure of our own.
        failure = Failure{error.message(), 0, false};
    } catch (const std::exception &error) {
        failure = Failure{QString::fromUtf8(error.what()), 0, false};
    }
    return !isAborted();
}

bool ServiceThread::attachTransport(HttpTransport *transport)
{
    QMutexLocker lock(&m_state->mutex);
    if (m_state->aborted)
        return false;
    m_state->transport = transport;
    return true;
}

void ServiceThread::releaseTransport()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->transport = nullptr;
}

void pointClient(SoapClient &client, const QUrl &endpoint, const QString &proxy, const QString &proxyUserName,
                 const QString &proxyPassword)
{
    TransportSettings settings = client.transport().settings();
    settings.proxy = proxy;
    settings.desktopProxy = true;
    settings.proxyUserName = proxyUserName;
    settings.proxyPassword = proxyPassword;
    client.transport().setSettings(settings);
    client.setUrl(endpoint);
}

} // namespace soap
