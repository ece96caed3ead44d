// The delivery-period frame against exchange-sim's bases and periods: filling it from a lot
// row, the dates each choice opens, and what "Сохранить" and "Отменить" do to the row.
#include "bid_editing/frame_drop_down.h"
#include "support/list_choice.h"
#include "bid_editing/delivery_period_frame.h"
#include "bid_editing/lot_row.h"
#include "bid_editing/uni_form_editors.h"
#include "bid_editing/workspace_context.h"

#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "support/sim_process.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;

namespace {
// These are the texts in the simulator's lists; the ids noted are the ones the frame selects and
// the save cases write.
const QString Registration = u"с даты регистрации биржевой сделки"_s;
const QString DeliveryStart = u"с даты начала поставки"_s;
const QString EndOnly = u"Срок - не позднее указанной даты"_s;
const QString DuringDelivery = u"в период поставки"_s; // id 20
const QString Monthly = u"партиями ежемесячно"_s;      // id 21

// cells() reports columns in this order, and so does the "row" data column of saveWritesTheRow.
const QStringList RowColumns = {u"stat_term"_s,           u"stat_code_49"_s,      u"delivery_method"_s,
                                u"stat_code_50"_s,        u"DELIVERY_DATE_BEGIN"_s, u"DELIVERY_DATE_END"_s,
                                u"delivery_period"_s};

// A lot row with the frame's columns; an empty text stands for a null cell.
MapLotRow lotRow(const QString &basis = {}, const QString &period = {}, const QString &begin = {},
                 const QString &end = {})
{
    MapLotRow row;
    // Each column is added first without a value, so it exists as a null cell. put then sets only
    // the texts that are not empty, which keeps "" null rather than an empty string.
    for (const QString &column : RowColumns)
        row.addColumn(column);
    const auto put = [&row](const QString &column, const QString &value) {
        if (!value.isEmpty())
            row.addColumn(column, value);
    };
    put(u"delivery_method"_s, basis);
    put(u"stat_term"_s, period);
    put(u"DELIVERY_DATE_BEGIN"_s, begin);
    put(u"DELIVERY_DATE_END"_s, end);
    return row;
}

// A null cell shows as "<null>", so comparisons tell a null from an empty text.
QStringList cells(const LotRow &row)
{
    QStringList out;
    for (const QString &column : RowColumns)
        out << (row.isNull(column) ? u"<null>"_s : row.text(column));
    return out;
}

// Lists the combo's item texts in order, to compare whole lists.
QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}
} // namespace

// One simulator and one Tdata_Mod serve the whole case, set up in initTestCase, while init builds
// a new frame for each test and cleanup drops it. The frame's messages go to m_messages instead of
// to message boxes.
class TestDeliveryPeriodFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadFromMainGrid_data();
    void loadFromMainGrid();
    void choicesOpenTheDates();
    void saveWritesTheRow_data();
    void saveWritesTheRow();
    void refusedPhraseKeepsItOpen();
    void cancelLeavesTheRow();
    void unreachableServer();
    void dropDownStaysOpenThroughARefusal_data();
    void dropDownStaysOpenThroughARefusal();

private:
    void choose(QComboBox *combo, const QString &item);
    void typeDate(DateEditor *editor, const QString &text);
    bool startOn() const;
    bool endOn() const;
    void screenshot(const QString &name);

    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
    // The frame reads sessionTime from here, and its date is the session start that the refusals
    // check against.
    FixedWorkspaceContext m_context;
    std::unique_ptr<TdeliveryPeriod> m_frame;
    // init empties it, and each message the frame reports through its handler is appended.
    QStringList m_messages;
};

void TestDeliveryPeriodFrame::initTestCase()
{
    // The window font and Russian standard buttons, so the screenshots show what a trader sees.
    shell::setUpApplication(*qApp);
    // Every test needs m_data, so a simulator that fails to start stops the whole case here.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_data = std::make_unique<server::Tdata_Mod>();
    m_data->setApplicationServer(m_sim.baseUrl().toString());
    // 01.05.2025 is the session date, which is why 30.04.2025 is refused in
    // refusedPhraseKeepsItOpen.
    m_context.sessionTime = u"01.05.2025 10:00 - 16:00"_s;
}

