// The submitted-bids view on exchange-sim: loading and paging, the number rules on screen,
// the rejected-bids column, deleting lots, the detail panel and the deposit button.
#include "views/uni_view.h"

#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "sim_lots_fixture.h"
#include "support/sim_process.h"
#include "views/deposit_form.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using namespace views;

namespace {

// The separator expected between digit groups in every amount on screen; the expected texts are
// built with it rather than with a plain space.
const QString Nbsp(QChar(0x00A0));
// Direction and view texts that load() types into the two combo boxes as edit text; "мена" in one
// test is a direction that matches no bids.
const QString Buying = u"покупка"_s;
const QString Selling = u"продажа"_s;
const QString AllBids = u"Все заявки"_s;
const QString MyBids = u"Мои заявки"_s;
const QString MyRejected = u"Мои заявки, отклоненные отделом"_s;

// Seed lots of session 512: 104 is trader 25's purchase with two sub-lots, 140 trader 25's
// sale with two sub-lots, 118 trader 17's own accepted purchase without sub-lots.
constexpr qint64 BuyingLotWithSubLots = 104;
// The lot table holds three rows for it, the lot and its two sub-lots, which is the count
// anotherTradersLotIsNotDeleted expects to survive.
constexpr qint64 SellingLotWithSubLots = 140;
// Has no sub-lots, so lotsInDatabase gives 1 for it while it is not deleted.
constexpr qint64 OwnLot = 118;
// Session and trader passed to every GetFirstPage call; the view context below carries the same
// two values.
constexpr int Session = 512;
constexpr int Trader = 17;
// The seed has 26 accepted purchases in session 512; copies make it 45, two pages at 40.
constexpr int AddedPurchases = 19;
// 26 seeded purchases plus the 19 copies; page 2 therefore holds 45 - 40 = 5 rows.
constexpr int Purchases = 45;

} // namespace

// All slots share one simulator process and one data module created in initTestCase, and the
// simulator's database is changed by copies made there and in single tests; init builds a fresh
// view for each test while the context and the data stay the same.
class TestUniView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyBoxLoadsNothing_data();
    void emptyBoxLoadsNothing();
    void firstPageShowsValuesByTheNumberRules();
    void scrollBarPagesThrough();
    void scrollBarSnapsBackWhileTotalIsZero();
    void countZeroShowsTheServersTextAndKeepsTheTotal();
    void rejectionReasonOnlyForRejectedBids_data();
    void rejectionReasonOnlyForRejectedBids();
    void filterRowNarrowsTheBids();
    void collapsedLotShowsSumsAndItsGroup();
    void deletingASubLotDeletesItsLot();
    void anotherTradersLotIsNotDeleted();
    void checkValueFollowsTheSetting();
    void detailsPanelShowsTheBidAndTheParticipant();
    void depositButtonShownAfterTheProbe();
    void failedDepositProbeLeavesNoButton();
    void depositWindowMarksItsClientsBids();

private:
    // Builds a shown 1400×700 view whose messages go into m_messages, with default settings unless
    // a test passes its own.
    std::unique_ptr<TUniView> makeView(const UniViewSettings &settings = {});
    // Sets both boxes and asks for the first page; calling it again acts as a refresh.
    void load(const QString &direction, const QString &view);
    // Finds the row by ID_GOOD and then the column by name; for a lot that is not on the page the
    // index is invalid, so text() gives an empty string.
    QModelIndex cell(qint64 idGood, QStringView column) const;
    QString text(qint64 idGood, QStringView column) const;
    // Reads the simulator's database directly, not through the view, so it shows what a deletion
    // really removed.
    qint64 lotsInDatabase(qint64 idGood);
    void screenshot(const QString &name, QWidget *window = nullptr);

    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
    FixedViewContext m_context;
    std::unique_ptr<TUniView> m_view;
    // Every message the views under test report; tests that expect no trouble require it to stay
    // empty.
    QStringList m_messages;
};

