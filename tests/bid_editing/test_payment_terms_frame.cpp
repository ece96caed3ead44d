// The payment-terms frame against exchange-sim: the share's reactions, the moment lists it
// asks for, saving a lot's terms, refusals that keep the pop-up open, and fixed dates.
#include "bid_editing/payment_terms_frame.h"
#include "bid_editing/payment_terms_widgets.h"
#include "bid_editing/workspace_context.h"

#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "support/sim_process.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;

namespace {
// These are the exact entry texts the frame shows in its moment lists, so any change in the
// frame's wording breaks every comparison and every choose() call that uses them.
const QString BeforeShipment = u"до начала отгрузки товара"_s;
const QString Registration = u"с даты регистрации биржевой сделки"_s;
const QString DayOfMonth = u"до числа месяца, предшествующего месяцу поставки"_s;
const QString FixedDate = u"на указанную дату"_s;
const QString Delivery = u"с даты поставки товара"_s;
} // namespace

// Widget tests for the payment-terms pop-up. The simulator and the data module live for the whole
// run, while init() builds a fresh frame for every test function and every data row.
class TestPaymentTermsFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensOnANewLot();
    void shareDrivesTheDeferral_data();
    void shareDrivesTheDeferral();
    void emptiedShareBecomesFull();
    void prepaymentMomentReloadsTheDeferralMoments();
    void dayOfTheMonthHidesTheDayKinds();
    void saveWritesTheRecordAndTheSentence();
    void refusedPeriodKeepsThePopupOpen_data();
    void refusedPeriodKeepsThePopupOpen();
    void fixedDateAgainstTheSessionStart_data();
    void fixedDateAgainstTheSessionStart();
    void cancelLeavesTheRecord();
    void reopeningALotRestoresItsTerms();
    void submittedLotsTermsAreCopied();

private:
    // Finds a child control by its object name and stops the whole run with qFatal when it is
    // missing, so a renamed control fails loudly instead of returning a null pointer.
    template<typename T> T *control(const QString &name) const
    {
        auto *widget = m_frame->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    QLineEdit *edit(const QString &name) const { return control<QLineEdit>(name); }
    LookupComboBox *lookup(const QString &name) const { return control<LookupComboBox>(name); }
    // Focuses the edit, clears it and then types the text key by key, so the edit's input mask and
    // text-change reactions run as they would for a user.
    void type(const QString &editName, const QString &text);
    void choose(const QString &lookupName, const QString &item);
    QStringList items(const QString &lookupName) const;
    // Returns the 13 strings createWStrArray writes for the record the frame currently points at.
    // The tests below show index 0 as the volume, 1 the share, 2 the prepayment period, 3 the
    // prepayment moment, 5 the deferred share, 6 the deferral period, 11 the prepayment date and
    // 12 the deferral date.
    QStringList array();
    void screenshot(const QString &name);

    // Started once in initTestCase and shared by every test. Records left in the data module
    // therefore carry over unless init() empties them.
    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
    FixedWorkspaceContext m_context;
    std::unique_ptr<TUslOplIntrnlNew> m_frame;
    // Collects every text the frame reports through its message handler, so a refusal can be
    // compared word for word.
    QStringList m_messages;
    // Set three days after today, so the fixed-date rows can pick dates on both sides of the
    // session start.
    QDate m_sessionStart;
};

void TestPaymentTermsFrame::initTestCase()
{
    // The window font and Russian standard buttons, so the screenshots show what a trader sees.
    shell::setUpApplication(*qApp);
    // If the simulator cannot start, the test case stops here and reports the process error.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_data = std::make_unique<server::Tdata_Mod>();
    m_data->setApplicationServer(m_sim.baseUrl().toString());
    m_sessionStart = QDate::currentDate().addDays(3);
    // The frame receives the session start only through this text, in the form "dd.MM.yyyy 10:00 -
    // 12:00". The fixed-date checks compare dates against its date part.
    m_context.sessionTime = m_sessionStart.toString(u"dd.MM.yyyy"_s) + u" 10:00 - 12:00"_s;
}

