// editor-scale: what adding, filling and recalculating one lot with two sub-lots costs in an
// editor that already holds 5,000 lots with sub-lots, against the same in an editor of 20.
// Anything the editor does per lot that grows with the lots already there shows here.
#include "bench.h"

#include "bid_editing/template_fixture.h"
#include "bid_editing/uni_form.h"
#include "realistic_lots.h"
#include "server/data_Unit.h"

#include <QApplication>
#include <QLocale>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr int SmallEditor = 20;
constexpr int LargeEditor = 5'000;

// A smaller large editor for profiling what grows: QUARREL_BENCH_SCALE_LOTS=200 and =400.
int largeEditor()
{
    bool ok = false;
    const int lots = qEnvironmentVariableIntValue("QUARREL_BENCH_SCALE_LOTS", &ok);
    return ok && lots > 0 ? lots : LargeEditor;
}
constexpr int AddedLots = 20;

// The lot's own columns a trader fills, with what is typed, in the order typed.
struct Typed
{
    const char16_t *column;
    const char16_t *text;
};
constexpr Typed LotValues[] = {
    {u"PRICE_QUOTA", u"1250,5"}, {u"START_RATE_BONUS_DISCOUNT", u"-2,5"}, {u"CODE_VAL_QUOTA", u"USD"},
    {u"VAL_NAME_ENG", u"USD"},   {u"LOT_VALUE", u"120"},                  {u"STAT_CODE_16", u"20"},
    {u"PRECISION", u"2"},        {u"PRECISION_QUOTA", u"2"},
};

// The price columns of a bid template, roll-up rules as the exchange sets them: quantities
// summed, the price weighted by the quantity, the goods name and quantity own per sub-lot.
server::DataSet scaleTemplate()
{
    const QStringList names {u"NAME_GOOD"_s,       u"HAS_SUBLOTS"_s,     u"PRICE_QUOTA"_s,   u"START_RATE_BONUS_DISCOUNT"_s,
                             u"CODE_VAL_QUOTA"_s,  u"VAL_NAME_ENG"_s,    u"PRECISION"_s,     u"PRECISION_QUOTA"_s,
                             u"LOT_VALUE"_s,       u"LOT_VALUE_OWN"_s,   u"START_PRICE"_s,   u"START_PRICE_OWN"_s,
                             u"STAT_CODE_16"_s,    u"SUM_NDS"_s,         u"price_without_nds"_s,
                             u"price_with_nds"_s,  u"id_good"_s,         u"num_lot"_s};
    QList<testfixture::TemplateRow> rows = testfixture::plainRows(names);
    for (testfixture::TemplateRow &row : rows) {
        row.header = row.name;
        row.width = 90;
    }
    setPriceColumnRules(rows, names);
    rows[names.indexOf(u"id_good"_s)].visibility = 0;
    return testfixture::templateDataSet(rows);
}

class EditorUnderTest
{
public:
    EditorUnderTest(server::Tdata_Mod &data, const bid_editing::WorkspaceContext &context, server::DataSet &templ,
                    int lots)
        : form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28))
    {
        form.setMessageHandler([](const QString &text) { qFatal("message: %s", qPrintable(text)); });
        form.resize(1400, 700);
        form.show();
        for (int i = 0; i < lots; ++i)
            addLot(false);
        QApplication::processEvents();
    }

    // "Добавить" on a lot, its values typed in, two sub-lots through the check box and
    // "Добавить" on the sub-lot, and the prices recomputed; the window catches up after each.
    void addLot(bool catchUp = true)
    {
        bid_editing::LotTreeModel &model = form.model();
        QTreeView *tree = form.cxTreeList1;
        if (model.lotCount() > 0)
            tree->setCurrentIndex(model.index(model.lotCount() - 1, 0));
        const QModelIndex lot = form.addNode();
        // Choosing the goods name would ask the server for the lists that follow from it.
        model.setText(lot, model.columnIndex(u"NAME_GOOD"), u"Арматура А500С"_s);
        for (const Typed &typed : LotValues)
            edit(lot, QString::fromUtf16(typed.column), QString::fromUtf16(typed.text));
        const QModelIndex check = model.index(lot.row(), model.columnIndex(u"HAS_SUBLOTS"), lot.parent());
        model.setData(check, u"True"_s);
        form.CheckBoxChanged(check);
        tree->setCurrentIndex(model.index(0, 0, lot));
        const QModelIndex second = form.addNode();
        edit(second, u"LOT_VALUE"_s, u"80"_s);
        form.RecalcRow(lot);
        if (catchUp)
            QApplication::processEvents();
    }

    bid_editing::TUniForm form;

private:
    // A value committed as the cell's editor commits it, then the form's after-edit step.
    void edit(const QModelIndex &row, const QString &column, const QString &text)
    {
        const QModelIndex cell = form.model().index(row.row(), form.model().columnIndex(column), row.parent());
        form.cxTreeList1->setCurrentIndex(cell);
        form.model().setData(cell, text);
        form.cxTreeList1Edited(cell);
    }
};

// Seconds per added lot in an editor that starts with `lots` lots.
double secondsPerLot(server::Tdata_Mod &data, const bid_editing::WorkspaceContext &context,
                     server::DataSet &templ, int lots)
{
    EditorUnderTest editor(data, context, templ, lots);
    const double seconds = medianSeconds(1, [&] {
        for (int i = 0; i < AddedLots; ++i)
            editor.addLot();
    });
    if (editor.form.model().lotCount() != lots + AddedLots)
        qFatal("the editor holds %d lots", editor.form.model().lotCount());
    return seconds / AddedLots;
}

} // namespace

void editorScale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    server::Tdata_Mod data;
    bid_editing::FixedWorkspaceContext context;
    context.goodsGroup = 28;
    context.goodsGroupName = u"Металлопрокат и металлоизделия"_s;
    server::DataSet templ = scaleTemplate();
    const int runs = qEnvironmentVariableIsSet("QUARREL_BENCH_SCALE_LOTS") ? 1 : 5;
    std::vector<double> small;
    std::vector<double> large;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        small.push_back(secondsPerLot(data, context, templ, SmallEditor));
        large.push_back(secondsPerLot(data, context, templ, largeEditor()));
        ratios.push_back(large.back() / small.back());
    }
    std::sort(small.begin(), small.end());
    std::sort(large.begin(), large.end());
    std::sort(ratios.begin(), ratios.end());
    printFigure("editor-scale", "per-lot-at-20", small[runs / 2] * 1000, "ms");
    const QByteArray largeName = "per-lot-at-" + QByteArray::number(largeEditor());
    printFigure("editor-scale", largeName.constData(), large[runs / 2] * 1000, "ms");
    printRatio("editor-scale", ratios[runs / 2], 1.5);
}

} // namespace bench