// Order matters: the simulator must run before lots are copied into its data directory and before
// its base URL is given to the data module.
void TestUniView::initTestCase()
{
    // The window font and Russian standard buttons, so the screenshots show what a trader sees.
    shell::setUpApplication(*qApp);
    // The Russian locale supplies the decimal comma and the digit grouping that the expected texts
    // rely on.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // Copies lot 104 nineteen times, giving the 45 purchases that need more than one 40-row page.
    views_fixture::SimDatabase(m_sim.dataDir()).copyLot(BuyingLotWithSubLots, AddedPurchases);
    m_data = std::make_unique<server::Tdata_Mod>();
    m_data->setApplicationServer(m_sim.baseUrl().toString());
    m_context.session = Session;
    m_context.sessionType = 12;
    m_context.trader = Trader;
    m_context.firm = 1001;
    // The key of trader 17; depositWindowMarksItsClientsBids uses a context of its own with
    // another key for trader 25.
    m_context.key = u"sim-session-key"_s;
}

void TestUniView::init()
{
    // Cleared so that each test compares only the messages it caused.
    m_messages.clear();
    m_view = makeView();
}

void TestUniView::cleanup()
{
    // The view is destroyed before the next init replaces it.
    m_view.reset();
}

std::unique_ptr<TUniView> TestUniView::makeView(const UniViewSettings &settings)
{
    auto view = std::make_unique<TUniView>(*m_data, m_context, 3, settings);
    // Messages are collected here instead of being shown, so tests can compare their exact texts.
    view->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages << text; });
    view->resize(1400, 700);
    view->show();
    return view;
}

void TestUniView::load(const QString &direction, const QString &view)
{
    m_view->cbxNaprav->setEditText(direction);
    m_view->cbxView->setEditText(view);
    // Session and trader are passed explicitly, with the same values the context holds.
    m_view->GetFirstPage(Session, Trader);
}

QModelIndex TestUniView::cell(qint64 idGood, QStringView column) const
{
    const ViewTreeModel &model = m_view->model();
    return model.indexOfIdGood(idGood).siblingAtColumn(model.columnOf(column));
}

QString TestUniView::text(qint64 idGood, QStringView column) const
{
    return cell(idGood, column).data().toString();
}

qint64 TestUniView::lotsInDatabase(qint64 idGood)
{
    // A lot row matches by id_good and each of its sub-lots by add_good, so lot 140 counts 3 and a
    // fully deleted lot counts 0.
    return views_fixture::SimDatabase(m_sim.dataDir())
        .scalar(u"SELECT count(*) FROM lot WHERE id_good = ? OR add_good = ?"_s, {idGood, idGood})
        .toLongLong();
}

void TestUniView::screenshot(const QString &name, QWidget *window)
{
    // Lets pending layout and paint events run first, so the grab shows the final state.
    QCoreApplication::processEvents();
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    // Without QUARREL_SCREENSHOT_DIR no file is written and the test goes on.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Grabs the given window, or the test's own view by default, and fails the test if the PNG
    // cannot be saved.
    QVERIFY((window ? window : m_view.get())->grab().save(dir + u'/' + name + u".png"_s));
}

// Each row leaves exactly one of the two boxes empty.
void TestUniView::emptyBoxLoadsNothing_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("view");
    QTest::newRow("no direction") << QString() << AllBids;
    QTest::newRow("no view choice") << Buying << QString();
}

void TestUniView::emptyBoxLoadsNothing()
{
    QFETCH(QString, direction);
    QFETCH(QString, view);
    // Any request now would fail: nothing listens on the discard port.
    server::Tdata_Mod unreachable;
    // The address points at the simulator while the view is built and changes only after that, so
    // only what GetFirstPage asks for could reach the dead port.
    unreachable.setApplicationServer(m_sim.baseUrl().toString());
    TUniView bids(unreachable, m_context, 3);
    bids.setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages << text; });
    unreachable.setApplicationServer(u"http://127.0.0.1:9"_s);
    bids.cbxNaprav->setEditText(direction);
    bids.cbxView->setEditText(view);
    bids.GetFirstPage(Session, Trader);
    // No rows, a total of 0 and no message: the empty box stops the load before any request that
    // could fail.
    QCOMPARE(bids.model().rowCount(), 0);
    QCOMPARE(bids.pnlAllLot->text(), u"0"_s);
    QVERIFY(m_messages.isEmpty());
}

