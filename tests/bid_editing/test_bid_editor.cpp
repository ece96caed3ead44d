// The lot editor's rules without a window and without a server: rows and identifiers, the
// editing gate, what follows an edit or a choice, and the columns filled from the workspace.
#include "bid_editing/bid_editor.h"

#include "platform/user_error.h"
#include "template_fixture.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;
using testfixture::TemplateRow;

namespace {

// A small layout shaped like the exchange's: goods name and code first, dependent lists
// keyed by the code, a direction with its analogues flag, a check box, payment terms, an
// amount, and the columns the editor fills itself.
BidColumns smallLayout()
{
    // The trailing numbers are column positions; field numbers are one more and ids 101 upward, so
    // UslOpl at 11 has field number 12 and id 112.
    QList<TemplateRow> rows = testfixture::plainRows({
        u"NAME_GOOD"_s,          // 0
        u"CODE_GOOD"_s,          // 1
        u"ID_OKRB"_s,            // 2
        u"STAT_CODE_53"_s,       // 3
        u"STANDART"_s,           // 4
        u"STAT_CODE_STANDART"_s, // 5
        u"ID_NAPRAV"_s,          // 6
        u"STAT_CODE_NAPRAV"_s,   // 7
        u"IS_TRADE_ANALOGUES"_s, // 8
        u"STAT_CODE_ANALOG"_s,   // 9
        u"IS_SUBLOTS"_s,         // 10
        u"USL_OPL"_s,            // 11
        u"LOT_VALUE"_s,          // 12
        u"num_lot"_s,            // 13
        u"id_good"_s,            // 14
        u"id_session"_s,         // 15
        u"id_firm_branch"_s,     // 16
        u"name_trader"_s,        // 17
        u"id_trader"_s,          // 18
        u"name_saler"_s,         // 19
        u"id_saler"_s,           // 20
        u"id_stat_group"_s,      // 21
        u"id_type_market"_s,     // 22
        u"name_client"_s,        // 23
        u"name_fclient"_s,       // 24
    });
    // Columns 0, 2, 4, 6 and 8 get editor type 1; the check box, payment terms and amount get 5,
    // 11 and 8 below, the rest keep the default 2.
    for (int i : {0, 2, 4, 6, 8})
        rows[i].editorType = 1;
    rows[0].dictNumber = 71;
    rows[0].notCopy = 3;
    rows[0].fieldDeps = 2; // the first column is editable whatever its master holds
    // not_copy 2 keeps a sub-lot's own value, as editedLotCopiesSharedValuesDown shows for
    // LOT_VALUE; columns left at 0, such as ID_NAPRAV, are copied down.
    for (int i : {1, 2, 3, 4, 5, 12})
        rows[i].notCopy = 2;
    // field_deps holds the master's field number: 2 is CODE_GOOD at column 1, and 7 on the
    // analogues is ID_NAPRAV at column 6.
    rows[2].fieldDeps = 2;
    rows[2].dictNumber = 72;
    rows[4].fieldDeps = 2;
    rows[4].dictNumber = 73;
    rows[8].fieldDeps = 7; // analogues hang on the direction, not on the goods code
    rows[10].editorType = 5;
    rows[11].editorType = 11;
    rows[11].fieldDeps = 2; // payment terms are editable whatever their master holds
    rows[12].editorType = 8;
    server::DataSet data = testfixture::templateDataSet(rows);
    // Bid type 28 here matches the Fixture's default.
    return BuildColumns(data, 28);
}

// Column positions from smallLayout, for the columns the tests use.
enum Col { NameGood = 0, CodeGood = 1, Okrb = 2, StatCode53 = 3, Standart = 4, Naprav = 6, Analogues = 8,
           Sublots = 10, UslOpl = 11, LotValue = 12, NumLot = 13, IdGood = 14, IdSession = 15, Branch = 16 };

struct Fixture
{
    // context is declared before editor, so it is built first and already exists when the editor
    // receives it.
    explicit Fixture(int bidType = 28) : editor(smallLayout(), bidType, context, nullptr)
    {
        // Messages are collected instead of shown, so tests compare them as a list.
        editor.setMessageSink([this](const QString &text) { messages.append(text); });
    }
    LotTreeModel &model() { return editor.model(); }

