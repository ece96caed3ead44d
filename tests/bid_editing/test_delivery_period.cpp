// The delivery-period phrase and its refusals, and which date editors each choice opens.
#include "bid_editing/delivery_period.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;

namespace {
// textPrepare and the dates functions match basis and period texts by their content, and the
// letter-case rows below show that case does not matter.
const QString Registration = u"с даты регистрации биржевой сделки"_s;
const QString Payment = u"с даты поступления денежных средств на счет продавца"_s;
const QString DeliveryStart = u"с даты начала поставки"_s;
// EndOnly is the dash basis. textPrepare and datesForBasis treat a basis containing " - " as
// end-date-only, except where the delivery-start wording comes first.
const QString EndOnly = u"Срок - не позднее указанной даты"_s;
// With the delivery-start basis, this period needs both dates, and the phrase becomes "с <start>
// по <end>" without the period text.
const QString DuringDelivery = u"в период поставки"_s;
const QString Monthly = u"партиями ежемесячно"_s;

// These are compared with deliveryRefusalMessage of the refusal textPrepare returns: M1 for a
// missing period, M2 for a missing or invalid start, M3 for a missing or invalid end.
const QString M1 = u"Не заполнено поле \"Срок поставки\"!"_s;
const QString M2 = u"Не заполнено или неправильно заполнено поле \"Дата начала поставки\"!"_s;
const QString M3 = u"Не заполнено или неправильно заполнено поле \"Дата окончания поставки\"!"_s;
// These three compare dates with sessionStart or with each other; the "unknown session" row shows
// the session checks are skipped when sessionStart is null.
const QString StartBeforeSession = u"Дата начала поставки не должна быть меньше даты начала сессии!"_s;
const QString EndBeforeSession = u"Дата окончания поставки не должна быть меньше даты начала сессии!"_s;
const QString EndBeforeStart = u"Дата окончания поставки не должна быть меньше даты начала поставки!"_s;
} // namespace

// All cases call free functions, so QTEST_APPLESS_MAIN runs them without an application object.
class TestDeliveryPeriod : public QObject
{
    Q_OBJECT

private slots:
    void phrase_data();
    void phrase();
    void dateInputReadsTypedText_data();
    void dateInputReadsTypedText();
    void datesFollowTheChoice();
};

