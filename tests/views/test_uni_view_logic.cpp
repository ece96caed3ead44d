// Rules of the bids view that need no window: page arithmetic, cell texts of amounts and of
// collapsed lots, the ids handed over for the focused row, and the rows of the detail panel.
#include "server/dataset.h"
#include "views/view_details.h"
#include "views/view_display_text.h"
#include "views/view_paging.h"
#include "views/view_tree_model.h"

#include <QLocale>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace views;

namespace {

// The separator expected between digit groups in the Russian locale's amounts.
const QString Nbsp(QChar(0x00A0));

// Only the name and the type are set; the other members keep their defaults.
server::FieldDef field(const QString &name, server::FieldType type)
{
    server::FieldDef def;
    def.name = name;
    def.type = type;
    return def;
}

// A page of three lots: 101 with sub-lots 102 and 103, 104 alone, 105 with sub-lot 106.
struct PageFixture
{
    // The model is given &page; because page is declared first, it is destroyed after the model.
    server::DataSet page;
    ViewTreeModel model;

    // The model gets its columns before the body fills the page and hands it over.
    PageFixture() : model(columns())
    {
        using server::FieldType;
        // The order of the fields fixes the indices add() writes: 0 ID_GOOD, 1 ADD_GOOD, 2
        // ID_TRADER, 3 PRECISION and so on up to 8 SUM_NDS.
        page.setFields({field(u"ID_GOOD"_s, FieldType::Integer), field(u"ADD_GOOD"_s, FieldType::Integer),
                        field(u"ID_TRADER"_s, FieldType::Integer), field(u"PRECISION"_s, FieldType::Integer),
                        field(u"NAME_GOOD"_s, FieldType::String), field(u"NAME_STAT_GROUP"_s, FieldType::String),
                        field(u"START_PRICE"_s, FieldType::Float), field(u"LOT_VALUE"_s, FieldType::Float),
                        field(u"SUM_NDS"_s, FieldType::Float)});
        // ADD_GOOD -1 marks a top-level lot; 102 and 103 name 101 as their lot, and 106 names 105.
        add(101, -1, u"Арматура"_s, 500, 10, 1000);
        // The sub-lot's VAT is left null, so the collapsed sum must skip it.
        add(102, 101, u"Арматура А500"_s, 510, 2.5, QVariant());
        add(103, 101, u"Арматура А240"_s, 520, 0.25, 300.5);
        add(104, -1, u"Швеллер"_s, 700, 3, QVariant());
        add(105, -1, u"Уголок"_s, 800, 1, QVariant());
        add(106, 105, u"Уголок 50"_s, 810, 1, QVariant());
        // Handed to the model only after all six records exist.
        model.setPage(&page);
    }

    // Five columns in this order; only NAME_GOOD's record names a corresponding column,
    // NAME_STAT_GROUP, which swapCorrespondingValues exchanges with it.
    static QList<ViewColumnSpec> columns()
    {
        QList<ViewColumnSpec> specs;
        int position = 0;
        for (const QString &name : {u"NAME_GOOD"_s, u"START_PRICE"_s, u"LOT_VALUE"_s, u"SUM_NDS"_s,
                                    u"NAME_STAT_GROUP"_s}) {
            ViewColumnSpec spec;
            spec.name = name;
            spec.caption = name;
            // Positions run from 0 to 4 in the order of the list.
            spec.record = TMyRecord(position++, name == u"NAME_GOOD" ? u"NAME_STAT_GROUP"_s : QString(), 1);
            specs.append(spec);
        }
        return specs;
    }

    void add(int id, int parent, const QString &name, double price, double quantity, const QVariant &vat)
    {
        const qsizetype r = page.appendRecord();
        page.setValue(r, 0, id);
        page.setValue(r, 1, parent);
        // Rows 101 to 103 belong to trader 17 and the rest to trader 25.
        page.setValue(r, 2, id < 104 ? 17 : 25);
        // Precision 2 for each row, so prices are padded to two decimals.
        page.setValue(r, 3, 2);
        page.setValue(r, 4, name);
        // Every row has the same group name, which the swap test expects to see in NAME_GOOD.
        page.setValue(r, 5, u"Металлопрокат"_s);
        page.setValue(r, 6, price);
        page.setValue(r, 7, quantity);
        page.setValue(r, 8, vat);
    }

