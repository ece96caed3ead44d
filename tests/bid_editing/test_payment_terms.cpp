// Payment terms without a window: day words, the sentences and their refusals, and the
// per-lot records with the array sent for submission.
#include "bid_editing/payment_terms.h"

#include "platform/user_error.h"
#include "server/data_Unit.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;

namespace {

// The moment phrases are fed into the terms as they would come from the moment lists, and the
// expected sentences append them verbatim. A row using one of them changes whenever its wording
// changes.
const QString Registration = u"с даты регистрации биржевой сделки"_s;
const QString BeforeShipment = u"до начала отгрузки товара"_s;
const QString DayOfMonthBefore = u"до числа месяца, предшествующего месяцу поставки"_s;
const QString DayOfMonthAfter = u"до числа месяца, следующего за месяцем поставки"_s;
const QString Waybill = u"с даты подписания товарно-транспортной накладной"_s;
const QString Delivery = u"с даты поставки товара"_s;
const QString FixedDate = u"на указанную дату"_s;

// The controls as a new lot shows them, with the texts each case changes.
PaymentTermsState terms(const QString &share, const QString &prepaymentPeriod, const QString &prepaymentMoment,
                        const QString &deferralPeriod = {}, const QString &deferralMoment = {})
{
    // Fields not set here keep the defaults of PaymentTermsState. Rows that need a hidden day kind
    // or the date editors change those fields on the returned copy.
    PaymentTermsState s;
    s.volume = u"партии товара"_s;
    s.prepaymentShare = share;
    s.prepaymentPeriod = prepaymentPeriod;
    s.prepaymentDayKind = u"банковских дней"_s;
    s.prepaymentMoment = prepaymentMoment;
    // The deferred share is derived as 100 minus the prepayment share. For example, "30" gives
    // "70", and an empty or non-numeric share converts to 0 and gives "100".
    s.deferredShare = QString::number(100 - share.toInt());
    s.deferralPeriod = deferralPeriod;
    s.deferralDayKind = u"банковских дней"_s;
    s.deferralMoment = deferralMoment;
    return s;
}

// Turns the date editors on and sets the session start that the "before the session start" rows
// compare against, 15.12.2026 by default. Passing an invalid QDate switches that comparison off,
// as the "no session start" row shows.
PaymentTermsState withDates(PaymentTermsState s, const QString &prepaymentDate, const QString &deferredDate,
                            QDate sessionStart = QDate(2026, 12, 15))
{
    s.fixedDates = true;
    s.prepaymentDate = prepaymentDate;
    s.deferredDate = deferredDate;
    s.sessionStart = sessionStart;
    return s;
}

} // namespace

// Declaring these metatypes lets QTest::addColumn and QFETCH carry the two structs as data
// columns.
Q_DECLARE_METATYPE(PaymentTermsState)
Q_DECLARE_METATYPE(SavedTerms)

class TestPaymentTerms : public QObject
{
    Q_OBJECT

private slots:
    // Each slot ending in _data fills a table, and QtTest runs the slot of the same name once per
    // row.
    void dayWords_data();
    void dayWords();
    void prepaymentKind_data();
    void prepaymentKind();
    void termsText_data();
    void termsText();

    // These slots drive PaymentTermsRecords over the data module's dataset. Each one starts from
    // freshRecords, so no slot sees records left by another.
    void recordsFollowTheirLots();
    void deletingKeepsTheOtherLotsValues();
    void recordsWrittenElsewhereAreFound();
    void saveRecord_data();
    void saveRecord();
    void saveDatesStoresTheFixedDeferralMoment();
    void submissionArrayHasThirteenStrings();
    void copiedTermsGoToTheNewLot();

private:
    // The data module's payment-terms dataset, emptied.
    server::DataSet &freshRecords()
    {
        // Setting the dataset's own field list back onto it empties it while keeping the columns.
        // Every slot below therefore starts at zero records, with each column the records class
        // reads still present.
        const QList<server::FieldDef> fields = m_data.usl_opl_db_CDS.fields();
        m_data.usl_opl_db_CDS.setFields(fields);
        return m_data.usl_opl_db_CDS;
    }

