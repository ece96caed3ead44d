// Lots and sub-lots without a window: the roll-up a collapsed lot shows, the lot's own
// values coming back on expanding, deleting rows and the payment-terms records that follow.
#include "bid_editing/bid_editor.h"

#include "template_fixture.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;
using testfixture::TemplateRow;

namespace {

// The tests use each constant both as the template row index in rollUpLayout and as the model
// column, so this order must match the names passed to plainRows.
enum Col { NameGood = 0, CodeGood = 1, BaseGood = 2, LotValue = 3, LotValueOwn = 4, StartPrice = 5,
           StartPriceOwn = 6, SumNds = 7, IdGood = 8, NumLot = 9, DeliveryBegin = 10 };

// The quantity rolls up before the price, so the weighted price must take the lot's own
// quantity from beside the quantity column, not the total.
BidColumns rollUpLayout()
{
    QList<TemplateRow> rows = testfixture::plainRows({u"NAME_GOOD"_s, u"CODE_GOOD"_s, u"BASE_GOOD"_s, u"LOT_VALUE"_s,
                                                      u"LOT_VALUE_OWN"_s, u"START_PRICE"_s, u"START_PRICE_OWN"_s,
                                                      u"SUM_NDS"_s, u"id_good"_s, u"num_lot"_s,
                                                      u"DELIVERY_DATE_BEGIN"_s});
    // Every column starts at notCopy 2, so that only the three columns set below differ from the
    // rest.
    for (TemplateRow &row : rows)
        row.notCopy = 2;
    rows[NameGood].notCopy = 3;
    rows[CodeGood].notCopy = 0;
    rows[BaseGood].notCopy = 1;
    // Summed on collapse: a lot of 10 with sub-lots of 5 and 7 shows 22.
    rows[LotValue].countWhenCollapsing = u"+"_s;
    rows[StartPrice].countWhenCollapsing = u"4*"_s; // weighted by column 4, the quantity
    rows[StartPrice].getPrecision = u"2"_s;
    rows[StartPrice].editorType = 7;
    rows[SumNds].editorType = 7;
    rows[DeliveryBegin].editorType = 9;
    server::DataSet data = testfixture::templateDataSet(rows);
    // The same 28 is passed again to the BidEditor in Fixture.
    return BuildColumns(data, 28);
}

// Wraps a BidEditor over rollUpLayout and records, in call order, the lot ids each lot-record hook
// receives, so tests can check which rows got, lost or located a payment-terms record.
struct Fixture
{
    // context is declared above editor, so it is constructed first and the editor gets a live
    // object; declaring editor first would hand it an unbuilt context.
    Fixture() : editor(rollUpLayout(), 28, context, nullptr)
    {
        // Set after the editor is built, yet collapsedLotShowsTotals finds it in the collapsed
        // lot's NameGood, so the editor reads it when collapsing.
        context.goodsGroupName = u"Металлопрокат"_s;
        // The hooks write into this Fixture's lists through the captured this; the fourth hook is
        // left empty.
        editor.setLotRecordHooks({[this](int id) { added.append(id); }, [this](int id) { deleted.append(id); },
                                  [this](int id) { located.append(id); }, {}});
    }
    LotTreeModel &model() { return editor.model(); }

