// Submitting and withdrawing lots through exchange-sim: what it refuses, what it stores,
// and how the stored lots come back.
#include "sim_calls.h"

#include "support/sim_process.h"

#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace simtest;

// Starts one exchange-sim process for the whole test case and shares one SOAP client among all
// tests; lots added by one test stay in the sim for the next, so every check on the lot count
// compares it with a count taken earlier in the same test.
class TestSimLots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refusesLotsAServerWouldRefuse_data();
    void refusesLotsAServerWouldRefuse();
    void brokerSubmitsForClientsUnderAgreement_data();
    void brokerSubmitsForClientsUnderAgreement();
    void storesAcceptedLotWithItsSubLot();
    void resubmittedOwnLotReplacesIt();
    void deletesOnlyOwnLotsWithTheRightCheck_data();
    void deletesOnlyOwnLotsWithTheRightCheck();

private:
    // Builds the array for group 28 from the rows with lotArray and writes it with writeLot; the
    // announced size is the built array's length plus sizeDelta, so a sizeDelta of 2 claims two
    // more elements than are sent.
    WriteAnswer submit(const QList<QHash<QString, QString>> &rows, const QStringList &terms = validPaymentTerms(),
                       const QString &key = TestSessionKey, int sizeDelta = 0);
    // Counts the bids listed for the OwnBids view parameters; the tests use it only to compare
    // counts before and after a call.
    int ownLots();
    // The trader's newest lot in session 512: its view rows, the lot first.
    QList<QHash<QString, QString>> newestOwnLot();
    // Reads a lot back through the editor view as the trader's own lot; with withSubLots the id is
    // also passed as VSADDGOOD so the sub-lots come back too, otherwise that parameter is empty.
    RecordsAnswer editLot(int idGood, bool withSubLots);

    // Started in initTestCase; m_client is created only after this succeeds, because it needs the
    // loader URL.
    testsupport::SimProcess m_sim;
    std::unique_ptr<soap::SoapClient> m_client;
};

namespace {

// View parameter string shared by ownLots and newestOwnLot, so the count and the newest lot come
// from the same list.
const QString OwnBids = u"512;;17;Мои заявки;"_s;

} // namespace

void TestSimLots::initTestCase()
{
    // The sim gets the same session key that submit sends by default, so only the rows passing
    // "stale" present a key the sim does not know.
    QVERIFY2(m_sim.start({u"--session-key"_s, TestSessionKey}), qPrintable(m_sim.errorString()));
    m_client = std::make_unique<soap::SoapClient>();
    m_client->setUrl(m_sim.loaderUrl());
}

WriteAnswer TestSimLots::submit(const QList<QHash<QString, QString>> &rows, const QStringList &terms,
                                const QString &key, int sizeDelta)
{
    const LotRows lot = lotArray(*m_client, 28, rows);
    // The row count is passed apart from the announced array size, and sizeDelta changes only the
    // latter.
    return writeLot(*m_client, 28, 1, lot.data, int(rows.size()), terms, key, int(lot.data.size()) + sizeDelta);
}

int TestSimLots::ownLots()
{
    return bidCount(*m_client, OwnBids, QString());
}

QList<QHash<QString, QString>> TestSimLots::newestOwnLot()
{
    // Asks for rows 0 to 1000 in one page and relies on all own lots fitting in it.
    const RecordsAnswer view = getRecords(*m_client, u"odpViewN"_s,
                                          params({in(u"VSPARAMS"_s, OwnBids), in(u"vsFromOff"_s, QString()),
                                                  in(u"VNFIRST"_s, 0), in(u"VNLAST"_s, 1000), cursor(u"VpCursor"_s),
                                                  outString(u"VsRetStr"_s)}));
    const auto rows = allRecords(view.records);
    // Walks back from the last row to the last one whose ADD_GOOD is "-1", i.e. the last top-level
    // lot, and returns it with every row after it; for rows [lot A, lot B, sub-lot of B] that is
    // [lot B, sub-lot of B]. With no such row the result is empty.
    qsizetype last = rows.size() - 1;
    while (last >= 0 && rows.at(last).value(u"ADD_GOOD"_s) != u"-1")
        --last;
    return last < 0 ? QList<QHash<QString, QString>>() : rows.mid(last);
}

RecordsAnswer TestSimLots::editLot(int idGood, bool withSubLots)
{
    return getRecords(*m_client, u"odpGetDBEditLot"_s,
                      params({in(u"VSIDGOOD"_s, QString::number(idGood)),
                              in(u"VSADDGOOD"_s, withSubLots ? QString::number(idGood) : QString()),
                              in(u"VSISMYLOT"_s, u"1"_s), in(u"VSFROMOFF"_s, QString()), cursor(u"vpCursor"_s),
                              outString(u"vsRetStr"_s)}));
}