void TestUniView::firstPageShowsValuesByTheNumberRules()
{
    load(Buying, AllBids);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    // The total shows all 45 bids, while the page label and row count cover only the first 40.
    QCOMPARE(m_view->pnlAllLot->text(), QString::number(Purchases));
    QCOMPARE(m_view->lblCurList->text(), u"1"_s);
    QCOMPARE(m_view->pnlViewAct->text(), u"1-40"_s);
    QCOMPARE(m_view->model().rowCount(), 40);

    const QModelIndex lot = m_view->model().indexOfIdGood(BuyingLotWithSubLots);
    QVERIFY(lot.isValid());
    // Lot 104 has two child rows and arrives expanded, so its own values, not the sums, are shown.
    QCOMPARE(m_view->model().rowCount(lot), 2);
    QVERIFY(m_view->cxDBTreeList1->isExpanded(lot));
    QCOMPARE(text(BuyingLotWithSubLots, u"START_PRICE"), u"698,92"_s);
    // Grouping with the no-break space and two decimals after a comma.
    QCOMPARE(text(BuyingLotWithSubLots, u"SUM_NDS"), u"23"_s + Nbsp + u"483,71"_s);
    QCOMPARE(text(BuyingLotWithSubLots, u"LOT_VALUE"), u"168"_s);
    QCOMPARE(text(BuyingLotWithSubLots, u"NAME_GOOD"), u"Профиль гнутый стальной"_s);
    // Every amount on the page follows the same rules: grouped, and two decimals after a
    // comma or none, by the lot's precision.
    const QRegularExpression twoDecimals(u"^(-|\\d{1,3}(\u00A0\\d{3})*,\\d\\d)$"_s);
    const QRegularExpression whole(u"^(-|\\d{1,3}(\u00A0\\d{3})*)$"_s);
    // Checks the PRICE_WITH_NDS column of every top-level row on the page.
    for (int row = 0; row < m_view->model().rowCount(); ++row) {
        const QModelIndex index = m_view->model().index(row, m_view->model().columnOf(u"PRICE_WITH_NDS"));
        // Precision 2 requires exactly two decimals; any other precision requires none; a dash
        // stands for an empty value in both rules.
        const QRegularExpression &rule = m_view->model().precisionOf(index) == 2 ? twoDecimals : whole;
        QVERIFY2(rule.match(index.data().toString()).hasMatch(), qPrintable(index.data().toString()));
    }
    screenshot(u"uni_view_page"_s);
}

void TestUniView::scrollBarPagesThrough()
{
    load(Buying, AllBids);
    // 45 bids at 40 per page give a maximum of 2.
    QCOMPARE(m_view->cxScrollBar1->maximum(), 2);
    m_view->cxScrollBar1->setValue(2);
    QCOMPARE(m_view->lblCurList->text(), u"2"_s);
    // The label shows the rows asked for, 41-80, even though only 5 rows arrive.
    QCOMPARE(m_view->pnlViewAct->text(), u"41-80"_s);
    QCOMPARE(m_view->model().rowCount(), Purchases - 40);
    QCOMPARE(m_view->currentPage(), 2);

    // A refresh starts again from page 1.
    load(Buying, AllBids);
    // The refresh also moves the scroll bar back to 1.
    QCOMPARE(m_view->cxScrollBar1->value(), 1);
    QCOMPARE(m_view->model().rowCount(), 40);
    QCOMPARE(m_view->pnlViewAct->text(), u"1-40"_s);
}

void TestUniView::scrollBarSnapsBackWhileTotalIsZero()
{
    // Nothing has been loaded yet, so the total is still 0.
    QCOMPARE(m_view->pnlAllLot->text(), u"0"_s);
    m_view->cxScrollBar1->setValue(2);
    // With a zero total the bar snaps back to page 1 and no rows appear.
    QCOMPARE(m_view->cxScrollBar1->value(), 1);
    QCOMPARE(m_view->lblCurList->text(), u"1"_s);
    QCOMPARE(m_view->model().rowCount(), 0);
}