// In each row either expected or message is non-empty, except the rows where no rule matches,
// which expect both empty.
void TestDeliveryPeriod::phrase_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("basis");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("session"); // the session-time label's date, "" when unknown
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("message");

    const QString session = u"01.05.2025"_s;
    // A period of spaces counts as missing. The next row shows the period is checked before the
    // basis, since an unmatched basis still gives M1.
    QTest::newRow("no period") << u""_s << Registration << u""_s << u""_s << session << u""_s << M1;
    QTest::newRow("blank period") << u"  "_s << Registration << u""_s << u""_s << session << u""_s << M1;
    QTest::newRow("no period comes before the basis rules") << u""_s << u"прочее"_s << u""_s << u""_s << session
                                                            << u""_s << M1;

    // With the registration basis the phrase is the period, a space and the basis. Start and end
    // are not read, so the next row's 2020 dates are not refused.
    QTest::newRow("registration needs no dates")
        << u"в течение 10 календарных дней"_s << Registration << u""_s << u""_s << session
        << u"в течение 10 календарных дней с даты регистрации биржевой сделки"_s << u""_s;
    // The basis is appended as typed, capitals included.
    QTest::newRow("registration ignores dates before the session")
        << u"в течение 10 календарных дней"_s << u"С ДАТЫ РЕГИСТРАЦИИ"_s << u"01.01.2020"_s << u"01.01.2020"_s
        << session << u"в течение 10 календарных дней С ДАТЫ РЕГИСТРАЦИИ"_s << u""_s;

    // With the delivery-start basis and this period, the period text is dropped and only the two
    // dates form the phrase.
    QTest::newRow("delivery period with both dates starts with с")
        << DuringDelivery << DeliveryStart << u"10.05.2025"_s << u"20.05.2025"_s << session
        << u"с 10.05.2025 по 20.05.2025"_s << u""_s;
    QTest::newRow("letter case of the words is ignored")
        << u"В ПЕРИОД ПОСТАВКИ"_s << u"С ДАТЫ НАЧАЛА ПОСТАВКИ"_s << u"10.05.2025"_s << u"20.05.2025"_s << session
        << u"с 10.05.2025 по 20.05.2025"_s << u""_s;
    // An end equal to the start passes, so the end is refused only when strictly earlier.
    QTest::newRow("start and end on one day") << DuringDelivery << DeliveryStart << u"10.05.2025"_s
                                              << u"10.05.2025"_s << session << u"с 10.05.2025 по 10.05.2025"_s
                                              << u""_s;
    // A start equal to the session's date passes, so the start is refused only when strictly
    // earlier.
    QTest::newRow("start on the session's first day")
        << Monthly << DeliveryStart << u"01.05.2025"_s << u""_s << session << u"партиями ежемесячно с 01.05.2025"_s
        << u""_s;
    // Any other period under the delivery-start basis gives "<period> с <start>"; the end is not
    // used, so an earlier end or a malformed one is ignored, as the next two rows show.
    QTest::newRow("other period takes the start only")
        << Monthly << DeliveryStart << u"10.05.2025"_s << u""_s << session << u"партиями ежемесячно с 10.05.2025"_s
        << u""_s;
    QTest::newRow("other period ignores an end before the start")
        << Monthly << DeliveryStart << u"10.05.2025"_s << u"05.05.2025"_s << session
        << u"партиями ежемесячно с 10.05.2025"_s << u""_s;
    QTest::newRow("other period ignores a wrong end") << Monthly << DeliveryStart << u"10.05.2025"_s
                                                      << u"99.99.2025"_s << session
                                                      << u"партиями ежемесячно с 10.05.2025"_s << u""_s;
    // 31.02.2025 is not a real date, so it gives M2 just as an empty start does.
    QTest::newRow("no start") << Monthly << DeliveryStart << u""_s << u""_s << session << u""_s << M2;
    QTest::newRow("wrong start") << Monthly << DeliveryStart << u"31.02.2025"_s << u""_s << session << u""_s << M2;
    // Both dates are wrong here, but the start is checked first.
    QTest::newRow("start before the session") << DuringDelivery << DeliveryStart << u"30.04.2025"_s
                                              << u"20.05.2025"_s << session << u""_s << StartBeforeSession;
    // The end, 30.04.2025, is before both the session's date, 01.05.2025, and the start,
    // 10.05.2025; the session check wins.
    QTest::newRow("end before the session is refused before end before start")
        << DuringDelivery << DeliveryStart << u"10.05.2025"_s << u"30.04.2025"_s << session << u""_s
        << EndBeforeSession;
    // An end that is not used in the phrase is still refused when it is a valid date before the
    // session, although an earlier-than-start or malformed end is ignored.
    QTest::newRow("end before the session, other period")
        << Monthly << DeliveryStart << u"10.05.2025"_s << u"30.04.2025"_s << session << u""_s << EndBeforeSession;
    // A missing end and one with month 13 both give M3.
    QTest::newRow("delivery period without end") << DuringDelivery << DeliveryStart << u"10.05.2025"_s << u""_s
                                                 << session << u""_s << M3;
    QTest::newRow("delivery period with a wrong end") << DuringDelivery << DeliveryStart << u"10.05.2025"_s
                                                      << u"10.13.2025"_s << session << u""_s << M3;
    QTest::newRow("end before start") << DuringDelivery << DeliveryStart << u"20.05.2025"_s << u"10.05.2025"_s
                                      << session << u""_s << EndBeforeStart;
    // An empty session string gives a null QDate, and with no session date to compare against,
    // dates in 2020 pass.
    QTest::newRow("unknown session start lets early dates through")
        << DuringDelivery << DeliveryStart << u"10.05.2020"_s << u"20.05.2020"_s << u""_s
        << u"с 10.05.2020 по 20.05.2020"_s << u""_s;

    // The dash basis gives "по <end>": the period is dropped, and the start is ignored even though
    // 01.01.2020 is before the session.
    QTest::newRow("dash basis takes the end only")
        << u"единовременно"_s << EndOnly << u"01.01.2020"_s << u"20.05.2025"_s << session << u"по 20.05.2025"_s
        << u""_s;
    QTest::newRow("dash basis without end") << u"единовременно"_s << EndOnly << u"10.05.2025"_s << u""_s << session
                                            << u""_s << M3;
    // "1.5" does not read as dd.MM.yyyy, so it counts as a wrong end.
    QTest::newRow("dash basis with a wrong end") << u"единовременно"_s << EndOnly << u""_s << u"1.5"_s << session
                                                 << u""_s << M3;
    QTest::newRow("dash basis, end before the session")
        << u"единовременно"_s << EndOnly << u""_s << u"30.04.2025"_s << session << u""_s << EndBeforeSession;
    // The delivery-start wording is matched before the dash, so this basis follows the delivery
    // rule and uses the start.
    QTest::newRow("delivery basis with a dash follows the delivery rule")
        << Monthly << u"с даты начала поставки - партиями"_s << u"10.05.2025"_s << u""_s << session
        << u"партиями ежемесячно с 10.05.2025"_s << u""_s;

    // The payment basis works like registration: the period, a space and the basis, with no dates.
    QTest::newRow("payment basis") << u"в течение 5 банковских дней"_s << Payment << u""_s << u""_s << session
                                   << u"в течение 5 банковских дней с даты поступления денежных средств на счет продавца"_s
                                   << u""_s;
    // "поступления" with no space after it matches no rule, so the result is an empty phrase and
    // no refusal.
    QTest::newRow("payment word needs its trailing space")
        << u"в течение 5 банковских дней"_s << u"после поступления"_s << u""_s << u""_s << session << u""_s << u""_s;
    // With no rule matched, the test expects an empty text and no refusal, so isRefused is false
    // even though no phrase is made.
    QTest::newRow("basis matching no rule gives nothing, silently")
        << u"в течение 5 дней"_s << u"по согласованию"_s << u"10.05.2025"_s << u"20.05.2025"_s << session << u""_s
        << u""_s;
    QTest::newRow("no basis gives nothing") << u"в течение 5 дней"_s << u""_s << u""_s << u""_s << session << u""_s
                                            << u""_s;
}

