#pragma once

#include "drafts/draft_snapshot.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace drafts {

class DraftStore;

// Writes the editors' drafts on a thread of its own, so that the GUI thread never waits for
// SQLite: schedule() only queues a copy of the snapshot. Changes that arrive together are
// coalesced, the latest snapshot of a key replacing an unwritten older one, and each reaches
// the store within CoalesceWindow plus the time of one write, well under a second.
//
// The thread runs at a lower CPU priority than the GUI. Operations on one key are written in
// the order they were given. A failed write is reported by saveFailed and not retried: the
// next snapshot of the key carries the whole state again. The destructor writes what is pending, then stops the thread.
class Autosaver : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds CoalesceWindow{250};
    // The nice value of the writing thread.
    static constexpr int WriterNiceness = 10;

    // The store file is opened on the worker thread at the first write.
    explicit Autosaver(QString storePath, QObject *parent = nullptr);
    ~Autosaver() override;

    // The editor's state now; savedAt is the time the restore question will show.
    void schedule(const DraftKey &key, const DraftSnapshot &snapshot,
                  const QDateTime &savedAt = QDateTime::currentDateTime());
    // The server accepted the lot: drop it from the key's draft, after what was scheduled.
    void removeLot(const DraftKey &key, int localLotId);

    // Waits until everything given before the call is written, skipping the coalescing
    // wait. False on time-out or when a write of that batch failed.
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Whether something given is not written yet.
    bool hasPending() const;

signals:
    // Emitted on the worker thread; a receiver in the GUI thread gets it queued.
    void saveFailed(const QString &message);

private:
    struct Operation
    {
        DraftKey key;
        std::optional<DraftSnapshot> snapshot; // none: remove a lot
        QDateTime savedAt;
        int localLotId = 0;
    };

    void run();
    void enqueue(Operation operation);
    bool write(DraftStore &store, const std::deque<Operation> &batch);

    const QString m_storePath;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<Operation> m_queue;
    quint64 m_scheduled = 0; // operations given
    quint64 m_completed = 0; // operations written (or failed)
    int m_flushWaiters = 0;
    bool m_lastBatchFailed = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace drafts