void TestPaymentTermsFrame::init()
{
    // Putting the same field list back leaves the dataset with no rows. The record counts checked
    // later (3 after one more lot) assume only the two records added in this function.
    const QList<server::FieldDef> fields = m_data->usl_opl_db_CDS.fields();
    m_data->usl_opl_db_CDS.setFields(fields);
    m_messages.clear();
    m_frame = std::make_unique<TUslOplIntrnlNew>(*m_data, m_context);
    m_frame->iBidType = 6;
    // Messages go into m_messages, so each test can check the exact wording and count. init()
    // requires that opening the pop-up produced none.
    m_frame->setMessageHandler([this](const QString &text) { m_messages << text; });
    // The frame must be shown and active for key clicks and focus changes to reach its edits.
    // emptiedShareBecomesFull depends on focus leaving the share edit.
    m_frame->show();
    QApplication::setActiveWindow(m_frame.get());
    // Each test starts with records for lots 1 and 2, and the pop-up is opened on lot 1 with no
    // previous sentence.
    m_frame->addRecord(1);
    m_frame->addRecord(2);
    m_frame->initPopup(1, QString());
    QVERIFY(m_messages.isEmpty());
}

void TestPaymentTermsFrame::cleanup()
{
    // Destroys the frame before the next init() builds a new one, so no reaction from one test can
    // reach the next.
    m_frame.reset();
}

void TestPaymentTermsFrame::type(const QString &editName, const QString &text)
{
    QLineEdit *target = edit(editName);
    target->setFocus();
    target->clear();
    QTest::keyClicks(target, text);
}

// Picks an entry the way a user does, so that the "chosen" reactions run.
void TestPaymentTermsFrame::choose(const QString &lookupName, const QString &item)
{
    LookupComboBox *combo = lookup(lookupName);
    const int index = combo->findText(item);
    QVERIFY2(index >= 0, qPrintable(item));
    // The popup is opened, its view is moved to the row and Return activates it, which also closes
    // the popup.
    combo->showPopup();
    combo->view()->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    // Confirms the box really ended on the requested entry, in case a reaction reloaded the list
    // and moved the selection.
    QCOMPARE(combo->currentText(), item);
}

QStringList TestPaymentTermsFrame::items(const QString &lookupName) const
{
    // Texts are collected in list order, because the tests compare whole lists, order included.
    QStringList result;
    const LookupComboBox *combo = lookup(lookupName);
    for (int i = 0; i < combo->count(); ++i)
        result << combo->itemText(i);
    return result;
}

QStringList TestPaymentTermsFrame::array()
{
    QStringList result;
    m_frame->createWStrArray(result);
    return result;
}

void TestPaymentTermsFrame::screenshot(const QString &name)
{
    // Without this variable the function returns at once, so ordinary runs write no files. With
    // it, the directory is created if needed and a failed save fails the test.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(m_frame->grab().save(dir + u'/' + name + u".png"_s));
}