    // Invalid for an id that is not on the page, as with 999 below.
    QModelIndex row(qint64 id) const { return model.indexOfIdGood(id); }
    QString text(qint64 id, QStringView column) const
    {
        // cellText gives the text the view shows, collapsed sums included.
        return model.cellText(row(id).siblingAtColumn(model.columnOf(column)));
    }
};

// Builds a set of NAME, NAME_HEADER and FIELD_DATA strings, one record per row, in the order
// given.
server::DataSet detailRecords(const QList<std::array<QString, 3>> &rows)
{
    server::DataSet records;
    records.setFields({field(u"NAME"_s, server::FieldType::String), field(u"NAME_HEADER"_s, server::FieldType::String),
                       field(u"FIELD_DATA"_s, server::FieldType::String)});
    for (const auto &row : rows) {
        const qsizetype r = records.appendRecord();
        for (int i = 0; i < 3; ++i)
            records.setValue(r, i, row[size_t(i)]);
    }
    // Leaves the cursor on the first record before the set is handed to the functions under test.
    records.first();
    return records;
}

} // namespace

class TestUniViewLogic : public QObject
{
    Q_OBJECT

private slots:
    // The Russian locale gives the decimal comma and no-break-space grouping of the expected
    // texts.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

    void pageRangeOfPage_data();
    void pageRangeOfPage();
    void scrollBarOffersPages_data();
    void scrollBarOffersPages();
    void amountCellTexts_data();
    void amountCellTexts();

    void lotsAndSubLotsFormATree();
    void collapsedLotShowsSumsAndNoUnitPrice();
    void collapsingSwapsCorrespondingColumns();
    void lotIdGoodsOfFocusedRow_data();
    void lotIdGoodsOfFocusedRow();
    void focusBeforeDeletion_data();
    void focusBeforeDeletion();

    void bidDetailsComputeAmounts_data();
    void bidDetailsComputeAmounts();
    void bidDetailsRefuseBadNumbers();
    void participantRowsTakeTheAnswersFields();
};

void TestUniViewLogic::pageRangeOfPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("label");
    // Page 1 asks from row 0, yet its label starts at 1; later pages run from (page − 1) × size +
    // 1 to page × size, e.g. page 3 at 30: 61 to 90.
    QTest::newRow("page 1 asks from 0") << 1 << 40 << 0 << 40 << u"1-40"_s;
    QTest::newRow("page 2 of 45 bids shows the rows asked") << 2 << 40 << 41 << 80 << u"41-80"_s;
    QTest::newRow("page 3 at 30") << 3 << 30 << 61 << 90 << u"61-90"_s;
}

void TestUniViewLogic::pageRangeOfPage()
{
    QFETCH(int, page);
    QFETCH(int, pageSize);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, label);
    const PageRange range = pageRange(page, pageSize);
    QCOMPARE(range, (PageRange {first, last}));
    QCOMPARE(pageRangeText(range), label);
}

void TestUniViewLogic::scrollBarOffersPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    // The minimum is 1 in each case; 45 at 40 gives 2, 121 at 40 gives 4, and exactly 40 gives 1.
    QTest::newRow("45 bids at 40: two pages") << 1 << 45 << 40 << 2 << 1;
    QTest::newRow("45 bids at 40, on page 2") << 2 << 45 << 40 << 2 << 2;
    // With 10 or even 0 bids the bar still offers a maximum of 2.
    QTest::newRow("10 bids still offer a second page") << 1 << 10 << 40 << 2 << 1;
    QTest::newRow("10 bids, the second page can be reached") << 2 << 10 << 40 << 2 << 2;
    QTest::newRow("no bids offer a second page") << 1 << 0 << 40 << 2 << 1;
    QTest::newRow("exactly one page offers no second") << 1 << 40 << 40 << 1 << 1;
    QTest::newRow("121 bids at 40: four pages") << 1 << 121 << 40 << 4 << 1;
    // Page 3 of 45 bids at 40 raises the maximum to 3, so the current position stays reachable.
    QTest::newRow("past the last page after deletions") << 3 << 45 << 40 << 3 << 3;
}

void TestUniViewLogic::scrollBarOffersPages()
{
    QFETCH(int, page);
    QFETCH(int, total);
    QFETCH(int, pageSize);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QCOMPARE(pageScrollBar(page, total, pageSize), (PageScrollBar {1, maximum, position}));
}