void TestUniView::countZeroShowsTheServersTextAndKeepsTheTotal()
{
    load(Buying, AllBids);
    QCOMPARE(m_view->pnlAllLot->text(), QString::number(Purchases));
    load(u"мена"_s, AllBids);
    // No bid matches, so the server's own text is reported as the single message.
    QCOMPARE(m_messages, QStringList {u"Заявки, удовлетворяющие условиям просмотра, не найдены."_s});
    // The previous total of 45 stays on screen, while the rows are emptied.
    QCOMPARE(m_view->pnlAllLot->text(), QString::number(Purchases));
    QCOMPARE(m_view->model().rowCount(), 0);
}

void TestUniView::rejectionReasonOnlyForRejectedBids_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("shown");
    QTest::newRow("all bids") << AllBids << false;
    QTest::newRow("own bids") << MyBids << false;
    QTest::newRow("own rejected bids") << MyRejected << true;
}

void TestUniView::rejectionReasonOnlyForRejectedBids()
{
    QFETCH(QString, view);
    QFETCH(bool, shown);
    load(Selling, view);
    // The column exists in every view; only its visibility changes.
    const int column = m_view->model().columnOf(u"REASON_REJECTION");
    QVERIFY(column >= 0);
    // The main tree and cxTreeList1 must both agree on whether the column is shown.
    QCOMPARE(!m_view->cxDBTreeList1->isColumnHidden(column), shown);
    QCOMPARE(!m_view->cxTreeList1->isColumnHidden(column), shown);
    // Each selling view returns rows, so visibility is checked on a loaded page rather than an
    // empty one.
    QVERIFY(m_view->model().rowCount() > 0);
    if (shown) {
        // In the rejected-bids view each row must carry a reason.
        for (int row = 0; row < m_view->model().rowCount(); ++row)
            QVERIFY(!m_view->model().index(row, column).data().toString().isEmpty());
    }
}

void TestUniView::filterRowNarrowsTheBids()
{
    const int nameColumn = m_view->model().columnOf(u"NAME_GOOD");
    // Set before loading, so the first page is already filtered.
    m_view->setFilterText(nameColumn, u"Профиль"_s);
    load(Buying, AllBids);
    const int filtered = m_view->pnlAllLot->text().toInt();
    // The 19 copies and lot 104 itself share the name "Профиль...", so more than 19 match; not
    // every purchase does, so fewer than 45.
    QVERIFY(filtered > AddedPurchases);
    QVERIFY(filtered < Purchases);
    for (int row = 0; row < m_view->model().rowCount(); ++row)
        QVERIFY(m_view->model().index(row, nameColumn).data().toString().contains(u"Профиль"));

    // The filter button empties the filter text.
    QTest::mouseClick(m_view->btnFilter, Qt::LeftButton);
    QCOMPARE(m_view->filterText(nameColumn), QString());
    QCOMPARE(m_view->pnlAllLot->text().toInt(), filtered); // clearing does not reload
}