void TestDeliveryPeriod::phrase()
{
    QFETCH(QString, period);
    QFETCH(QString, basis);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, session);
    QFETCH(QString, expected);
    QFETCH(QString, message);

    DeliveryPeriodState state;
    state.periodText = period;
    state.basisText = basis;
    // fromText keeps whether anything was typed apart from whether it is a valid date, so the
    // rules can tell empty from wrong even though both give the same message.
    state.start = DeliveryDateInput::fromText(start);
    state.end = DeliveryDateInput::fromText(end);
    // An empty string gives a null QDate, which is the unknown-session case.
    state.sessionStart = QDate::fromString(session, u"dd.MM.yyyy"_s);

    const DeliveryPhrase result = textPrepare(state);
    QCOMPARE(result.text, expected);
    QCOMPARE(deliveryRefusalMessage(result.refusal), message);
    // isRefused has to be true exactly when deliveryRefusalMessage gives text, so no refusal maps
    // to an empty message.
    QCOMPARE(result.isRefused(), !message.isEmpty());
}

// set means any text other than blanks was typed; valid means the trimmed text reads as a real
// date in dd.MM.yyyy form.
void TestDeliveryPeriod::dateInputReadsTypedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("set");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << u""_s << false << false;
    QTest::newRow("blank") << u"   "_s << false << false;
    QTest::newRow("date") << u"10.05.2025"_s << true << true;
    QTest::newRow("date with spaces") << u" 10.05.2025 "_s << true << true;
    // 30.02.2025 has the right shape but is no real date: set but not valid.
    QTest::newRow("impossible day") << u"30.02.2025"_s << true << false;
    QTest::newRow("half typed") << u"10.05."_s << true << false;
    // An ISO date is refused, so only the dotted day-month-year form is read.
    QTest::newRow("other format") << u"2025-05-10"_s << true << false;
}

