// Reference lists of the lot editor against exchange-sim: which list each column asks for,
// how a choice fills the code beside it and the lists that hang on it, and what choosing a
// goods name fills by itself.
#include "bid_editing/bid_editor.h"

#include "server/data_Unit.h"
#include "support/sim_process.h"
#include "template_fixture.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;

// Each test builds its own editor with one focused row, while the simulator, data module and
// workspace context are shared. Tests change m_context.goodsGroup, so every test sets it again
// before building an editor.
class TestReferenceListsSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void goodsListFollowsTheChosenGroup_data();
    void goodsListFollowsTheChosenGroup();
    void choosingAGoodsFillsSingleChoices_data();
    void choosingAGoodsFillsSingleChoices();
    void currencyChoiceLoadsItsPrecision_data();
    void currencyChoiceLoadsItsPrecision();
    void emptyDependentListGivesTwo();
    void unknownGoodsGroupKeepsThePreviousList();
    void popupReloadsOnlyBeforeAPrecisionCode();

private:
    std::unique_ptr<BidEditor> editorFor(int bidType);
    std::unique_ptr<BidEditor> editorFor(BidColumns columns, int bidType);
    int col(const BidEditor &editor, QStringView name) const { return editor.columns().indexOf(name); }

    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
    FixedWorkspaceContext m_context;
};

// The market, trader, firm and session number go into the context that every editor receives. The
// trader value 17 shows up later in each outgoing row.
void TestReferenceListsSim::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_data = std::make_unique<server::Tdata_Mod>();
    m_data->setApplicationServer(m_sim.baseUrl().toString());
    m_context.market = 1;
    m_context.trader = 17;
    m_context.firm = 1001;
    m_context.sessionNumber = u"512"_s;
}

std::unique_ptr<BidEditor> TestReferenceListsSim::editorFor(BidColumns columns, int bidType)
{
    // After construction one row is added and focused at column 0, so LoadCombo(0) and
    // focusedRow() work at once.
    auto editor = std::make_unique<BidEditor>(std::move(columns), bidType, m_context, m_data->loader());
    editor->setFocus(editor->addRow(), 0);
    return editor;
}

std::unique_ptr<BidEditor> TestReferenceListsSim::editorFor(int bidType)
{
    // The goods group is set before the template is fetched. GetBidTemplateParams fills
    // cdsUniTemplate, which BuildColumns reads, so the fetch must come first.
    m_context.goodsGroup = bidType;
    m_data->GetBidTemplateParams(bidType, 1);
    return editorFor(BuildColumns(m_data->cdsUniTemplate, bidType), bidType);
}

void TestReferenceListsSim::goodsListFollowsTheChosenGroup_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::newRow("metal") << 28 << 6 << u"Лист горячекатаный стальной"_s;
    QTest::newRow("timber") << 35 << 6 << u"Пиломатериалы хвойных пород обрезные"_s;
    QTest::newRow("chemistry") << 10 << 4 << u"Карбамид (мочевина)"_s;
}

void TestReferenceListsSim::goodsListFollowsTheChosenGroup()
{
    QFETCH(int, group);
    QFETCH(int, count);
    QFETCH(QString, first);
    auto editor = editorFor(group);
    const QStringList items = editor->LoadCombo(0);
    QCOMPARE(items.size(), count);
    QCOMPARE(items.first(), first);
    // saArray holds two strings for each listed goods, so six goods give twelve entries.
    QCOMPARE(editor->saArray().size(), 2 * count);
    // The row goes out whole: one (id, value) pair per column, the system columns filled.
    QCOMPARE(editor->wstr_arr().size(), 2 * editor->columns().count());
    // The id_trader pair is filled without user input: its value is the trader from m_context.
    QCOMPARE(editor->wstr_arr().at(2 * col(*editor, u"id_trader")), u"1054"_s);
    QCOMPARE(editor->wstr_arr().at(2 * col(*editor, u"id_trader") + 1), u"17"_s);
}