void TestSimLots::refusesLotsAServerWouldRefuse_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("field"); // changed in the last row
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("prepayment");
    QTest::addColumn<int>("sizeDelta");
    // False only where the sim does not process the call at all; in every other row it processes
    // the call and refuses with a message.
    QTest::addColumn<bool>("processed");
    QTest::addColumn<QString>("message");

    const QString key = TestSessionKey;
    QTest::newRow("no goods name") << 1 << u"NAME_GOOD"_s << QString() << key << u"100"_s << 0 << true
                                   << u"наименование товара"_s;
    QTest::newRow("goods of another group") << 1 << u"NAME_GOOD"_s << u"Пшеница продовольственная"_s << key << u"100"_s
                                            << 0 << true << u"не относится"_s;
    QTest::newRow("no quantity") << 1 << u"LOT_VALUE"_s << QString() << key << u"100"_s << 0 << true
                                 << u"не указано количество"_s;
    QTest::newRow("zero quantity") << 1 << u"LOT_VALUE"_s << u"0"_s << key << u"100"_s << 0 << true
                                   << u"положительным"_s;
    QTest::newRow("sub-lot without quantity") << 2 << u"LOT_VALUE"_s << QString() << key << u"100"_s << 0 << true
                                              << u"Подлот 1: не указано количество"_s;
    QTest::newRow("no quotation") << 1 << u"PRICE_QUOTA"_s << QString() << key << u"100"_s << 0 << true
                                  << u"котировка"_s;
    QTest::newRow("no direction") << 1 << u"ID_NAPRAV"_s << QString() << key << u"100"_s << 0 << true
                                  << u"направление"_s;
    QTest::newRow("no payment terms") << 1 << u"USL_OPL"_s << QString() << key << u"100"_s << 0 << true
                                      << u"условия оплаты"_s;
    QTest::newRow("no delivery period") << 1 << u"delivery_period"_s << QString() << key << u"100"_s << 0 << true
                                        << u"срок поставки"_s;
    // No field is changed here; the refusal comes from a prepayment share of 60 instead of 100.
    QTest::newRow("shares not adding up to 100%") << 1 << QString() << QString() << key << u"60"_s << 0 << true
                                                  << u"100%"_s;
    QTest::newRow("stale session key") << 1 << QString() << QString() << u"stale"_s << u"100"_s << 0 << true
                                       << u"Сеанс"_s;
    QTest::newRow("in another trader's name") << 1 << u"id_trader"_s << u"18"_s << key << u"100"_s << 0 << true
                                              << u"другого трейдера"_s;
    QTest::newRow("session in trading") << 1 << u"id_session"_s << u"515"_s << key << u"100"_s << 0 << true
                                        << u"не проводится"_s;
    QTest::newRow("archived session") << 1 << u"id_session"_s << u"498"_s << key << u"100"_s << 0 << true
                                      << u"не найдена"_s;
    QTest::newRow("another participant's number") << 1 << u"name_client"_s << u"2001112"_s << key << u"100"_s << 0
                                                   << true << u"не совпадает"_s;
    QTest::newRow("branch of another firm") << 1 << u"id_firm_branch"_s << u"201"_s << key << u"100"_s << 0 << true
                                            << u"подразделение"_s;
    // Announces two more elements than the array holds, which the sim rejects against its template
    // without processing.
    QTest::newRow("array shorter than announced") << 1 << QString() << QString() << key << u"100"_s << 2 << false
                                                  << u"шаблону"_s;
}

void TestSimLots::refusesLotsAServerWouldRefuse()
{
    QFETCH(int, rows);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, key);
    QFETCH(QString, prepayment);
    QFETCH(int, sizeDelta);
    QFETCH(bool, processed);
    QFETCH(QString, message);

    // The change goes to the last row, so in the two-row case it hits the sub-lot and the message
    // names "Подлот 1".
    QList<QHash<QString, QString>> lot {validLot()};
    if (rows == 2)
        lot.append(validSubLot());
    if (!field.isEmpty())
        lot.last()[field] = value;
    QStringList terms = validPaymentTerms();
    // The second payment term is the prepayment share, set from the row so one case can break the
    // 100% sum.
    terms[1] = prepayment;

    const int before = ownLots();
    const WriteAnswer answer = submit(lot, terms, key, sizeDelta);
    QCOMPARE(answer.processed, processed);
    QVERIFY2(answer.message.contains(message, Qt::CaseInsensitive), qPrintable(answer.message));
    // A refused lot must leave the list untouched, whatever the reason.
    QCOMPARE(ownLots(), before);
}