void TestDeliveryPeriodFrame::init()
{
    m_messages.clear();
    // Each test gets a new frame, but m_data is shared, so the current rows of its datasets, such
    // as term_CDS, carry over from earlier tests.
    m_frame = std::make_unique<TdeliveryPeriod>(*m_data, m_context);
    // Messages go into a list instead of a box, so tests can read refusals as strings without a
    // modal dialog.
    m_frame->setMessageHandler([this](const QString &message) { m_messages.append(message); });
    m_frame->show();
    // Waiting until the frame is on screen lets the simulated clicks and keys reach its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
}

void TestDeliveryPeriodFrame::cleanup()
{
    m_frame.reset();
}

// Opens the list and picks the item with the keyboard, as the list ignores a mouse
// release for a moment after it opens.
void TestDeliveryPeriodFrame::choose(QComboBox *combo, const QString &item)
{
    testfixture::chooseFromList(combo, item);
}

// If the editor is disabled, QVERIFY ends only this helper; the failure is recorded but the
// calling test goes on.
void TestDeliveryPeriodFrame::typeDate(DateEditor *editor, const QString &text)
{
    QVERIFY(editor->isEnabled());
    // Clearing first means the typed text replaces what was there, not adds to it.
    editor->lineEdit()->clear();
    QTest::keyClicks(editor->lineEdit(), text);
}

bool TestDeliveryPeriodFrame::startOn() const
{
    // A date counts as open only when both its editor and its label are enabled, so one check
    // covers both.
    return m_frame->start_date_Edit->isEnabled() && m_frame->findChild<QLabel *>(u"start_date_Label"_s)->isEnabled();
}

bool TestDeliveryPeriodFrame::endOn() const
{
    return m_frame->end_date_Edit->isEnabled() && m_frame->findChild<QLabel *>(u"end_date_Label"_s)->isEnabled();
}

void TestDeliveryPeriodFrame::screenshot(const QString &name)
{
    // Without QUARREL_SCREENSHOT_DIR nothing is saved; with it, missing folders are created and a
    // failed save fails the test.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(m_frame->grab().save(dir + u'/' + name + u".png"_s));
}

void TestDeliveryPeriodFrame::loadFromMainGrid_data()
{
    QTest::addColumn<QString>("basis");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("shownBasis");
    QTest::addColumn<QString>("shownPeriod");
    QTest::addColumn<QString>("shownBegin");
    QTest::addColumn<QString>("shownEnd");
    QTest::addColumn<bool>("startEnabled");
    QTest::addColumn<bool>("endEnabled");

    // An empty row chooses nothing and leaves both dates closed, even right after loading a row
    // that had opened both.
    QTest::newRow("empty row") << u""_s << u""_s << u""_s << u""_s << u""_s << u""_s << u""_s << u""_s << false
                               << false;
    QTest::newRow("registration") << Registration << u"в течение 30 календарных дней"_s << u""_s << u""_s
                                  << Registration << u"в течение 30 календарных дней"_s << u""_s << u""_s << false
                                  << false;
    // The period that asks for both dates when chosen asks again, so its end date survives.
    QTest::newRow("delivery period keeps both dates")
        << DeliveryStart << DuringDelivery << u"10.05.2025"_s << u"20.05.2025"_s << DeliveryStart << DuringDelivery
        << u"10.05.2025"_s << u"20.05.2025"_s << true << true;
    QTest::newRow("texts matched ignoring case, other period keeps the start")
        << u"С ДАТЫ НАЧАЛА ПОСТАВКИ"_s << u"ПАРТИЯМИ ЕЖЕМЕСЯЧНО"_s << u"10.05.2025"_s << u""_s << DeliveryStart
        << Monthly << u"10.05.2025"_s << u""_s << true << false;
    // With no period in the row, the dash basis picks its first period, единовременно. The start
    // is dropped although the row had one, and only the end is shown.
    QTest::newRow("dash basis takes its first period and the end only")
        << EndOnly << u""_s << u"10.05.2025"_s << u"20.05.2025"_s << EndOnly << u"единовременно"_s << u""_s
        << u"20.05.2025"_s << false << true;
    // An unknown basis chooses nothing, and the row's period is not shown either.
    QTest::newRow("unknown basis chooses nothing") << u"по согласованию"_s << u"единовременно"_s << u""_s << u""_s
                                                   << u""_s << u""_s << u""_s << u""_s << false << false;
}