    // One data module serves every slot of the object, which is why each slot that uses its
    // dataset calls freshRecords first.
    server::Tdata_Mod m_data;
};

void TestPaymentTerms::dayWords_data()
{
    // Kind 1 selects bank days; kind 2 and every other value, 7 included, select calendar days.
    // Case 1 is the form used after "в течение" and case 2 the form used after "за", as the
    // sentence rows confirm.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("grammaticalCase");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    // The number form follows the last two digits. 1, 21 and 101 take the singular, but 11 and 111
    // do not. 2 to 4 and 22 take the "дня" form only in case 2; case 1 gives "дней" for them. 0,
    // 5, 11 and 14 always give "дней". Each expected word starts with a space.
    QTest::newRow("1 in case 1") << 1 << 1 << 1 << u" банковского дня"_s;
    QTest::newRow("1 in case 2") << 1 << 2 << 1 << u" банковский день"_s;
    QTest::newRow("3 in case 1") << 1 << 1 << 3 << u" банковских дней"_s;
    QTest::newRow("3 in case 2") << 1 << 2 << 3 << u" банковских дня"_s;
    QTest::newRow("5") << 1 << 2 << 5 << u" банковских дней"_s;
    QTest::newRow("0") << 1 << 2 << 0 << u" банковских дней"_s;
    QTest::newRow("11") << 1 << 2 << 11 << u" банковских дней"_s;
    QTest::newRow("14") << 1 << 2 << 14 << u" банковских дней"_s;
    QTest::newRow("21 in case 1") << 1 << 1 << 21 << u" банковского дня"_s;
    QTest::newRow("21 in case 2") << 1 << 2 << 21 << u" банковский день"_s;
    QTest::newRow("22 in case 1") << 1 << 1 << 22 << u" банковских дней"_s;
    QTest::newRow("22 in case 2") << 1 << 2 << 22 << u" банковских дня"_s;
    QTest::newRow("111") << 1 << 2 << 111 << u" банковских дней"_s;
    QTest::newRow("101") << 1 << 2 << 101 << u" банковский день"_s;
    QTest::newRow("calendar 1") << 2 << 1 << 1 << u" календарного дня"_s;
    QTest::newRow("calendar 21 in case 2") << 2 << 2 << 21 << u" календарный день"_s;
    QTest::newRow("calendar 2 in case 2") << 2 << 2 << 2 << u" календарных дня"_s;
    QTest::newRow("any other kind is calendar") << 7 << 1 << 12 << u" календарных дней"_s;
}

void TestPaymentTerms::dayWords()
{
    QFETCH(int, kind);
    QFETCH(int, grammaticalCase);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(DayWords(kind, grammaticalCase, n), expected);
}

void TestPaymentTerms::prepaymentKind_data()
{
    // An empty expected value marks a row in which the share must be refused, so an empty kind can
    // never be a real result.
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("expected"); // empty: refused

    // Only exactly "100" is full prepayment ("1") and only "0" is none ("3"). Everything between,
    // down to "1", is partial ("2"). Empty text, "4a" and "101" are refused.
    QTest::newRow("full") << u"100"_s << u"1"_s;
    QTest::newRow("none") << u"0"_s << u"3"_s;
    QTest::newRow("part") << u"40"_s << u"2"_s;
    QTest::newRow("1") << u"1"_s << u"2"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("not a number") << u"4a"_s << QString();
    QTest::newRow("over 100") << u"101"_s << QString();
}

void TestPaymentTerms::prepaymentKind()
{
    QFETCH(QString, share);
    QFETCH(QString, expected);
    if (expected.isEmpty()) {
        try {
            PrepaymentKind(share);
            // Reached only when no exception is thrown. An exception of another type is not caught
            // here and fails the test through QtTest.
            QFAIL("a share that is no percentage was taken");
        } catch (const platform::UserError &error) {
            // The refusal must carry the share message rather than any other message.
            QCOMPARE(error.message(), PrepaymentShareMessage);
        }
        return;
    }
    QCOMPARE(PrepaymentKind(share), expected);
}

