#include "discovery/zlmPathLoaderThread.h"

#include "discovery/discovery_answer.h"
#include "discovery/zlmPathLoaderIntf.h"
#include "soap/http_error_text.h"
#include "soap/soap_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkProxyFactory>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcPathLoaderThread, "quarrel.discovery.thread", QtWarningMsg)

namespace discovery {

struct TPathLoaderThread::State
{
    // Read and written on the context's thread only.
    QPointer<QObject> context;
    TGetDataFromPLComponent FGetDataFromComponent;
    TSendDataToPLComponent FSendDataToComponent;
    TSendErrorToPLComponent FSendErrorToComponent;

    // Set by abort(); read by both threads.
    std::atomic<bool> aborted = false;

    // The worker's transport while it has one.
    QMutex mutex;
    soap::HttpTransport *transport = nullptr;

    // A delivery may still run its callback: not aborted and the context is alive.
    bool mayCallBack() const { return !aborted && context; }
};

namespace {

QMutex registryMutex;
QList<TPathLoaderThread *> registry;

// With no proxy of its own the call takes the desktop's, as the other programs of the
// session do; user and password then go to that proxy.
QString effectiveProxy(const QString &proxy, const QUrl &endpoint)
{
    if (!proxy.trimmed().isEmpty())
        return proxy.trimmed();
    const QList<QNetworkProxy> system = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(endpoint));
    for (const QNetworkProxy &candidate : system) {
        if (candidate.type() == QNetworkProxy::HttpProxy && !candidate.hostName().isEmpty())
            return candidate.port() > 0 ? candidate.hostName() + u':' + QString::number(candidate.port())
                                        : candidate.hostName();
    }
    return {};
}

qsizetype lastNonBlank(const QStringList &lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).trimmed().isEmpty())
            return i;
    }
    return -1;
}

} // namespace

QPointer<TPathLoaderThread> TPathLoaderThread::start(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                                                     TSendDataToPLComponent ASendDataToComponent,
                                                     TSendErrorToPLComponent ASendErrorToComponent)
{
    Q_ASSERT(context && context->thread() == QThread::currentThread());
    auto *thread = new TPathLoaderThread(context, std::move(AGetDataFromComponent), std::move(ASendDataToComponent),
                                         std::move(ASendErrorToComponent));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->QThread::start();
    return thread;
}

TPathLoaderThread::TPathLoaderThread(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                                     TSendDataToPLComponent ASendDataToComponent,
                                     TSendErrorToPLComponent ASendErrorToComponent)
    : m_state(std::make_shared<State>())
{
    m_state->context = context;
    m_state->FGetDataFromComponent = std::move(AGetDataFromComponent);
    m_state->FSendDataToComponent = std::move(ASendDataToComponent);
    m_state->FSendErrorToComponent = std::move(ASendErrorToComponent);
    QMutexLocker lock(&registryMutex);
    registry.append(this);
}

TPathLoaderThread::~TPathLoaderThread()
{
    // Deleted after finished(); the wait only covers the last instructions of the thread.
    wait();
    QMutexLocker lock(&registryMutex);
    registry.removeOne(this);
}

void TPathLoaderThread::abort()
{
    m_state->aborted = true;
    QMutexLocker lock(&m_state->mutex);
    // The transport ends the call in flight and refuses any later one.
    if (m_state->transport)
        m_state->transport->abort();
}

