/*
 * Tests DraftStore, an SQLite file of editor drafts, each under a DraftKey of exchange, trader,
 * session and goods group, and the Autosaver that queues snapshots for it. Every test shares
 * m_dir, and init removes the store file and its WAL and SHM files first, so each test or data row
 * starts with no file. The tests cover round trips of every value type, replacement per key,
 * incremental saves against other stores writing the same file, row-level write counting with
 * triggers, lot removal, listing, purging of ended sessions, file permissions and WAL mode,
 * refusal of unusable files, a writer killed mid-save, and Autosaver latency, flushing and
 * failure. main runs the same binary as the killed writer when given --write-loop.
 */
#include "drafts/autosaver.h"
#include "drafts/draft_store.h"
#include "platform/user_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QPoint>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace drafts;

namespace {

// Trader 7, session "1204" and goods group 31 under one exchange URL; other tests vary one field
// at a time from this key.
const DraftKey Key{u"https://discovery.test/dir"_s, 7, u"1204"_s, 31};

// Each lot's id_good cell is its id as text, and its price is a null cell. Tests compare loaded
// lots with fresh plainLot calls, so the result depends on its arguments alone.
LotSnapshot plainLot(int id, const QString &volume = u"10"_s)
{
    LotSnapshot lot;
    lot.localLotId = id;
    lot.cells = {{u"id_good"_s, QString::number(id)}, {u"volume"_s, volume}, {u"price"_s, std::nullopt}};
    return lot;
}

// Two columns, volume and price, as name and caption pairs, followed by the lots.
DraftSnapshot snapshotOf(QList<LotSnapshot> lots)
{
    return {{{u"volume"_s, u"Объём, т"_s}, {u"price"_s, u"Цена"_s}}, std::move(lots)};
}

// The rows a generation of the killed writer saves: enough that a save takes a while, each
// cell telling its generation, so a torn draft would show two generations.
DraftSnapshot generation(int number)
{
    // 300 lots with 15 cells each. The twelve cells c0 to c11 hold the generation number, making a
    // save large enough to be caught mid-way.
    QList<LotSnapshot> lots;
    for (int i = 0; i < 300; ++i) {
        LotSnapshot lot = plainLot(i + 1);
        for (int c = 0; c < 12; ++c)
            lot.cells.insert(u"c%1"_s.arg(c), QString::number(number));
        lots.append(lot);
    }
    return snapshotOf(lots);
}

// Returns the number held by every cell whose name starts with 'c', -1 when there is none, and -2
// as soon as two numbers differ. The cells id_good, volume and price never start with 'c'.
int generationOf(const DraftSnapshot &snapshot)
{
    int found = -1;
    for (const LotSnapshot &lot : snapshot.lots) {
        for (auto it = lot.cells.cbegin(); it != lot.cells.cend(); ++it) {
            if (!it.key().startsWith(u'c'))
                continue;
            const int value = it.value().value_or(QString()).toInt();
            if (found != -1 && value != found)
                return -2;
            found = value;
        }
    }
    return found;
}

// The child of the kill test: saves generation after generation and tells each commit.
int writeLoop(const QString &path)
{
    // Never returns; the parent ends it with SIGKILL. A number is printed only after save returns,
    // so each printed number was committed. The fflush makes it reach the parent's pipe at once.
    DraftStore store(path);
    for (int number = 1;; ++number) {
        store.save(Key, generation(number), QDateTime::currentDateTime());
        std::printf("%d\n", number);
        std::fflush(stdout);
    }
}

// One step of a sequence of saves by one store object; the others change the file behind it.
struct Step
{
    // Save and RemoveLot go through the test's store. FailingSave must throw and leaves the
    // expected draft as it was. The Other kinds use a fresh DraftStore on the same file, so the
    // test's store must notice changes it did not make.
    enum Kind { Save, RemoveLot, FailingSave, OtherSaves, OtherRemovesLot, OtherRemovesDraft };
    Kind kind = Save;
    DraftSnapshot snapshot;
    int localLotId = 0;
};

Step saved(const DraftSnapshot &snapshot) { return {Step::Save, snapshot, 0}; }
Step lotRemoved(int id) { return {Step::RemoveLot, {}, id}; }

// Three lots with something in every part, the base the sequences change.
DraftSnapshot richSnapshot()
{
    // The first lot's terms mix an int, a text and a date, and its delivery period holds a null.
    // The second lot is collapsed. The third has only a delivery period.
    LotSnapshot first = plainLot(1);
    first.subLots = {{{u"volume"_s, u"4"_s}}, {{u"volume"_s, u"6"_s}, {u"price"_s, std::nullopt}}};
    first.paymentTerms = {{u"id_good"_s, 1}, {u"prepayment_size"_s, u"30"_s}, {u"due"_s, QDate(2024, 4, 1)}};
    first.deliveryPeriod = {{u"stat_term"_s, u"Март"_s}, {u"DELIVERY_DATE_END"_s, std::nullopt}};
    LotSnapshot second = plainLot(2, u"20"_s);
    second.collapsed = true;
    second.subLots = {{{u"volume"_s, u"20"_s}}};
    second.paymentTerms = {{u"id_good"_s, 2}, {u"rate"_s, 0.5}};
    LotSnapshot third = plainLot(3, u"30"_s);
    third.deliveryPeriod = {{u"stat_term"_s, u"Апрель"_s}};
    return snapshotOf({first, second, third});
}

// Takes the snapshot by value, so a base passed in is never changed.
template<typename Change>
DraftSnapshot changed(DraftSnapshot snapshot, Change change)
{
    change(snapshot);
    return snapshot;
}

// Equal as the editor sees it, and every payment-terms value of the same type and null-ness,
// which QVariant's equality does not look at.
void compareStrictly(const DraftSnapshot &got, const DraftSnapshot &want)
{
    // QCOMPARE inside a helper returns only from the helper, which is why
    // incrementalSavesLoadAsSaved checks currentTestFailed after it.
    QCOMPARE(got, want);
    for (qsizetype i = 0; i < want.lots.size(); ++i) {
        const QVariantMap &terms = want.lots[i].paymentTerms;
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
            const QVariant value = got.lots[i].paymentTerms.value(it.key());
            QCOMPARE(value.typeId(), it.value().typeId());
            QCOMPARE(value.isNull(), it.value().isNull());
        }
    }
}