void TestUniView::collapsedLotShowsSumsAndItsGroup()
{
    load(Buying, AllBids);
    const QModelIndex lot = m_view->model().indexOfIdGood(BuyingLotWithSubLots);
    const QString ownQuantity = text(BuyingLotWithSubLots, u"LOT_VALUE");
    const QString ownName = text(BuyingLotWithSubLots, u"NAME_GOOD");
    const QString groupName = text(BuyingLotWithSubLots, u"NAME_STAT_GROUP");
    // The expected collapsed quantity is the sum of the raw LOT_VALUE fields of the lot and its
    // two sub-lots.
    double quantity = 0;
    for (const QModelIndex &row : {lot, m_view->model().index(0, 0, lot), m_view->model().index(1, 0, lot)})
        quantity += m_view->model().fieldValue(row, u"LOT_VALUE").toDouble();

    // The details panel is opened before collapsing, so the test can see collapsing close it.
    m_view->cxDBTreeList1->setCurrentIndex(lot);
    m_view->btnInfo->click();
    QVERIFY(m_view->pnlDetails->isVisible());
    m_view->cxDBTreeList1->collapse(lot);
    QCOMPARE(text(BuyingLotWithSubLots, u"START_PRICE"), u"-"_s);
    // Formatted whole with the locale, with spaces turned into no-break spaces to match the view's
    // grouping.
    QCOMPARE(text(BuyingLotWithSubLots, u"LOT_VALUE"), QLocale().toString(quantity, 'f', 0).replace(u' ', Nbsp));
    QVERIFY(groupName != ownName);
    // A collapsed lot shows its group name in the name column in place of its own name.
    QCOMPARE(text(BuyingLotWithSubLots, u"NAME_GOOD"), groupName);
    // The details of a collapsed lot would describe one row of several: the panel closes.
    QVERIFY(!m_view->pnlDetails->isVisible());
    QVERIFY(!m_view->btnInfo->isChecked());
    screenshot(u"uni_view_collapsed"_s);

    // Expanding brings back the lot's own quantity and name, so collapsing can be undone.
    m_view->cxDBTreeList1->expand(lot);
    QCOMPARE(text(BuyingLotWithSubLots, u"LOT_VALUE"), ownQuantity);
    QCOMPARE(text(BuyingLotWithSubLots, u"NAME_GOOD"), ownName);
}

void TestUniView::deletingASubLotDeletesItsLot()
{
    // Copies lot 140 once as trader 17's own, with both of its sub-lots, so this trader may delete
    // it; the new lot's id is returned.
    const qint64 lot = views_fixture::SimDatabase(m_sim.dataDir()).copyLot(SellingLotWithSubLots, 1, Trader);
    load(Selling, MyBids);
    const QModelIndex lotRow = m_view->model().indexOfIdGood(lot);
    QVERIFY(lotRow.isValid());
    QCOMPARE(m_view->model().rowCount(lotRow), 2);
    // The second sub-lot is focused, not the lot itself.
    m_view->cxDBTreeList1->setCurrentIndex(m_view->model().index(1, 0, lotRow));
    // A sub-lot hands over its lot's id twice, as the lot and as its group.
    QCOMPARE(m_view->GetLotIdGoods(), (LotIdGoods {QString::number(lot), QString::number(lot)}));

    // Success with no message, and no row with the lot's id as id_good or add_good is left: the
    // lot and both sub-lots are gone.
    QVERIFY(m_view->DelDBLot(Trader));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(lotsInDatabase(lot), 0);
    // A reload confirms that the deleted lot no longer comes back from the server.
    load(Selling, MyBids);
    QVERIFY(!m_view->model().indexOfIdGood(lot).isValid());
}

void TestUniView::anotherTradersLotIsNotDeleted()
{
    // Lot 140 belongs to trader 25, not to the trader who asks for the deletion.
    load(Selling, AllBids);
    const QModelIndex lot = m_view->model().indexOfIdGood(SellingLotWithSubLots);
    QVERIFY(lot.isValid());
    m_view->cxDBTreeList1->setCurrentIndex(lot);
    QVERIFY(!m_view->DelDBLot(Trader));
    QCOMPARE(m_messages, QStringList {u"Вы не можете удалить заявку поданную другим трейдером!"_s});
    // All three rows of the lot remain.
    QCOMPARE(lotsInDatabase(SellingLotWithSubLots), 3);
}

void TestUniView::checkValueFollowsTheSetting()
{
    // A factor the server does not know gives a check value it refuses.
    UniViewSettings settings;
    settings.deletionCheckFactor = 7907;
    // Replaces the view that init built, so the changed factor applies.
    m_view = makeView(settings);
    load(Buying, MyBids);
    const QModelIndex lot = m_view->model().indexOfIdGood(OwnLot);
    QVERIFY(lot.isValid());
    m_view->cxDBTreeList1->setCurrentIndex(lot);
    QVERIFY(!m_view->DelDBLot(Trader));
    // The server's refusal is reported and the lot stays in the database.
    QCOMPARE(m_messages, QStringList {u"Невозможно удалить выбранный лот!"_s});
    QCOMPARE(lotsInDatabase(OwnLot), 1);
}