void TestDeliveryPeriodFrame::loadFromMainGrid()
{
    QFETCH(QString, basis);
    QFETCH(QString, period);
    QFETCH(QString, begin);
    QFETCH(QString, end);

    // What the frame showed for the previous row must not leak into this one.
    const MapLotRow previous = lotRow(DeliveryStart, DuringDelivery, u"11.05.2025"_s, u"21.05.2025"_s);
    m_frame->loadFromMainGrid(previous);
    m_frame->loadFromMainGrid(lotRow(basis, period, begin, end));

    // QTEST compares each value with the named column of the current data row.
    QTEST(m_frame->begin_period_Combo->currentText(), "shownBasis");
    QTEST(m_frame->delivery_period_Combo->currentText(), "shownPeriod");
    QTEST(m_frame->start_date_Edit->text(), "shownBegin");
    QTEST(m_frame->end_date_Edit->text(), "shownEnd");
    QTEST(startOn(), "startEnabled");
    QTEST(endOn(), "endEnabled");
    // The simulator offers four bases, and the list is filled on each load.
    QCOMPARE(items(m_frame->begin_period_Combo).size(), 4);
    // No case here reports a message while loading.
    QVERIFY(m_messages.isEmpty());
}

void TestDeliveryPeriodFrame::choicesOpenTheDates()
{
    m_frame->loadFromMainGrid(lotRow());
    QVERIFY(!startOn());
    QVERIFY(!endOn());

    // Choosing the delivery-start basis opens the start, clears the period so it must be chosen
    // again, and moves GetDelivMethod_CDS to id 3.
    choose(m_frame->begin_period_Combo, DeliveryStart);
    QVERIFY(startOn());
    QVERIFY(!endOn());
    QCOMPARE(m_frame->delivery_period_Combo->currentIndex(), -1);
    QCOMPARE(m_data->GetDelivMethod_CDS.asInteger(u"id_deliv_method"), 3);

    choose(m_frame->delivery_period_Combo, DuringDelivery);
    // This basis offers exactly these two periods.
    QCOMPARE(items(m_frame->delivery_period_Combo), (QStringList {DuringDelivery, Monthly}));
    // Choosing the period moves term_CDS to id 20.
    QCOMPARE(m_data->term_CDS.asInteger(u"id_term"), 20);
    QVERIFY(startOn());
    QVERIFY(endOn());

    typeDate(m_frame->start_date_Edit, u"10.05.2025"_s);
    typeDate(m_frame->end_date_Edit, u"20.05.2025"_s);
    // Chosen again, the period goes through the basis's states first, which close and empty
    // the end date; then both open.
    choose(m_frame->delivery_period_Combo, DuringDelivery);
    QVERIFY(startOn());
    QVERIFY(endOn());
    // Only the end is emptied; the start keeps its typed text.
    QCOMPARE(m_frame->start_date_Edit->text(), u"10.05.2025"_s);
    QCOMPARE(m_frame->end_date_Edit->text(), u""_s);

    typeDate(m_frame->end_date_Edit, u"20.05.2025"_s);
    // The monthly period closes the end and empties it, while the start and its text stay.
    choose(m_frame->delivery_period_Combo, Monthly);
    QVERIFY(startOn());
    QVERIFY(!endOn());
    QCOMPARE(m_frame->start_date_Edit->text(), u"10.05.2025"_s);
    QCOMPARE(m_frame->end_date_Edit->text(), u""_s);

    // The dash basis closes and empties the start, opens only the end, and picks единовременно as
    // the period.
    choose(m_frame->begin_period_Combo, EndOnly);
    QVERIFY(!startOn());
    QVERIFY(endOn());
    QCOMPARE(m_frame->start_date_Edit->text(), u""_s);
    QCOMPARE(m_frame->delivery_period_Combo->currentText(), u"единовременно"_s);

    // Registration closes both dates and clears the period; choosing a period afterwards opens
    // neither date.
    choose(m_frame->begin_period_Combo, Registration);
    QVERIFY(!startOn());
    QVERIFY(!endOn());
    QCOMPARE(m_frame->delivery_period_Combo->currentIndex(), -1);
    choose(m_frame->delivery_period_Combo, u"в течение 60 календарных дней"_s);
    QVERIFY(!startOn());
    QVERIFY(!endOn());
    // No choice in this walk reports anything; the refusals come only on saving.
    QVERIFY(m_messages.isEmpty());
}

