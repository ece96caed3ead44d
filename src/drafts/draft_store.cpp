#include "drafts/draft_store.h"

#include "platform/user_error.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace drafts {

namespace {

// Rows of lot_cell: the lot's own cells and its delivery period sit on row 0, sub-lot n on
// row n + 1.
enum class CellPart { Cell = 0, DeliveryPeriod = 1 };

// Qt keeps database connections in a process-wide table by name. The atomic counter gives every
// store object its own name, even when stores are created on several threads.
QString nextConnectionName()
{
    static QAtomicInt counter;
    return u"quarrel-drafts-%1"_s.arg(counter.fetchAndAddRelaxed(1));
}

// Every storage failure becomes a UserError that names the path or field involved and the driver's
// text.
[[noreturn]] void fail(const QString &what, const QString &detail)
{
    throw platform::UserError(u"Ошибка хранилища черновиков (%1): %2"_s.arg(what, detail));
}

// Makes the folder when missing, readable by its owner only; a folder that exists is left
// as the user keeps it.
void ensureFolder(const QString &folder)
{
    // Only a folder this code creates gets owner-only rights. mkpath also creates missing parents,
    // which keep their default rights.
    if (QFileInfo(folder).isDir())
        return;
    if (!QDir().mkpath(folder))
        fail(folder, u"не удалось создать папку"_s);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Creates the file with mode 0600 before SQLite opens it, so that it is never readable by
// others, not even for a moment; SQLite gives its WAL and shared-memory files the same mode.
void ensurePrivateFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // The mode only applies when O_CREAT makes the file, and the umask can only narrow it.
    // O_CLOEXEC keeps the descriptor out of any child process.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        fail(path, u"не удалось открыть файл"_s);
    struct stat info {};
    // A file that already existed with group or other bits set is narrowed to 0600.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 0077) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

qint64 toStoredTime(const QDateTime &time)
{
    // Milliseconds since the epoch, the unit the schema's time columns hold.
    return time.toMSecsSinceEpoch();
}

QDateTime fromStoredTime(const QVariant &value)
{
    // A NULL column reads as 0 through toLongLong. Callers check isNull first where a NULL means
    // no time.
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
}

// An empty text must not reach the driver as a null QString, which it would store as NULL.
QVariant cellToStored(const std::optional<QString> &value)
{
    // A null QVariant of string type binds as SQL NULL, which cellFromStored turns back into an
    // empty optional.
    if (!value)
        return QVariant(QMetaType::fromType<QString>());
    return value->isNull() ? QVariant(u""_s) : QVariant(*value);
}

std::optional<QString> cellFromStored(const QSqlQuery &query, int column)
{
    if (query.isNull(column))
        return std::nullopt;
    return query.value(column).toString();
}

// A payment-terms value as (kind, text). The kinds are the types the in-memory dataset
// gives; each text reads back to the same value.
std::pair<QString, QVariant> termToStored(const QString &field, const QVariant &value)
{
    // The value column holds text or NULL. A typed null QString binds as SQL NULL.
    const QVariant null(QMetaType::fromType<QString>());
    // An invalid QVariant is stored with kind "null". termFromStored has no branch for that kind
    // and falls through to QVariant().
    if (!value.isValid())
        return {u"null"_s, null};
    switch (value.typeId()) {
    case QMetaType::QString:
        return {u"text"_s, value.isNull() ? null : cellToStored(value.toString())};
    case QMetaType::Int:
        return {u"int"_s, QString::number(value.toInt())};
    case QMetaType::LongLong:
        return {u"int64"_s, QString::number(value.toLongLong())};
    case QMetaType::Double:
        // Seventeen significant digits are enough for a double's text to read back as the same
        // double.
        return {u"double"_s, QString::number(value.toDouble(), 'g', 17)};
    case QMetaType::Bool:
        // A bool is stored as "1" or "0", and reading treats only "1" as true.
        return {u"bool"_s, value.toBool() ? u"1"_s : u"0"_s};
    case QMetaType::QDate:
        return {u"date"_s, value.isNull() ? null : QVariant(value.toDate().toString(Qt::ISODate))};
    case QMetaType::QTime:
        return {u"time"_s, value.isNull() ? null : QVariant(value.toTime().toString(Qt::ISODateWithMs))};
    case QMetaType::QDateTime:
        return {u"datetime"_s, value.isNull() ? null : QVariant(value.toDateTime().toString(Qt::ISODateWithMs))};
    case QMetaType::QByteArray:
        return {u"bytes"_s, value.isNull() ? null : QVariant(QString::fromLatin1(value.toByteArray().toBase64()))};
    default:
        // Types outside those the in-memory dataset gives cannot be stored, and fail never
        // returns.
        fail(field, u"значение типа %1 не сохраняется"_s.arg(QString::fromLatin1(value.typeName())));
    }
}

QVariant termFromStored(const QString &kind, const QSqlQuery &query, int column)
{
    // Nullness is read from the column, not from the text, since a NULL reads as an empty string.
    const bool null = query.isNull(column);
    const QString text = query.value(column).toString();
    if (kind == u"text")
        return null ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    if (kind == u"int")
        return text.toInt();
    if (kind == u"int64")
        return text.toLongLong();
    if (kind == u"double")
        return text.toDouble();
    if (kind == u"bool")
        return text == u"1";
    if (kind == u"date")
        return null ? QVariant(QMetaType::fromType<QDate>()) : QVariant(QDate::fromString(text, Qt::ISODate));
    if (kind == u"time")
        return null ? QVariant(QMetaType::fromType<QTime>()) : QVariant(QTime::fromString(text, Qt::ISODateWithMs));
    if (kind == u"datetime")
        return null ? QVariant(QMetaType::fromType<QDateTime>())
                    : QVariant(QDateTime::fromString(text, Qt::ISODateWithMs));
    if (kind == u"bytes")
        return null ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(QByteArray::fromBase64(text.toLatin1()));
    // Reached for kind "null" and for any kind not listed above, and gives an invalid QVariant.
    return QVariant();
}

// Run once, in order, inside createSchema's transaction, when schema_version does not exist yet.
// The primary keys of lot_cell and lot_terms are what INSERT OR REPLACE in updateLot relies on to
// overwrite one cell or one field.
const QString SchemaStatements[] = {
    u"CREATE TABLE schema_version (version INTEGER NOT NULL)"_s,
    // Times are milliseconds since the epoch, UTC.
    u"CREATE TABLE draft ("
    " id INTEGER PRIMARY KEY,"
    " exchange TEXT NOT NULL, trader_id INTEGER NOT NULL, session_id TEXT NOT NULL, goods_group INTEGER NOT NULL,"
    " saved_at INTEGER NOT NULL,"
    " session_ended_at INTEGER,"
    " UNIQUE (exchange, trader_id, session_id, goods_group))"_s,
    u"CREATE TABLE draft_column ("
    " draft_id INTEGER NOT NULL REFERENCES draft(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL, name TEXT NOT NULL, caption TEXT NOT NULL,"
    " PRIMARY KEY (draft_id, position)) WITHOUT ROWID"_s,
    u"CREATE TABLE lot ("
    " id INTEGER PRIMARY KEY,"
    " draft_id INTEGER NOT NULL REFERENCES draft(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL, local_id INTEGER NOT NULL,"
    " collapsed INTEGER NOT NULL, sub_lot_count INTEGER NOT NULL)"_s,
    u"CREATE INDEX lot_by_draft ON lot (draft_id, position)"_s,
    u"CREATE TABLE lot_cell ("
    " lot_id INTEGER NOT NULL REFERENCES lot(id) ON DELETE CASCADE,"
    " row INTEGER NOT NULL, part INTEGER NOT NULL, name TEXT NOT NULL, value TEXT,"
    " PRIMARY KEY (lot_id, row, part, name)) WITHOUT ROWID"_s,
    u"CREATE TABLE lot_terms ("
    " lot_id INTEGER NOT NULL REFERENCES lot(id) ON DELETE CASCADE,"
    " field TEXT NOT NULL, kind TEXT NOT NULL, value TEXT,"
    " PRIMARY KEY (lot_id, field)) WITHOUT ROWID"_s,
};

} // namespace

// A writing transaction takes the write lock at once (BEGIN IMMEDIATE): a deferred one that
// reads first could not wait for another writer and would fail instead.
class DraftStore::Transaction
{
public:
    // Read starts a plain deferred BEGIN, which takes no lock until the first read.
    enum Mode { Write, Read };
    explicit Transaction(const DraftStore &store, Mode mode = Write) : m_store(store)
    {
        m_store.exec(mode == Write ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s);
    }
    // A transaction left without commit, whether by an early return or by an exception, is rolled
    // back here. Errors are swallowed because a destructor that throws during unwinding would
    // terminate the process.
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_store.exec(u"ROLLBACK"_s);
            } catch (...) {
            }
        }
    }
    void commit()
    {
        // m_done is only set after COMMIT succeeds. If COMMIT throws, the destructor still tries a
        // rollback.
        m_store.exec(u"COMMIT"_s);
        m_done = true;
    }