void TestPaymentTermsFrame::opensOnANewLot()
{
    // A new lot opens on the first volume entry with a full 100% share. That share is why the
    // deferral edit and its day-kind box start disabled.
    QCOMPARE(items(u"cxLookupComboBox1"_s), (QStringList {u"партии товара"_s, u"каждой партии товара"_s,
                                                          u"всего объема лота"_s}));
    QCOMPARE(lookup(u"cxLookupComboBox1"_s)->currentText(), u"партии товара"_s);
    QCOMPARE(edit(u"cxMaskEditPrep"_s)->text(), u"100"_s);
    // A record never saved has no deferred share: the field shows nothing.
    QCOMPARE(edit(u"cxMaskEditDelay"_s)->text(), QString());
    QVERIFY(!edit(u"cxMaskEditDelay"_s)->isEnabled());
    QCOMPARE(control<QComboBox>(u"cxComboBox3"_s)->currentText(), u"банковских дней"_s);
    QVERIFY(!control<QComboBox>(u"cxComboBox3"_s)->isEnabled());
    // Full prepayment: every prepayment moment, no deferral.
    QCOMPARE(items(u"cxLookupComboBox2"_s), (QStringList {Registration, BeforeShipment, DayOfMonth, FixedDate}));
    QCOMPARE(lookup(u"cxLookupComboBox2"_s)->currentText(), Registration);
    QVERIFY(lookup(u"cxLookupComboBox2"_s)->isEnabled());
    QVERIFY(!lookup(u"cxLookupComboBox3"_s)->isEnabled());
    QVERIFY(control<OptionalDateEdit>(u"cxDateEditPrep"_s)->isHidden());
    QVERIFY(control<OptionalDateEdit>(u"cxDateEditDelay"_s)->isHidden());
    QVERIFY(control<QLabel>(u"cxLabelPrepDay"_s)->isHidden());
    QVERIFY(m_frame->cxMemo1->toPlainText().isEmpty());
    QVERIFY(!m_frame->bIsEdited);
    screenshot(u"payment_terms_frame_new_lot"_s);

    // Saved as it opened, the lot sends no deferred share.
    type(u"cxMaskEditPrepDay"_s, u"5"_s);
    m_frame->cxButtonSave->click();
    QVERIFY(m_messages.isEmpty());
    const QStringList saved = array();
    QCOMPARE(saved.at(1), u"100"_s);
    // The deferred share goes out as an empty string, not "0", because the deferral edit was never
    // filled.
    QCOMPARE(saved.at(5), QString());
}

void TestPaymentTermsFrame::shareDrivesTheDeferral_data()
{
    // Each row gives the share to type and the expected reaction: the deferred share is 100 minus
    // the share, and the counts are the sizes of the two moment lists.
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("deferred");
    QTest::addColumn<bool>("prepaymentPeriod");
    QTest::addColumn<bool>("deferralPeriod");
    QTest::addColumn<int>("prepaymentMoments");
    QTest::addColumn<int>("deferralMoments");

    QTest::newRow("none prepaid") << u"0"_s << u"100"_s << false << true << 0 << 4;
    // Worked case: typing 40 gives a deferred share of 60, keeps both periods enabled, and shrinks
    // the prepayment list from four entries to three while the deferral list offers four.
    QTest::newRow("40 prepaid") << u"40"_s << u"60"_s << true << true << 3 << 4;
    QTest::newRow("all prepaid") << u"100"_s << u"0"_s << true << false << 4 << 0;
}

void TestPaymentTermsFrame::shareDrivesTheDeferral()
{
    QFETCH(QString, share);
    QFETCH(QString, deferred);
    QFETCH(bool, prepaymentPeriod);
    QFETCH(bool, deferralPeriod);
    QFETCH(int, prepaymentMoments);
    QFETCH(int, deferralMoments);

    // Start from a partial share with both periods filled, so that each change shows.
    type(u"cxMaskEditPrep"_s, u"50"_s);
    type(u"cxMaskEditPrepDay"_s, u"5"_s);
    type(u"cxMaskEditDelayDay"_s, u"7"_s);
    type(u"cxMaskEditPrep"_s, share);

    QCOMPARE(edit(u"cxMaskEditDelay"_s)->text(), deferred);
    QCOMPARE(edit(u"cxMaskEditPrepDay"_s)->isEnabled(), prepaymentPeriod);
    // A period edit that becomes disabled also loses its text. One that stays enabled keeps the
    // value typed earlier.
    QCOMPARE(edit(u"cxMaskEditPrepDay"_s)->text(), prepaymentPeriod ? u"5"_s : QString());
    QCOMPARE(edit(u"cxMaskEditDelayDay"_s)->isEnabled(), deferralPeriod);
    QCOMPARE(edit(u"cxMaskEditDelayDay"_s)->text(), deferralPeriod ? u"7"_s : QString());
    QCOMPARE(lookup(u"cxLookupComboBox2"_s)->count(), prepaymentMoments);
    // A moment list is enabled only when it holds at least two entries. With one entry or none
    // there is nothing to choose.
    QCOMPARE(lookup(u"cxLookupComboBox2"_s)->isEnabled(), prepaymentMoments >= 2);
    if (deferralPeriod) {
        QCOMPARE(lookup(u"cxLookupComboBox3"_s)->count(), deferralMoments);
        // Whenever a deferral exists, its moment defaults to payment from the delivery date.
        QCOMPARE(lookup(u"cxLookupComboBox3"_s)->currentText(), Delivery);
    } else {
        QCOMPARE(lookup(u"cxLookupComboBox3"_s)->currentText(), QString());
    }
    QCOMPARE(lookup(u"cxLookupComboBox3"_s)->isEnabled(), deferralMoments >= 2);
    QVERIFY(m_messages.isEmpty());
}