void TestReferenceListsSim::choosingAGoodsFillsSingleChoices_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<QString>>("standard");
    QTest::addColumn<QString>("okrb");
    QTest::newRow("two standards: none chosen")
        << 0 << u"2801"_s << std::optional<QString>() << u"24.10.31.110"_s;
    QTest::newRow("one standard: chosen")
        << 1 << u"2802"_s << std::optional<QString>(u"СТБ 1704-2012"_s) << u"24.10.62.120"_s;
}

void TestReferenceListsSim::choosingAGoodsFillsSingleChoices()
{
    QFETCH(int, item);
    QFETCH(QString, code);
    QFETCH(std::optional<QString>, standard);
    QFETCH(QString, okrb);
    auto editor = editorFor(28);
    LotTreeModel &m = editor->model();
    const QModelIndex lot = editor->focusedRow();
    const QStringList goods = editor->LoadCombo(0);
    m.setText(lot, 0, goods.at(item));
    // setText puts the chosen name into the cell first, then ComboCloseUp runs the choice
    // reactions for that entry.
    editor->ComboCloseUp(item, goods.at(item));

    const auto cell = [&](QStringView name) { return m.cell(lot, m.columnIndex(name)); };
    QCOMPARE(cell(u"CODE_GOOD"), std::optional<QString>(code));
    // Goods 0 has two standards, so STANDART stays empty. Goods 1 has one, so it is filled
    // automatically.
    QCOMPARE(cell(u"STANDART"), standard);
    QCOMPARE(cell(u"NAME_UNIT"), std::optional<QString>(u"т"_s));
    QCOMPARE(cell(u"STAT_CODE_UNIT"), std::optional<QString>(u"168"_s));
    QCOMPARE(cell(u"CODE_VAL_QUOTA"), std::optional<QString>(u"USD"_s));
    QCOMPARE(cell(u"STAT_CODE_55"), std::optional<QString>(u"840"_s));
    QCOMPARE(cell(u"PRECISION_QUOTA"), std::optional<QString>(u"2"_s));
    QCOMPARE(cell(u"PRECISION"), std::optional<QString>(u"2"_s));
    QCOMPARE(cell(u"ID_NAPRAV"), std::nullopt);    // two directions: the trader chooses
    QCOMPARE(cell(u"VAL_NAME_ENG"), std::nullopt); // six currencies
    // Before leaving, the classifier cell holds the code followed by " - " and the name.
    QVERIFY(cell(u"ID_OKRB").value_or(QString()).startsWith(okrb + u" - "_s));

    // Leaving the goods cell keeps only the classifier code and fills its statistics code.
    editor->setFocus(lot, 0);
    editor->cxTreeList1Edited();
    QCOMPARE(cell(u"ID_OKRB"), std::optional<QString>(okrb));
    QCOMPARE(cell(u"STAT_CODE_53"), std::optional<QString>(okrb));
}

void TestReferenceListsSim::currencyChoiceLoadsItsPrecision_data()
{
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("precision");
    QTest::newRow("euro") << u"EUR"_s << u"978"_s << u"2"_s;
    QTest::newRow("old roubles have no minor unit") << u"BYR"_s << u"974"_s << u"0"_s;
}