void TestSimLots::brokerSubmitsForClientsUnderAgreement_data()
{
    QTest::addColumn<QString>("participant");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("for itself") << u"1002045"_s << true;
    QTest::newRow("for a client with an agreement") << u"2001112"_s << true;
    QTest::newRow("for a client without one") << u"2003114"_s << false;
    QTest::newRow("for a firm that is no client") << u"1003020"_s << false;
}

// Trader 25 acts as a broker and sends under its own session key; only the participant number
// changes from row to row.
void TestSimLots::brokerSubmitsForClientsUnderAgreement()
{
    QFETCH(QString, participant);
    QFETCH(bool, accepted);
    QHash<QString, QString> lot = validLot();
    lot[u"id_trader"_s] = u"25"_s;
    lot[u"name_client"_s] = participant;
    const WriteAnswer answer = submit({lot}, validPaymentTerms(), u"sim-key-trader-25"_s);
    // The sim processes the call in every row; acceptance is shown only by an empty message, a
    // refusal carries text.
    QVERIFY(answer.processed);
    QCOMPARE(answer.message.isEmpty(), accepted);
}

void TestSimLots::storesAcceptedLotWithItsSubLot()
{
    const int before = ownLots();
    const WriteAnswer answer = submit({validLot(), validSubLot()});
    QVERIFY2(answer.processed && answer.message.isEmpty(), qPrintable(answer.message));
    // One lot with a sub-lot counts as a single bid in the list.
    QCOMPARE(ownLots(), before + 1);

    const auto rows = newestOwnLot();
    QCOMPARE(rows.size(), 2);
    const auto &lot = rows.at(0);
    const auto &subLot = rows.at(1);
    QCOMPARE(lot.value(u"NAME_GOOD"_s), u"Арматура стальная А500С"_s);
    // Amounts come as fixed-point decimals of four places.
    QCOMPARE(lot.value(u"START_PRICE"_s), u"482,5000"_s);
    QCOMPARE(lot.value(u"LOT_VALUE"_s), u"120,5000"_s);
    QCOMPARE(lot.value(u"ID_TRADER"_s), u"17"_s);
    QCOMPARE(lot.value(u"NAME_CLIENT"_s), u"1001017"_s);
    QVERIFY(!lot.value(u"NUM_LOT"_s).isEmpty());
    // The sub-lot points at its parent through ADD_GOOD, which is how newestOwnLot finds where a
    // lot's rows begin.
    QCOMPARE(subLot.value(u"ADD_GOOD"_s), lot.value(u"ID_GOOD"_s));
    QCOMPARE(subLot.value(u"NAME_GOOD"_s), u"Катанка стальная"_s);

    // Taken back into the editor: pairs of fields per row, amounts with a point, and the
    // trader's own lot keeps its number.
    const int id = lot.value(u"ID_GOOD"_s).toInt();
    const auto records = allRecords(editLot(id, true).records);
    // The editor returns 26 field rows per lot, the lot's block first and the sub-lot's after it.
    QCOMPARE(records.size(), 2 * 26);
    QHash<int, QHash<QString, QString>> lotFields;
    // The lot's block is keyed by FIELD_NUMBER, so the checks below do not depend on the order of
    // rows inside it.
    for (qsizetype r = 0; r < 26; ++r)
        lotFields.insert(records.at(r).value(u"FIELD_NUMBER"_s).toInt(), records.at(r));
    QCOMPARE(lotFields.value(1).value(u"CODE_NSI"_s), u"2802"_s);
    QCOMPARE(lotFields.value(13).value(u"FIELD_DATA"_s), u"120.5"_s);
    QCOMPARE(lotFields.value(27).value(u"FIELD_DATA"_s), u"482.5"_s);
    QCOMPARE(lotFields.value(47).value(u"FIELD_DATA"_s), lot.value(u"NUM_LOT"_s));
    // Row 26 is the first row of the sub-lot's block and holds its goods name.
    QCOMPARE(records.at(26).value(u"FIELD_DATA"_s), u"Катанка стальная"_s);

    // Payment terms are stored per lot id, apart from the lot rows, and come back as a single
    // record.
    const RecordsAnswer terms = getRecords(*m_client, u"get_usl_opl_db_OP"_s,
                                           params({in(u"viIdGood"_s, id), in(u"vFromOFF"_s, 0), cursor(u"vpCursor"_s)}));
    QCOMPARE(terms.records.recordCount(), 1);
    const auto stored = recordTexts(terms.records, 0);
    QCOMPARE(stored.value(u"DELIVERIES"_s), u"1"_s);
    QCOMPARE(stored.value(u"PREPAYMENT"_s), u"100"_s);
    QCOMPARE(stored.value(u"PREPAYMENT_TERM"_s), u"5"_s);
    // An unused deferred term is stored empty, not as zero.
    QCOMPARE(stored.value(u"DEFERRED_TERM_1"_s), QString());
}