bool TPathLoaderThread::waitForAll(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        {
            QMutexLocker lock(&registryMutex);
            const auto running = std::find_if(registry.cbegin(), registry.cend(),
                                              [](const TPathLoaderThread *thread) { return !thread->isFinished(); });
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

void TPathLoaderThread::run()
{
    const std::shared_ptr<State> state = m_state;

    // Inputs are read on the context's thread, where the dialog's fields live.
    PathLoaderInput input;
    bool haveInput = false;
    QString inputError;
    QMetaObject::invokeMethod(
        this,
        [&] {
            if (!state->mayCallBack())
                return;
            haveInput = true;
            platform::reportFailures([&] { input = state->FGetDataFromComponent(); },
                                     [&](const QString &message) { inputError = message; });
        },
        Qt::BlockingQueuedConnection);
    if (!haveInput || state->aborted)
        return;

    // Both deliveries are queued to the context's thread and decide there, where abort()
    // runs, whether they may still call back.
    const auto sendError = [this, state](const QString &message, int code) {
        qCDebug(lcPathLoaderThread) << "attempt failed:" << code << message;
        QMetaObject::invokeMethod(
            this,
            [state, message, code] {
                if (state->mayCallBack())
                    state->FSendErrorToComponent(message, code);
            },
            Qt::QueuedConnection);
    };
    const auto sendData = [this, state](const QString &menu, const QString &paths) {
        QMetaObject::invokeMethod(
            this,
            [state, menu, paths] {
                if (state->mayCallBack())
                    state->FSendDataToComponent(menu, paths);
            },
            Qt::QueuedConnection);
    };
    if (!inputError.isEmpty()) {
        sendError(inputError, 0);
        return;
    }

    const QStringList FPathLoaderURL = menuLines(input.PathLoaderURL);
    const qsizetype last = lastNonBlank(FPathLoaderURL);
    if (last < 0) {
        sendError(u"Не задан ни один адрес сервиса подключения"_s, 0);
        return;
    }

    soap::SoapClient HTTPRIO;
    {
        QMutexLocker lock(&state->mutex);
        if (state->aborted)
            return;
        state->transport = &HTTPRIO.transport();
    }
    const auto forgetTransport = qScopeGuard([&] {
        QMutexLocker lock(&state->mutex);
        state->transport = nullptr;
    });

    IPathLoaderSrv service(HTTPRIO);
    int FErrorCode = 0;
    for (qsizetype i = 0; i <= last; ++i) {
        const QString base = FPathLoaderURL.at(i).trimmed();
        if (base.isEmpty())
            continue;
        const QUrl endpoint(base + IPathLoaderSrv::EndpointPath);
        soap::TransportSettings settings = HTTPRIO.transport().settings();
        settings.proxy = effectiveProxy(input.Proxy, endpoint);
        settings.proxyUserName = input.ProxyUserName;
        settings.proxyPassword = input.ProxyPassword;
        HTTPRIO.transport().setSettings(settings);
        HTTPRIO.setUrl(endpoint);
        qCDebug(lcPathLoaderThread) << "asking" << endpoint.toDisplayString(QUrl::RemoveUserInfo) << "proxy"
                                    << settings.proxy << "user" << settings.proxyUserName;
        if (state->aborted)
            return;

        QString FErrorMsg;
        try {
            QString FMenu;
            QString FPaths;
            QString Msg;
            if (service.GetDllPathAndMenu(input.SoftwareID, input.MenuID, FMenu, FPaths, Msg)) {
                if (!state->aborted)
                    sendData(FMenu, FPaths);
                return;
            }
            FErrorCode = -1;
            FErrorMsg = Msg;
        } catch (const soap::TransportError &error) {
            // Any failed exchange with the server, answered with a status or not at all.
            FErrorCode = error.statusCode();
            FErrorMsg = i == last
                ? soap::HttpErrorText(error.statusCode(), error.transportMessage(), soap::HttpErrorVariant::Discovery)
                : error.message();
        } catch (const platform::UserError &error) {
            FErrorMsg = error.message();
        } catch (const std::exception &error) {
            FErrorMsg = QString::fromUtf8(error.what());
        }
        if (state->aborted)
            return;
        if (i == last) {
            sendError(FErrorMsg, FErrorCode);
            return;
        }
        qCDebug(lcPathLoaderThread) << "trying the next address after:" << FErrorCode << FErrorMsg;
    }
}

} // namespace discovery