void TestReferenceListsSim::currencyChoiceLoadsItsPrecision()
{
    QFETCH(QString, currency);
    QFETCH(QString, code);
    QFETCH(QString, precision);
    auto editor = editorFor(28);
    LotTreeModel &m = editor->model();
    const QModelIndex lot = editor->focusedRow();
    const int bidCurrency = col(*editor, u"VAL_NAME_ENG");
    editor->setFocus(lot, bidCurrency);
    const QStringList items = editor->LoadCombo(bidCurrency);
    // The position within the loaded list is what ComboCloseUp receives, so the currency must be
    // present in that list.
    const int k = int(items.indexOf(currency));
    QVERIFY(k >= 0);
    QList<QModelIndex> recalculated;
    editor->setPriceRecalculation([&](const QModelIndex &row) { recalculated.append(row); });
    editor->ComboCloseUp(k, currency);

    QCOMPARE(m.text(lot, bidCurrency), currency);
    // The column right after the currency receives its numeric code, for example 978 for EUR.
    QCOMPARE(m.text(lot, bidCurrency + 1), code);
    QCOMPARE(m.text(lot, col(*editor, u"PRECISION")), precision);
    QCOMPARE(m.text(lot, col(*editor, u"STAT_CODE_PRECISION")), precision);
    // After the choice, both the pending record index and the pending column index read -1.
    QCOMPARE(editor->iRecordIndx(), -1);
    QCOMPARE(editor->iColumnIndx(), -1);
    // The recalculation callback runs exactly once, for the lot whose currency changed.
    QCOMPARE(recalculated, QList<QModelIndex>{lot});
}

void TestReferenceListsSim::emptyDependentListGivesTwo()
{
    // A code column marked for a precision load, followed by a list the server has nothing for.
    QList<testfixture::TemplateRow> rows =
        testfixture::plainRows({u"NAME_GOOD"_s, u"CODE_GOOD"_s, u"NOTHING"_s, u"NOTHING_CODE"_s});
    // NAME_GOOD is a list column, CODE_GOOD asks for a precision load, and NOTHING uses a list
    // number the simulator returns nothing for.
    rows[0].editorType = 1;
    rows[0].dictNumber = 71;
    rows[1].getPrecision = u"1"_s;
    rows[2].dictNumber = 99;
    server::DataSet data = testfixture::templateDataSet(rows);
    // This editor is built directly from a hand-made template, so the goods group must be set
    // here. editorFor(int) does not run.
    m_context.goodsGroup = 36;
    auto editor = editorFor(BuildColumns(data, 36), 36);
    const QModelIndex lot = editor->focusedRow();
    const QStringList goods = editor->LoadCombo(0);
    // Choosing goods entry 2 fills its code 3603, and the two columns after it both read "2" even
    // though their list is empty.
    editor->ComboCloseUp(2, goods.at(2));
    QCOMPARE(editor->model().text(lot, 1), u"3603"_s);
    QCOMPARE(editor->model().text(lot, 2), u"2"_s);
    QCOMPARE(editor->model().text(lot, 3), u"2"_s);
}

void TestReferenceListsSim::unknownGoodsGroupKeepsThePreviousList()
{
    auto editor = editorFor(10);
    QStringList messages;
    editor->setMessageSink([&](const QString &text) { messages.append(text); });
    const QStringList goods = editor->LoadCombo(0);
    // The editor reads the goods group from the context on every call, so changing it after the
    // first load affects the next one.
    m_context.goodsGroup = -1;
    // With an unknown group the previous list comes back unchanged, and exactly one error message
    // is reported.
    QCOMPARE(editor->LoadCombo(0), goods);
    QCOMPARE(messages, QStringList{u"Ошибка при выборе товарной группы!"_s});
}

void TestReferenceListsSim::popupReloadsOnlyBeforeAPrecisionCode()
{
    auto editor = editorFor(28);
    editor->setFocus(editor->focusedRow(), col(*editor, u"CODE_VAL_QUOTA"));
    // On the currency code column the popup reloads and returns the six currencies, with USD
    // first.
    const std::optional<QStringList> currencies = editor->ComboInitPopup();
    QVERIFY(currencies.has_value());
    QCOMPARE(currencies->first(), u"USD"_s);
    QCOMPARE(currencies->size(), 6);
    editor->setFocus(editor->focusedRow(), col(*editor, u"ACT"));
    // On the ACT column no reload happens, and ComboInitPopup returns an empty optional.
    QVERIFY(!editor->ComboInitPopup().has_value());
}

// No widget is shown in these tests, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestReferenceListsSim)
#include "test_reference_lists_sim.moc"