// Uses its own named connection and closes it in an inner scope. The QSqlDatabase and query must
// be gone before removeDatabase, or Qt reports the connection still in use. An empty string means
// the file did not open.
QString journalMode(const QString &path)
{
    const QString name = u"probe-journal"_s;
    QString mode;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(u"PRAGMA journal_mode"_s, db);
            if (query.next())
                mode = query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return mode;
}

} // namespace

Q_DECLARE_METATYPE(drafts::DraftSnapshot)
Q_DECLARE_METATYPE(QList<Step>)

class TestDraftStore : public QObject
{
    Q_OBJECT

private:
    // The file lies in a subfolder that the store itself has to create; fileIsPrivateAndJournaled
    // checks that folder's mode.
    QString storePath() const { return m_dir.filePath(u"drafts/drafts.sqlite"_s); }
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        // The WAL and SHM files are removed too, so no leftover journal is replayed into the next
        // test's fresh file.
        QFile::remove(storePath());
        QFile::remove(storePath() + u"-wal"_s);
        QFile::remove(storePath() + u"-shm"_s);
    }

    void roundTrip_data()
    {
        QTest::addColumn<DraftSnapshot>("snapshot");

        LotSnapshot withSubLots = plainLot(3);
        // The middle sub-lot has no cells at all and must still come back as an empty sub-lot in
        // its place.
        withSubLots.subLots = {{{u"volume"_s, u"4"_s}}, {}, {{u"volume"_s, std::nullopt}, {u"price"_s, u"7,5"_s}}};
        QTest::newRow("sub-lots, one of them without cells") << snapshotOf({withSubLots, plainLot(4)});

        LotSnapshot kinds = plainLot(5);
        // Null, empty, a single space and "0" are four different cells.
        kinds.cells = {{u"null"_s, std::nullopt}, {u"empty"_s, QString()}, {u"blank"_s, u" "_s}, {u"zero"_s, u"0"_s}};
        QTest::newRow("null, empty and text stay apart") << snapshotOf({kinds});

        LotSnapshot cyrillic = plainLot(6, u"Пшеница 3 класса, ГОСТ 9353-2016 «мягкая»"_s);
        cyrillic.subLots = {{{u"примечание"_s, u"Ёжик в тумане\nвторая строка"_s}}};
        QTest::newRow("Cyrillic names and values") << DraftSnapshot{{{u"примечание"_s, u"Примечание"_s}}, {cyrillic}};

        LotSnapshot collapsed = plainLot(8);
        collapsed.collapsed = true;
        collapsed.subLots = {{{u"volume"_s, u"1"_s}}};
        QTest::newRow("collapsed beside expanded") << snapshotOf({collapsed, plainLot(9)});

        LotSnapshot terms = plainLot(10);
        // Invalid and typed-null values stand side by side. 1<<40 needs more than 32 bits, 0.1 +
        // 0.2 has no short decimal form, 29 February checks a leap day, and the bytes include zero
        // and 0xff.
        terms.paymentTerms = {
            {u"id_good"_s, 10},
            {u"id_volume"_s, QVariant()},
            {u"prepayment_size"_s, u"30"_s},
            {u"prepayment_day"_s, QString()},
            {u"prepayment_moment"_s, u"после подписания договора"_s},
            {u"big"_s, qint64(1) << 40},
            {u"rate"_s, 0.1 + 0.2},
            {u"fixed"_s, true},
            {u"prepayment_date"_s, QDate(2024, 2, 29)},
            {u"at"_s, QTime(23, 59, 58, 7)},
            {u"stamp"_s, QDateTime(QDate(2024, 3, 30), QTime(12, 30))},
            {u"raw"_s, QByteArray("\x00\xff\x01", 3)},
        };
        QTest::newRow("payment terms of every field type") << snapshotOf({terms});

        LotSnapshot period = plainLot(11);
        period.deliveryPeriod = {
            {u"stat_term"_s, u"в течение месяца"_s},
            {u"stat_code_49"_s, u"20"_s},
            {u"delivery_method"_s, u"FCA - станция отправления"_s},
            {u"stat_code_50"_s, u"3"_s},
            {u"DELIVERY_DATE_BEGIN"_s, u"01.04.2024"_s},
            {u"DELIVERY_DATE_END"_s, std::nullopt},
            {u"delivery_period"_s, u"с 01.04.2024 в течение месяца"_s},
        };
        QTest::newRow("delivery period") << snapshotOf({period});
    }

    void roundTrip()
    {
        QFETCH(DraftSnapshot, snapshot);
        // The milliseconds must come back exactly.
        const QDateTime savedAt(QDate(2024, 3, 5), QTime(14, 7, 9, 120));
        {
            DraftStore store(storePath());
            store.save(Key, snapshot, savedAt);
        }
        // A fresh store reads what the first wrote.
        DraftStore store(storePath());
        const std::optional<StoredDraft> loaded = store.load(Key);
        QVERIFY(loaded);
        QCOMPARE(loaded->savedAt, savedAt);
        QCOMPARE(loaded->snapshot.columns, snapshot.columns);
        QCOMPARE(loaded->snapshot.lots.size(), snapshot.lots.size());
        for (qsizetype i = 0; i < snapshot.lots.size(); ++i) {
            const LotSnapshot &got = loaded->snapshot.lots[i];
            const LotSnapshot &want = snapshot.lots[i];
            // Each part is compared on its own first, so a failure names the part that differs.
            QCOMPARE(got.localLotId, want.localLotId);
            QCOMPARE(got.collapsed, want.collapsed);
            QCOMPARE(got.subLots, want.subLots);
            QCOMPARE(got.deliveryPeriod, want.deliveryPeriod);
            // Null and empty compare equal as QString, so null-ness is checked apart.
            QCOMPARE(got.cells, want.cells);
            for (auto it = want.cells.cbegin(); it != want.cells.cend(); ++it)
                QCOMPARE(got.cells.value(it.key()).has_value(), it.value().has_value());
            QCOMPARE(got.paymentTerms.keys(), want.paymentTerms.keys());
            for (auto it = want.paymentTerms.cbegin(); it != want.paymentTerms.cend(); ++it) {
                const QVariant value = got.paymentTerms.value(it.key());
                // An invalid QVariant has no type to compare, so only its validity is checked.
                QCOMPARE(value.isValid(), it.value().isValid());
                if (it.value().isValid()) {
                    QCOMPARE(value.typeId(), it.value().typeId());
                    QCOMPARE(value.isNull(), it.value().isNull());
                    QCOMPARE(value, it.value());
                }
            }
        }
        // Finally the whole snapshot must also be equal under operator==.
        QVERIFY(loaded->snapshot == snapshot);
    }

    void saveReplacesOnlyItsKey()
    {
        DraftStore store(storePath());
        DraftKey otherGroup = Key;
        otherGroup.goodsGroup = 32;
        DraftKey otherExchange = Key;
        otherExchange.exchange = u"https://other.test/dir"_s;
        store.save(Key, snapshotOf({plainLot(1), plainLot(2), plainLot(3)}), QDateTime::currentDateTime());
        store.save(otherGroup, snapshotOf({plainLot(4)}), QDateTime::currentDateTime());
        store.save(otherExchange, snapshotOf({plainLot(5)}), QDateTime::currentDateTime());

        const QDateTime later = QDateTime::currentDateTime().addSecs(60);
        const DraftSnapshot replacement = snapshotOf({plainLot(2, u"99"_s)});
        // A later save for Key replaces that draft's lots and time. Drafts differing only in group
        // or exchange stay as they were.
        store.save(Key, replacement, later);
        QCOMPARE(store.load(Key)->snapshot, replacement);
        QCOMPARE(store.load(Key)->savedAt, later);
        QCOMPARE(store.load(otherGroup)->snapshot.lots.first().localLotId, 4);
        QCOMPARE(store.load(otherExchange)->snapshot.lots.first().localLotId, 5);

        // Every lot deleted in the editor: nothing is left to offer.
        store.save(Key, snapshotOf({}), later);
        // Saving no lots removes the draft, so load returns nothing and only the other two drafts
        // are listed.
        QVERIFY(!store.load(Key));
        QCOMPARE(store.drafts().size(), 2);
    }

    void incrementalSavesLoadAsSaved_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        const DraftSnapshot base = richSnapshot();
        // Changes only lot 1's volume, so a save of it differs from base in a single cell.
        const DraftSnapshot editedCell = changed(base, [](DraftSnapshot &s) { s.lots[1].cells[u"volume"_s] = u"21"_s; });

        QTest::newRow("one cell edited, then back") << QList<Step>{saved(base), saved(editedCell), saved(base)};
        QTest::newRow("cells nulled, emptied, added and dropped") << QList<Step>{
            saved(base),
            saved(changed(base, [](DraftSnapshot &s) {
                s.lots[0].cells[u"volume"_s] = std::nullopt;
                s.lots[0].cells[u"price"_s] = QString();
                s.lots[2].cells.insert(u"note"_s, u"новая"_s);
                s.lots[2].cells.remove(u"id_good"_s);
            })),
            saved(base)};
        QTest::newRow("lots added at the start, middle and end") << QList<Step>{
            saved(base),
            saved(changed(base, [](DraftSnapshot &s) {
                s.lots.insert(0, plainLot(10));
                s.lots.insert(2, plainLot(11));
                s.lots.append(plainLot(12));
            }))};
        QTest::newRow("lots removed, then one comes back") << QList<Step>{
            saved(base), saved(changed(base, [](DraftSnapshot &s) { s.lots.remove(0, 2); })), saved(base)};
        QTest::newRow("lots reordered and one changed") << QList<Step>{
            saved(base),
            saved(changed(base, [](DraftSnapshot &s) {
                std::reverse(s.lots.begin(), s.lots.end());
                s.lots[1].cells[u"price"_s] = u"5"_s;
            }))};
        QTest::newRow("payment terms changed, retyped, added and dropped") << QList<Step>{
            saved(base),
            saved(changed(base, [](DraftSnapshot &s) {
                s.lots[0].paymentTerms[u"id_good"_s] = qint64(1); // equal to QVariant, not in the file
                s.lots[0].paymentTerms[u"prepayment_size"_s] = QVariant(QMetaType::fromType<QString>());
                s.lots[0].paymentTerms.remove(u"due"_s);
                s.lots[1].paymentTerms.clear();
                s.lots[2].paymentTerms = {{u"fixed"_s, true}};
            })),
            saved(base)};
        QTest::newRow("sub-lots inserted, changed and dropped") << QList<Step>{
            saved(base),
            saved(changed(base, [](DraftSnapshot &s) {
                s.lots[0].subLots.insert(0, {{u"volume"_s, u"1"_s}});
                s.lots[1].subLots.clear();
                s.lots[2].subLots = {{}, {{u"volume"_s, u"2"_s}}};
            })),
            saved(changed(base, [](DraftSnapshot &s) { s.lots[0].subLots.removeLast(); }))};
        QTest::newRow("delivery period and collapse") << QList<Step>{
            saved(base),
            saved(changed(base, [](DraftSnapshot &s) {
                s.lots[0].deliveryPeriod[u"DELIVERY_DATE_END"_s] = u"31.03.2024"_s;
                s.lots[1].collapsed = false;
                s.lots[2].deliveryPeriod.clear();
            }))};
        QTest::newRow("columns changed") << QList<Step>{
            saved(base),
            saved(changed(base, [](DraftSnapshot &s) {
                s.columns = {{u"price"_s, u"Цена за т"_s}, {u"note"_s, u"Примечание"_s}};
            })),
            saved(changed(base, [](DraftSnapshot &s) { s.columns.clear(); }))};
        // Removing lot 2 and then saving a snapshot that still holds it brings it back as given.
        // The later save without it, followed by removing lot 3, leaves only lot 1.
        QTest::newRow("lot accepted, then saves with and without it") << QList<Step>{
            saved(base), lotRemoved(2), saved(editedCell),
            saved(changed(base, [](DraftSnapshot &s) { s.lots.remove(1); })), lotRemoved(3)};
        QTest::newRow("every lot deleted, then typed anew") << QList<Step>{
            saved(base), saved(snapshotOf({})), saved(editedCell)};
        // Two lots share local id 5, so the store has to keep them apart by position, not by id
        // alone.
        QTest::newRow("two lots of one local id") << QList<Step>{
            saved(snapshotOf({plainLot(5), plainLot(5, u"2"_s)})),
            saved(snapshotOf({plainLot(5, u"2"_s), plainLot(5, u"3"_s)})),
            saved(snapshotOf({plainLot(5, u"3"_s)}))};
        // A QPoint is a type the store cannot write, so the save throws part-way. The expected
        // draft stays base, meaning nothing of the failed save may show. The next save of the same
        // content must still be written, even if the failed one wrote part of it.
        QTest::newRow("a save fails half-way, the next one holds its change")
            << QList<Step>{saved(base),
                           {Step::FailingSave,
                            changed(editedCell, [](DraftSnapshot &s) { s.lots[2].paymentTerms[u"bad"_s] = QPoint(1, 2); }), 0},
                           saved(editedCell)};
        QTest::newRow("another store saves in between") << QList<Step>{
            saved(base), {Step::OtherSaves, editedCell, 0}, saved(base), saved(editedCell)};
        QTest::newRow("another store drops a lot in between")
            << QList<Step>{saved(base), {Step::OtherRemovesLot, {}, 2}, saved(base)};
        QTest::newRow("another store drops the draft in between")
            << QList<Step>{saved(base), {Step::OtherRemovesDraft, {}, 0}, saved(editedCell)};
    }

    void incrementalSavesLoadAsSaved()
    {
        QFETCH(QList<Step>, steps);
        DraftStore store(storePath());
        DraftSnapshot expected;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps[i];
            switch (step.kind) {
            case Step::Save:
                store.save(Key, step.snapshot, QDateTime::currentDateTime());
                expected = step.snapshot;
                break;
            case Step::RemoveLot:
                // removeLot returns true only when the lot was there; the expected draft drops
                // every lot of that id.
                QVERIFY(store.removeLot(Key, step.localLotId));
                expected.lots.removeIf([&](const LotSnapshot &lot) { return lot.localLotId == step.localLotId; });
                break;
            case Step::FailingSave:
                // The expected draft is left as it was: a failed save must not change what loads.
                QVERIFY_THROWS_EXCEPTION(platform::UserError, store.save(Key, step.snapshot, QDateTime::currentDateTime()));
                break;
            case Step::OtherSaves:
                DraftStore(storePath()).save(Key, step.snapshot, QDateTime::currentDateTime());
                expected = step.snapshot;
                break;
            case Step::OtherRemovesLot:
                QVERIFY(DraftStore(storePath()).removeLot(Key, step.localLotId));
                expected.lots.removeIf([&](const LotSnapshot &lot) { return lot.localLotId == step.localLotId; });
                break;
            case Step::OtherRemovesDraft:
                QVERIFY(DraftStore(storePath()).remove(Key));
                expected = {};
                break;
            }
            // After each step the draft must load exactly when lots are expected; a draft with no
            // lots does not exist.
            const std::optional<StoredDraft> loaded = store.load(Key);
            QVERIFY2(loaded.has_value() == !expected.lots.isEmpty(), qPrintable(u"after step %1"_s.arg(i)));
            if (loaded)
                compareStrictly(loaded->snapshot, expected);
            // compareStrictly's failures only return from the helper, so the step number is
            // reported here and the loop stops.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(u"after step %1"_s.arg(i)));
        }
        // Another reader sees the same.
        const std::optional<StoredDraft> fresh = DraftStore(storePath()).load(Key);
        QCOMPARE(fresh.has_value(), !expected.lots.isEmpty());
        if (fresh)
            compareStrictly(fresh->snapshot, expected);
    }

    // Triggers count the rows each save writes, so that a save which silently rewrote
    // everything would show.
    void saveWritesOnlyTheRowsThatChanged()
    {
        QList<LotSnapshot> lots;
        // 40 lots of three cells each; at least 120 rows belong to them.
        for (int id = 1; id <= 40; ++id)
            lots.append(plainLot(id));
        const DraftSnapshot base = snapshotOf(lots);
        DraftStore store(storePath());
        store.save(Key, base, QDateTime::currentDateTime());

        const QString name = u"probe-writes"_s;
        {
            // A second connection adds a counter table and a trigger for each insert, update and
            // delete on four of the store's tables. SQLite triggers fire once per row, so n counts
            // the rows touched.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(storePath());
            QVERIFY(db.open());
            QSqlQuery(u"CREATE TABLE probe_writes (n INTEGER NOT NULL)"_s, db);
            QSqlQuery(u"INSERT INTO probe_writes VALUES (0)"_s, db);
            for (const QString &table : {u"lot"_s, u"lot_cell"_s, u"lot_terms"_s, u"draft_column"_s}) {
                for (const QString &event : {u"INSERT"_s, u"UPDATE"_s, u"DELETE"_s}) {
                    QSqlQuery trigger(db);
                    QVERIFY2(trigger.exec(u"CREATE TRIGGER probe_%1_%2 AFTER %2 ON %1 BEGIN UPDATE probe_writes SET n = n + 1; END"_s
                                              .arg(table, event)),
                             qPrintable(trigger.lastError().text()));
                }
            }
        }
        // Gives -1 if the counter row cannot be read.
        auto rowsWritten = [&] {
            QSqlQuery count(u"SELECT n FROM probe_writes"_s, QSqlDatabase::database(name));
            return count.next() ? count.value(0).toInt() : -1;
        };

        // The triggers came from another connection: the first save rewrites the draft.
        store.save(Key, base, QDateTime::currentDateTime());
        int before = rowsWritten();
        // More than 40 lots times 3 cells shows the whole draft was written again.
        QVERIFY2(before > 40 * 3, qPrintable(QString::number(before)));

        store.save(Key, base, QDateTime::currentDateTime());
        // An identical save touches no row.
        QCOMPARE(rowsWritten() - before, 0);

        before = rowsWritten();
        store.save(Key, changed(base, [](DraftSnapshot &s) { s.lots[17].cells[u"volume"_s] = u"11"_s; }),
                   QDateTime::currentDateTime());
        // The grown snapshot below already holds this change, so its save counts only the new lot.
        QCOMPARE(rowsWritten() - before, 1);

        before = rowsWritten();
        DraftSnapshot grown = changed(base, [](DraftSnapshot &s) { s.lots[17].cells[u"volume"_s] = u"11"_s; });
        grown.lots.append(plainLot(41));
        store.save(Key, grown, QDateTime::currentDateTime());
        QCOMPARE(rowsWritten() - before, 1 + 3); // the lot and its three cells
        compareStrictly(store.load(Key)->snapshot, grown);

        // Closes the probe connection so it does not outlive the test and hold the file.
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }

    void removeLot()
    {
        DraftStore store(storePath());
        LotSnapshot second = plainLot(2);
        second.subLots = {{{u"volume"_s, u"1"_s}}};
        second.paymentTerms = {{u"id_good"_s, 2}};
        store.save(Key, snapshotOf({plainLot(1), second, plainLot(3)}), QDateTime::currentDateTime());

        QVERIFY(store.removeLot(Key, 2));
        // Removing the same id twice, or an unknown id, returns false.
        QVERIFY(!store.removeLot(Key, 2));
        QVERIFY(!store.removeLot(Key, 42));
        const DraftSnapshot left = store.load(Key)->snapshot;
        QCOMPARE(left.lots, (QList<LotSnapshot>{plainLot(1), plainLot(3)}));
        // The draft's summary lot count follows the removal.
        QCOMPARE(store.drafts().first().lotCount, 2);

        QVERIFY(store.removeLot(Key, 1));
        QVERIFY(store.removeLot(Key, 3));
        // Removing the last lot removes the whole draft, as an empty save does.
        QVERIFY(!store.load(Key));
        QVERIFY(store.drafts().isEmpty());

        // Nothing of the removed lots stays behind in the file.
        const QString name = u"probe-orphans"_s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(storePath());
            QVERIFY(db.open());
            // The columns table must be empty too, so the draft's columns go with its last lot.
            for (const QString &table : {u"lot"_s, u"lot_cell"_s, u"lot_terms"_s, u"draft_column"_s}) {
                QSqlQuery count(u"SELECT COUNT(*) FROM %1"_s.arg(table), db);
                QVERIFY(count.next());
                QCOMPARE(count.value(0).toInt(), 0);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    void listsDraftsForSupport()
    {
        DraftStore store(storePath());
        DraftKey otherTrader = Key;
        otherTrader.traderId = 8;
        DraftKey otherSession = Key;
        otherSession.sessionId = u"1205"_s;
        const QDateTime savedAt(QDate(2024, 5, 1), QTime(9, 0));
        store.save(Key, snapshotOf({plainLot(1), plainLot(2)}), savedAt);
        store.save(otherTrader, snapshotOf({plainLot(3)}), savedAt);
        store.save(otherSession, snapshotOf({plainLot(4)}), savedAt);

        QCOMPARE(store.drafts().size(), 3);
        // The filter's fields are trader, exchange and session; nullopt matches any. Here trader 7
        // and session 1204 select only Key.
        const QList<DraftSummary> mine = store.drafts({7, std::nullopt, u"1204"_s});
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine.first().key, Key);
        QCOMPARE(mine.first().lotCount, 2);
        QCOMPARE(mine.first().savedAt, savedAt);
        // No end is recorded until markSessionEnded is called.
        QVERIFY(!mine.first().sessionEndedAt);
        QCOMPARE(store.drafts({8, std::nullopt, std::nullopt}).size(), 1);
        // An exchange that holds no drafts matches none.
        QCOMPARE(store.drafts({std::nullopt, u"https://nowhere.test"_s, std::nullopt}).size(), 0);
    }

    void purgesDraftsOfSessionsEndedThirtyDaysAgo()
    {
        DraftStore store(storePath());
        const QDateTime now(QDate(2024, 6, 30), QTime(12, 0));
        DraftKey endedLongAgo = Key;
        endedLongAgo.sessionId = u"1100"_s;
        DraftKey endedRecently = Key;
        endedRecently.sessionId = u"1200"_s;
        DraftKey running = Key;
        running.sessionId = u"1300"_s;
        for (const DraftKey &key : {endedLongAgo, endedRecently, running})
            store.save(key, snapshotOf({plainLot(1)}), now.addDays(-40));

        // Each mark returns the number of drafts it marked: 1100 ended 31 days before now, 1200
        // ended 29 days before.
        QCOMPARE(store.markSessionEnded(Key.exchange, u"1100"_s, now.addDays(-31)), 1);
        QCOMPARE(store.markSessionEnded(Key.exchange, u"1200"_s, now.addDays(-29)), 1);
        // A later mark does not move the first one, and a save keeps it.
        QCOMPARE(store.markSessionEnded(Key.exchange, u"1100"_s, now), 0);
        store.save(endedLongAgo, snapshotOf({plainLot(2)}), now.addDays(-30));
        // Another exchange's session of the same number is not the same session.
        QCOMPARE(store.markSessionEnded(u"https://other.test/dir"_s, u"1300"_s, now.addDays(-60)), 0);

        // Only the draft ended 31 days ago goes; 29 days is not enough. Two days later the second
        // one has also passed the limit and goes too.
        QCOMPARE(store.purgeExpired(now), 1);
        QVERIFY(!store.load(endedLongAgo));
        QVERIFY(store.load(endedRecently));
        QVERIFY(store.load(running));
        QCOMPARE(store.purgeExpired(now.addDays(2)), 1);
        QVERIFY(!store.load(endedRecently));
        QVERIFY(store.load(running));
    }

    void fileIsPrivateAndJournaled()
    {
        {
            DraftStore store(storePath());
            store.save(Key, snapshotOf({plainLot(1)}), QDateTime::currentDateTime());
            // The WAL file exists while a connection is open; it is as private as the file.
            for (const QString &path : {storePath(), storePath() + u"-wal"_s}) {
                struct stat info {};
                // Only the permission bits are compared: owner read and write, nothing for group
                // or others.
                QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
                QCOMPARE(info.st_mode & 0777, 0600u);
            }
        }
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(storePath()).absolutePath()).constData(), &folder), 0);
        // The folder the store made is owner-only as well.
        QCOMPARE(folder.st_mode & 0777, 0700u);
        QCOMPARE(journalMode(storePath()), u"wal"_s);
    }

    void loosePermissionsAreTightened()
    {
        // The file is made beforehand with read access for group and others. Opening the store
        // must narrow it to 0600.
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        DraftStore store(storePath());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(storePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    void refusesFilesItCannotUse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("schemaVersion");
        // Two refusals: 4096 bytes that are no database, and a sound store whose schema_version
        // says 2.
        QTest::newRow("not a database") << QByteArray(4096, 'x') << QString();
        QTest::newRow("written by a newer program") << QByteArray() << u"2"_s;
    }

    void refusesFilesItCannotUse()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, schemaVersion);
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        if (!content.isEmpty()) {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else {
            { DraftStore fresh(storePath()); }
            const QString name = u"probe-version"_s;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
                db.setDatabaseName(storePath());
                QVERIFY(db.open());
                QSqlQuery(u"UPDATE schema_version SET version = %1"_s.arg(schemaVersion), db);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        QString message;
        // If the constructor does not throw, message stays empty and the startsWith check fails.
        try {
            DraftStore store(storePath());
        } catch (const platform::UserError &error) {
            message = error.message();
        }
        QVERIFY2(message.startsWith(u"Ошибка хранилища черновиков"_s), qPrintable(message));
        // The refused file is left as it was.
        if (!content.isEmpty()) {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    }

    void writerKilledMidSaveLeavesLastCommittedDraft_data()
    {
        // Kills after the given number of printed commits and a delay, to land right after a
        // commit or part-way through a 300-lot save.
        QTest::addColumn<int>("commitsBeforeKill");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("right after a commit") << 3 << 0;
        QTest::newRow("during a save") << 5 << 7;
        QTest::newRow("later during a save") << 8 << 23;
    }

    void writerKilledMidSaveLeavesLastCommittedDraft()
    {
        QFETCH(int, commitsBeforeKill);
        QFETCH(int, delayMs);
        QProcess writer;
        // Starts this same binary with --write-loop, which main hands to writeLoop.
        writer.start(QCoreApplication::applicationFilePath(), {u"--write-loop"_s, storePath()});
        QVERIFY(writer.waitForStarted());
        int reported = 0;
        QElapsedTimer timer;
        timer.start();
        // The last line read is the latest committed generation. The loop gives up after 60 s and
        // the check below then fails.
        while (reported < commitsBeforeKill && timer.elapsed() < 60'000) {
            if (!writer.canReadLine() && !writer.waitForReadyRead(1000))
                continue;
            while (writer.canReadLine())
                reported = writer.readLine().trimmed().toInt();
        }
        QVERIFY(reported >= commitsBeforeKill);
        QTest::qSleep(delayMs);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10'000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        // Lines already in the pipe were printed before the kill, so they count too.
        while (writer.canReadLine())
            reported = writer.readLine().trimmed().toInt();

        DraftStore store(storePath());
        const std::optional<StoredDraft> loaded = store.load(Key);
        QVERIFY(loaded);
        QCOMPARE(loaded->snapshot.lots.size(), 300);
        const int found = generationOf(loaded->snapshot);
        // Whole generations only; one committed after its number was printed may be there too.
        QVERIFY2(found == reported || found == reported + 1,
                 qPrintable(u"found %1, last reported %2"_s.arg(found).arg(reported)));
        // And the file is sound enough to take the next save.
        store.save(Key, generation(1000), QDateTime::currentDateTime());
        QCOMPARE(generationOf(store.load(Key)->snapshot), 1000);
    }

    void autosaverWritesWithinASecond()
    {
        Autosaver saver(storePath());
        DraftStore reader(storePath());
        // A burst of keystrokes: the last state must arrive, soon after the last key.
        for (int number = 1; number <= 40; ++number) {
            LotSnapshot lot = plainLot(1, QString::number(number));
            saver.schedule(Key, snapshotOf({lot}));
            QTest::qWait(5);
        }
        QElapsedTimer sinceLastKey;
        sinceLastKey.start();
        std::optional<StoredDraft> seen;
        while (sinceLastKey.elapsed() < 3000) {
            seen = reader.load(Key);
            if (seen && seen->snapshot.lots.first().cells.value(u"volume"_s) == u"40"_s)
                break;
            QTest::qWait(20);
        }
        const qint64 latency = sinceLastKey.elapsed();
        QVERIFY(seen);
        QCOMPARE(seen->snapshot.lots.first().cells.value(u"volume"_s), std::optional(u"40"_s));
        // The last state has to be on disk within a second of the last schedule.
        QVERIFY2(latency < 1000, qPrintable(u"%1 ms"_s.arg(latency)));
    }

    void autosaverFlushLeavesNothingPending()
    {
        Autosaver saver(storePath());
        DraftKey other = Key;
        other.goodsGroup = 99;
        saver.schedule(Key, snapshotOf({plainLot(1), plainLot(2)}));
        saver.schedule(other, snapshotOf({plainLot(5)}));
        // The accepted lot goes after the state that still held it.
        saver.removeLot(Key, 1);
        QVERIFY(saver.hasPending());
        // flush returns true once everything queued is written; nothing may be pending afterwards.
        QVERIFY(saver.flush());
        QVERIFY(!saver.hasPending());

        DraftStore reader(storePath());
        QCOMPARE(reader.load(Key)->snapshot.lots, QList<LotSnapshot>{plainLot(2)});
        QCOMPARE(reader.load(other)->snapshot.lots, QList<LotSnapshot>{plainLot(5)});
    }

    void autosaverDoesNotWaitForTheDisk()
    {
        Autosaver saver(storePath());
        // Timing one large write through flush gives the measure the schedule call is compared
        // against.
        const DraftSnapshot big = generation(1);
        QElapsedTimer write;
        write.start();
        saver.schedule(Key, big);
        QVERIFY(saver.flush());
        const qint64 writeMs = write.elapsed();

        // While the next big save runs, further changes are only queued.
        saver.schedule(Key, generation(2));
        // Sleeping past CoalesceWindow lets the generation-2 save begin before the next schedule
        // call.
        QTest::qSleep(int(Autosaver::CoalesceWindow.count()) + 10);
        QElapsedTimer call;
        call.start();
        saver.schedule(Key, snapshotOf({plainLot(1)}));
        const qint64 callMs = call.elapsed();
        // schedule must take under a quarter of a full write, so it does not wait for the running
        // save.
        QVERIFY2(callMs * 4 < writeMs, qPrintable(u"schedule %1 ms, write %2 ms"_s.arg(callMs).arg(writeMs)));
        // The last scheduled state, a single lot, is what the file holds at the end.
        QVERIFY(saver.flush());
        QCOMPARE(DraftStore(storePath()).load(Key)->snapshot.lots.size(), 1);
    }

    void autosaverReportsAStoreItCannotWrite()
    {
        // A folder where a file stands cannot be made.
        const QString blocker = m_dir.filePath(u"blocker"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The store's folder would have to be made where a plain file stands.
        Autosaver saver(blocker + u"/drafts.sqlite"_s);
        QSignalSpy failed(&saver, &Autosaver::saveFailed);
        saver.schedule(Key, snapshotOf({plainLot(1)}));
        // flush returns false, and the failed save is dropped rather than kept pending.
        QVERIFY(!saver.flush());
        QVERIFY(!saver.hasPending());
        // QTRY_COMPARE waits, allowing the signal to arrive after flush returns. It must come
        // exactly once and carry the store's error text.
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().startsWith(u"Ошибка хранилища черновиков"_s));
    }
};

// A custom main is needed so the binary can also serve as the writer child in the kill test.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Only exactly two arguments starting with --write-loop select the child mode; any other
    // command line runs the tests.
    if (argc == 3 && qstrcmp(argv[1], "--write-loop") == 0)
        return writeLoop(QString::fromLocal8Bit(argv[2]));
    TestDraftStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_draft_store.moc"