void TestUniView::detailsPanelShowsTheBidAndTheParticipant()
{
    load(Buying, MyBids);
    // The details panel stays hidden after loading until btnInfo is pressed.
    QVERIFY(!m_view->pnlDetails->isVisible());
    const QModelIndex lot = m_view->model().indexOfIdGood(OwnLot);
    QVERIFY(lot.isValid());
    m_view->cxDBTreeList1->setCurrentIndex(lot);
    QTest::mouseClick(m_view->btnInfo, Qt::LeftButton);
    QVERIFY(m_view->btnInfo->isChecked());
    QVERIFY(m_view->pnlDetails->isVisible());
    QVERIFY(m_view->pnlParticipant->isVisible());

    QTreeWidget *participant = m_view->cxTreeList2;
    // Six participant rows; the first has the caption "Участник торгов" and the firm's name as its
    // value.
    QCOMPARE(participant->topLevelItemCount(), 6);
    QCOMPARE(participant->topLevelItem(0)->text(0), u"Участник торгов"_s);
    QCOMPARE(participant->topLevelItem(0)->text(1), u"ОАО «Металлург»"_s);

    QTreeWidget *bid = m_view->cxTreeList3;
    QVERIFY(bid->topLevelItemCount() > 10);
    QHash<QString, QString> values;
    QTreeWidgetItem *okrb = nullptr;
    // Collects caption→value pairs and keeps the row whose caption mentions ОКРБ for the hint
    // check below.
    for (int i = 0; i < bid->topLevelItemCount(); ++i) {
        values.insert(bid->topLevelItem(i)->text(0), bid->topLevelItem(i)->text(1));
        if (bid->topLevelItem(i)->text(0).contains(u"ОКРБ"))
            okrb = bid->topLevelItem(i);
    }
    // Amounts in the details are computed from the quantity, price and rate of the bid.
    const QString quantityText = m_view->model().fieldValue(lot, u"LOT_VALUE").toString();
    QVERIFY(!values.value(u"Сумма НДС"_s).isEmpty());
    // The computed VAT and quantity in the details match the cell texts of the same lot in the
    // tree.
    QCOMPARE(values.value(u"Сумма НДС"_s), text(OwnLot, u"SUM_NDS"));
    QCOMPARE(values.value(u"Количество"_s), text(OwnLot, u"LOT_VALUE"));
    QVERIFY(!quantityText.isEmpty());
    // QTRY because the panel reaches its width of 300 through layout, not necessarily at once.
    QTRY_COMPARE(m_view->pnlDetails->width(), 300);
    screenshot(u"uni_view_details"_s);

    // The classifier hint: not while the timer started with the view still runs, then for
    // one second.
    QVERIFY(okrb);
    QTRY_VERIFY(!m_view->Timer1->isActive());
    const QRect okrbRect = bid->visualItemRect(okrb);
    // A click on the centre of the ОКРБ row shows the hint with some text.
    QTest::mouseClick(bid->viewport(), Qt::LeftButton, {}, okrbRect.center());
    QVERIFY(m_view->hintOkrb->isVisible());
    QVERIFY(!m_view->hintOkrb->text().isEmpty());
    // The 3-second limit leaves room for the hint's one-second display.
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->hintOkrb->isVisible(), 3000);

    // A second click on btnInfo closes the panel again.
    QTest::mouseClick(m_view->btnInfo, Qt::LeftButton);
    QVERIFY(!m_view->pnlDetails->isVisible());
}

void TestUniView::depositButtonShownAfterTheProbe()
{
    // Before any probe the button cannot be used.
    QVERIFY(!m_view->depositBtn->isEnabled());
    // After the probe the button is shown unpressed, and the deposit window already exists but is
    // hidden.
    m_view->probeDeposit();
    QVERIFY(m_view->depositBtn->isVisible());
    QVERIFY(!m_view->depositBtn->isChecked());
    QVERIFY(m_view->depositWindow());
    QVERIFY(!m_view->depositWindow()->isVisible());

    // The button toggles the window: a first click opens it and a second closes it.
    m_view->depositBtn->click();
    QVERIFY(m_view->depositBtn->isChecked());
    QVERIFY(m_view->depositWindow()->isVisible());
    m_view->depositBtn->click();
    QVERIFY(!m_view->depositWindow()->isVisible());
}

