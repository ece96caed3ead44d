#include "drafts/autosaver.h"

#include "drafts/draft_store.h"
#include "platform/user_error.h"

#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace drafts {

Autosaver::Autosaver(QString storePath, QObject *parent)
    : QObject(parent), m_storePath(std::move(storePath)), m_thread([this] { run(); })
{
}

Autosaver::~Autosaver()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Autosaver::schedule(const DraftKey &key, const DraftSnapshot &snapshot, const QDateTime &savedAt)
{
    enqueue({key, snapshot, savedAt, 0});
}

void Autosaver::removeLot(const DraftKey &key, int localLotId)
{
    enqueue({key, std::nullopt, {}, localLotId});
}

void Autosaver::enqueue(Operation operation)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_scheduled;
        // The key's latest unwritten operation is replaced when it is a snapshot too: only the
        // newest state matters. A removal in between keeps both, in order.
        if (operation.snapshot) {
            for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
                if (it->key != operation.key)
                    continue;
                if (it->snapshot) {
                    *it = std::move(operation);
                    return;
                }
                break;
            }
        }
        m_queue.push_back(std::move(operation));
    }
    m_wake.notify_all();
}

bool Autosaver::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_scheduled;
    ++m_flushWaiters;
    m_wake.notify_all();
    const bool done = m_written.wait_for(lock, timeout, [&] { return m_completed >= target; });
    --m_flushWaiters;
    return done && !m_lastBatchFailed;
}

bool Autosaver::hasPending() const
{
    std::lock_guard lock(m_mutex);
    return m_completed < m_scheduled;
}

void Autosaver::run()
{
    // A save is background work that may take a core for a while; the GUI thread painting the
    // trader's keystrokes must win the cores over it. Linux takes a nice value per thread, and
    // raising one's own needs no privilege; should it fail, the thread only runs at normal
    // priority.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), WriterNiceness);
    // Made, used and closed on this thread: a database connection belongs to one thread.
    std::unique_ptr<DraftStore> store;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            break; // stopping with nothing left
        // Let a burst of keystrokes settle into one write.
        m_wake.wait_for(lock, CoalesceWindow, [&] { return m_stopping || m_flushWaiters > 0; });

        std::deque<Operation> batch;
        batch.swap(m_queue);
        const quint64 target = m_scheduled;
        lock.unlock();

        bool ok = true;
        try {
            if (!store)
                store = std::make_unique<DraftStore>(m_storePath);
            ok = write(*store, batch);
        } catch (const std::exception &error) {
            ok = false;
            emit saveFailed(QString::fromUtf8(error.what()));
        }

        lock.lock();
        m_completed = target;
        m_lastBatchFailed = !ok;
        m_written.notify_all();
    }
    lock.unlock();
    store.reset();
}

bool Autosaver::write(DraftStore &store, const std::deque<Operation> &batch)
{
    // One failed operation does not hold back the others of the batch.
    bool ok = true;
    for (const Operation &operation : batch) {
        try {
            if (operation.snapshot)
                store.save(operation.key, *operation.snapshot, operation.savedAt);
            else
                store.removeLot(operation.key, operation.localLotId);
        } catch (const std::exception &error) {
            ok = false;
            emit saveFailed(QString::fromUtf8(error.what()));
        }
    }
    return ok;
}

} // namespace drafts