// Ids are written as text next to their names. In this data, stat_code_49 holds the period's id
// and stat_code_50 the basis's id, and dates left unfilled stay null.
void TestDeliveryPeriodFrame::saveWritesTheRow_data()
{
    QTest::addColumn<QString>("basis");
    QTest::addColumn<QString>("period"); // empty: the one the basis chose
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("row"); // in the order of RowColumns

    // The phrase here is the "с … по …" form that textPrepare gives for the during-delivery
    // period.
    QTest::newRow("both dates") << DeliveryStart << DuringDelivery << u"10.05.2025"_s << u"20.05.2025"_s
                                << QStringList {DuringDelivery, u"20"_s, DeliveryStart, u"3"_s, u"10.05.2025"_s,
                                                u"20.05.2025"_s, u"с 10.05.2025 по 20.05.2025"_s};
    QTest::newRow("start only") << DeliveryStart << Monthly << u"10.05.2025"_s << u""_s
                                << QStringList {Monthly, u"21"_s, DeliveryStart, u"3"_s, u"10.05.2025"_s,
                                                u"<null>"_s, u"партиями ежемесячно с 10.05.2025"_s};
    QTest::newRow("no dates") << Registration << u"в течение 30 календарных дней"_s << u""_s << u""_s
                              << QStringList {u"в течение 30 календарных дней"_s, u"2"_s, Registration, u"1"_s,
                                              u"<null>"_s, u"<null>"_s,
                                              u"в течение 30 календарных дней с даты регистрации биржевой сделки"_s};
    // The period column is empty in this row, so the basis's own pick, единовременно with id 30,
    // is written.
    QTest::newRow("end only") << EndOnly << u""_s << u""_s << u"20.05.2025"_s
                              << QStringList {u"единовременно"_s, u"30"_s, EndOnly, u"4"_s, u"<null>"_s,
                                              u"20.05.2025"_s, u"по 20.05.2025"_s};
}

void TestDeliveryPeriodFrame::saveWritesTheRow()
{
    QFETCH(QString, basis);
    QFETCH(QString, period);
    QFETCH(QString, begin);
    QFETCH(QString, end);

    // The starting row has a different basis and period, so every cell the save writes differs
    // from what was loaded.
    MapLotRow row = lotRow(Registration, u"в течение 10 календарных дней"_s);
    m_frame->loadFromMainGrid(row);
    // The test sets iNoFormText to 0 after loading and expects 1 after an accepted save;
    // commitToRow then succeeds.
    m_frame->iNoFormText = 0;
    choose(m_frame->begin_period_Combo, basis);
    if (!period.isEmpty())
        choose(m_frame->delivery_period_Combo, period);
    if (!begin.isEmpty())
        typeDate(m_frame->start_date_Edit, begin);
    if (!end.isEmpty())
        typeDate(m_frame->end_date_Edit, end);

    QSignalSpy closeRequested(m_frame.get(), &TdeliveryPeriod::closeRequested);
    // Button1 is the save button: it builds the phrase and, if nothing is refused, asks to close.
    QTest::mouseClick(m_frame->Button1, Qt::LeftButton);
    QCOMPARE(m_messages, QStringList());
    // An accepted save asks to close exactly once.
    QCOMPARE(closeRequested.size(), 1);
    QCOMPARE(m_frame->iNoFormText, 1);
    if (qstrcmp(QTest::currentDataTag(), "both dates") == 0)
        screenshot(u"delivery_period_frame"_s);

    // Only after an accepted save does commitToRow write the row and return true.
    QVERIFY(m_frame->commitToRow(row));
    QTEST(cells(row), "row");
}