void TestPaymentTerms::termsText_data()
{
    // A row gives either a sentence or a refusal. The slot compares both, so a refused row must
    // also produce an empty text.
    QTest::addColumn<PaymentTermsState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");

    // A period counted from a moment is written as "в течение" plus the case 1 day words. The
    // "before shipment" moment instead takes "за" and the case 2 words: 3 gives "за 3 банковских
    // дня" and 21 gives "за 21 банковский день".
    QTest::newRow("full, 1 day") << terms(u"100"_s, u"1"_s, Registration)
                                 << u"Предоплата 100% партии товара в течение 1 банковского дня "_s + Registration
                                 << QString();
    QTest::newRow("full, 3 days before shipment")
        << terms(u"100"_s, u"3"_s, BeforeShipment)
        << u"Предоплата 100% партии товара за 3 банковских дня до начала отгрузки товара"_s << QString();
    QTest::newRow("full, 21 days before shipment")
        << terms(u"100"_s, u"21"_s, BeforeShipment)
        << u"Предоплата 100% партии товара за 21 банковский день до начала отгрузки товара"_s << QString();
    PaymentTermsState calendar = terms(u"100"_s, u"2"_s, Registration);
    calendar.prepaymentDayKind = u"календарных дней"_s;
    QTest::newRow("full, calendar days")
        << calendar << u"Предоплата 100% партии товара в течение 2 календарных дней "_s + Registration << QString();
    PaymentTermsState dayOfMonth = terms(u"100"_s, u"15"_s, DayOfMonthBefore);
    // With the day kind hidden, the period is a day of the month. It goes right after the moment's
    // leading "до", and no day words are added.
    dayOfMonth.prepaymentDayKindVisible = false;
    QTest::newRow("full, day of the month")
        << dayOfMonth << u"Предоплата 100% партии товара до 15 числа месяца, предшествующего месяцу поставки"_s
        << QString();
    // An empty period and a period of 0 are both refused with the prepayment-period message.
    QTest::newRow("full, no period") << terms(u"100"_s, QString(), Registration) << QString()
                                     << PrepaymentPeriodMessage;
    QTest::newRow("full, period 0") << terms(u"100"_s, u"0"_s, Registration) << QString() << PrepaymentPeriodMessage;

    // Without prepayment the sentence starts with "Оплата", has no percentage and uses the case 1
    // day words after "в течение".
    QTest::newRow("deferred, 45 days")
        << terms(u"0"_s, QString(), QString(), u"45"_s, Waybill)
        << u"Оплата партии товара в течение 45 банковских дней "_s + Waybill << QString();
    QTest::newRow("deferred, 21 days") << terms(u"0"_s, QString(), QString(), u"21"_s, Delivery)
                                       << u"Оплата партии товара в течение 21 банковского дня "_s + Delivery
                                       << QString();
    QTest::newRow("deferred, no period") << terms(u"0"_s, QString(), QString(), QString(), Delivery) << QString()
                                         << DeferralPeriodMessage;

    // The deferred part is " и ", the derived share (70 here) and "%", followed by the period
    // phrase. The comparison is exact, so the two spaces before "в" belong to the expected text.
    QTest::newRow("mixed") << terms(u"30"_s, u"3"_s, BeforeShipment, u"30"_s, Delivery)
                           << u"Предоплата 30% партии товара за 3 банковских дня до начала отгрузки товара и 70%  в "
                              "течение 30 банковских дней с даты поставки товара"_s
                           << QString();
    QTest::newRow("mixed, 40 and 1 day") << terms(u"40"_s, u"5"_s, Registration, u"1"_s, Delivery)
                                         << u"Предоплата 40% партии товара в течение 5 банковских дней "_s
                                                + Registration + u" и 60%  в течение 1 банковского дня "_s + Delivery
                                         << QString();
    // With a deferral moment starting "до", the day number is placed after that word, and the
    // expected text keeps the double spaces around "и" and after the number.
    QTest::newRow("mixed, deferral to a day of the month")
        << terms(u"40"_s, u"5"_s, Registration, u"10"_s, DayOfMonthAfter)
        << u"Предоплата 40% партии товара в течение 5 банковских дней "_s + Registration
               + u"  и 60% до 10  числа месяца, следующего за месяцем поставки"_s
        << QString();
    // The test for "до" ignores case, the replacement does not: "До" stays as it is.
    QTest::newRow("mixed, deferral moment with a capital До")
        << terms(u"40"_s, u"5"_s, Registration, u"10"_s, u"До числа месяца поставки"_s)
        << u"Предоплата 40% партии товара в течение 5 банковских дней "_s + Registration
               + u"  и 60% До числа месяца поставки"_s
        << QString();
    // Each part of a mixed term checks its own period. A missing prepayment period gives the
    // prepayment message, and a deferral period of 0 gives the deferral message.
    QTest::newRow("mixed, no prepayment period")
        << terms(u"40"_s, QString(), Registration, u"10"_s, Delivery) << QString() << PrepaymentPeriodMessage;
    QTest::newRow("mixed, deferral period 0")
        << terms(u"40"_s, u"5"_s, Registration, u"0"_s, Delivery) << QString() << DeferralPeriodMessage;
    // The prepayment period "5" is valid, so only the empty share can produce this refusal.
    QTest::newRow("share not a number") << terms(QString(), u"5"_s, Registration) << QString()
                                        << PrepaymentShareMessage;

    // Payment by a fixed date.
    PaymentTermsState byDate = terms(u"100"_s, QString(), FixedDate);
    // The volume text is what follows the percentage in every sentence.
    byDate.volume = u"всего объема лота"_s;
    // With date editors on, a date replaces the period phrase as "по" plus the date. A date equal
    // to the session start (15.12.2026) is accepted, and one day earlier (14.12.2026) is refused.
    QTest::newRow("prepayment date after the session start")
        << withDates(byDate, u"20.12.2026"_s, QString()) << u"Предоплата 100% всего объема лота по 20.12.2026"_s
        << QString();
    QTest::newRow("prepayment date on the session start")
        << withDates(byDate, u"15.12.2026"_s, QString()) << u"Предоплата 100% всего объема лота по 15.12.2026"_s
        << QString();
    QTest::newRow("prepayment date before the session start")
        << withDates(byDate, u"14.12.2026"_s, QString()) << QString() << PrepaymentDateMessage;
    // With no session start, even a date years earlier is accepted.
    QTest::newRow("prepayment date, no session start")
        << withDates(byDate, u"01.01.2020"_s, QString(), QDate()) << u"Предоплата 100% всего объема лота по 01.01.2020"_s
        << QString();
    // A missing date is refused with the period message, not the date message.
    QTest::newRow("prepayment date missing")
        << withDates(byDate, QString(), QString()) << QString() << PrepaymentPeriodMessage;
    // Without the date editors, the fixed-date moment is treated like any other moment and needs a
    // counted period.
    QTest::newRow("a fixed-date moment without date editors counts the period")
        << terms(u"100"_s, u"5"_s, FixedDate) << u"Предоплата 100% партии товара в течение 5 банковских дней "_s + FixedDate
        << QString();
    // The deferred date is checked against the same session start. 31.12.2026 passes, and
    // 01.12.2026 is refused with the deferred-date message.
    QTest::newRow("payment date")
        << withDates(terms(u"0"_s, QString(), QString(), QString(), FixedDate), QString(), u"31.12.2026"_s)
        << u"Оплата партии товара по 31.12.2026"_s << QString();
    QTest::newRow("payment date before the session start")
        << withDates(terms(u"0"_s, QString(), QString(), QString(), FixedDate), QString(), u"01.12.2026"_s)
        << QString() << DeferredDateMessage;
    // Prepayment counted in days can be combined with a rest paid by a date, and the reverse
    // combination is covered further down.
    QTest::newRow("mixed, rest paid on a date")
        << withDates(terms(u"40"_s, u"5"_s, Registration, QString(), FixedDate), QString(), u"31.12.2026"_s)
        << u"Предоплата 40% партии товара в течение 5 банковских дней "_s + Registration + u" и 60% по 31.12.2026"_s
        << QString();
    QTest::newRow("mixed, rest paid before the session")
        << withDates(terms(u"40"_s, u"5"_s, Registration, QString(), FixedDate), QString(), u"01.12.2026"_s)
        << QString() << DeferredDateMessage;
    QTest::newRow("mixed, prepaid on a date")
        << withDates(terms(u"40"_s, QString(), FixedDate, u"10"_s, Delivery), u"16.12.2026"_s, QString())
        << u"Предоплата 40% партии товара по 16.12.2026 и 60%  в течение 10 банковских дней "_s + Delivery << QString();
}