void TestUniViewLogic::amountCellTexts_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("expected");
    // A quantity keeps its own decimals without padding: 12.5 gives 12,5, not 12,50.
    QTest::newRow("quantity keeps its decimals") << u"LOT_VALUE"_s << QVariant(12.5) << 2 << u"12,5"_s;
    QTest::newRow("whole quantity, grouped") << u"LOT_VALUE"_s << QVariant(12000.0) << 2 << (u"12"_s + Nbsp + u"000"_s);
    // An empty quantity gives an empty text, while an empty price or VAT, even as an empty string,
    // gives a dash.
    QTest::newRow("empty quantity") << u"LOT_VALUE"_s << QVariant() << 2 << QString();
    QTest::newRow("empty price is a dash") << u"START_PRICE"_s << QVariant() << 2 << u"-"_s;
    QTest::newRow("empty VAT text is a dash") << u"SUM_NDS"_s << QVariant(QString()) << 2 << u"-"_s;
    QTest::newRow("price padded to two decimals")
        << u"START_PRICE"_s << QVariant(1234.5) << 2 << (u"1"_s + Nbsp + u"234,50"_s);
    // 1234.57 at precision 0 gives 1 234, not 1 235.
    QTest::newRow("precision 0 cuts, no rounding")
        << u"PRICE_WITH_NDS"_s << QVariant(1234.57) << 0 << (u"1"_s + Nbsp + u"234"_s);
    // Text from the server is read with its decimal comma and then padded: "500,1" gives 500,10.
    QTest::newRow("quotation as text from the server") << u"PRICE_QUOTA"_s << QVariant(u"500,1"_s) << 2 << u"500,10"_s;
    QTest::newRow("other columns as they are") << u"NAME_GOOD"_s << QVariant(u"Сталь; лист"_s) << 2 << u"Сталь; лист"_s;
    // Numbers in other columns get a decimal comma without grouping or padding.
    QTest::newRow("other numbers with a decimal comma")
        << u"START_RATE_BONUS_DISCOUNT"_s << QVariant(-3.5) << 2 << u"-3,5"_s;
    // A column name in lower case is handled like START_PRICE.
    QTest::newRow("column names in any case") << u"start_price"_s << QVariant(7.0) << 2 << u"7,00"_s;
}

void TestUniViewLogic::amountCellTexts()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(int, precision);
    QFETCH(QString, expected);
    QCOMPARE(getDisplayText(column, value, precision), expected);
}

void TestUniViewLogic::lotsAndSubLotsFormATree()
{
    PageFixture f;
    // Only the three lots are top-level rows; sub-lots hang below them.
    QCOMPARE(f.model.rowCount(), 3);
    const QModelIndex lot = f.row(101);
    QCOMPARE(f.model.rowCount(lot), 2);
    // Sub-lots keep their page order: 103 is the second child of 101.
    QCOMPARE(f.model.idGood(f.model.index(1, 0, lot)), 103);
    QVERIFY(f.model.hasSubLots(lot));
    QVERIFY(!f.model.hasSubLots(f.row(104)));
    QVERIFY(f.model.isSubLot(f.row(106)));
    QCOMPARE(f.model.parent(f.row(106)), f.row(105));
}

void TestUniViewLogic::collapsedLotShowsSumsAndNoUnitPrice()
{
    PageFixture f;
    f.model.setCollapsed(f.row(101), true);
    // 10 + 2.5 + 0.25 over the lot and its sub-lots; a missing VAT of one sub-lot adds nothing.
    QCOMPARE(f.text(101, u"LOT_VALUE"), u"12,75"_s);
    // 1000 + 300.5 gives 1 300,50 for the collapsed lot's VAT.
    QCOMPARE(f.text(101, u"SUM_NDS"), u"1"_s + Nbsp + u"300,50"_s);
    QCOMPARE(f.text(101, u"START_PRICE"), u"-"_s);
    // Sub-lots keep their own values, and so does a collapsed lot whose sub-lots have no VAT.
    QCOMPARE(f.text(102, u"LOT_VALUE"), u"2,5"_s);
    f.model.setCollapsed(f.row(105), true);
    // Lot 105 and its sub-lot both lack VAT, so the sum is shown as a dash, while the quantity is
    // 1 + 1 = 2.
    QCOMPARE(f.text(105, u"SUM_NDS"), u"-"_s);
    QCOMPARE(f.text(105, u"LOT_VALUE"), u"2"_s);

    // Expanding restores the lot's own quantity 10 and price 500,00.
    f.model.setCollapsed(f.row(101), false);
    QCOMPARE(f.text(101, u"LOT_VALUE"), u"10"_s);
    QCOMPARE(f.text(101, u"START_PRICE"), u"500,00"_s);
}