// Each refused save adds one message, sends no close request and writes nothing; commitToRow stays
// false after each one.
void TestDeliveryPeriodFrame::refusedPhraseKeepsItOpen()
{
    MapLotRow row = lotRow(Registration, u"в течение 10 календарных дней"_s);
    const QStringList before = cells(row);
    m_frame->loadFromMainGrid(row);
    m_frame->iNoFormText = 0;
    choose(m_frame->begin_period_Combo, DeliveryStart);
    choose(m_frame->delivery_period_Combo, DuringDelivery);
    // The during-delivery period needs an end, but only the start is typed, so the first press
    // gives the end-date message.
    typeDate(m_frame->start_date_Edit, u"20.05.2025"_s);

    QSignalSpy closeRequested(m_frame.get(), &TdeliveryPeriod::closeRequested);
    QTest::mouseClick(m_frame->Button1, Qt::LeftButton);
    QCOMPARE(m_messages,
             QStringList {u"Не заполнено или неправильно заполнено поле \"Дата окончания поставки\"!"_s});
    QCOMPARE(closeRequested.size(), 0);
    QVERIFY(!m_frame->commitToRow(row));
    QCOMPARE(cells(row), before);

    // An end before the start gives the second message, in place of the first.
    typeDate(m_frame->end_date_Edit, u"10.05.2025"_s);
    QTest::mouseClick(m_frame->Button1, Qt::LeftButton);
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.last(), u"Дата окончания поставки не должна быть меньше даты начала поставки!"_s);
    QCOMPARE(closeRequested.size(), 0);

    // A date before the session's start, taken from the session-time label.
    typeDate(m_frame->start_date_Edit, u"30.04.2025"_s);
    QTest::mouseClick(m_frame->Button1, Qt::LeftButton);
    // The start, 30.04.2025, is before the 01.05.2025 taken from m_context.sessionTime.
    QCOMPARE(m_messages.last(), u"Дата начала поставки не должна быть меньше даты начала сессии!"_s);
    QCOMPARE(closeRequested.size(), 0);
    // After three refusals the row still holds what it was loaded with.
    QVERIFY(!m_frame->commitToRow(row));
    QCOMPARE(cells(row), before);
}

void TestDeliveryPeriodFrame::cancelLeavesTheRow()
{
    MapLotRow row = lotRow(Registration, u"в течение 10 календарных дней"_s);
    const QStringList before = cells(row);
    m_frame->loadFromMainGrid(row);
    m_frame->iNoFormText = 0;
    choose(m_frame->begin_period_Combo, DeliveryStart);
    choose(m_frame->delivery_period_Combo, Monthly);
    QTest::mouseClick(m_frame->Button1, Qt::LeftButton); // refused: no start date
    QCOMPARE(m_messages.size(), 1);

    // Fixed after the refusal, then cancelled: nothing is written.
    typeDate(m_frame->start_date_Edit, u"10.05.2025"_s);
    QSignalSpy closeRequested(m_frame.get(), &TdeliveryPeriod::closeRequested);
    // Button2 closes the frame too, but commitToRow stays false afterwards, even though the start
    // typed after the refusal would now be accepted.
    QTest::mouseClick(m_frame->Button2, Qt::LeftButton);
    QCOMPARE(closeRequested.size(), 1);
    QVERIFY(!m_frame->commitToRow(row));
    QCOMPARE(cells(row), before);

    // Closed without pressing either button: nothing is written either.
    m_frame->loadFromMainGrid(row);
    m_frame->iNoFormText = 0;
    // A new load resets the frame's state, so no earlier choice can reach the row.
    QVERIFY(!m_frame->commitToRow(row));
    QCOMPARE(cells(row), before);
}

// Loading propagates the failure to the editor, which shows it; a list opened inside the
// frame shows it itself and keeps the frame usable.
void TestDeliveryPeriodFrame::unreachableServer()
{
    // The simulator is started only to get a base URL and then stopped, so calls to that address
    // fail.
    testsupport::SimProcess stopped;
    QVERIFY2(stopped.start(), qPrintable(stopped.errorString()));
    server::Tdata_Mod data;
    data.setApplicationServer(stopped.baseUrl().toString());
    stopped.stop();
    // This frame has its own data object, so neither m_frame nor the shared m_data is affected.
    TdeliveryPeriod frame(data, m_context);
    QStringList messages;
    frame.setMessageHandler([&messages](const QString &message) { messages.append(message); });
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    // The throw reaches the caller without a message; the single message counted below comes from
    // opening the list.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, frame.loadFromMainGrid(lotRow(DeliveryStart, Monthly)));
    frame.delivery_period_Combo->showPopup();
    QCOMPARE(messages.size(), 1);
    QVERIFY(!messages.first().isEmpty());
    frame.delivery_period_Combo->hidePopup();
    // After the failed fetch the period list stays empty.
    QCOMPARE(frame.delivery_period_Combo->count(), 0);
}