void TestPaymentTerms::termsText()
{
    QFETCH(PaymentTermsState, state);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    // BuildTermsText returns the sentence and the refusal together in one TermsText.
    const TermsText result = BuildTermsText(state);
    QCOMPARE(result.refusal, refusal);
    QCOMPARE(result.text, text);
}

void TestPaymentTerms::recordsFollowTheirLots()
{
    server::DataSet &db = freshRecords();
    PaymentTermsRecords records(db);
    // Even with no current record, the submission array has 13 entries.
    QVERIFY(!records.hasCurrent());
    QVERIFY(records.createWStrArray(true).size() == 13);
    // Records are keyed by id_good, and each added record becomes the current one.
    records.addRecord(5);
    records.addRecord(6);
    QCOMPARE(records.current(u"id_good"_s).toInt(), 6);
    QVERIFY(records.locateContent(5));
    QCOMPARE(records.current(u"id_good"_s).toInt(), 5);
    // A failed lookup leaves the cursor on the record it was on before.
    QVERIFY(!records.locateContent(99));
    QCOMPARE(records.current(u"id_good"_s).toInt(), 5);

    // Deleting takes only the current record, and only for its own lot.
    records.delRecord(6);
    // Lot 5 is current, so deleting lot 6 removes nothing and the count stays at 2.
    QCOMPARE(db.recordCount(), 2);
    records.delRecord(5);
    QCOMPARE(db.recordCount(), 1);
    QVERIFY(!records.locateContent(5));
    QVERIFY(records.locateContent(6));
    records.delRecord(6);
    QVERIFY(db.isEmpty());
    QVERIFY(!records.hasCurrent());
}