void TestPaymentTermsFrame::emptiedShareBecomesFull()
{
    type(u"cxMaskEditPrep"_s, u"40"_s);
    // clear() types nothing, so the share is only refilled when focus moves to another edit.
    // Moving focus runs the leave reaction, which sets the share to 100 and the deferred share to
    // 0.
    edit(u"cxMaskEditPrep"_s)->clear();
    edit(u"cxMaskEditPrepDay"_s)->setFocus();
    QCOMPARE(edit(u"cxMaskEditPrep"_s)->text(), u"100"_s);
    QCOMPARE(edit(u"cxMaskEditDelay"_s)->text(), u"0"_s);

    // The mask takes 0 … 100 only.
    type(u"cxMaskEditPrep"_s, u"1009"_s);
    QCOMPARE(edit(u"cxMaskEditPrep"_s)->text(), u"100"_s);
}

void TestPaymentTermsFrame::prepaymentMomentReloadsTheDeferralMoments()
{
    type(u"cxMaskEditPrep"_s, u"40"_s);
    // A 40% share is used so that both moment lists are active before the prepayment moment
    // changes.
    QCOMPARE(lookup(u"cxLookupComboBox3"_s)->count(), 4);

    // Prepaid on a date: the rest can only be paid on a date too.
    choose(u"cxLookupComboBox2"_s, FixedDate);
    QCOMPARE(items(u"cxLookupComboBox3"_s), QStringList {FixedDate});
    QVERIFY(!lookup(u"cxLookupComboBox3"_s)->isEnabled());
    QVERIFY(!control<OptionalDateEdit>(u"cxDateEditPrep"_s)->isHidden());
    QVERIFY(edit(u"cxMaskEditPrepDay"_s)->isHidden());
    QVERIFY(control<QComboBox>(u"cxComboBox3"_s)->isHidden());
    QVERIFY(!control<OptionalDateEdit>(u"cxDateEditDelay"_s)->isHidden());
    QVERIFY(control<OptionalDateEdit>(u"cxDateEditDelay"_s)->isEnabled());
    QVERIFY(edit(u"cxMaskEditDelayDay"_s)->isHidden());
    screenshot(u"payment_terms_frame_fixed_dates"_s);

    // Going back to a day-based moment restores the four deferral moments and swaps the date edits
    // back for the day edits.
    choose(u"cxLookupComboBox2"_s, BeforeShipment);
    QCOMPARE(lookup(u"cxLookupComboBox3"_s)->count(), 4);
    QVERIFY(lookup(u"cxLookupComboBox3"_s)->isEnabled());
    QVERIFY(control<OptionalDateEdit>(u"cxDateEditPrep"_s)->isHidden());
    QVERIFY(!edit(u"cxMaskEditPrepDay"_s)->isHidden());
    QVERIFY(!control<QComboBox>(u"cxComboBox3"_s)->isHidden());
    QVERIFY(control<OptionalDateEdit>(u"cxDateEditDelay"_s)->isHidden());
    QVERIFY(!edit(u"cxMaskEditDelayDay"_s)->isHidden());

    // Choosing a volume asks again and keeps the moment lists filled.
    choose(u"cxLookupComboBox1"_s, u"всего объема лота"_s);
    // After the reload, the counts match the 40% row of shareDrivesTheDeferral: three prepayment
    // moments and four deferral moments.
    QCOMPARE(lookup(u"cxLookupComboBox2"_s)->count(), 3);
    QCOMPARE(lookup(u"cxLookupComboBox3"_s)->count(), 4);
    QVERIFY(m_messages.isEmpty());
}