private:
    const DraftStore &m_store;
    bool m_done = false;
};

DraftStore::DraftStore(const QString &path)
    : m_path(QFileInfo(path).absoluteFilePath()), m_connectionName(nextConnectionName())
{
    ensureFolder(QFileInfo(m_path).absolutePath());
    ensurePrivateFile(m_path);

    QString openError;
    {
        // The QSqlDatabase handle lives only inside this block. removeDatabase must not run while
        // a handle to the connection still exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
        db.setDatabaseName(m_path);
        // Lets a statement wait up to ten seconds for another connection's lock before it fails as
        // busy.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
        if (!db.open())
            openError = db.lastError().text();
    }
    if (!openError.isEmpty()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        fail(m_path, openError);
    }
    try {
        QString journal;
        {
            // journal_mode returns the mode actually in effect, which may differ from the one
            // asked for. Anything but "wal" is refused.
            QSqlQuery mode = exec(u"PRAGMA journal_mode=WAL"_s);
            if (mode.next())
                journal = mode.value(0).toString();
        }
        if (journal.compare(u"wal"_s, Qt::CaseInsensitive) != 0)
            fail(m_path, u"журнал WAL недоступен"_s);
        // Applied on every open because these settings hold per connection. Without foreign_keys
        // ON, deleting a draft or lot would leave its child rows behind instead of cascading.
        exec(u"PRAGMA synchronous=FULL"_s);
        exec(u"PRAGMA foreign_keys=ON"_s);
        createSchema();
    } catch (...) {
        {
            // As in the constructor's opening block, the handle is closed and released before
            // removeDatabase.
            QSqlDatabase opened = QSqlDatabase::database(m_connectionName, false);
            opened.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

DraftStore::~DraftStore()
{
    {
        // As in the constructor, the handle must be gone before removeDatabase.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString DraftStore::defaultPath()
{
    // GenericDataLocation is the per-user data folder, so each user gets their own drafts file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quarrel/drafts/drafts.sqlite"_s;
}

QSqlQuery DraftStore::exec(const QString &sql, const QList<QVariant> &values) const
{
    // A forward-only query does not keep rows it has already stepped past. Values bind in order to
    // the "?" placeholders, and the live query is returned so callers can step through its rows.
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(m_path, query.lastError().text());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(m_path, query.lastError().text());
    return query;
}

void DraftStore::createSchema()
{
    // An existing schema returns without commit. The destructor then rolls back a transaction that
    // wrote nothing.
    Transaction transaction(*this);
    if (exec(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'"_s).next()) {
        QSqlQuery version = exec(u"SELECT version FROM schema_version"_s);
        // A schema_version table without a row counts as version 0 and so does not match.
        const int found = version.next() ? version.value(0).toInt() : 0;
        if (found != SchemaVersion)
            fail(m_path, u"черновики записаны другой версией программы (%1)"_s.arg(found));
        return;
    }
    for (const QString &statement : SchemaStatements)
        exec(statement);
    exec(u"INSERT INTO schema_version (version) VALUES (?)"_s, {SchemaVersion});
    transaction.commit();
}

std::optional<qint64> DraftStore::draftId(const DraftKey &key) const
{
    // The UNIQUE constraint on the four key columns means at most one row can match.
    QSqlQuery query = exec(u"SELECT id FROM draft WHERE exchange = ? AND trader_id = ? AND session_id = ? AND goods_group = ?"_s,
                           {key.exchange, key.traderId, key.sessionId, key.goodsGroup});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// The statements a save may need, prepared once per save.
struct DraftStore::Statements
{
    // The queries live only as long as this object, which lasts for one save.
    explicit Statements(const DraftStore &store) : m_store(store) {}

    // Prepares a given SQL text only once. Later calls return the same query, so inserting many
    // cells reuses one prepared statement.
    QSqlQuery &operator()(const QString &sql)
    {
        auto found = m_prepared.find(sql);
        if (found == m_prepared.end()) {
            QSqlQuery query(QSqlDatabase::database(m_store.m_connectionName, false));
            if (!query.prepare(sql))
                fail(m_store.m_path, query.lastError().text());
            found = m_prepared.emplace(sql, std::move(query)).first;
        }
        return found->second;
    }

    // Values bind by position index, and each call replaces the previous call's bindings for the
    // same statement.
    QSqlQuery &run(const QString &sql, const QList<QVariant> &values)
    {
        QSqlQuery &query = (*this)(sql);
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values[i]);
        if (!query.exec())
            fail(m_store.m_path, query.lastError().text());
        return query;
    }

    // Every statement is finished before the commit: SQLite refuses to commit under a live one.
    void finish()
    {
        for (auto &[sql, query] : m_prepared)
            query.finish();
    }

    const DraftStore &m_store;
    // A map, so that a reference to one statement outlives the preparing of another.
    std::map<QString, QSqlQuery> m_prepared;
};

namespace {

// Payment-terms values are compared by type as well as value: QVariant calls 1 and 1LL or a
// null and an empty text equal, yet the file keeps them apart.
bool sameTerm(const QVariant &a, const QVariant &b)
{
    // The value comparison comes last, after the validity, type and nullness checks. So, for
    // example, QVariant(1) and QVariant(1LL) differ because their types differ.
    return a.isValid() == b.isValid() && a.typeId() == b.typeId() && a.isNull() == b.isNull() && a == b;
}

bool sameTerms(const QVariantMap &a, const QVariantMap &b)
{
    // Both maps are ordered by key, so after the sizes match a lockstep walk compares them pair by
    // pair.
    if (a.size() != b.size())
        return false;
    for (auto left = a.cbegin(), right = b.cbegin(); left != a.cend(); ++left, ++right) {
        if (left.key() != right.key() || !sameTerm(left.value(), right.value()))
            return false;
    }
    return true;
}

bool sameLot(const LotSnapshot &a, const LotSnapshot &b)
{
    // Cells, sub-lots and delivery period compare with their own operators. Only the terms need
    // the stricter type-aware comparison.
    return a.localLotId == b.localLotId && a.collapsed == b.collapsed && a.cells == b.cells
        && a.subLots == b.subLots && a.deliveryPeriod == b.deliveryPeriod && sameTerms(a.paymentTerms, b.paymentTerms);
}

// Walks two maps ordered by key, calling changed(key, value) for each key new or different in
// after, and removed(key) for each key only before has.
template<typename Map, typename Same, typename Changed, typename Removed>
void diffMaps(const Map &before, const Map &after, Same same, Changed changed, Removed removed)
{
    // A merge over two key-ordered maps. For example, before {a:1, b:2} and after {b:3, c:4} give
    // removed(a), changed(b, 3) and changed(c, 4). A key with the same value on both sides gives
    // no call.
    auto left = before.cbegin();
    auto right = after.cbegin();
    while (left != before.cend() || right != after.cend()) {
        if (right == after.cend() || (left != before.cend() && left.key() < right.key())) {
            removed(left.key());
            ++left;
        } else if (left == before.cend() || right.key() < left.key()) {
            changed(right.key(), right.value());
            ++right;
        } else {
            if (!same(left.value(), right.value()))
                changed(right.key(), right.value());
            ++left;
            ++right;
        }
    }
}

} // namespace

// Another connection's commit (another store object, another process) may have changed any
// draft, so what this object remembers is dropped and the next saves rewrite in full.
void DraftStore::forgetWrittenIfFileChanged()
{
    // SQLite changes data_version when another connection commits, not when this connection does.
    // Comparing it with the value seen last tells whether this object's memory of written drafts
    // is still current.
    QSqlQuery query = exec(u"PRAGMA data_version"_s);
    // -1 stands for a query that returned no row, so it never matches a real version.
    const qint64 version = query.next() ? query.value(0).toLongLong() : -1;
    if (m_dataVersion != version)
        m_written.clear();
    m_dataVersion = version;
}

void DraftStore::save(const DraftKey &key, const DraftSnapshot &snapshot, const QDateTime &savedAt)
{
    // Runs under the write lock, so no other connection can commit between the version check and
    // this save's own commit.
    Transaction transaction(*this);
    forgetWrittenIfFileChanged();
    // Taken out now, put back only after the commit: a save that fails half-way leaves the key
    // to be rewritten in full.
    std::optional<WrittenDraft> before;
    // Taking the entry out means a throw anywhere below leaves no memory for the key, and the next
    // save rewrites it in full.
    if (m_written.contains(key))
        before = m_written.take(key);

    std::optional<qint64> id = draftId(key);
    // An empty snapshot deletes the whole draft, and the cascade removes its columns, lots, cells
    // and terms. The key is not remembered afterwards.
    if (snapshot.lots.isEmpty()) {
        if (id)
            exec(u"DELETE FROM draft WHERE id = ?"_s, {*id});
        transaction.commit();
        return;
    }
    // If the draft row was deleted and created again, its id no longer matches the remembered one,
    // and the old row ids would be wrong.
    if (before && before->draftId != id)
        before.reset();

    Statements statements(*this);
    WrittenDraft written;
    if (id) {
        // The row stays: it carries the session's end mark.
        exec(u"UPDATE draft SET saved_at = ? WHERE id = ?"_s, {toStoredTime(savedAt), *id});
        // With a matching memory only changed rows are written. Otherwise all of the draft's lots
        // are deleted and inserted again.
        written = before ? updateDraft(statements, std::move(*before), snapshot) : rewriteDraft(statements, *id, snapshot);
    } else {
        QSqlQuery insert = exec(u"INSERT INTO draft (exchange, trader_id, session_id, goods_group, saved_at) VALUES (?, ?, ?, ?, ?)"_s,
                                {key.exchange, key.traderId, key.sessionId, key.goodsGroup, toStoredTime(savedAt)});
        // A new draft row has no lots yet, so rewriting it only inserts.
        written = rewriteDraft(statements, insert.lastInsertId().toLongLong(), snapshot);
    }
    statements.finish();
    transaction.commit();
    // Reached only after a successful commit, so the memory always matches what is in the file.
    m_written.insert(key, std::move(written));
}

void DraftStore::writeColumns(Statements &statements, qint64 draftId, const QList<ColumnCaption> &columns)
{
    // Columns are always replaced as a whole list, with positions counted from 0 in snapshot
    // order.
    statements.run(u"DELETE FROM draft_column WHERE draft_id = ?"_s, {draftId});
    for (qsizetype i = 0; i < columns.size(); ++i) {
        statements.run(u"INSERT INTO draft_column (draft_id, position, name, caption) VALUES (?, ?, ?, ?)"_s,
                       {draftId, qint64(i), columns[i].name, columns[i].caption});
    }
}

DraftStore::WrittenDraft DraftStore::rewriteDraft(Statements &statements, qint64 draftId, const DraftSnapshot &snapshot)
{
    // The cascade removes the old lots' cells and terms together with the lots.
    statements.run(u"DELETE FROM lot WHERE draft_id = ?"_s, {draftId});
    writeColumns(statements, draftId, snapshot.columns);
    WrittenDraft written{draftId, snapshot.columns, {}};
    written.lots.reserve(snapshot.lots.size());
    for (qsizetype position = 0; position < snapshot.lots.size(); ++position) {
        const LotSnapshot &lot = snapshot.lots[position];
        // Each remembered lot holds its new row id, its position and a copy of the snapshot, which
        // the next updateDraft diffs against.
        written.lots.append({insertLot(statements, draftId, position, lot), position, lot});
    }
    return written;
}

// Lots are matched by local id, in order; a lot without a match is inserted, one left over
// is deleted with its cells and terms, a matched one is moved or changed in place.
DraftStore::WrittenDraft DraftStore::updateDraft(Statements &statements, WrittenDraft before, const DraftSnapshot &snapshot)
{
    // A QList comparison, so a change in order also rewrites the columns.
    if (before.columns != snapshot.columns)
        writeColumns(statements, before.draftId, snapshot.columns);

    QHash<int, QList<qsizetype>> unmatched;
    // Old indexes are stacked in reverse, so takeLast hands out the earliest unused lot with a
    // given local id. For example, old local ids [5, 7, 5] and new ones [5, 5] match new position
    // 0 to old 0 and new 1 to old 2, and old 1 is deleted.
    for (qsizetype i = before.lots.size() - 1; i >= 0; --i)
        unmatched[before.lots[i].lot.localLotId].append(i);

    WrittenDraft written{before.draftId, snapshot.columns, {}};
    written.lots.reserve(snapshot.lots.size());
    QList<qsizetype> fresh;
    for (qsizetype position = 0; position < snapshot.lots.size(); ++position) {
        const LotSnapshot &lot = snapshot.lots[position];
        auto candidates = unmatched.find(lot.localLotId);
        if (candidates == unmatched.end() || candidates->isEmpty()) {
            // The row id 0 is only a placeholder. The insert below fills in the real one once the
            // leftover lots are gone.
            written.lots.append({0, position, lot});
            fresh.append(position);
            continue;
        }
        const WrittenLot &old = before.lots[candidates->takeLast()];
        updateLot(statements, old, position, lot);
        written.lots.append({old.rowId, position, lot});
    }
    // Whatever stayed unmatched is deleted, and its cells and terms go with it through the
    // cascade.
    for (const QList<qsizetype> &left : std::as_const(unmatched)) {
        for (const qsizetype i : left)
            statements.run(u"DELETE FROM lot WHERE id = ?"_s, {before.lots[i].rowId});
    }
    for (const qsizetype position : std::as_const(fresh))
        written.lots[position].rowId = insertLot(statements, before.draftId, position, snapshot.lots[position]);
    return written;
}

qint64 DraftStore::insertLot(Statements &statements, qint64 draftId, qint64 position, const LotSnapshot &lot)
{
    // sub_lot_count is stored so that reading can size the sub-lot list before any cells arrive,
    // including sub-lots that have no cells.
    QSqlQuery &inserted = statements.run(u"INSERT INTO lot (draft_id, position, local_id, collapsed, sub_lot_count) VALUES (?, ?, ?, ?, ?)"_s,
                                         {draftId, position, lot.localLotId, lot.collapsed ? 1 : 0, qint64(lot.subLots.size())});
    const qint64 lotId = inserted.lastInsertId().toLongLong();

    // The cell insert is prepared once and bound for each cell, which spares a value list for
    // every cell.
    QSqlQuery &cell = statements(u"INSERT INTO lot_cell (lot_id, row, part, name, value) VALUES (?, ?, ?, ?, ?)"_s);
    auto writeCells = [&](const CellMap &cells, qint64 row, CellPart part) {
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            cell.bindValue(0, lotId);
            cell.bindValue(1, row);
            cell.bindValue(2, int(part));
            cell.bindValue(3, it.key());
            cell.bindValue(4, cellToStored(it.value()));
            if (!cell.exec())
                fail(m_path, cell.lastError().text());
        }
    };
    // The lot's own cells and its delivery period share row 0 and are kept apart by part. Sub-lot
    // n is written on row n + 1.
    writeCells(lot.cells, 0, CellPart::Cell);
    writeCells(lot.deliveryPeriod, 0, CellPart::DeliveryPeriod);
    for (qsizetype sub = 0; sub < lot.subLots.size(); ++sub)
        writeCells(lot.subLots[sub], sub + 1, CellPart::Cell);

    for (auto it = lot.paymentTerms.cbegin(); it != lot.paymentTerms.cend(); ++it) {
        const auto [kind, value] = termToStored(it.key(), it.value());
        statements.run(u"INSERT INTO lot_terms (lot_id, field, kind, value) VALUES (?, ?, ?, ?)"_s, {lotId, it.key(), kind, value});
    }
    return lotId;
}

void DraftStore::updateLot(Statements &statements, const WrittenLot &before, qint64 position, const LotSnapshot &lot)
{
    const LotSnapshot &old = before.lot;
    const qint64 lotId = before.rowId;
    // Position, collapsed flag and sub-lot count share one UPDATE, which runs only when one of
    // them differs.
    if (before.position != position || old.collapsed != lot.collapsed || old.subLots.size() != lot.subLots.size()) {
        statements.run(u"UPDATE lot SET position = ?, collapsed = ?, sub_lot_count = ? WHERE id = ?"_s,
                       {position, lot.collapsed ? 1 : 0, qint64(lot.subLots.size()), lotId});
    }
    // With nothing else changed, the cell and term diffs below are skipped.
    if (sameLot(old, lot))
        return;

    // Each changed or new cell is written with INSERT OR REPLACE through the lot_cell primary key,
    // and each removed cell is deleted by its full key.
    auto diffCells = [&](const CellMap &was, const CellMap &now, qint64 row, CellPart part) {
        diffMaps(
            was, now, std::equal_to<>(),
            [&](const QString &name, const std::optional<QString> &value) {
                statements.run(u"INSERT OR REPLACE INTO lot_cell (lot_id, row, part, name, value) VALUES (?, ?, ?, ?, ?)"_s,
                               {lotId, row, int(part), name, cellToStored(value)});
            },
            [&](const QString &name) {
                statements.run(u"DELETE FROM lot_cell WHERE lot_id = ? AND row = ? AND part = ? AND name = ?"_s,
                               {lotId, row, int(part), name});
            });
    };
    diffCells(old.cells, lot.cells, 0, CellPart::Cell);
    diffCells(old.deliveryPeriod, lot.deliveryPeriod, 0, CellPart::DeliveryPeriod);
    // A sub-lot beyond the old count is diffed against an empty map, so each of its cells is
    // inserted.
    const CellMap none;
    for (qsizetype sub = 0; sub < lot.subLots.size(); ++sub)
        diffCells(sub < old.subLots.size() ? old.subLots[sub] : none, lot.subLots[sub], sub + 1, CellPart::Cell);
    // Sub-lot rows above the new count are dropped in one delete. The delivery period stays on row
    // 0 and is never touched by it.
    if (old.subLots.size() > lot.subLots.size())
        statements.run(u"DELETE FROM lot_cell WHERE lot_id = ? AND row > ?"_s, {lotId, qint64(lot.subLots.size())});

    // Terms use the type-aware comparison, so a value that only changes type, such as 1 to 1LL, is
    // still written again with its new kind.
    diffMaps(
        old.paymentTerms, lot.paymentTerms, sameTerm,
        [&](const QString &field, const QVariant &value) {
            const auto [kind, stored] = termToStored(field, value);
            statements.run(u"INSERT OR REPLACE INTO lot_terms (lot_id, field, kind, value) VALUES (?, ?, ?, ?)"_s,
                           {lotId, field, kind, stored});
        },
        [&](const QString &field) {
            statements.run(u"DELETE FROM lot_terms WHERE lot_id = ? AND field = ?"_s, {lotId, field});
        });
}

std::optional<StoredDraft> DraftStore::load(const DraftKey &key) const
{
    // One read transaction, so that a save by another connection is seen whole or not at all.
    Transaction transaction(*this, Transaction::Read);
    std::optional<StoredDraft> draft = readDraft(key);
    transaction.commit();
    return draft;
}

std::optional<StoredDraft> DraftStore::readDraft(const DraftKey &key) const
{
    QSqlQuery head = exec(u"SELECT id, saved_at FROM draft WHERE exchange = ? AND trader_id = ? AND session_id = ? AND goods_group = ?"_s,
                          {key.exchange, key.traderId, key.sessionId, key.goodsGroup});
    if (!head.next())
        return std::nullopt;
    const qint64 id = head.value(0).toLongLong();
    StoredDraft draft;
    // The saved_at column is NOT NULL, so this is always a real time.
    draft.savedAt = fromStoredTime(head.value(1));

    QSqlQuery columns = exec(u"SELECT name, caption FROM draft_column WHERE draft_id = ? ORDER BY position"_s, {id});
    while (columns.next())
        draft.snapshot.columns.append({columns.value(0).toString(), columns.value(1).toString()});

    // Maps each lot's row id to its index in the snapshot, since cells and terms come back in no
    // set order.
    QHash<qint64, qsizetype> lotIndex;
    QSqlQuery lots = exec(u"SELECT id, local_id, collapsed, sub_lot_count FROM lot WHERE draft_id = ? ORDER BY position"_s, {id});
    while (lots.next()) {
        LotSnapshot lot;
        lot.localLotId = lots.value(1).toInt();
        lot.collapsed = lots.value(2).toInt() != 0;
        // The list is sized from the stored count, so a sub-lot with no cells still comes back as
        // an empty map.
        lot.subLots.resize(lots.value(3).toLongLong());
        lotIndex.insert(lots.value(0).toLongLong(), draft.snapshot.lots.size());
        draft.snapshot.lots.append(std::move(lot));
    }

    QSqlQuery cells = exec(u"SELECT c.lot_id, c.row, c.part, c.name, c.value FROM lot_cell c JOIN lot l ON l.id = c.lot_id"
                           " WHERE l.draft_id = ?"_s, {id});
    while (cells.next()) {
        LotSnapshot &lot = draft.snapshot.lots[lotIndex.value(cells.value(0).toLongLong())];
        const qint64 row = cells.value(1).toLongLong();
        // A row above the stored sub-lot count has no target and its cell is skipped. A
        // delivery-period part is always taken from row 0's lot.
        const auto part = CellPart(cells.value(2).toInt());
        CellMap *target = nullptr;
        if (part == CellPart::DeliveryPeriod)
            target = &lot.deliveryPeriod;
        else if (row == 0)
            target = &lot.cells;
        else if (row <= lot.subLots.size())
            target = &lot.subLots[row - 1];
        if (target)
            target->insert(cells.value(3).toString(), cellFromStored(cells, 4));
    }

    QSqlQuery terms = exec(u"SELECT t.lot_id, t.field, t.kind, t.value FROM lot_terms t JOIN lot l ON l.id = t.lot_id"
                           " WHERE l.draft_id = ?"_s, {id});
    while (terms.next()) {
        LotSnapshot &lot = draft.snapshot.lots[lotIndex.value(terms.value(0).toLongLong())];
        lot.paymentTerms.insert(terms.value(1).toString(), termFromStored(terms.value(2).toString(), terms, 3));
    }
    return draft;
}

bool DraftStore::removeLot(const DraftKey &key, int localLotId)
{
    // The write lock is held from the start, so the delete and the emptiness check see the same
    // draft.
    Transaction transaction(*this);
    forgetWrittenIfFileChanged();
    std::optional<WrittenDraft> written;
    // Taken out before anything can throw. If the draft row does not exist, the early return rolls
    // back and the key stays forgotten.
    if (m_written.contains(key))
        written = m_written.take(key);
    const std::optional<qint64> id = draftId(key);
    if (!id)
        return false;
    const bool any = exec(u"DELETE FROM lot WHERE draft_id = ? AND local_id = ?"_s, {*id, localLotId}).numRowsAffected() > 0;
    // A draft left without lots is deleted as a whole, just as save does for an empty snapshot.
    const bool emptied = !exec(u"SELECT 1 FROM lot WHERE draft_id = ? LIMIT 1"_s, {*id}).next();
    if (emptied)
        exec(u"DELETE FROM draft WHERE id = ?"_s, {*id});
    transaction.commit();
    // The same lots leave what this object remembers; the others keep their rows and positions.
    if (written && written->draftId == *id && !emptied) {
        // Removes every remembered lot with that local id, which is the same set the DELETE
        // matched.
        written->lots.removeIf([&](const WrittenLot &lot) { return lot.lot.localLotId == localLotId; });
        m_written.insert(key, std::move(*written));
    }
    return any;
}

bool DraftStore::remove(const DraftKey &key)
{
    // The memory is dropped first, so even a failing delete leaves no memory that might disagree
    // with the file.
    m_written.remove(key);
    // A single statement runs without an explicit transaction. The cascade removes the draft's
    // columns, lots, cells and terms.
    QSqlQuery removed = exec(u"DELETE FROM draft WHERE exchange = ? AND trader_id = ? AND session_id = ? AND goods_group = ?"_s,
                             {key.exchange, key.traderId, key.sessionId, key.goodsGroup});
    return removed.numRowsAffected() > 0;
}

QList<DraftSummary> DraftStore::drafts(const Filter &filter) const
{
    // WHERE 1 = 1 lets each filter that is set simply append " AND ...". The values are appended
    // in the same order as the placeholders.
    QString sql = u"SELECT d.exchange, d.trader_id, d.session_id, d.goods_group, d.saved_at, d.session_ended_at,"
                  " (SELECT COUNT(*) FROM lot l WHERE l.draft_id = d.id) FROM draft d WHERE 1 = 1"_s;
    QList<QVariant> values;
    if (filter.traderId) {
        sql += u" AND d.trader_id = ?"_s;
        values.append(*filter.traderId);
    }
    if (filter.exchange) {
        sql += u" AND d.exchange = ?"_s;
        values.append(*filter.exchange);
    }
    if (filter.sessionId) {
        sql += u" AND d.session_id = ?"_s;
        values.append(*filter.sessionId);
    }
    // A fixed order, so the listing is stable between calls.
    sql += u" ORDER BY d.exchange, d.trader_id, d.session_id, d.goods_group"_s;

    QList<DraftSummary> result;
    QSqlQuery query = exec(sql, values);
    while (query.next()) {
        DraftSummary summary;
        summary.key = {query.value(0).toString(), query.value(1).toInt(), query.value(2).toString(), query.value(3).toInt()};
        summary.savedAt = fromStoredTime(query.value(4));
        if (!query.isNull(5))
            summary.sessionEndedAt = fromStoredTime(query.value(5));
        summary.lotCount = query.value(6).toInt();
        result.append(summary);
    }
    return result;
}

int DraftStore::markSessionEnded(const QString &exchange, const QString &sessionId, const QDateTime &endedAt)
{
    // Applies to every trader and goods group of the session on that exchange. Drafts that already
    // carry an end time keep their first one, and the count covers only the rows newly marked.
    QSqlQuery marked = exec(u"UPDATE draft SET session_ended_at = ? WHERE exchange = ? AND session_id = ? AND session_ended_at IS NULL"_s,
                            {toStoredTime(endedAt), exchange, sessionId});
    return marked.numRowsAffected();
}

int DraftStore::purgeEndedBefore(const QDateTime &cutoff)
{
    // The cascading delete may remove drafts this object remembers, so the whole memory is
    // dropped.
    m_written.clear();
    // Only drafts with an end time that is strictly earlier than the cutoff are deleted. Drafts
    // whose session has not ended are always kept.
    QSqlQuery purged = exec(u"DELETE FROM draft WHERE session_ended_at IS NOT NULL AND session_ended_at < ?"_s,
                            {toStoredTime(cutoff)});
    return purged.numRowsAffected();
}

} // namespace drafts