void TestPaymentTerms::deletingKeepsTheOtherLotsValues()
{
    server::DataSet &db = freshRecords();
    PaymentTermsRecords records(db);
    for (int lot = 1; lot <= 3; ++lot) {
        records.addRecord(lot);
        // The values go into the current record, which addRecord has just made lot's own, so each
        // lot gets 10, 20 or 30.
        db.setFieldValue(u"prepayment", lot * 10);
        // The argument fills the placeholder, giving 01.12.2026, 02.12.2026 and 03.12.2026 for
        // lots 1 to 3.
        db.setFieldValue(u"prepayment_date", u"0%1.12.2026"_s.arg(lot));
    }
    QVERIFY(records.locateContent(2));
    records.delRecord(2);
    QCOMPARE(db.recordCount(), 2);
    QCOMPARE(records.current(u"id_good"_s).toInt(), 3); // the cursor stays in place
    QVERIFY(records.locateContent(1));
    // The two lots around the deleted one keep exactly the values written for them.
    QCOMPARE(records.current(u"prepayment"_s).toInt(), 10);
    QCOMPARE(records.current(u"prepayment_date"_s).toString(), u"01.12.2026"_s);
    QVERIFY(records.locateContent(3));
    QCOMPARE(records.current(u"prepayment"_s).toInt(), 30);
    QCOMPARE(records.current(u"prepayment_date"_s).toString(), u"03.12.2026"_s);
}