void TestPaymentTermsFrame::dayOfTheMonthHidesTheDayKinds()
{
    choose(u"cxLookupComboBox2"_s, DayOfMonth);
    // The day-of-month moment hides both day-kind boxes. The saved sentence then names only the
    // day number, with no kind of days.
    QVERIFY(control<QComboBox>(u"cxComboBox3"_s)->isHidden());
    QVERIFY(control<QComboBox>(u"cxComboBox5"_s)->isHidden());
    type(u"cxMaskEditPrepDay"_s, u"15"_s);
    m_frame->cxButtonSave->click();
    QCOMPARE(m_frame->cxMemo1->toPlainText(),
             u"Предоплата 100% партии товара до 15 числа месяца, предшествующего месяцу поставки"_s);

    // Moving to lot 2 and choosing another moment shows the day-kind box again, so the hidden
    // state does not stick across lots or moments.
    m_frame->initPopup(2, QString());
    choose(u"cxLookupComboBox2"_s, Registration);
    QVERIFY(!control<QComboBox>(u"cxComboBox3"_s)->isHidden());
}

void TestPaymentTermsFrame::saveWritesTheRecordAndTheSentence()
{
    // A successful save must emit closeRequested exactly once. The refused saves below expect
    // zero.
    QSignalSpy closing(m_frame.get(), &TUslOplIntrnl::closeRequested);
    type(u"cxMaskEditPrep"_s, u"30"_s);
    choose(u"cxLookupComboBox2"_s, BeforeShipment);
    type(u"cxMaskEditPrepDay"_s, u"3"_s);
    type(u"cxMaskEditDelayDay"_s, u"30"_s);
    // The 30% share leaves 70% deferred, and the deferral moment stays on its delivery default
    // without being chosen.
    QCOMPARE(lookup(u"cxLookupComboBox3"_s)->currentText(), Delivery);
    m_frame->cxButtonSave->click();

    QVERIFY(m_messages.isEmpty());
    QCOMPARE(closing.count(), 1);
    // The same sentence the exchange keeps for such terms.
    const QString sentence = u"Предоплата 30% партии товара за 3 банковских дня до начала отгрузки товара и 70%  в "
                             "течение 30 банковских дней с даты поставки товара"_s;
    QCOMPARE(m_frame->cxMemo1->toPlainText(), sentence);
    QVERIFY(m_frame->bIsEdited);
    // Reading the layout: "1" is the first volume entry, 30 the share, 3 the prepayment period,
    // "2" the before-shipment moment, 70 the deferred share and 30 the deferral period.
    QCOMPARE(array(), (QStringList {u"1"_s, u"30"_s, u"3"_s, u"2"_s, u"1"_s, u"70"_s, u"30"_s, {}, {}, u"11"_s,
                                    u"1"_s, {}, {}}));
    // takeEditedText hands out the sentence once and clears bIsEdited, so the second call returns
    // nothing.
    QCOMPARE(m_frame->takeEditedText(), std::optional<QString>(sentence));
    QVERIFY(!m_frame->bIsEdited);
    QCOMPARE(m_frame->takeEditedText(), std::nullopt);

    // The other lot's record is untouched.
    m_frame->locateContent(2);
    QCOMPARE(array(), QStringList(13));
}

void TestPaymentTermsFrame::refusedPeriodKeepsThePopupOpen_data()
{
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("prepaymentPeriod");
    QTest::addColumn<QString>("deferralPeriod");
    QTest::addColumn<QString>("message");

    QTest::newRow("full, no period") << u"100"_s << QString() << QString()
                                     << u"Поле \"Предоплата -> Срок\"  заполнено неправильно!\""_s;
    QTest::newRow("full, period 0") << u"100"_s << u"0"_s << QString()
                                    << u"Поле \"Предоплата -> Срок\"  заполнено неправильно!\""_s;
    // With a 0% share the prepayment period edit is disabled, and a deferral period typed as "000"
    // still counts as zero and is refused.
    QTest::newRow("deferred, period 0") << u"0"_s << QString() << u"000"_s
                                        << u"Поле \"Отсрочка -> Срок\"  заполнено неправильно!\""_s;
    // Both shares are present and only the prepayment period is filled, so the refusal names the
    // deferral field.
    QTest::newRow("mixed, no deferral period") << u"40"_s << u"5"_s << QString()
                                               << u"Поле \"Отсрочка -> Срок\"  заполнено неправильно!\""_s;
}