    // Clears the focus first so that addRow adds a top-level lot, not a row beside a focused
    // sub-lot. IdGood is never set here, yet tests read it from the returned row, so addRow fills
    // it.
    QModelIndex lot(const QString &name, const QString &quantity, const QString &price)
    {
        editor.setFocus({}, 0);
        const QModelIndex row = editor.addRow();
        model().setText(row, NameGood, name);
        model().setText(row, BaseGood, u"Основной"_s);
        model().setText(row, LotValue, quantity);
        model().setText(row, StartPrice, price);
        model().setText(row, DeliveryBegin, u"10.05.2025"_s);
        return row;
    }
    // Only quantity and price are set, so a sub-lot's BaseGood stays empty and differs from its
    // lot's, which is why the collapsed lot shows it null.
    QModelIndex subLot(const QModelIndex &lotRow, const QString &quantity, const QString &price)
    {
        const QModelIndex sub = model().addSubLot(lotRow);
        model().setText(sub, LotValue, quantity);
        model().setText(sub, StartPrice, price);
        return sub;
    }
    // Snapshots every column, so a lot can be compared before collapsing with the same lot after
    // expanding.
    std::vector<std::optional<QString>> cells(const QModelIndex &row)
    {
        std::vector<std::optional<QString>> values;
        for (int i = 0; i < model().columnCount(); ++i)
            values.push_back(model().cell(row, i));
        return values;
    }

    FixedWorkspaceContext context;
    BidEditor editor;
    QList<int> added, deleted, located;
};

} // namespace

class TestLotTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void collapsedLotShowsTotals();
    void emptyCellIsNotRolledUp();
    void rollUpAtTheEdges_data();
    void rollUpAtTheEdges();
    void bufferStaysWithItsLotWhenRowsAboveGo();
    void deletingRows_data();
    void deletingRows();
    void lotsCarryTheirPaymentTermsRecords();
};

