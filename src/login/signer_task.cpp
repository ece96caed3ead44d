#include "login/signer_task.h"

#include "signature/zlmSSVCore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <exception>

Q_LOGGING_CATEGORY(lcSignerTask, "quarrel.login.signertask", QtWarningMsg)

namespace login {

namespace {

// The tasks started and not yet freed; touched on the windows' thread only.
QList<QPointer<QThread>> &runningTasks()
{
    static QList<QPointer<QThread>> tasks;
    return tasks;
}

} // namespace

void SignerTask::start(QObject *context, const SignerConfiguration &configuration,
                       std::function<void(signature::TSimpleSignVerify &signer)> work, std::function<void()> done)
{
    QThread *thread = QThread::create([configuration, work = std::move(work)] {
        try {
            const auto signer = makeLoginSigner(configuration);
            work(*signer);
        } catch (const std::exception &error) {
            // Making the signer failed; the work's own failures are its result.
            qCWarning(lcSignerTask) << "signer task failed:" << error.what();
        }
    });
    // Emitted on the worker: queued to the context, and dropped with it.
    QObject::connect(thread, &QThread::finished, context, std::move(done), Qt::QueuedConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QList<QPointer<QThread>> &tasks = runningTasks();
    tasks.removeAll(nullptr);
    tasks.append(thread);
    thread->start();
}

void SignerTask::stopAll()
{
    QList<QPointer<QThread>> &tasks = runningTasks();
    tasks.removeAll(nullptr);
    for (const QPointer<QThread> &task : std::as_const(tasks))
        task->requestInterruption();
}

bool SignerTask::waitForAll(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QPointer<QThread>> &tasks = runningTasks();
    for (;;) {
        tasks.removeAll(nullptr);
        bool running = false;
        for (const QPointer<QThread> &task : std::as_const(tasks))
            running = running || !task->wait(QDeadlineTimer(5));
        // Delivers the results of the ended tasks and frees them.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tasks.removeAll(nullptr);
        if (!running)
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

} // namespace login