void TestPaymentTermsFrame::refusedPeriodKeepsThePopupOpen()
{
    QFETCH(QString, share);
    QFETCH(QString, prepaymentPeriod);
    QFETCH(QString, deferralPeriod);
    QFETCH(QString, message);

    QSignalSpy closing(m_frame.get(), &TUslOplIntrnl::closeRequested);
    type(u"cxMaskEditPrep"_s, share);
    type(u"cxMaskEditPrepDay"_s, prepaymentPeriod);
    type(u"cxMaskEditDelayDay"_s, deferralPeriod);
    m_frame->cxButtonSave->click();

    // A refused save reports exactly one message, and the expected text includes its doubled space
    // and trailing quote.
    QCOMPARE(m_messages, QStringList {message});
    QCOMPARE(closing.count(), 0);
    // A refusal leaves everything as it was: no sentence, no edited flag, no text to take, and a
    // record of 13 empty strings.
    QVERIFY(m_frame->cxMemo1->toPlainText().isEmpty());
    QVERIFY(!m_frame->bIsEdited);
    QCOMPARE(m_frame->takeEditedText(), std::nullopt);
    QCOMPARE(array(), QStringList(13));
}

void TestPaymentTermsFrame::fixedDateAgainstTheSessionStart_data()
{
    QTest::addColumn<bool>("prepaid");
    QTest::addColumn<int>("daysAfterStart");
    QTest::addColumn<QString>("message"); // empty: accepted

    // The boundary rows show the check is strict: the session's start day is accepted and only an
    // earlier day is refused. Prepayment and full deferral have their own messages.
    QTest::newRow("prepaid the day before") << true << -1 << u"Дата предоплаты не должна быть меньше даты начала сессии!"_s;
    QTest::newRow("prepaid on the start day") << true << 0 << QString();
    QTest::newRow("prepaid later") << true << 10 << QString();
    QTest::newRow("paid the day before") << false << -1 << u"Дата оплаты не должна быть меньше даты начала сессии!"_s;
    QTest::newRow("paid later") << false << 30 << QString();
}

void TestPaymentTermsFrame::fixedDateAgainstTheSessionStart()
{
    QFETCH(bool, prepaid);
    QFETCH(int, daysAfterStart);
    QFETCH(QString, message);

    QSignalSpy closing(m_frame.get(), &TUslOplIntrnl::closeRequested);
    // Dates are built from m_sessionStart, so the rows work whatever day the tests run.
    const QDate date = m_sessionStart.addDays(daysAfterStart);
    const QString dateText = date.toString(u"dd.MM.yyyy"_s);
    // The whole-lot volume is chosen first. The prepaid case then picks a fixed-date prepayment at
    // 100%, and the other case drops the share to 0 and picks a fixed-date deferral.
    choose(u"cxLookupComboBox1"_s, u"всего объема лота"_s);
    if (prepaid) {
        choose(u"cxLookupComboBox2"_s, FixedDate);
        control<OptionalDateEdit>(u"cxDateEditPrep"_s)->setDate(date);
    } else {
        type(u"cxMaskEditPrep"_s, u"0"_s);
        choose(u"cxLookupComboBox3"_s, FixedDate);
        control<OptionalDateEdit>(u"cxDateEditDelay"_s)->setDate(date);
    }
    m_frame->cxButtonSave->click();

    if (!message.isEmpty()) {
        QCOMPARE(m_messages, QStringList {message});
        QCOMPARE(closing.count(), 0);
        // The refused branch ends here after checking that the record kept all 13 strings empty.
        QCOMPARE(array(), QStringList(13));
        return;
    }
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(closing.count(), 1);
    const QStringList saved = array();
    QCOMPARE(saved.size(), 13);
    // "3" is the whole-lot entry, the third in the volume list.
    QCOMPARE(saved[0], u"3"_s);
    if (prepaid) {
        QCOMPARE(m_frame->cxMemo1->toPlainText(), u"Предоплата 100% всего объема лота по "_s + dateText);
        // "4" marks the fixed-date prepayment moment. The date goes into index 11 in "dd.MM.yyyy"
        // form, and the deferral date stays empty.
        QCOMPARE(saved[3], u"4"_s);
        QCOMPARE(saved[11], dateText);
        QCOMPARE(saved[12], QString());
    } else {
        QCOMPARE(m_frame->cxMemo1->toPlainText(), u"Оплата всего объема лота по "_s + dateText);
        // A 0% share stores "0" as the share and "100" as the deferred share, and the date moves
        // to index 12.
        QCOMPARE(saved[1], u"0"_s);
        QCOMPARE(saved[5], u"100"_s);
        QCOMPARE(saved[9], u"14"_s); // kept although the hidden period is empty
        QCOMPARE(saved[11], QString());
        QCOMPARE(saved[12], dateText);
    }
}