void TestLotTree::initTestCase()
{
    // As the program sets it at start: amounts are shown with "," and U+00A0 groups.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestLotTree::collapsedLotShowsTotals()
{
    Fixture f;
    const QModelIndex lot = f.lot(u"Арматура"_s, u"10"_s, u"100"_s);
    f.subLot(lot, u"5"_s, u"110"_s);
    f.subLot(lot, u"7"_s, u"120,5"_s);
    // Taken before collapsing; expanding must give back exactly these cells.
    const auto before = f.cells(lot);

    // Collapsing writes the roll-ups over the lot's own cells, keeps its own values in the Own
    // columns and adds one entry to the buffer.
    f.editor.rollUp().cxTreeList1Collapsed(lot);
    QCOMPARE(f.model().text(lot, LotValue), u"22"_s);
    QCOMPARE(f.model().text(lot, LotValueOwn), u"10"_s);
    // 100 × 10 + 110 × 5 + 120,5 × 7, weighted by each row's own quantity.
    QCOMPARE(f.model().text(lot, StartPrice), u"2393,5"_s);
    // The lot's own price stays readable beside the weighted total, which adds up as 1000 + 550 +
    // 843,5 = 2393,5.
    QCOMPARE(f.model().text(lot, StartPriceOwn), u"100"_s);
    QVERIFY(f.model().isNull(lot, BaseGood));                      // differs per sub-lot
    QCOMPARE(f.model().text(lot, NameGood), u"Металлопрокат"_s); // the goods group stands in
    QCOMPARE(f.editor.rollUp().lBufRowList().size(), size_t(1));
    QVERIFY(!f.editor.cxTreeList1Editing(LotValue)); // a collapsed lot is not edited

    // Expanding restores every cell, empties the buffer and leaves the sub-lots in place, the
    // second still holding 7.
    f.editor.rollUp().cxTreeList1Expanded(lot);
    QCOMPARE(f.cells(lot), before);
    QVERIFY(f.editor.rollUp().lBufRowList().empty());
    QCOMPARE(f.model().text(f.model().index(1, 0, lot), LotValue), u"7"_s);
}

void TestLotTree::emptyCellIsNotRolledUp()
{
    Fixture f;
    const QModelIndex lot = f.lot(u"Арматура"_s, u"10"_s, u"100"_s);
    // A null price in the lot itself keeps the collapsed price null, rather than 110 × 5 = 550
    // from the sub-lot alone, while the quantities still sum to 10 + 5 = 15.
    f.model().setNull(lot, StartPrice);
    f.subLot(lot, u"5"_s, u"110"_s);
    f.editor.rollUp().cxTreeList1Collapsed(lot);
    QCOMPARE(f.model().text(lot, LotValue), u"15"_s);
    QVERIFY(f.model().isNull(lot, StartPrice));
    QVERIFY(f.model().isNull(lot, StartPriceOwn));
}

// Layouts the main fixture does not have: a weight column that is the template's last,
// and a four-decimal quantity whose sum follows what its cells show.
void TestLotTree::rollUpAtTheEdges_data()
{
    QTest::addColumn<int>("editorType");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QStringList>("lot");    // the rolled-up column, then the last column
    QTest::addColumn<QStringList>("subLot");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("own");

    // 100 × 10 + 110 × 5, weighted by column 4, the last one.
    QTest::newRow("weight in the last column") << 7 << u"4*"_s << QStringList {u"100"_s, u"10"_s}
                                               << QStringList {u"110"_s, u"5"_s} << u"1550"_s << u"100"_s;
    // 10,0001 + 5,0001 as the cells show them, not 10,00006 + 5,00006.
    QTest::newRow("four decimals as shown") << 8 << u"+"_s << QStringList {u"10,00006"_s, u"1"_s}
                                            << QStringList {u"5,00006"_s, u"1"_s} << u"15,0002"_s << u"10,0001"_s;
}

void TestLotTree::rollUpAtTheEdges()
{
    QFETCH(int, editorType);
    QFETCH(QString, rule);
    QFETCH(QStringList, lot);
    QFETCH(QStringList, subLot);
    QFETCH(QString, total);
    QFETCH(QString, own);

    // Last is the fourth column counting from one, so the rule 4* weights by it, as 4* names
    // LotValue in rollUpLayout.
    enum { Name, Rolled, RolledOwn, Last };
    QList<TemplateRow> rows = testfixture::plainRows({u"NAME_GOOD"_s, u"LOT_VALUE"_s, u"LOT_VALUE_OWN"_s, u"LAST"_s});
    for (TemplateRow &row : rows)
        row.notCopy = 2;
    rows[Rolled].countWhenCollapsing = rule;
    rows[Rolled].editorType = editorType;
    rows[Rolled].getPrecision = u"2"_s;
    server::DataSet data = testfixture::templateDataSet(rows);
    FixedWorkspaceContext context;
    BidEditor editor(BuildColumns(data, 28), 28, context, nullptr);
    LotTreeModel &model = editor.model();

    editor.setFocus({}, 0);
    const QModelIndex lotRow = editor.addRow();
    const QModelIndex sub = model.addSubLot(lotRow);
    // Fills the lot, then its sub-lot, from the case's two lists: the first entry into Rolled, the
    // second into Last.
    for (const auto &[row, values] : {std::pair {lotRow, lot}, std::pair {sub, subLot}}) {
        model.setText(row, Rolled, values.at(0));
        model.setText(row, Last, values.at(1));
    }
    editor.rollUp().cxTreeList1Collapsed(lotRow);
    QCOMPARE(model.text(lotRow, Rolled), total);
    QCOMPARE(model.text(lotRow, RolledOwn), own);
    editor.rollUp().cxTreeList1Expanded(lotRow);
    // Expanding brings back the text as set, such as 10,00006, not the rounded 10,0001 that
    // RolledOwn showed.
    QCOMPARE(model.text(lotRow, Rolled), lot.at(0));
}

// The buffer entry records the collapsed lot's row, 1; deleting the lot above must move it to 0 so
// expanding still restores the right lot.
void TestLotTree::bufferStaysWithItsLotWhenRowsAboveGo()
{
    Fixture f;
    const QModelIndex first = f.lot(u"Первый"_s, u"1"_s, u"50"_s);
    // Persistent, so the index follows the lot from row 1 to row 0 when the first lot is deleted.
    const QPersistentModelIndex second = f.lot(u"Второй"_s, u"10"_s, u"100"_s);
    f.subLot(second, u"5"_s, u"110"_s);
    const auto before = f.cells(second);
    f.editor.rollUp().cxTreeList1Collapsed(second);
    QCOMPARE(f.editor.rollUp().lBufRowList().front().RowIndx(), 1);

    f.editor.setFocus(first, 0);
    f.editor.DelNode();
    QCOMPARE(f.editor.rollUp().lBufRowList().front().RowIndx(), 0);
    f.editor.rollUp().cxTreeList1Expanded(second);
    QCOMPARE(f.cells(second), before);
}

void TestLotTree::deletingRows_data()
{
    QTest::addColumn<int>("subLots");
    QTest::addColumn<int>("deleteSubLot"); // -1: the lot itself
    QTest::addColumn<bool>("baseGoodCleared");
    QTest::addColumn<int>("rowsLeft");
    // Deleting the only sub-lot clears the lot's BaseGood, deleting one of two keeps it, and
    // deleting the lot removes it with its sub-lots and fires the deleted hook.
    QTest::newRow("only sub-lot") << 1 << 0 << true << 0;
    QTest::newRow("one of two sub-lots") << 2 << 1 << false << 1;
    QTest::newRow("lot with sub-lots") << 2 << -1 << false << -1;
}

void TestLotTree::deletingRows()
{
    QFETCH(int, subLots);
    QFETCH(int, deleteSubLot);
    QFETCH(bool, baseGoodCleared);
    QFETCH(int, rowsLeft);
    Fixture f;
    // Persistent, so that it turns invalid once the lot itself is deleted.
    const QPersistentModelIndex lot = f.lot(u"Арматура"_s, u"10"_s, u"100"_s);
    // Read before deleting, since the lot and its id are gone afterwards.
    const int id = f.model().text(lot, IdGood).toInt();
    for (int s = 0; s < subLots; ++s)
        f.subLot(lot, u"1"_s, u"1"_s);

    // A negative deleteSubLot focuses the lot itself, otherwise the sub-lot at that row.
    f.editor.setFocus(deleteSubLot < 0 ? QModelIndex(lot) : f.model().index(deleteSubLot, 0, lot), 0);
    f.editor.DelNode();
    if (rowsLeft < 0) {
        QVERIFY(!lot.isValid());
        QCOMPARE(f.model().lotCount(), 0);
        QCOMPARE(f.deleted, QList<int> {id});
        return;
    }
    QCOMPARE(f.model().rowCount(lot), rowsLeft);
    QCOMPARE(f.model().isNull(lot, BaseGood), baseGoodCleared);
    // Deleting a sub-lot removes no payment-terms record.
    QVERIFY(f.deleted.isEmpty());
}

// Each lot added gets a record under its IdGood, in order, and focusing a lot locates its record;
// sub-lots get neither.
void TestLotTree::lotsCarryTheirPaymentTermsRecords()
{
    Fixture f;
    const QModelIndex first = f.lot(u"Первый"_s, u"1"_s, u"50"_s);
    const QModelIndex second = f.lot(u"Второй"_s, u"1"_s, u"50"_s);
    const QList<int> ids {f.model().text(first, IdGood).toInt(), f.model().text(second, IdGood).toInt()};
    QCOMPARE(f.added, ids);

    f.editor.setFocus(first, 0);
    f.editor.cxTreeList1FocusedNodeChanged();
    QCOMPARE(f.located, QList<int> {ids[0]});
    // A sub-lot is added beside a focused sub-lot and gets no record of its own.
    f.editor.setFocus(f.model().addSubLot(second), 0);
    f.editor.addRow();
    // The sub-lot from addSubLot, plus the one addRow put beside it.
    QCOMPARE(f.model().rowCount(second), 2);
    // Still two: neither sub-lot added a record.
    QCOMPARE(f.added.size(), 2);
    f.editor.cxTreeList1FocusedNodeChanged();
    // Focusing a sub-lot locates nothing, so located keeps only the first lot's id.
    QCOMPARE(f.located.size(), 1);
}

QTEST_MAIN(TestLotTree)
#include "test_lot_tree.moc"
