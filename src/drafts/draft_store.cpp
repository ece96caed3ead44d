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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace drafts {

namespace {

// Rows of lot_cell: the lot's own cells and its delivery period sit on row 0, sub-lot n on
// row n + 1.
enum class CellPart { Cell = 0, DeliveryPeriod = 1 };

QString nextConnectionName()
{
    static QAtomicInt counter;
    return u"quarrel-drafts-%1"_s.arg(counter.fetchAndAddRelaxed(1));
}

[[noreturn]] void fail(const QString &what, const QString &detail)
{
    throw platform::UserError(u"Ошибка хранилища черновиков (%1): %2"_s.arg(what, detail));
}

// Makes the folder when missing, readable by its owner only; a folder that exists is left
// as the user keeps it.
void ensureFolder(const QString &folder)
{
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
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        fail(path, u"не удалось открыть файл"_s);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 0077) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

qint64 toStoredTime(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

QDateTime fromStoredTime(const QVariant &value)
{
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
}

// An empty text must not reach the driver as a null QString, which it would store as NULL.
QVariant cellToStored(const std::optional<QString> &value)
{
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
    const QVariant null(QMetaType::fromType<QString>());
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
        return {u"double"_s, QString::number(value.toDouble(), 'g', 17)};
    case QMetaType::Bool:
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
        fail(field, u"значение типа %1 не сохраняется"_s.arg(QString::fromLatin1(value.typeName())));
    }
}

QVariant termFromStored(const QString &kind, const QSqlQuery &query, int column)
{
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
    return QVariant();
}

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
    enum Mode { Write, Read };
    explicit Transaction(const DraftStore &store, Mode mode = Write) : m_store(store)
    {
        m_store.exec(mode == Write ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s);
    }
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
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
        db.setDatabaseName(m_path);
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
            QSqlQuery mode = exec(u"PRAGMA journal_mode=WAL"_s);
            if (mode.next())
                journal = mode.value(0).toString();
        }
        if (journal.compare(u"wal"_s, Qt::CaseInsensitive) != 0)
            fail(m_path, u"журнал WAL недоступен"_s);
        exec(u"PRAGMA synchronous=FULL"_s);
        exec(u"PRAGMA foreign_keys=ON"_s);
        createSchema();
    } catch (...) {
        {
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
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString DraftStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quarrel/drafts/drafts.sqlite"_s;
}

QSqlQuery DraftStore::exec(const QString &sql, const QList<QVariant> &values) const
{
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
    Transaction transaction(*this);
    if (exec(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'"_s).next()) {
        QSqlQuery version = exec(u"SELECT version FROM schema_version"_s);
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
    QSqlQuery query = exec(u"SELECT id FROM draft WHERE exchange = ? AND trader_id = ? AND session_id = ? AND goods_group = ?"_s,
                           {key.exchange, key.traderId, key.sessionId, key.goodsGroup});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

void DraftStore::save(const DraftKey &key, const DraftSnapshot &snapshot, const QDateTime &savedAt)
{
    Transaction transaction(*this);
    std::optional<qint64> id = draftId(key);
    if (snapshot.lots.isEmpty()) {
        if (id)
            exec(u"DELETE FROM draft WHERE id = ?"_s, {*id});
        transaction.commit();
        return;
    }
    if (id) {
        // The lots go, the row stays: it carries the session's end mark.
        exec(u"DELETE FROM lot WHERE draft_id = ?"_s, {*id});
        exec(u"DELETE FROM draft_column WHERE draft_id = ?"_s, {*id});
        exec(u"UPDATE draft SET saved_at = ? WHERE id = ?"_s, {toStoredTime(savedAt), *id});
    } else {
        QSqlQuery insert = exec(u"INSERT INTO draft (exchange, trader_id, session_id, goods_group, saved_at) VALUES (?, ?, ?, ?, ?)"_s,
                                {key.exchange, key.traderId, key.sessionId, key.goodsGroup, toStoredTime(savedAt)});
        id = insert.lastInsertId().toLongLong();
    }

    // Every statement ends before the commit: SQLite refuses to commit under a live one.
    writeLots(*id, snapshot);
    transaction.commit();
}

void DraftStore::writeLots(qint64 id, const DraftSnapshot &snapshot)
{
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    auto prepared = [&](const QString &sql) {
        QSqlQuery query(db);
        if (!query.prepare(sql))
            fail(m_path, query.lastError().text());
        return query;
    };
    auto run = [&](QSqlQuery &query) {
        if (!query.exec())
            fail(m_path, query.lastError().text());
    };

    QSqlQuery column = prepared(u"INSERT INTO draft_column (draft_id, position, name, caption) VALUES (?, ?, ?, ?)"_s);
    for (qsizetype i = 0; i < snapshot.columns.size(); ++i) {
        column.bindValue(0, id);
        column.bindValue(1, qint64(i));
        column.bindValue(2, snapshot.columns[i].name);
        column.bindValue(3, snapshot.columns[i].caption);
        run(column);
    }

    QSqlQuery lot = prepared(u"INSERT INTO lot (draft_id, position, local_id, collapsed, sub_lot_count) VALUES (?, ?, ?, ?, ?)"_s);
    QSqlQuery cell = prepared(u"INSERT INTO lot_cell (lot_id, row, part, name, value) VALUES (?, ?, ?, ?, ?)"_s);
    QSqlQuery term = prepared(u"INSERT INTO lot_terms (lot_id, field, kind, value) VALUES (?, ?, ?, ?)"_s);
    for (qsizetype position = 0; position < snapshot.lots.size(); ++position) {
        const LotSnapshot &source = snapshot.lots[position];
        lot.bindValue(0, id);
        lot.bindValue(1, qint64(position));
        lot.bindValue(2, source.localLotId);
        lot.bindValue(3, source.collapsed ? 1 : 0);
        lot.bindValue(4, qint64(source.subLots.size()));
        run(lot);
        const qint64 lotId = lot.lastInsertId().toLongLong();

        auto writeCells = [&](const CellMap &cells, qint64 row, CellPart part) {
            for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
                cell.bindValue(0, lotId);
                cell.bindValue(1, row);
                cell.bindValue(2, int(part));
                cell.bindValue(3, it.key());
                cell.bindValue(4, cellToStored(it.value()));
                run(cell);
            }
        };
        writeCells(source.cells, 0, CellPart::Cell);
        writeCells(source.deliveryPeriod, 0, CellPart::DeliveryPeriod);
        for (qsizetype sub = 0; sub < source.subLots.size(); ++sub)
            writeCells(source.subLots[sub], sub + 1, CellPart::Cell);

        for (auto it = source.paymentTerms.cbegin(); it != source.paymentTerms.cend(); ++it) {
            const auto [kind, value] = termToStored(it.key(), it.value());
            term.bindValue(0, lotId);
            term.bindValue(1, it.key());
            term.bindValue(2, kind);
            term.bindValue(3, value);
            run(term);
        }
    }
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
    draft.savedAt = fromStoredTime(head.value(1));

    QSqlQuery columns = exec(u"SELECT name, caption FROM draft_column WHERE draft_id = ? ORDER BY position"_s, {id});
    while (columns.next())
        draft.snapshot.columns.append({columns.value(0).toString(), columns.value(1).toString()});

    QHash<qint64, qsizetype> lotIndex;
    QSqlQuery lots = exec(u"SELECT id, local_id, collapsed, sub_lot_count FROM lot WHERE draft_id = ? ORDER BY position"_s, {id});
    while (lots.next()) {
        LotSnapshot lot;
        lot.localLotId = lots.value(1).toInt();
        lot.collapsed = lots.value(2).toInt() != 0;
        lot.subLots.resize(lots.value(3).toLongLong());
        lotIndex.insert(lots.value(0).toLongLong(), draft.snapshot.lots.size());
        draft.snapshot.lots.append(std::move(lot));
    }

    QSqlQuery cells = exec(u"SELECT c.lot_id, c.row, c.part, c.name, c.value FROM lot_cell c JOIN lot l ON l.id = c.lot_id"
                           " WHERE l.draft_id = ?"_s, {id});
    while (cells.next()) {
        LotSnapshot &lot = draft.snapshot.lots[lotIndex.value(cells.value(0).toLongLong())];
        const qint64 row = cells.value(1).toLongLong();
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
    Transaction transaction(*this);
    const std::optional<qint64> id = draftId(key);
    if (!id)
        return false;
    const bool any = exec(u"DELETE FROM lot WHERE draft_id = ? AND local_id = ?"_s, {*id, localLotId}).numRowsAffected() > 0;
    if (!exec(u"SELECT 1 FROM lot WHERE draft_id = ? LIMIT 1"_s, {*id}).next())
        exec(u"DELETE FROM draft WHERE id = ?"_s, {*id});
    transaction.commit();
    return any;
}

bool DraftStore::remove(const DraftKey &key)
{
    QSqlQuery removed = exec(u"DELETE FROM draft WHERE exchange = ? AND trader_id = ? AND session_id = ? AND goods_group = ?"_s,
                             {key.exchange, key.traderId, key.sessionId, key.goodsGroup});
    return removed.numRowsAffected() > 0;
}

QList<DraftSummary> DraftStore::drafts(const Filter &filter) const
{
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
    QSqlQuery marked = exec(u"UPDATE draft SET session_ended_at = ? WHERE exchange = ? AND session_id = ? AND session_ended_at IS NULL"_s,
                            {toStoredTime(endedAt), exchange, sessionId});
    return marked.numRowsAffected();
}

int DraftStore::purgeEndedBefore(const QDateTime &cutoff)
{
    QSqlQuery purged = exec(u"DELETE FROM draft WHERE session_ended_at IS NOT NULL AND session_ended_at < ?"_s,
                            {toStoredTime(cutoff)});
    return purged.numRowsAffected();
}

} // namespace drafts
