#pragma once

// Lots as traders fill them, for the draft scenarios: a 30-column bid template with prices
// recomputed and rolled up, payment terms and a delivery period on every lot, two sub-lots
// on every fourth lot and every eighth of those collapsed to its totals.
#include "bid_editing/template_fixture.h"
#include "bid_editing/uni_form.h"
#include "platform/user_error.h"
#include "server/data_Unit.h"

#include <QTreeView>

namespace bench {

// The goods, quantity and price columns as the exchange sets them: quantities summed when a
// lot collapses, the price weighted by the quantity, the goods name and quantity own per sub-lot.
inline void setPriceColumnRules(QList<testfixture::TemplateRow> &rows, const QStringList &names)
{
    using namespace Qt::Literals::StringLiterals;
    const auto at = [&](const QString &name) -> testfixture::TemplateRow & { return rows[names.indexOf(name)]; };
    at(u"NAME_GOOD"_s).notCopy = 2;
    at(u"HAS_SUBLOTS"_s).editorType = 5;
    at(u"HAS_SUBLOTS"_s).notCopy = 2;
    at(u"LOT_VALUE"_s).notCopy = 2;
    at(u"LOT_VALUE"_s).countWhenCollapsing = u"+"_s;
    at(u"LOT_VALUE_OWN"_s).visibility = 0;
    at(u"START_PRICE"_s).editorType = 7;
    at(u"START_PRICE"_s).getPrecision = u"2"_s;
    // Weighted by the quantity's field number.
    at(u"START_PRICE"_s).countWhenCollapsing = QString::number(at(u"LOT_VALUE"_s).fieldNumber) + u"*"_s;
    at(u"START_PRICE_OWN"_s).visibility = 0;
    at(u"SUM_NDS"_s).editorType = 7;
}

inline server::DataSet realisticTemplate()
{
    using namespace Qt::Literals::StringLiterals;
    const QStringList names {
        u"NAME_GOOD"_s,      u"CODE_GOOD"_s,        u"HAS_SUBLOTS"_s,      u"ID_NAPRAV"_s,
        u"PRICE_QUOTA"_s,    u"START_RATE_BONUS_DISCOUNT"_s,                u"CODE_VAL_QUOTA"_s,
        u"VAL_NAME_ENG"_s,   u"LOT_VALUE"_s,        u"LOT_VALUE_OWN"_s,    u"PRECISION"_s,
        u"PRECISION_QUOTA"_s, u"START_PRICE"_s,     u"START_PRICE_OWN"_s,  u"STAT_CODE_16"_s,
        u"SUM_NDS"_s,        u"price_without_nds"_s, u"price_with_nds"_s,  u"YEAR_PRODUCTION"_s,
        u"ADD_INFORMATION"_s, u"usl_opl"_s,         u"stat_term"_s,        u"stat_code_49"_s,
        u"delivery_method"_s, u"stat_code_50"_s,    u"DELIVERY_DATE_BEGIN"_s, u"DELIVERY_DATE_END"_s,
        u"delivery_period"_s, u"id_good"_s,         u"num_lot"_s,
    };
    QList<testfixture::TemplateRow> rows = testfixture::plainRows(names);
    for (testfixture::TemplateRow &row : rows) {
        row.header = u"Графа "_s + row.name;
        row.width = 90;
    }
    // Wide enough for their texts to take two or three lines, as traders size them.
    for (const auto &[name, width] : {std::pair {u"NAME_GOOD"_s, 260}, {u"ADD_INFORMATION"_s, 200}, {u"usl_opl"_s, 360},
                                      {u"delivery_method"_s, 220}, {u"delivery_period"_s, 220}})
        rows[names.indexOf(name)].width = width;
    setPriceColumnRules(rows, names);
    const auto at = [&](const QString &name) -> testfixture::TemplateRow & { return rows[names.indexOf(name)]; };
    at(u"ADD_INFORMATION"_s).editorType = 6;
    at(u"usl_opl"_s).editorType = 11;
    at(u"delivery_period"_s).editorType = 10;
    for (const QString &hidden : {u"stat_term"_s, u"stat_code_49"_s, u"stat_code_50"_s, u"id_good"_s})
        at(hidden).visibility = 0;
    return testfixture::templateDataSet(rows);
}

inline bid_editing::FixedWorkspaceContext realisticContext()
{
    using namespace Qt::Literals::StringLiterals;
    bid_editing::FixedWorkspaceContext context;
    context.goodsGroup = 28;
    context.goodsGroupName = u"Металлопрокат и металлоизделия"_s;
    return context;
}

struct CellText
{
    const char16_t *column;
    QString text;
};

// The cells a trader fills in lot `i`.
inline QList<CellText> lotCells(int i)
{
    using namespace Qt::Literals::StringLiterals;
    return {
        {u"NAME_GOOD", u"Арматура стальная А500С, партия %1"_s.arg(i)},
        {u"CODE_GOOD", QString::number(720000 + i)},
        {u"ID_NAPRAV", u"продажа"_s},
        {u"PRICE_QUOTA", u"%1,5"_s.arg(1000 + i % 500)},
        {u"START_RATE_BONUS_DISCOUNT", u"-2,5"_s},
        {u"CODE_VAL_QUOTA", u"USD"_s},
        {u"VAL_NAME_ENG", u"USD"_s},
        {u"LOT_VALUE", QString::number(20 + i % 100)},
        {u"PRECISION", u"2"_s},
        {u"PRECISION_QUOTA", u"2"_s},
        {u"STAT_CODE_16", u"20"_s},
        {u"YEAR_PRODUCTION", u"2025"_s},
        {u"ADD_INFORMATION", u"Отгрузка автотранспортом\nпартиями по 20 т"_s},
        {u"usl_opl", u"Предоплата 30% в течение 5 банковских дней, остаток 70% с отсрочкой 30 дней"_s},
        {u"stat_term", u"30"_s},
        {u"stat_code_49", u"2"_s},
        {u"delivery_method", u"с даты регистрации биржевой сделки"_s},
        {u"stat_code_50", u"3"_s},
        {u"DELIVERY_DATE_BEGIN", u"10.05.2026"_s},
        {u"DELIVERY_DATE_END", u"10.06.2026"_s},
        {u"delivery_period", u"в течение 30 календарных дней"_s},
        {u"num_lot", QString::number(i + 1)},
    };
}

inline bool hasSubLots(int i) { return i % 4 == 0; }
inline bool collapsed(int i) { return i % 32 == 0; }

// Adds `lots` lots to the form the way the editor builds them: "Добавить" (which adds the
// lot's payment-terms record), the cell writes, the record's terms, the sub-lots, the
// prices recomputed and a lot rolled up or else shown expanded.
inline void buildLots(bid_editing::TUniForm &form, server::Tdata_Mod &data, int lots)
{
    using namespace Qt::Literals::StringLiterals;
    bid_editing::BidEditor &editor = form.editor();
    bid_editing::LotTreeModel &model = form.model();
    const auto column = [&](QStringView name) { return model.columnIndex(name); };
    const auto recalculate = [&](const QModelIndex &row) {
        try {
            editor.recalculatePrices(row);
        } catch (const platform::UserError &) {
        }
    };
    for (int i = 0; i < lots; ++i) {
        editor.setFocus({}, 0);
        const QModelIndex lot = editor.addRow();
        for (const CellText &cell : lotCells(i))
            model.setText(lot, column(cell.column), cell.text);
        const int id = model.text(lot, column(u"id_good")).toInt();
        // "Добавить" left the lot's new record current, as the payment-terms frame finds it.
        data.usl_opl_db_CDS.setFieldValue(u"deliveries"_s, 1);
        data.usl_opl_db_CDS.setFieldValue(u"prepayment"_s, 30);
        data.usl_opl_db_CDS.setFieldValue(u"prepayment_day"_s, 5);
        data.usl_opl_db_CDS.setFieldValue(u"deferred_1"_s, 70);
        data.usl_opl_db_CDS.setFieldValue(u"deferred_term_1"_s, 30);
        data.usl_opl_db_CDS.setFieldValue(u"prepayment_date"_s, u"01.05.2026"_s);
        if (hasSubLots(i)) {
            model.setText(lot, column(u"HAS_SUBLOTS"), u"True"_s);
            for (const QString &quantity : {u"8"_s, u"12"_s}) {
                const QModelIndex sub = model.addSubLot(lot);
                model.setText(sub, column(u"NAME_GOOD"), u"Арматура стальная А500С, пруток"_s);
                model.setText(sub, column(u"LOT_VALUE"), quantity);
                model.setText(sub, column(u"PRICE_QUOTA"), u"1010,5"_s);
                model.setText(sub, column(u"id_good"), QString::number(id)); // copied from its lot
            }
        }
        recalculate(lot);
        for (int s = 0; s < model.rowCount(lot); ++s)
            recalculate(model.index(s, 0, lot));
        if (collapsed(i))
            editor.rollUp().cxTreeList1Collapsed(lot);
    }
    // The tree shows the lots with sub-lots open, laid out once for all of them; the lots
    // are expanded already, so no roll-up runs.
    const QSignalBlocker quiet(form.cxTreeList1);
    for (int l = 0; l < model.lotCount(); ++l) {
        const QModelIndex lot = model.index(l, 0);
        if (model.hasSubLots(lot) && model.isExpanded(lot))
            form.cxTreeList1->expand(lot);
    }
}

} // namespace bench