void TestUniViewLogic::collapsingSwapsCorrespondingColumns()
{
    PageFixture f;
    // Swaps NAME_GOOD and NAME_STAT_GROUP in lot 101's row only; sub-lot 102 is not touched.
    f.model.swapCorrespondingValues(f.row(101));
    QCOMPARE(f.text(101, u"NAME_GOOD"), u"Металлопрокат"_s);
    QCOMPARE(f.text(101, u"NAME_STAT_GROUP"), u"Арматура"_s);
    QCOMPARE(f.text(102, u"NAME_GOOD"), u"Арматура А500"_s);
    // A second call swaps back, so calls have to come in pairs to keep the original texts.
    f.model.swapCorrespondingValues(f.row(101));
    QCOMPARE(f.text(101, u"NAME_GOOD"), u"Арматура"_s);
}

void TestUniViewLogic::lotIdGoodsOfFocusedRow_data()
{
    QTest::addColumn<qint64>("focused");
    QTest::addColumn<QString>("idGood");
    QTest::addColumn<QString>("addGood");
    QTest::addColumn<int>("deletedLot");
    QTest::addColumn<int>("group");
    // A lot with sub-lots gives its own id twice and group 1; a lot alone gives an empty second id
    // and group 0.
    QTest::newRow("lot with sub-lots") << qint64(101) << u"101"_s << u"101"_s << 101 << 1;
    QTest::newRow("lot alone") << qint64(104) << u"104"_s << QString() << 104 << 0;
    // A focused sub-lot hands over its lot, 101, for both the ids and the deletion.
    QTest::newRow("sub-lot gives its lot") << qint64(103) << u"101"_s << u"101"_s << 101 << 1;
}

void TestUniViewLogic::lotIdGoodsOfFocusedRow()
{
    QFETCH(qint64, focused);
    QFETCH(QString, idGood);
    QFETCH(QString, addGood);
    QFETCH(int, deletedLot);
    QFETCH(int, group);
    PageFixture f;
    QCOMPARE(f.model.GetLotIdGoods(f.row(focused)), (LotIdGoods {idGood, addGood}));
    QCOMPARE(f.model.deletionOf(f.row(focused)), (LotDeletion {deletedLot, group}));
}

void TestUniViewLogic::focusBeforeDeletion_data()
{
    QTest::addColumn<qint64>("focused");
    QTest::addColumn<qint64>("expected");
    // The focus goes to the next top-level lot; a sub-lot counts as its lot, and the last lot
    // falls back to the one before it.
    QTest::newRow("first lot: the next") << qint64(101) << qint64(104);
    QTest::newRow("sub-lot: the lot after its lot") << qint64(102) << qint64(104);
    QTest::newRow("last lot: the one before") << qint64(105) << qint64(104);
    QTest::newRow("sub-lot of the last lot") << qint64(106) << qint64(104);
    // 999 is not on the page, so the invalid index gives -1.
    QTest::newRow("nothing focused") << qint64(999) << qint64(-1);
}

void TestUniViewLogic::focusBeforeDeletion()
{
    QFETCH(qint64, focused);
    QFETCH(qint64, expected);
    PageFixture f;
    QCOMPARE(f.model.GetFocusBeforeDel(f.row(focused)), expected);

    // A page of one lot leaves nothing to focus.
    server::DataSet single;
    // Same fields as the fixture, but only ID_GOOD and ADD_GOOD are set in the single record.
    single.setFields(f.page.fields());
    const qsizetype r = single.appendRecord();
    single.setValue(r, 0, 7);
    single.setValue(r, 1, -1);
    ViewTreeModel one(PageFixture::columns());
    one.setPage(&single);
    QCOMPARE(one.GetFocusBeforeDel(one.index(0, 0)), qint64(-1));
}