// A probe that fails, as on returning to the tab while the server is gone, takes back the
// button an earlier probe offered: pressed, it would only fail again.
void TestUniView::failedDepositProbeLeavesNoButton()
{
    server::Tdata_Mod data;
    data.setApplicationServer(m_sim.baseUrl().toString());
    TUniView bids(data, m_context, 3);
    bids.setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages << text; });
    bids.show();
    // The first probe runs against the simulator and offers the button.
    bids.probeDeposit();
    QVERIFY(bids.depositBtn->isVisible());

    // The server goes away only after the view exists, as if it were lost while the tab was open.
    data.setApplicationServer(u"http://127.0.0.1:9"_s);
    bids.probeDeposit();
    // The button disappears, is unpressed and the window is hidden.
    QVERIFY(!bids.depositBtn->isVisible());
    QVERIFY(!bids.depositBtn->isChecked());
    QVERIFY(!bids.depositWindow()->isVisible());
}

void TestUniView::depositWindowMarksItsClientsBids()
{
    // A broker's firm: the deposit window lists the firm and its clients, one of them current.
    FixedViewContext broker = m_context;
    // Trader 25 of firm 1002 with its own key; the view "Заявки моей фирмы" lists the firm's bids.
    broker.trader = 25;
    broker.firm = 1002;
    broker.key = u"sim-key-trader-25"_s;
    TUniView view(*m_data, broker, 3);
    view.setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages << text; });
    view.resize(1400, 700);
    view.show();
    view.cbxNaprav->setEditText(Buying);
    view.cbxView->setEditText(u"Заявки моей фирмы"_s);
    view.GetFirstPage(Session, broker.trader);
    QVERIFY(view.model().rowCount() > 0);
    view.probeDeposit();
    // Probing before the click makes the button available and creates the window it opens.
    view.depositBtn->click();
    TdepositForm *deposit = view.depositWindow();
    QVERIFY(deposit && deposit->isVisible());
    // More than one record: the firm and at least one client.
    QVERIFY(deposit->recordCount() > 1);

    // Names of the clients of the top-level rows that isDepositMarked reports as marked; sub-lot
    // rows are not looked at.
    const auto markedRows = [&view] {
        QStringList clients;
        for (int row = 0; row < view.model().rowCount(); ++row) {
            if (view.isDepositMarked(view.model().index(row, 0)))
                clients << view.model().fieldValue(view.model().index(row, 0), u"NAME_CLIENT").toString();
        }
        return clients;
    };
    // The firm itself has no bids of its own here; its client 2001112 has.
    QVERIFY(markedRows().isEmpty());
    // Selecting the row of client 2001112 in the window's table makes it the current client.
    auto *grid = deposit->findChild<QTableView *>();
    QVERIFY(grid);
    for (int row = 0; row < deposit->model().rowCount(); ++row) {
        if (deposit->model().fieldText(row, u"name_client") == u"2001112")
            grid->setCurrentIndex(deposit->model().index(row, 0));
    }
    QCOMPARE(deposit->currentNameClient(), u"2001112"_s);
    // At least one row is marked, and every marked row belongs to the current client.
    const QStringList marked = markedRows();
    QVERIFY(!marked.isEmpty());
    for (const QString &client : marked)
        QCOMPARE(client, deposit->currentNameClient());
    screenshot(u"uni_view_deposit_marks"_s, &view);

    // Marks belong to the firm's bids with the window open.
    view.depositBtn->click();
    // With the window closed no row is marked, and no step reported a message.
    QVERIFY(markedRows().isEmpty());
    QVERIFY(m_messages.isEmpty());
}

// A full application object is needed, since the views are shown and grabbed.
QTEST_MAIN(TestUniView)
#include "test_uni_view.moc"