// As the editor shows it: in its drop-down, with the default message box. Answering the
// message leaves the drop-down open; a rendered "Сохранить" or a click outside closes it.
void TestDeliveryPeriodFrame::dropDownStaysOpenThroughARefusal_data()
{
    // false keeps the frame's own default box; true puts a handler in place that shows the box
    // over the grid window.
    QTest::addColumn<bool>("boxOnTheGrid");
    QTest::newRow("frame's own message box") << false;
    QTest::newRow("message box of the editor window") << true;
}

void TestDeliveryPeriodFrame::dropDownStaysOpenThroughARefusal()
{
    QFETCH(bool, boxOnTheGrid);
    // The grid stands in for the editor window: the drop-down opens below it, and a press on it
    // counts as a click outside.
    QWidget grid;
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    auto *frame = new TdeliveryPeriod(*m_data, m_context);
    FrameDropDown dropDown(frame);
    // An accepted save hides the drop-down through this connection; closedUp counts each time it
    // closes.
    connect(frame, &TdeliveryPeriod::closeRequested, &dropDown, &QWidget::hide);
    if (boxOnTheGrid)
        frame->setMessageHandler([&grid](const QString &text) { QMessageBox::warning(&grid, QString(), text); });
    QSignalSpy closedUp(&dropDown, &FrameDropDown::closedUp);

    MapLotRow row = lotRow(DeliveryStart, Monthly);
    frame->loadFromMainGrid(row);
    frame->iNoFormText = 0;
    dropDown.openBelow(&grid);
    QVERIFY(QTest::qWaitForWindowExposed(&dropDown));

    QString shown;
    // A zero-delay timer runs once the modal box's event loop is running inside the click below.
    // It records the box's title and text and presses OK; if no box is found, shown stays empty
    // and the compare fails.
    QTimer::singleShot(0, this, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->windowTitle() + u'|' + box->text();
        // Answered with the mouse, a press outside the drop-down.
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(frame->Button1, Qt::LeftButton);
    // Nothing comes before the bar, so the box has an empty title.
    QCOMPARE(shown, u"|Не заполнено или неправильно заполнено поле \"Дата начала поставки\"!"_s);
    // Answering the box with a click outside the drop-down does not close it.
    QVERIFY(dropDown.isVisible());
    QCOMPARE(closedUp.size(), 0);

    typeDate(frame->start_date_Edit, u"10.05.2025"_s);
    QTest::mouseClick(frame->Button1, Qt::LeftButton);
    // The accepted save hides the drop-down, and closedUp counts it once.
    QVERIFY(!dropDown.isVisible());
    QCOMPARE(closedUp.size(), 1);
    QVERIFY(frame->commitToRow(row));
    QCOMPARE(row.text(u"delivery_period"), u"партиями ежемесячно с 10.05.2025"_s);

    // Reopened and left by a click elsewhere: closed once, and the row is not written.
    frame->loadFromMainGrid(row);
    frame->iNoFormText = 0;
    dropDown.openBelow(&grid);
    QVERIFY(QTest::qWaitForWindowExposed(&dropDown));
    // Point (5, 5) on the grid lies outside the drop-down opened below it. The press closes the
    // drop-down without saving, so nothing is committed.
    QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!dropDown.isVisible());
    QCOMPARE(closedUp.size(), 2);
    QVERIFY(!frame->commitToRow(row));

    dropDown.openBelow(&grid);
    QVERIFY(QTest::qWaitForWindowExposed(&dropDown));
    // Escape in the basis combo closes the drop-down as well, the third close counted.
    QTest::keyClick(frame->begin_period_Combo, Qt::Key_Escape);
    QVERIFY(!dropDown.isVisible());
    QCOMPARE(closedUp.size(), 3);
}

QTEST_MAIN(TestDeliveryPeriodFrame)
#include "test_delivery_period_frame.moc"