// The records are shared with whoever else writes the data module's dataset: a lot's record
// is found wherever it has moved since it was last looked up.
void TestPaymentTerms::recordsWrittenElsewhereAreFound()
{
    server::DataSet &db = freshRecords();
    PaymentTermsRecords records(db);
    for (int lot = 1; lot <= 3; ++lot)
        records.addRecord(lot);
    QVERIFY(records.locateContent(2));

    // Rewritten in another order.
    server::DataSet reordered;
    reordered.setFields(db.fields());
    // Copying from rows 2, 0 and 1 puts lot 3 at position 0, lot 1 at 1 and lot 2 at 2.
    for (const qsizetype from : {2, 0, 1}) {
        const qsizetype to = reordered.appendRecord();
        for (int field = 0; field < db.fieldCount(); ++field)
            reordered.setValue(to, field, db.value(from, field));
    }
    // The records object holds the same dataset object, so after this assignment it only sees the
    // new order. Each lookup must search by id rather than by a remembered position.
    db = std::move(reordered);
    for (const int lot : {2, 1, 3}) {
        QVERIFY(records.locateContent(lot));
        QCOMPARE(records.current(u"id_good"_s).toInt(), lot);
    }

    // Appended by another writer, and a lot's id changed in place.
    PaymentTermsRecords other(db);
    // A second records object over the same dataset appends lot 4 at position 3, and the first
    // object finds it there.
    other.addRecord(4);
    QVERIFY(records.locateContent(4));
    QCOMPARE(db.recNo(), 3);
    QVERIFY(records.locateContent(3));
    // Lot 3 sits at position 0 after the reorder. Renaming its id to 7 in place means lot 3 is no
    // longer found and lot 7 is found at position 0.
    db.setFieldValue(u"id_good", 7);
    QVERIFY(!records.locateContent(3));
    QVERIFY(records.locateContent(7));
    QCOMPARE(db.recNo(), 0);
}

void TestPaymentTerms::saveRecord_data()
{
    QTest::addColumn<SavedTerms>("saved");
    // Positions: 0 volume id, 1 prepayment share, 2 period, 3 moment id, 4 day kind, 5 deferred
    // share, 6 deferral period, 7 and 8 the second deferred share and term, 9 deferral moment id,
    // 10 deferral day kind.
    QTest::addColumn<QStringList>("array"); // positions 0 … 10 after saving

    SavedTerms mixed;
    mixed.volumeId = 2;
    mixed.prepaymentShare = u"40"_s;
    mixed.prepaymentPeriod = u"5"_s;
    mixed.prepaymentMomentId = 1;
    mixed.prepaymentDayKind = u"банковских дней"_s;
    mixed.deferredShare = u"60"_s;
    mixed.deferralPeriod = u"30"_s;
    mixed.deferralMomentId = 11;
    mixed.deferralDayKind = u"банковских дней"_s;
    // Bank days are stored as "1" and calendar days as "2". Positions 7 and 8 come out empty even
    // though the record held 10 and 15 beforehand.
    QTest::newRow("mixed") << mixed
                           << QStringList {u"2"_s, u"40"_s, u"5"_s, u"1"_s, u"1"_s, u"60"_s, u"30"_s, {}, {}, u"11"_s, u"1"_s};

    SavedTerms calendar = mixed;
    calendar.prepaymentDayKind = u"календарных дней"_s;
    calendar.deferralDayKind = u"календарных дней"_s;
    QTest::newRow("calendar days") << calendar
                                   << QStringList {u"2"_s, u"40"_s, u"5"_s, u"1"_s, u"2"_s, u"60"_s, u"30"_s, {}, {}, u"11"_s, u"2"_s};

    SavedTerms deferredOnly = mixed;
    deferredOnly.prepaymentShare = u"0"_s;
    deferredOnly.prepaymentPeriod.clear();
    deferredOnly.prepaymentPeriodEnabled = false;
    deferredOnly.prepaymentMomentId = QVariant();
    deferredOnly.deferredShare = u"100"_s;
    // With the prepayment period disabled, the period, the moment and the day kind (positions 2 to
    // 4) are all left empty.
    QTest::newRow("prepayment period disabled")
        << deferredOnly << QStringList {u"2"_s, u"0"_s, {}, {}, {}, u"100"_s, u"30"_s, {}, {}, u"11"_s, u"1"_s};

    SavedTerms stalePeriod = deferredOnly;
    stalePeriod.prepaymentPeriod = u"7"_s; // left in a disabled field
    // Position 4 still gets "1" here. The day kind follows whether the period text is empty, while
    // the period and the moment follow the enabled flag.
    QTest::newRow("text of a disabled prepayment period")
        << stalePeriod << QStringList {u"2"_s, u"0"_s, {}, {}, u"1"_s, u"100"_s, u"30"_s, {}, {}, u"11"_s, u"1"_s};

    SavedTerms full = mixed;
    full.prepaymentShare = u"100"_s;
    full.deferredShare = u"0"_s;
    full.deferralPeriod.clear();
    full.deferralPeriodEnabled = false;
    full.deferralMomentId = QVariant();
    // Full prepayment leaves every deferral position from 6 on empty, and the deferred share "0"
    // is still stored.
    QTest::newRow("full prepayment")
        << full << QStringList {u"2"_s, u"100"_s, u"5"_s, u"1"_s, u"1"_s, u"0"_s, {}, {}, {}, {}, {}};

    SavedTerms disabledDeferral = mixed;
    disabledDeferral.deferralPeriodEnabled = false;
    // With only the deferral period disabled, its text "30" is still stored at position 6, while
    // the moment and day kind at 9 and 10 are emptied.
    QTest::newRow("deferral period disabled")
        << disabledDeferral << QStringList {u"2"_s, u"40"_s, u"5"_s, u"1"_s, u"1"_s, u"60"_s, u"30"_s, {}, {}, {}, {}};
}