void TestUniViewLogic::bidDetailsComputeAmounts_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("withoutVat");
    QTest::addColumn<QString>("vat");
    QTest::addColumn<QString>("withVat");
    // 1250,625 × 20% = 250,125, shown as 250,13; with VAT is the sum of the rounded parts, 1250,63
    // + 250,13 = 1500,76.
    QTest::newRow("20% VAT") << u"20%"_s << 2 << u"1"_s + Nbsp + u"250,63"_s << u"250,13"_s
                             << u"1"_s + Nbsp + u"500,76"_s;
    // Without VAT the VAT row is a dash and the amount with VAT equals the one without.
    QTest::newRow("no VAT") << u"Без НДС"_s << 2 << u"1"_s + Nbsp + u"250,63"_s << u"-"_s
                            << u"1"_s + Nbsp + u"250,63"_s;
    // The rate " 10 % " is read despite its spaces; whole amounts give 1251, VAT 125 and 1251 +
    // 125 = 1376.
    QTest::newRow("whole amounts") << u" 10 % "_s << 0 << u"1"_s + Nbsp + u"251"_s << u"125"_s
                                   << u"1"_s + Nbsp + u"376"_s;
}

void TestUniViewLogic::bidDetailsComputeAmounts()
{
    QFETCH(QString, act);
    QFETCH(int, precision);
    QFETCH(QString, withoutVat);
    QFETCH(QString, vat);
    QFETCH(QString, withVat);
    // 12,5 × 100,05 = 1250,625: 1250,63 with two decimals, 1251 whole. The quantity, price
    // and rate come before the rows computed from them, as the server sends them.
    server::DataSet records = detailRecords({{u"BASE_GOOD"_s, u"Базовый товар"_s, u"1"_s},
                                             {u"NAME_GOOD"_s, u"Товар"_s, u"Лист"_s},
                                             {u"LOT_VALUE"_s, u"Количество"_s, u"12,5"_s},
                                             {u"START_PRICE"_s, u"Начальная цена"_s, u"100,05"_s},
                                             {u"ACT"_s, u"Ставка НДС"_s, act},
                                             {u"PRICE_WITHOUT_NDS"_s, u"Стоимость без НДС"_s, u"0"_s},
                                             {u"SUM_NDS"_s, u"Сумма НДС"_s, QString()},
                                             {u"PRICE_WITH_NDS"_s, u"Стоимость с НДС"_s, QString()}});
    // Eight records give seven rows: BASE_GOOD has none, and the others follow the order of the
    // records.
    const QList<DetailRow> rows = bidDetailRows(records, precision);
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.at(0), (DetailRow {u"Товар"_s, u"Лист"_s}));
    QCOMPARE(rows.at(1).value, u"12,5"_s);
    // The price follows the precision: 100,05 with two decimals, 100 whole.
    QCOMPARE(rows.at(2).value, precision == 2 ? u"100,05"_s : u"100"_s);
    QCOMPARE(rows.at(3).value, act);
    // The "0" and empty values from the server are replaced by the computed amounts.
    QCOMPARE(rows.at(4).value, withoutVat);
    QCOMPARE(rows.at(5).value, vat);
    QCOMPARE(rows.at(6).value, withVat);
}

void TestUniViewLogic::bidDetailsRefuseBadNumbers()
{
    server::DataSet records = detailRecords({{u"LOT_VALUE"_s, u"Количество"_s, u"много"_s}});
    // A quantity that is not a number makes bidDetailRows throw rather than show the text.
    QVERIFY_THROWS_EXCEPTION(std::exception, bidDetailRows(records, 2));
}

void TestUniViewLogic::participantRowsTakeTheAnswersFields()
{
    server::DataSet answer;
    QList<server::FieldDef> fields;
    // Fields F0 to F5 have no meaningful names, so the captions come from their positions, not
    // from the field names.
    for (int i = 0; i < 6; ++i)
        fields.append(field(u"F%1"_s.arg(i), server::FieldType::String));
    answer.setFields(fields);
    const qsizetype r = answer.appendRecord();
    answer.setValue(r, 0, u"Металлург"_s);
    // Only the first two fields get values; the sixth row below therefore has an empty value.
    answer.setValue(r, 1, u"190000001"_s);
    answer.first();
    const QList<DetailRow> rows = participantDetailRows(answer);
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.at(0), (DetailRow {u"Участник торгов"_s, u"Металлург"_s}));
    QCOMPARE(rows.at(1), (DetailRow {u"Рег.№ участника торгов"_s, u"190000001"_s}));
    QCOMPARE(rows.at(5), (DetailRow {u"Рег.№ структурного подразделения"_s, QString()}));
}

// No widget is shown, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestUniViewLogic)
#include "test_uni_view_logic.moc"