void TestSimLots::resubmittedOwnLotReplacesIt()
{
    QVERIFY(submit({validLot()}).message.isEmpty());
    const auto first = newestOwnLot();
    QVERIFY(!first.isEmpty());
    const QString number = first.first().value(u"NUM_LOT"_s);
    const int oldId = first.first().value(u"ID_GOOD"_s).toInt();
    const int before = ownLots();

    QHash<QString, QString> edited = validLot();
    // Sending the number of an existing own lot makes the sim replace that lot rather than add a
    // new one.
    edited[u"num_lot"_s] = number;
    edited[u"LOT_VALUE"_s] = u"75"_s;
    const WriteAnswer answer = submit({edited});
    QVERIFY2(answer.message.isEmpty(), qPrintable(answer.message));

    // The replacement leaves the count unchanged, yet the old id no longer opens in the editor, so
    // the lot keeps its number under a new ID_GOOD.
    QCOMPARE(ownLots(), before);
    const auto replaced = newestOwnLot();
    QCOMPARE(replaced.first().value(u"NUM_LOT"_s), number);
    QCOMPARE(replaced.first().value(u"LOT_VALUE"_s), u"75,0000"_s);
    QCOMPARE(editLot(oldId, false).records.recordCount(), 0);
}

void TestSimLots::deletesOnlyOwnLotsWithTheRightCheck_data()
{
    QTest::addColumn<bool>("ownLot");
    QTest::addColumn<bool>("withSubLot");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("rightCheck");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("result");

    // The result codes are what odpDelLot returns in VNRET: 0 on deletion, a distinct negative
    // code for each refusal.
    QTest::newRow("own lot") << true << false << 0 << true << TestSessionKey << 0;
    // A lot with a sub-lot is deleted only when sent with group 1; with group 0 it is refused with
    // -6.
    QTest::newRow("own lot with its sub-lot") << true << true << 1 << true << TestSessionKey << 0;
    QTest::newRow("lot with a sub-lot sent as a single lot") << true << true << 0 << true << TestSessionKey << -6;
    QTest::newRow("wrong check value") << true << false << 0 << false << TestSessionKey << -3;
    QTest::newRow("stale session key") << true << false << 0 << true << u"stale"_s << -2;
    QTest::newRow("another trader's lot") << false << false << 0 << true << TestSessionKey << -1;
}

void TestSimLots::deletesOnlyOwnLotsWithTheRightCheck()
{
    QFETCH(bool, ownLot);
    QFETCH(bool, withSubLot);
    QFETCH(int, group);
    QFETCH(bool, rightCheck);
    QFETCH(QString, key);
    QFETCH(int, result);

    int id = 101; // a seeded lot of trader 31
    if (ownLot) {
        QList<QHash<QString, QString>> rows {validLot()};
        if (withSubLot)
            rows.append(validSubLot());
        QVERIFY(submit(rows).message.isEmpty());
        id = newestOwnLot().first().value(u"ID_GOOD"_s).toInt();
    }
    // The check value is (DemoTrader + id) * 7919; adding 1 gives a wrong check for the -3 case,
    // so the wrong-check row differs from the right one only in this value.
    const qint64 check = (qint64(DemoTrader) + id) * 7919 + (rightCheck ? 0 : 1);
    const server::Params answer = execute(*m_client, u"odpDelLot"_s,
                                          params({in(u"VNIDGOOD"_s, id), in(u"VNIDGROUP"_s, group),
                                                  in(u"VNIDSEL"_s, 1), in(u"VSIDU"_s, QString::number(check)),
                                                  in(u"VSSESSIONKEY"_s, key), outString(u"VsRetStr"_s),
                                                  outInteger(u"VNRET"_s)}));
    QCOMPARE(answer.byName(u"VNRET").value.toInt(), result);
    // The message is filled in on success as well as on refusal.
    QVERIFY(!answer.byName(u"VsRetStr").value.toString().isEmpty());

    // A deleted lot takes its sub-lots with it; a refused one stays whole.
    const RecordsAnswer left = editLot(id, true);
    // After deletion nothing is left, sub-lots included; a refused lot still returns 26 rows for
    // each of its rows, so 52 with a sub-lot.
    QCOMPARE(left.records.recordCount(), result == 0 ? 0 : (withSubLot ? 2 : 1) * 26);
}

// The tests make SOAP calls to the sim and need no GUI, so the main needs no GUI application.
QTEST_GUILESS_MAIN(TestSimLots)
#include "test_sim_lots.moc"