void TestPaymentTerms::saveRecord()
{
    QFETCH(SavedTerms, saved);
    QFETCH(QStringList, array);
    server::DataSet &db = freshRecords();
    PaymentTermsRecords records(db);
    records.addRecord(8);
    // What an earlier save or a loaded lot may have left behind.
    db.setFieldValue(u"prepayment_term", 9);
    db.setFieldValue(u"deferred_moment", 12);
    db.setFieldValue(u"deferred_2", 10);
    db.setFieldValue(u"deferred_term_2", 15);
    // Adding lot 9 moves the cursor away, so the save must work on whatever record is located
    // afterwards.
    records.addRecord(9);
    QVERIFY(records.locateContent(8));

    // SaveRecord writes into the current record only.
    records.SaveRecord(saved);
    QCOMPARE(records.current(u"id_good"_s).toInt(), 8);
    // Only the first 11 positions are compared, because the last two are the dates, and
    // SaveRecord's rows set no dates.
    QCOMPARE(records.createWStrArray(false).mid(0, 11), array);
    QVERIFY(records.locateContent(9));
    // Lot 9's record stays untouched: 13 empty strings.
    QCOMPARE(records.createWStrArray(false), QStringList(13));
}

void TestPaymentTerms::saveDatesStoresTheFixedDeferralMoment()
{
    server::DataSet &db = freshRecords();
    PaymentTermsRecords records(db);
    records.addRecord(1);
    SavedTerms t;
    t.deferralMomentId = 14;
    t.deferralMoment = u"с даты поставки товара"_s;
    t.prepaymentDate = u"20.12.2026"_s;
    records.SaveDates(t);
    QCOMPARE(records.current(u"prepayment_date"_s).toString(), u"20.12.2026"_s);
    // With a moment other than the fixed-date text, no deferral moment id is stored, and the field
    // stays null.
    QVERIFY(records.current(u"deferred_moment"_s).isNull());

    t.deferralMoment = FixedDate;
    t.deferredDate = u"31.12.2026"_s;
    records.SaveDates(t);
    QCOMPARE(records.current(u"deferred_date"_s).toString(), u"31.12.2026"_s);
    // With the fixed-date moment, the deferral moment id 14 is stored along with the deferred
    // date.
    QCOMPARE(records.current(u"deferred_moment"_s).toInt(), 14);
}