void TestPaymentTermsFrame::cancelLeavesTheRecord()
{
    QSignalSpy closing(m_frame.get(), &TUslOplIntrnl::closeRequested);
    // A prepayment period is typed before cancelling, to show that cancel throws away edits made
    // in the pop-up.
    type(u"cxMaskEditPrepDay"_s, u"5"_s);
    m_frame->cxButtonCancel->click();
    // Cancel closes the pop-up like a save does, but writes no record and raises no edited flag.
    QCOMPARE(closing.count(), 1);
    QVERIFY(!m_frame->bIsEdited);
    QCOMPARE(m_frame->takeEditedText(), std::nullopt);
    QCOMPARE(array(), QStringList(13));
}

void TestPaymentTermsFrame::reopeningALotRestoresItsTerms()
{
    type(u"cxMaskEditPrep"_s, u"30"_s);
    choose(u"cxLookupComboBox1"_s, u"каждой партии товара"_s);
    choose(u"cxLookupComboBox2"_s, BeforeShipment);
    type(u"cxMaskEditPrepDay"_s, u"3"_s);
    type(u"cxMaskEditDelayDay"_s, u"21"_s);
    choose(u"cxLookupComboBox3"_s, u"с даты подписания товарно-транспортной накладной"_s);
    m_frame->cxButtonSave->click();
    const QString sentence = m_frame->cxMemo1->toPlainText();
    // The period of 21 takes the singular form "банковского дня", unlike 3 and 30 in the other
    // sentences.
    QVERIFY(sentence.endsWith(u"и 70%  в течение 21 банковского дня с даты подписания товарно-транспортной накладной"_s));

    // Another lot opens on fresh terms, and the first comes back as saved.
    m_frame->initPopup(2, QString());
    // Lot 2 has a record that was never saved, so it opens on the defaults: a full share and no
    // period.
    QCOMPARE(edit(u"cxMaskEditPrep"_s)->text(), u"100"_s);
    QCOMPARE(edit(u"cxMaskEditPrepDay"_s)->text(), QString());
    // Reopening lot 1 restores every control from its saved record, including the chosen volume,
    // moments and both periods.
    m_frame->initPopup(1, sentence);
    QCOMPARE(lookup(u"cxLookupComboBox1"_s)->currentText(), u"каждой партии товара"_s);
    QCOMPARE(edit(u"cxMaskEditPrep"_s)->text(), u"30"_s);
    QCOMPARE(edit(u"cxMaskEditPrepDay"_s)->text(), u"3"_s);
    QCOMPARE(lookup(u"cxLookupComboBox2"_s)->currentText(), BeforeShipment);
    QCOMPARE(edit(u"cxMaskEditDelay"_s)->text(), u"70"_s);
    QCOMPARE(edit(u"cxMaskEditDelayDay"_s)->text(), u"21"_s);
    QCOMPARE(lookup(u"cxLookupComboBox3"_s)->currentText(), u"с даты подписания товарно-транспортной накладной"_s);
    QVERIFY(m_frame->cxMemo1->toPlainText().isEmpty()); // the pop-up opens with an empty memo
    // setContent is what fills the memo with the sentence. initPopup's second argument does not.
    m_frame->setContent(sentence);
    QCOMPARE(m_frame->cxMemo1->toPlainText(), sentence);

    // A lot that never had a record gets one instead of borrowing another lot's.
    m_frame->initPopup(3, QString());
    QCOMPARE(edit(u"cxMaskEditPrep"_s)->text(), u"100"_s);
    type(u"cxMaskEditPrepDay"_s, u"2"_s);
    m_frame->cxButtonSave->click();
    // Lot 3 had no record, so saving it added a third one next to the two made in init().
    QCOMPARE(m_data->usl_opl_db_CDS.recordCount(), 3);
    m_frame->locateContent(1);
    // Lot 1 still holds "2" (the per-batch volume), 30, 3 and the before-shipment moment, so lot
    // 3's save did not overwrite it.
    QCOMPARE(array().mid(0, 4), (QStringList {u"2"_s, u"30"_s, u"3"_s, u"2"_s}));

    // Deleting the lot removes its terms.
    m_frame->delRecord(1);
    QCOMPARE(m_data->usl_opl_db_CDS.recordCount(), 2);
    QVERIFY(!m_data->usl_opl_db_CDS.locate(u"id_good", 1));
    QVERIFY(m_messages.isEmpty());
}