    FixedWorkspaceContext context;
    BidEditor editor;
    QStringList messages;
};

using Cells = QMap<int, QString>;

} // namespace

class TestBidEditor : public QObject
{
    Q_OBJECT

private slots:
    void rowsGetProcessWideIdentifiers();
    void modelShapeAndCells();
    void editingGate_data();
    void editingGate();
    void editedOkrbKeepsThePureCode_data();
    void editedOkrbKeepsThePureCode();
    void editedLotCopiesSharedValuesDown();
    void clearDependents_data();
    void clearDependents();
    void directionSetsAnalogues_data();
    void directionSetsAnalogues();
    void fillSystemColumns_data();
    void fillSystemColumns();
    void rowPairsAreSentAsOneLine();
    void requestDictionaryStartRules();
};

void TestBidEditor::rowsGetProcessWideIdentifiers()
{
    // Two editors in one process show that the row counter is shared, not per editor.
    Fixture a;
    Fixture b;
    const QModelIndex lot1 = a.editor.addRow();
    const QModelIndex lot2 = b.editor.addRow();
    const QModelIndex lot3 = a.editor.addRow();
    const int id1 = a.model().text(lot1, IdGood).toInt();
    QVERIFY(id1 >= 1); // the counter starts at 1
    // b's row was added between a's two rows, so it takes the next id and a's second lot the one
    // after.
    QCOMPARE(b.model().text(lot2, IdGood).toInt(), id1 + 1);
    QCOMPARE(a.model().text(lot3, IdGood).toInt(), id1 + 2);
    QCOMPARE(a.model().lotCount(), 2);

    // With a sub-lot focused, Add makes a sibling sub-lot that carries the lot's shared values.
    a.model().setText(lot3, Naprav, u"покупка"_s);
    const QModelIndex sub1 = a.model().addSubLot(lot3);
    a.editor.setFocus(sub1, LotValue);
    const QModelIndex sub2 = a.editor.addRow();
    QCOMPARE(a.model().rowCount(lot3), 2);
    QCOMPARE(a.model().lotOf(sub2), lot3);
    QCOMPARE(a.model().text(sub2, Naprav), u"покупка"_s);
    // The new sub-lot either has no id of its own or repeats its lot's.
    QVERIFY(a.model().isNull(sub2, IdGood) || a.model().text(sub2, IdGood) == a.model().text(lot3, IdGood));
    QCOMPARE(a.editor.focusedRow(), sub2);
}