void TestPaymentTerms::submissionArrayHasThirteenStrings()
{
    server::DataSet &db = freshRecords();
    PaymentTermsRecords records(db);
    records.addRecord(3);
    const QStringList fields {u"deliveries"_s, u"prepayment"_s,   u"prepayment_term"_s, u"prepayment_moment"_s,
                              u"prepayment_day"_s, u"deferred_1"_s, u"deferred_term_1"_s, u"deferred_2"_s,
                              u"deferred_term_2"_s, u"deferred_moment"_s, u"deferred_day"_s};
    // Each field gets a distinct value from 100 to 110, so a swapped position would show up in the
    // comparison.
    for (int i = 0; i < fields.size(); ++i)
        db.setFieldValue(fields[i], 100 + i);
    db.setFieldValue(u"prepayment_date", u"20.12.2026"_s);
    db.setFieldValue(u"deferred_date", u"31.12.2026"_s);
    // This field is set but appears nowhere in the expected arrays, showing that it is not part of
    // the submission.
    db.setFieldValue(u"prepayment_term_type", 1);

    QStringList expected;
    for (int i = 0; i < fields.size(); ++i)
        expected << QString::number(100 + i);
    // The 11 fields come in this order. The two dates follow only when the flag is true; otherwise
    // they are sent as two empty strings.
    QCOMPARE(records.createWStrArray(false), (expected + QStringList {QString(), QString()}));
    QCOMPARE(records.createWStrArray(true), (expected + QStringList {u"20.12.2026"_s, u"31.12.2026"_s}));
}

void TestPaymentTerms::copiedTermsGoToTheNewLot()
{
    server::DataSet &db = freshRecords();
    PaymentTermsRecords records(db);
    records.addRecord(1);

    // The server's answer: its fields in its own order, one stored lot.
    server::DataSet answer;
    QList<server::FieldDef> fields;
    for (const QString &name : {u"deferred_date"_s, u"id_good"_s, u"prepayment"_s, u"deferred_2"_s,
                                u"prepayment_moment"_s}) {
        server::FieldDef def;
        def.name = name;
        // Fields whose names end in "date" are strings and all others are integers, the same types
        // the data module uses for them.
        def.type = name.endsWith(u"date") ? server::FieldType::String : server::FieldType::Integer;
        fields << def;
    }
    answer.setFields(fields);
    // append adds a record and makes it current, so the values below go into the answer's only
    // record.
    answer.append();
    answer.setFieldValue(u"id_good", 777);
    answer.setFieldValue(u"prepayment", 30);
    answer.setFieldValue(u"deferred_2", 5);
    answer.setFieldValue(u"prepayment_moment", 2);
    answer.setFieldValue(u"deferred_date", u"31.12.2026"_s);

    // Fields are matched by name, not position. The answer's 777 is replaced by the target lot 42,
    // and a new record is appended beside lot 1's record.
    records.copyFrom(answer, 42);
    QCOMPARE(db.recordCount(), 2);
    QCOMPARE(records.current(u"id_good"_s).toInt(), 42);
    // Only the copied fields are filled: the share at 1, the moment at 3, the second deferred
    // share at 7 and the deferred date at 12. Every field the answer lacks stays empty.
    QCOMPARE(records.createWStrArray(true), (QStringList {{}, u"30"_s, {}, u"2"_s, {}, {}, {}, u"5"_s, {}, {}, {},
                                                          {}, u"31.12.2026"_s}));

    // A lot the server has no terms for still gets its own, empty record.
    records.copyFrom(server::DataSet(), 43);
    QCOMPARE(records.current(u"id_good"_s).toInt(), 43);
    QCOMPARE(records.createWStrArray(true), QStringList(13));
    QVERIFY(records.locateContent(1));
}

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPaymentTerms)
#include "test_payment_terms.moc"