void TestPaymentTermsFrame::submittedLotsTermsAreCopied()
{
    int waited = -1;
    // The wait is replaced by a lambda that only records the requested milliseconds, so the test
    // never sleeps. The check below shows the copy asks to wait 500 ms.
    m_frame->setTermsWait([&waited](int milliseconds) { waited = milliseconds; });
    // Lot 101 of session 512 is stored with 30% prepaid 3 days before shipment, 70% later.
    m_frame->CopyTermsFromServer(101, 50, 0);
    QCOMPARE(waited, 500);
    QCOMPARE(m_data->usl_opl_db_CDS.recordCount(), 3);
    m_frame->locateContent(50);
    // The copied record matches, field for field, the one saveWritesTheRecordAndTheSentence saves
    // locally for the same terms.
    QCOMPARE(array(), (QStringList {u"1"_s, u"30"_s, u"3"_s, u"2"_s, u"1"_s, u"70"_s, u"30"_s, {}, {}, u"11"_s,
                                    u"1"_s, {}, {}}));
    // Opening lot 50 shows the copied terms, and saving rebuilds the same sentence the local save
    // produced.
    m_frame->initPopup(50, QString());
    QCOMPARE(edit(u"cxMaskEditPrep"_s)->text(), u"30"_s);
    QCOMPARE(lookup(u"cxLookupComboBox2"_s)->currentText(), BeforeShipment);
    QCOMPARE(lookup(u"cxLookupComboBox3"_s)->currentText(), Delivery);
    m_frame->cxButtonSave->click();
    QCOMPARE(m_frame->cxMemo1->toPlainText(),
             u"Предоплата 30% партии товара за 3 банковских дня до начала отгрузки товара и 70%  в течение 30 "
             "банковских дней с даты поставки товара"_s);

    // A lot the server does not know still gets a record of its own.
    m_frame->CopyTermsFromServer(999999, 51, 0);
    m_frame->locateContent(51);
    QCOMPARE(m_data->usl_opl_db_CDS.fieldValue(u"id_good").toInt(), 51);
    QCOMPARE(array(), QStringList(13));
    QVERIFY(m_messages.isEmpty());
}

// QTEST_MAIN creates a full QApplication, which the shown widgets and key events need.
QTEST_MAIN(TestPaymentTermsFrame)
#include "test_payment_terms_frame.moc"