void TestDeliveryPeriod::dateInputReadsTypedText()
{
    QFETCH(QString, text);
    QFETCH(bool, set);
    QFETCH(bool, valid);
    const DeliveryDateInput input = DeliveryDateInput::fromText(text);
    QCOMPARE(input.set, set);
    QCOMPARE(input.isValid(), valid);
}

void TestDeliveryPeriod::datesFollowTheChoice()
{
    // Basis: id 3 opens the start date; a dash opens the end date only; others open none.
    QCOMPARE(datesForBasis(3, DeliveryStart), (DateInputs {true, false}));
    QCOMPARE(datesForBasis(1, Registration), (DateInputs {false, false}));
    QCOMPARE(datesForBasis(4, EndOnly), (DateInputs {false, true}));
    // The id is 3, but a dash in the text opens only the end date, so the dash takes precedence
    // here.
    QCOMPARE(datesForBasis(3, u"с даты начала поставки - x"_s), (DateInputs {false, true}));

    // Period: the basis's states first, which empty what they close; id 20 then opens both
    // whatever the basis; an empty period changes nothing.
    using Steps = QList<DateInputs>;
    // datesForPeriod returns steps applied in order: first the basis's state, which empties what
    // it closes, then id 20's {true, true}. This is why the frame loses a typed end date when the
    // period is chosen again.
    QCOMPARE(datesForPeriod(3, 20, DuringDelivery), (Steps {{true, false}, {true, true}}));
    QCOMPARE(datesForPeriod(1, 20, DuringDelivery), (Steps {{false, false}, {true, true}}));
    // Id 21 adds no step of its own, so only the basis's state applies.
    QCOMPARE(datesForPeriod(3, 21, Monthly), (Steps {{true, false}}));
    QCOMPARE(datesForPeriod(1, 1, u"в течение 10 календарных дней"_s), (Steps {{false, false}}));
    // An empty period with id 0 gives no steps, so the editors keep their state.
    QVERIFY(datesForPeriod(3, 0, u""_s).isEmpty());

    // Loading a row: a delivery basis opens the start, and the end too for a period that
    // asks for it; a dash basis opens the end; others leave both closed without emptying.
    QCOMPARE(datesOnLoad(DeliveryStart, DuringDelivery, 20), (DateInputs {true, true}));
    // The period id is 0 here, so the end is opened by the period's wording, matched ignoring
    // case, not by id 20.
    QCOMPARE(datesOnLoad(u"С ДАТЫ НАЧАЛА ПОСТАВКИ"_s, u"до даты ОКОНЧАНИЯ"_s, 0), (DateInputs {true, true}));
    QCOMPARE(datesOnLoad(DeliveryStart, Monthly, 21), (DateInputs {true, false}));
    QCOMPARE(datesOnLoad(EndOnly, u"единовременно"_s, 30), (DateInputs {false, true}));
    // This gives no value rather than {false, false}, which is how "leave as they are" is told
    // apart from a state to apply.
    QVERIFY(!datesOnLoad(Registration, u"в течение 10 календарных дней"_s, 1));
    QVERIFY(!datesOnLoad(u""_s, u""_s, 0));
}

QTEST_APPLESS_MAIN(TestDeliveryPeriod)
#include "test_delivery_period.moc"
