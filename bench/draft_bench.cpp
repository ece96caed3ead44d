// Saving a draft of 2,000 lots, as the autosaver replaces one after a change, against
// writing the same rows into the same tables with plain prepared statements: the same
// driver, WAL with full synchronisation, one transaction.
#include "bench.h"

#include "drafts/draft_store.h"

#include <QDate>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr int Lots = 2'000;

// One fixed key, so after the first save every later save under it deletes the old draft and
// writes a new one, on both sides.
const drafts::DraftKey Key{u"https://exchange.test/scripts/PathLoaderSrv.dll"_s, 25, u"1204"_s, 31};

// A wide template as traders fill it: 24 columns, a few left empty, every fourth lot split
// into sub-lots, each lot with its payment-terms record and delivery period.
drafts::DraftSnapshot realisticSnapshot()
{
    // Twenty-four column names; the loop below checks the column index modulo 3 to choose each
    // cell's kind of text.
    const QStringList names {u"id_good"_s,      u"goods"_s,       u"goods_code"_s,   u"volume"_s,
                             u"unit"_s,         u"price"_s,       u"currency"_s,     u"amount"_s,
                             u"stat_term"_s,    u"stat_code_49"_s, u"delivery_method"_s, u"stat_code_50"_s,
                             u"DELIVERY_DATE_BEGIN"_s, u"DELIVERY_DATE_END"_s, u"delivery_period"_s, u"quality"_s,
                             u"origin"_s,       u"packing"_s,     u"warehouse"_s,    u"note"_s,
                             u"lot_number"_s,   u"min_volume"_s,  u"step"_s,         u"vat"_s};
    const QStringList words {u"Пшеница"_s, u"продовольственная"_s, u"3 класс"_s, u"ГОСТ 9353-2016"_s,
                             u"элеватор"_s, u"Минская обл."_s, u"навалом"_s, u"урожай 2024"_s};
    // A fixed seed gives the same snapshot on every run, so figures from one run can be compared
    // with those from another.
    QRandomGenerator random(20250302);
    drafts::DraftSnapshot snapshot;
    for (const QString &name : names)
        snapshot.columns.append({name, u"Колонка «%1»"_s.arg(name)});

    for (int i = 0; i < Lots; ++i) {
        drafts::LotSnapshot lot;
        lot.localLotId = i + 1;
        // Lots 0, 8, 16 and so on are stored collapsed: 250 of the 2,000.
        lot.collapsed = i % 8 == 0;
        for (int c = 0; c < names.size(); ++c) {
            // bounded(10) returns 0 to 9, so about one cell in ten is null; the rest are two words
            // for columns 1, 4, 7 and so on, and a number with ",25" for the others.
            if (random.bounded(10) == 0) {
                lot.cells.insert(names[c], std::nullopt);
            } else if (c % 3 == 1) {
                lot.cells.insert(names[c], words[random.bounded(words.size())] + u' ' + words[random.bounded(words.size())]);
            } else {
                lot.cells.insert(names[c], QString::number(random.bounded(100'000)) + u",25"_s);
            }
        }
        // Lots 0, 4, 8 and so on get three sub-lots each: 500 lots with 1,500 sub-lots in all.
        if (i % 4 == 0) {
            for (int s = 0; s < 3; ++s)
                lot.subLots.append({{u"warehouse"_s, words[random.bounded(words.size())]},
                                    {u"volume"_s, QString::number(random.bounded(500))},
                                    {u"packing"_s, u"навалом"_s},
                                    {u"note"_s, std::nullopt}});
        }
        // The terms mix int, double, qint64, bool, QDate, a typed null and strings, so the
        // writer's type-name and toString path runs for each kind.
        lot.paymentTerms = {{u"id_good"_s, i + 1},
                            {u"id_moment"_s, int(random.bounded(12))},
                            {u"moment_name"_s, u"после поставки"_s},
                            {u"prepay_percent"_s, double(random.bounded(100)) / 2},
                            {u"days"_s, qint64(random.bounded(90))},
                            {u"bank_days"_s, bool(random.bounded(2))},
                            {u"pay_date"_s, QDate(2025, 4, 1).addDays(random.bounded(60))},
                            {u"guarantee"_s, QVariant(QMetaType::fromType<QString>())},
                            {u"currency_code"_s, u"933"_s},
                            {u"phrase"_s, u"30 % предоплата, остаток в течение 10 банковских дней"_s}};
        // Every lot gets the same delivery period.
        lot.deliveryPeriod = {{u"stat_term"_s, u"Март"_s},
                              {u"stat_code_49"_s, u"3"_s},
                              {u"delivery_method"_s, u"FCA"_s},
                              {u"stat_code_50"_s, u"12"_s},
                              {u"DELIVERY_DATE_BEGIN"_s, u"01.03.2025"_s},
                              {u"DELIVERY_DATE_END"_s, u"31.03.2025"_s},
                              {u"delivery_period"_s, u"март 2025 г."_s}};
        snapshot.lots.append(lot);
    }
    return snapshot;
}

// The same rows DraftStore writes, written with the least code: replace the key's draft in
// one transaction with statements prepared once per save.
class PlainWriter
{
public:
    // The connection name is fixed, so the destructor must remove it before the next writer adds
    // it again.
    explicit PlainWriter(const QString &path) : m_db(QSqlDatabase::addDatabase(u"QSQLITE"_s, u"draft-bench-plain"_s))
    {
        m_db.setDatabaseName(path);
        if (!m_db.open())
            qFatal("plain writer: %s", qPrintable(m_db.lastError().text()));
        // WAL with full synchronisation, as the header describes; SQLite keeps foreign keys off
        // per connection unless they are turned on, so each new writer sets it.
        run(u"PRAGMA journal_mode=WAL"_s);
        run(u"PRAGMA synchronous=FULL"_s);
        run(u"PRAGMA foreign_keys=ON"_s);
    }

    ~PlainWriter()
    {
        m_db.close();
        // The member is emptied before removeDatabase, because Qt keeps a connection that a live
        // QSqlDatabase copy still refers to and warns about it.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"draft-bench-plain"_s);
    }

    void save(const drafts::DraftKey &key, const drafts::DraftSnapshot &snapshot, const QDateTime &savedAt)
    {
        // BEGIN IMMEDIATE takes the write lock at once; every statement up to COMMIT is one
        // transaction, and any failure ends the process with qFatal instead of rolling back.
        run(u"BEGIN IMMEDIATE"_s);
        QSqlQuery remove = prepare(u"DELETE FROM draft WHERE exchange = ? AND trader_id = ? AND session_id = ? AND goods_group = ?"_s);
        bindAll(remove, {key.exchange, key.traderId, key.sessionId, key.goodsGroup});
        exec(remove);
        QSqlQuery draft = prepare(u"INSERT INTO draft (exchange, trader_id, session_id, goods_group, saved_at) VALUES (?, ?, ?, ?, ?)"_s);
        bindAll(draft, {key.exchange, key.traderId, key.sessionId, key.goodsGroup, savedAt.toMSecsSinceEpoch()});
        exec(draft);
        // The new draft's rowid becomes the parent id of its columns and lots.
        const qint64 draftId = draft.lastInsertId().toLongLong();

        QSqlQuery column = prepare(u"INSERT INTO draft_column (draft_id, position, name, caption) VALUES (?, ?, ?, ?)"_s);
        // Each column's position is its index in the snapshot, so the order of the columns is
        // kept.
        for (qsizetype i = 0; i < snapshot.columns.size(); ++i) {
            bindAll(column, {draftId, qint64(i), snapshot.columns[i].name, snapshot.columns[i].caption});
            exec(column);
        }
        QSqlQuery lot = prepare(u"INSERT INTO lot (draft_id, position, local_id, collapsed, sub_lot_count) VALUES (?, ?, ?, ?, ?)"_s);
        QSqlQuery cell = prepare(u"INSERT INTO lot_cell (lot_id, row, part, name, value) VALUES (?, ?, ?, ?, ?)"_s);
        QSqlQuery term = prepare(u"INSERT INTO lot_terms (lot_id, field, kind, value) VALUES (?, ?, ?, ?)"_s);
        // A null of string type, so null cells are bound as text nulls rather than as untyped
        // ones.
        const QVariant nullText(QMetaType::fromType<QString>());
        for (qsizetype position = 0; position < snapshot.lots.size(); ++position) {
            const drafts::LotSnapshot &source = snapshot.lots[position];
            // The collapsed flag is stored as 0 or 1, next to the number of sub-lots.
            bindAll(lot, {draftId, qint64(position), source.localLotId, int(source.collapsed),
                          qint64(source.subLots.size())});
            exec(lot);
            const qint64 lotId = lot.lastInsertId().toLongLong();
            // Row 0 is the lot itself and rows 1 and up are its sub-lots; part 1 marks the
            // delivery period. A lot with three sub-lots writes row 0 part 0, row 0 part 1, then
            // rows 1 to 3 part 0.
            auto writeCells = [&](const drafts::CellMap &cells, qint64 row, int part) {
                for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
                    bindAll(cell, {lotId, row, part, it.key(), it.value() ? QVariant(*it.value()) : nullText});
                    exec(cell);
                }
            };
            writeCells(source.cells, 0, 0);
            writeCells(source.deliveryPeriod, 0, 1);
            for (qsizetype s = 0; s < source.subLots.size(); ++s)
                writeCells(source.subLots[s], s + 1, 0);
            for (auto it = source.paymentTerms.cbegin(); it != source.paymentTerms.cend(); ++it) {
                const QVariant &value = it.value();
                // Kind is the variant's type name and the value is its text, so a QDate term is
                // stored as its type name and its toString text; null variants become text nulls.
                bindAll(term, {lotId, it.key(), QString::fromLatin1(value.typeName()),
                               value.isNull() ? nullText : QVariant(value.toString())});
                exec(term);
            }
        }
        run(u"COMMIT"_s);
    }

private:
    // Each statement is prepared on this writer's own connection, and a failed prepare stops the
    // run, so a broken save is never timed.
    QSqlQuery prepare(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.prepare(sql))
            qFatal("plain writer: %s", qPrintable(query.lastError().text()));
        return query;
    }
    // Values are bound by position, starting at 0, in the order of the placeholders.
    static void bindAll(QSqlQuery &query, const QList<QVariant> &values)
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values[i]);
    }
    static void exec(QSqlQuery &query)
    {
        if (!query.exec())
            qFatal("plain writer: %s", qPrintable(query.lastError().text()));
    }
    void run(const QString &sql)
    {
        QSqlQuery query = prepare(sql);
        exec(query);
    }

    QSqlDatabase m_db;
};

