#pragma once

#include "drafts/draft_snapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QSqlQuery;
class QVariant;

namespace drafts {

// Drafts of ended sessions are kept this long, then purgeExpired drops them.
inline constexpr int EndedDraftKeepDays = 30;

// The per-user SQLite file of drafts, one draft per DraftKey. The file is readable by its
// owner only (0600, its folder 0700), runs in WAL mode with full synchronisation, and every
// write is one transaction, so a process killed in the middle of a save leaves the draft
// last committed. It holds lots and column captions only: there is no field for a password
// or a session key.
//
// An instance opens its own connection and must be used on the thread that made it. Several
// instances (threads, processes) may share one file. Failures throw platform::UserError.
class DraftStore
{
public:
    // Opens or creates the file, making its folder when missing.
    explicit DraftStore(const QString &path);
    ~DraftStore();
    DraftStore(const DraftStore &) = delete;
    DraftStore &operator=(const DraftStore &) = delete;

    // <data folder>/quarrel/drafts/drafts.sqlite
    static QString defaultPath();
    static constexpr int SchemaVersion = 1;

    const QString &path() const { return m_path; }

    // Replaces the key's draft with the snapshot. No lots: the key's draft is removed.
    // The session's end mark, when set, stays. A save after an earlier one of the same key by
    // this object writes only the rows that differ from it (lots added, removed, moved or
    // changed, down to the cell), unless the file was written by another connection since:
    // then, as on the first save, every row of the key is written again.
    void save(const DraftKey &key, const DraftSnapshot &snapshot, const QDateTime &savedAt);
    // The key's draft; nullopt when there is none.
    std::optional<StoredDraft> load(const DraftKey &key) const;
    // Drops the lot with that local id (the server accepted it); the draft goes with its last
    // lot. Returns whether a lot was removed.
    bool removeLot(const DraftKey &key, int localLotId);
    // Drops the key's draft; returns whether there was one.
    bool remove(const DraftKey &key);

    // Every draft, or those of one trader, of one session of an exchange, in key order.
    struct Filter
    {
        std::optional<int> traderId;
        std::optional<QString> exchange;
        std::optional<QString> sessionId;
    };
    QList<DraftSummary> drafts(const Filter &filter = {}) const;

    // Marks the drafts of an ended session (every trader and goods group); a mark already
    // set stays. Returns how many drafts were marked.
    int markSessionEnded(const QString &exchange, const QString &sessionId, const QDateTime &endedAt);
    // Drops the drafts of sessions that ended before the cutoff; returns how many.
    int purgeEndedBefore(const QDateTime &cutoff);
    // Drops the drafts of sessions ended more than EndedDraftKeepDays before now.
    int purgeExpired(const QDateTime &now) { return purgeEndedBefore(now.addDays(-EndedDraftKeepDays)); }

private:
    class Transaction;
    struct Statements;

    // What this object last committed for a key, with the row id and position of each lot,
    // so that the next save can compare against it instead of rewriting.
    struct WrittenLot
    {
        qint64 rowId = 0;
        qint64 position = 0;
        LotSnapshot lot;
    };
    struct WrittenDraft
    {
        qint64 draftId = 0;
        QList<ColumnCaption> columns;
        QList<WrittenLot> lots;
    };

    QSqlQuery exec(const QString &sql, const QList<QVariant> &values = {}) const;
    void createSchema();
    std::optional<qint64> draftId(const DraftKey &key) const;
    void forgetWrittenIfFileChanged();
    void writeColumns(Statements &statements, qint64 draftId, const QList<ColumnCaption> &columns);
    WrittenDraft rewriteDraft(Statements &statements, qint64 draftId, const DraftSnapshot &snapshot);
    WrittenDraft updateDraft(Statements &statements, WrittenDraft before, const DraftSnapshot &snapshot);
    qint64 insertLot(Statements &statements, qint64 draftId, qint64 position, const LotSnapshot &lot);
    void updateLot(Statements &statements, const WrittenLot &before, qint64 position, const LotSnapshot &lot);
    std::optional<StoredDraft> readDraft(const DraftKey &key) const;

    QString m_path;
    QString m_connectionName;
    QHash<DraftKey, WrittenDraft> m_written;
    // SQLite's count of commits by other connections when m_written was last known to match
    // the file; a different value means someone else wrote and m_written can't be trusted.
    std::optional<qint64> m_dataVersion;
};

} // namespace drafts