void TestBidEditor::modelShapeAndCells()
{
    Fixture f;
    LotTreeModel &m = f.model();
    const QModelIndex lot1 = m.addLot();
    const QModelIndex lot2 = m.addLot();
    const QModelIndex sub = m.addSubLot(lot1);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.rowCount(lot1), 1);
    QCOMPARE(m.rowCount(sub), 0);
    QCOMPARE(m.parent(sub), lot1);
    QVERIFY(!m.parent(lot1).isValid());
    QVERIFY(!m.addSubLot(QModelIndex()).isValid());
    // A sub-lot of a sub-lot goes to the lot: one level only.
    const QModelIndex sub2 = m.addSubLot(sub);
    QCOMPARE(m.parent(sub2), lot1);
    // Absolute indexes count rows depth-first: lot1 0, sub 1, sub2 2, lot2 3, and 4 is past the
    // end.
    QCOMPARE(m.absoluteIndex(lot2), 3);
    QCOMPARE(m.fromAbsoluteIndex(2), sub2);
    QCOMPARE(m.fromAbsoluteIndex(3), lot2);
    QVERIFY(!m.fromAbsoluteIndex(4).isValid());

    QVERIFY(m.isNull(sub, Okrb));
    m.setText(sub, Okrb, u"x"_s);
    QCOMPARE(m.data(m.index(0, Okrb, lot1)).toString(), u"x"_s);
    // Setting an empty string through setData stores null, not an empty text.
    QVERIFY(m.setData(m.index(0, Okrb, lot1), QString()));
    QVERIFY(m.isNull(sub, Okrb)); // an emptied editor leaves null
    // A null check cell reads as unchecked, and checking it stores the text "True".
    QCOMPARE(m.data(m.index(0, Sublots), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(m.setData(m.index(0, Sublots), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(m.text(lot1, Sublots), u"True"_s);
    // plainRows leaves headers empty, and the header shown is the column's name.
    QCOMPARE(m.headerData(Naprav, Qt::Horizontal).toString(), u"ID_NAPRAV"_s);
    QVERIFY(m.isNull(lot1, 99)); // out of range reads as null
    // Removing lot1 takes its sub-lots along, so lot2 becomes absolute index 0.
    QVERIFY(m.removeRows(0, 1));
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(m.absoluteIndex(lot2), 0);

    // LotTreeRow looks columns up by name regardless of case: "lot_value", "Lot_Value" and
    // "LOT_VALUE" all reach column 12, and parentRow of a sub-lot reads its lot.
    LotTreeRow row(m, m.addSubLot(lot2));
    m.setText(lot2, LotValue, u"12,5"_s);
    QVERIFY(row.parentRow());
    QCOMPARE(row.parentRow()->text(u"lot_value"), u"12,5"_s);
    QVERIFY(!row.hasColumn(u"PRICE_QUOTA"));
    row.setText(u"Lot_Value", u"3"_s);
    QCOMPARE(row.text(u"LOT_VALUE"), u"3"_s);
}

void TestBidEditor::editingGate_data()
{
    QTest::addColumn<QString>("row");      // lot, sub-lot, collapsed, expanded
    QTest::addColumn<int>("column");
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<bool>("editable");

    const Cells coded {{CodeGood, u"2801"_s}};
    // Okrb depends on CODE_GOOD (field_deps 2), so an empty code blocks it.
    QTest::newRow("dependent, master empty") << u"lot"_s << int(Okrb) << Cells{} << false;
    // An empty text is no value, whichever way it got into the cell.
    QTest::newRow("dependent, master an empty text") << u"lot"_s << int(Okrb) << Cells{{CodeGood, QString()}}
                                                     << false;
    QTest::newRow("dependent, master filled") << u"lot"_s << int(Okrb) << coded << true;
    QTest::newRow("first column, master empty") << u"lot"_s << int(NameGood) << Cells{} << true;
    QTest::newRow("payment terms, master empty") << u"lot"_s << int(UslOpl) << Cells{} << true;
    // Only the exact lower-case "продажа" blocks the analogues; the capitalised form below leaves
    // them editable.
    QTest::newRow("analogues when selling") << u"lot"_s << int(Analogues) << Cells{{Naprav, u"продажа"_s}} << false;
    QTest::newRow("analogues when buying") << u"lot"_s << int(Analogues) << Cells{{Naprav, u"покупка"_s}} << true;
    QTest::newRow("analogues, selling in capitals") << u"lot"_s << int(Analogues) << Cells{{Naprav, u"Продажа"_s}} << true;
    QTest::newRow("check box, no sub-lots") << u"lot"_s << int(Sublots) << Cells{} << true;
    // Once a lot has sub-lots its check box is locked, and its amount is editable only while it is
    // expanded.
    QTest::newRow("check box, lot with sub-lots") << u"expanded"_s << int(Sublots) << Cells{} << false;
    QTest::newRow("collapsed lot with sub-lots") << u"collapsed"_s << int(LotValue) << Cells{} << false;
    QTest::newRow("expanded lot with sub-lots") << u"expanded"_s << int(LotValue) << Cells{} << true;
    // A sub-lot cannot edit a column copied from its lot (not_copy 0), but can edit its own
    // (not_copy 2).
    QTest::newRow("sub-lot, copied column") << u"sub-lot"_s << int(Naprav) << Cells{} << false;
    QTest::newRow("sub-lot, own column") << u"sub-lot"_s << int(LotValue) << Cells{} << true;
    QTest::newRow("sub-lot, dependent with master") << u"sub-lot"_s << int(Okrb) << coded << true;
    QTest::newRow("sub-lot, dependent without master") << u"sub-lot"_s << int(Okrb) << Cells{} << false;
}

void TestBidEditor::editingGate()
{
    QFETCH(QString, row);
    QFETCH(int, column);
    QFETCH(Cells, cells);
    QFETCH(bool, editable);
    Fixture f;
    QModelIndex node = f.model().addLot();
    // Every kind but "lot" gets one sub-lot, expanded unless "collapsed"; only "sub-lot" then
    // moves the edited node to that child.
    if (row != u"lot") {
        const QModelIndex sub = f.model().addSubLot(node);
        f.model().setExpanded(node, row != u"collapsed");
        if (row == u"sub-lot")
            node = sub;
    }
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        f.model().setText(node, it.key(), it.value());
    f.editor.setFocus(node, column);
    QCOMPARE(f.editor.cxTreeList1Editing(column), editable);
}

void TestBidEditor::editedOkrbKeepsThePureCode_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("code and name") << u"24.10.31.110 - Прокат плоский"_s << u"24.10.31.110"_s;
    QTest::newRow("no spaces") << u"01.11.12.000-Пшеница"_s << u"01.11.12.000"_s;
    QTest::newRow("first dash counts") << u" 12 - a - b"_s << u"12"_s;
    QTest::newRow("no dash") << u"24.10.31.110"_s << QString();
    QTest::newRow("dash first") << u"-x"_s << QString();
}

void TestBidEditor::editedOkrbKeepsThePureCode()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    Fixture f;
    const QModelIndex lot = f.model().addLot();
    f.model().setText(lot, Okrb, typed);
    f.editor.setFocus(lot, Okrb);
    f.editor.cxTreeList1Edited();
    QCOMPARE(f.model().text(lot, Okrb), kept);
    QCOMPARE(f.model().isNull(lot, Okrb), kept.isEmpty()); // an empty text is no value
    // The static helper gives the same result as the edit handler.
    QCOMPARE(BidEditor::setPureOkrb(typed), kept);
}

void TestBidEditor::editedLotCopiesSharedValuesDown()
{
    Fixture f;
    LotTreeModel &m = f.model();
    const QModelIndex lot = m.addLot();
    const QModelIndex sub = m.addSubLot(lot);
    m.setText(sub, LotValue, u"5"_s);
    m.setText(sub, Okrb, u"24.10.31.110"_s);
    m.setText(lot, Naprav, u"покупка"_s);
    m.setText(lot, LotValue, u"10"_s);
    QList<QModelIndex> recalculated;
    // The hook records which rows have their price recalculated, so only the sub-lot must appear,
    // not the lot.
    f.editor.setPriceRecalculation([&](const QModelIndex &row) { recalculated.append(row); });
    f.editor.setFocus(lot, Naprav);
    f.editor.cxTreeList1Edited();
    QCOMPARE(m.text(sub, Naprav), u"покупка"_s); // "not_copy" 0 is copied
    QCOMPARE(m.text(sub, LotValue), u"5"_s);     // "not_copy" 2 keeps its own value
    QCOMPARE(recalculated, QList<QModelIndex>{sub});
    // Focus stays on the edited lot after the values are copied down.
    QCOMPARE(f.editor.focusedRow(), lot);
}

void TestBidEditor::clearDependents_data()
{
    QTest::addColumn<bool>("inSubLot");
    QTest::addColumn<QList<int>>("cleared");
    QTest::addColumn<QList<int>>("kept");
    // The code columns beside the lists stay; only the dependent lists' texts go.
    QTest::newRow("lot") << false << QList<int>{Okrb, Standart, UslOpl} << QList<int>{CodeGood, StatCode53, Naprav};
    QTest::newRow("sub-lot: copied columns stay")
        << true << QList<int>{Okrb, Standart} << QList<int>{CodeGood, StatCode53, UslOpl, Naprav};
}

void TestBidEditor::clearDependents()
{
    QFETCH(bool, inSubLot);
    QFETCH(QList<int>, cleared);
    QFETCH(QList<int>, kept);
    Fixture f;
    QModelIndex node = f.model().addLot();
    if (inSubLot)
        node = f.model().addSubLot(node);
    // All six are filled first, so a cleared column is told apart from one never set.
    for (int c : {CodeGood, Okrb, StatCode53, Standart, Naprav, UslOpl})
        f.model().setText(node, c, u"v"_s);
    f.editor.setFocus(node, NameGood);
    f.editor.ClearDependents(NameGood);
    for (int c : cleared)
        QVERIFY2(f.model().isNull(node, c), qPrintable(QString::number(c)));
    for (int c : kept)
        QVERIFY2(!f.model().isNull(node, c), qPrintable(QString::number(c)));
}

void TestBidEditor::directionSetsAnalogues_data()
{
    QTest::addColumn<int>("bidType");
    QTest::addColumn<QString>("direction");
    // No value means the cell must end up null.
    QTest::addColumn<std::optional<QString>>("analogues");
    // The cell starts as "Нет", so that a cleared cell and an untouched one differ.
    QTest::newRow("35, capitals") << 35 << u"ПОКУПКА"_s << std::optional<QString>(u"Да"_s);
    QTest::newRow("28, lower case") << 28 << u"покупка"_s << std::optional<QString>(u"Да"_s);
    QTest::newRow("36, mixed case") << 36 << u"Покупка"_s << std::optional<QString>(u"Да"_s);
    // Selling clears the cell to null, and bid type 10 leaves "Нет" untouched; types 28, 35 and 36
    // set "Да" on buying in any case.
    QTest::newRow("35, selling") << 35 << u"продажа"_s << std::optional<QString>();
    QTest::newRow("10, buying") << 10 << u"покупка"_s << std::optional<QString>(u"Нет"_s);
}

void TestBidEditor::directionSetsAnalogues()
{
    QFETCH(int, bidType);
    QFETCH(QString, direction);
    QFETCH(std::optional<QString>, analogues);
    Fixture f(bidType);
    const QModelIndex lot = f.model().addLot();
    f.model().setText(lot, Analogues, u"Нет"_s);
    f.editor.setFocus(lot, Naprav);
    // The close-up is given index -1 and the direction text, so the result rests on the text
    // alone.
    f.editor.ComboCloseUp(-1, direction);
    QCOMPARE(f.model().cell(lot, Analogues), analogues);
}

void TestBidEditor::fillSystemColumns_data()
{
    QTest::addColumn<bool>("clientSelector");
    QTest::addColumn<QString>("clientRegNumber");
    QTest::addColumn<QString>("rowSession");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("fclient");
    QTest::addColumn<bool>("numLotKept");
    // With the selector hidden or no client number, the client columns take the broker number and
    // firm name; a broker's client puts its own number and name there.
    QTest::newRow("own firm, same session") << false << QString() << u"512"_s << u"BR-7"_s << u"Металлург"_s << true;
    QTest::newRow("selector hidden, number ignored")
        << false << u"190000001"_s << u"512"_s << u"BR-7"_s << u"Металлург"_s << true;
    QTest::newRow("selector shown, no client") << true << QString() << u"512"_s << u"BR-7"_s << u"Металлург"_s << true;
    QTest::newRow("broker's client, other session")
        << true << u"190000001"_s << u"498"_s << u"190000001"_s << u"Клиент"_s << false;
}

void TestBidEditor::fillSystemColumns()
{
    QFETCH(bool, clientSelector);
    QFETCH(QString, clientRegNumber);
    QFETCH(QString, rowSession);
    QFETCH(QString, client);
    QFETCH(QString, fclient);
    QFETCH(bool, numLotKept);
    // Bid type 36 is what id_stat_group reports below.
    Fixture f(36);
    f.context.trader = 17;
    f.context.traderFio = u"Иванов И. И."_s;
    f.context.firm = 1001;
    f.context.firmName = u"Металлург"_s;
    f.context.market = 2;
    f.context.clientSelector = clientSelector;
    f.context.clientRegNumber = clientRegNumber;
    f.context.client = u"Клиент"_s;
    f.context.brokerRegNumber = u"BR-7"_s;
    f.context.sessionNumber = u"512"_s;
    f.context.branch = std::nullopt;
    const QModelIndex lot = f.model().addLot();
    f.model().setText(lot, NumLot, u"44"_s);
    f.model().setText(lot, IdSession, rowSession);
    f.model().setText(lot, Branch, u"old"_s);
    f.editor.FillSystemColumns(lot);
    const auto text = [&](QStringView name) { return f.model().text(lot, f.model().columnIndex(name)); };
    QCOMPARE(text(u"id_trader"), u"17"_s);
    QCOMPARE(text(u"name_trader"), u"Иванов И. И."_s);
    QCOMPARE(text(u"id_stat_group"), u"36"_s);
    // Context market is 2, yet the column holds 1.
    QCOMPARE(text(u"id_type_market"), u"1"_s); // the market the editor was built for
    QCOMPARE(text(u"name_saler"), u"Металлург"_s);
    QCOMPARE(text(u"id_saler"), u"1001"_s);
    QCOMPARE(text(u"name_client"), client);
    QCOMPARE(text(u"name_fclient"), fclient);
    QCOMPARE(text(u"id_session"), u"512"_s);
    // num_lot is kept only when the row's session equals the context's session 512; a row from
    // session 498 loses it.
    QCOMPARE(f.model().isNull(lot, NumLot), !numLotKept);
    // An empty branch in the context replaces the old "old" with null.
    QVERIFY(f.model().isNull(lot, Branch));
}

void TestBidEditor::rowPairsAreSentAsOneLine()
{
    Fixture f;
    const QModelIndex lot = f.model().addLot();
    // CR LF and lone LF breaks alike become single spaces in the sent text.
    f.model().setText(lot, UslOpl, u"строка 1\r\nстрока 2\nстрока 3"_s);
    const QStringList pairs = f.editor.rowPairs(lot);
    // Pairs alternate id and text per column: pairs[2c] is the column's id and pairs[2c+1] its
    // text, so UslOpl at 11 sends id 112 and NameGood 101 with an empty text for its null cell.
    QCOMPARE(pairs.size(), 2 * f.editor.columns().count());
    QCOMPARE(pairs[2 * UslOpl], u"112"_s);
    QCOMPARE(pairs[2 * UslOpl + 1], u"строка 1 строка 2 строка 3"_s);
    QCOMPARE(pairs[2 * NameGood], u"101"_s);
    QCOMPARE(pairs[2 * NameGood + 1], QString());
}

void TestBidEditor::requestDictionaryStartRules()
{
    // Without a server, a request that is really made fails; one that is skipped does not.
    Fixture f;
    const QModelIndex lot = f.model().addLot();
    f.editor.setFocus(lot, NameGood);
    // A goods group of -1 ends in a message through the sink, not an exception.
    f.context.goodsGroup = -1;
    f.editor.RequestDictionary(NameGood);
    QCOMPARE(f.messages, QStringList{u"Ошибка при выборе товарной группы!"_s});

    // A master that holds a value but no goods code in the second column: the list is
    // emptied and nothing is asked.
    f.model().setText(lot, Naprav, u"покупка"_s);
    // The direction master holds a value but CODE_GOOD is empty, so the list is cleared without a
    // request.
    f.editor.RequestDictionary(Analogues);
    QVERIFY(f.editor.saArray().isEmpty());

    f.model().setText(lot, CodeGood, u"2801"_s);
    // With a code present the request is really made, and with no server it fails as a UserError.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, f.editor.RequestDictionary(Okrb));
    f.model().setNull(lot, CodeGood);
    QVERIFY_THROWS_EXCEPTION(platform::UserError, f.editor.RequestDictionary(Okrb)); // master empty: start 0
    // A code that is not an integer fails with a message quoting it.
    f.model().setText(lot, CodeGood, u"x"_s);
    try {
        f.editor.RequestDictionary(Okrb);
        QFAIL("a goods code that is no number was sent");
    } catch (const platform::UserError &error) {
        QCOMPARE(error.message(), u"\"x\" не является правильным целым числом."_s);
    }
}

QTEST_GUILESS_MAIN(TestBidEditor)
#include "test_bid_editor.moc"