// How many rows of each table a file holds, so that the two sides are seen to write alike.
QList<qint64> rowCounts(const QString &path)
{
    // Five counts in table order, or -1 for a table whose count returns no row.
    QList<qint64> counts;
    {
        // The handle lives in its own block so that it is gone before removeDatabase.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"draft-bench-count"_s);
        db.setDatabaseName(path);
        if (db.open()) {
            for (const QString &table : {u"draft"_s, u"draft_column"_s, u"lot"_s, u"lot_cell"_s, u"lot_terms"_s}) {
                QSqlQuery query(u"SELECT COUNT(*) FROM "_s + table, db);
                counts.append(query.next() ? query.value(0).toLongLong() : -1);
            }
        }
    }
    QSqlDatabase::removeDatabase(u"draft-bench-count"_s);
    return counts;
}

} // namespace

void draftSave()
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        printFailure("draft-save", "no temporary folder");
        return;
    }
    const drafts::DraftSnapshot snapshot = realisticSnapshot();
    const QString oursPath = folder.filePath(u"ours.sqlite"_s);
    const QString plainPath = folder.filePath(u"plain.sqlite"_s);
    // Both files get the store's own schema and a first draft, so every timed save replaces one.
    { drafts::DraftStore(plainPath).save(Key, snapshot, QDateTime::currentDateTime()); }

    // A store object writes only what changed since its own last save; a new object writes the
    // whole draft, which is what this compares. Each side opens its connection per save.
    const auto saveOurs = [&] { drafts::DraftStore(oursPath).save(Key, snapshot, QDateTime::currentDateTime()); };
    const auto savePlain = [&] { PlainWriter(plainPath).save(Key, snapshot, QDateTime::currentDateTime()); };
    // One untimed save each before timing: the first save of ours.sqlite creates it, and both
    // sides then replace an existing draft.
    saveOurs();
    savePlain();

    constexpr int Runs = 7;
    // The absolute figure comes from three saves of ours alone; the ratio comes from seven
    // alternating pairs.
    const double ours = medianSeconds(3, saveOurs);
    const double ratio = medianRatio(Runs, saveOurs, savePlain);
    printFigure("draft-save", "save-2000-lots", ours * 1000, "ms");
    // Rows are compared after timing; if they differ the scenario reports a failure and prints no
    // ratio.
    if (rowCounts(oursPath) != rowCounts(plainPath)) {
        printFailure("draft-save", "the two writers left different rows");
        return;
    }
    // The goal lets the store take up to half as long again as the plain writer.
    printRatio("draft-save", ratio, 1.5);
}

} // namespace bench
