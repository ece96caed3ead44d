// An editor's lots as plain values and back: a round trip into a fresh editor keeps every
// cell, sub-lot, collapsed state and payment-terms record under new local ids, and a
// template that lost a column names it and restores the rest.
#include "bid_editing/bid_editor.h"
#include "bid_editing/lot_snapshot.h"
#include "bid_editing/payment_terms.h"

#include "server/data_Unit.h"
#include "template_fixture.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;
using testfixture::TemplateRow;

namespace {

const QStringList FullTemplate {u"NAME_GOOD"_s, u"CODE_GOOD"_s, u"LOT_VALUE"_s, u"LOT_VALUE_OWN"_s,
                                u"REMARK"_s,    u"NOTE2"_s,     u"usl_opl"_s,   u"delivery_method"_s,
                                u"stat_code_50"_s, u"DELIVERY_DATE_BEGIN"_s, u"delivery_period"_s, u"id_good"_s};

BidColumns columnsOf(const QStringList &names)
{
    QList<TemplateRow> rows = testfixture::plainRows(names);
    for (TemplateRow &row : rows) {
        row.header = u"Графа "_s + row.name;
        row.notCopy = 2;
        if (row.name == u"LOT_VALUE")
            row.countWhenCollapsing = u"+"_s;
        if (row.name == u"REMARK")
            row.header = u"Примечание"_s;
        if (row.name == u"NOTE2")
            row.header = u"Пустая графа"_s;
    }
    server::DataSet data = testfixture::templateDataSet(rows);
    return BuildColumns(data, 28);
}

// An editor of a template whose payment-terms records live in a data module, as the form's do.
struct Editor
{
    explicit Editor(const QStringList &names = FullTemplate) : editor(columnsOf(names), 28, context, nullptr)
    {
        editor.setLotRecordHooks({[this](int id) { terms().addRecord(id); }, {}, {}, {}});
    }
    PaymentTermsRecords terms() { return PaymentTermsRecords(data.usl_opl_db_CDS); }
    LotTreeModel &model() { return editor.model(); }
    void set(const QModelIndex &row, QStringView name, const QString &value)
    {
        model().setText(row, model().columnIndex(name), value);
    }
    QString text(const QModelIndex &row, QStringView name) { return model().text(row, model().columnIndex(name)); }
    drafts::DraftSnapshot capture() { return captureLots(editor, data.usl_opl_db_CDS); }

    FixedWorkspaceContext context;
    server::Tdata_Mod data;
    BidEditor editor;
};

// Two lots: one with two sub-lots, payment terms and a delivery period, collapsed; one
// plain and expanded, with a null cell between filled ones.
void fill(Editor &e)
{
    e.editor.setFocus({}, 0);
    const QModelIndex first = e.editor.addRow();
    e.set(first, u"NAME_GOOD", u"Арматура А500С"_s);
    e.set(first, u"CODE_GOOD", u"7214"_s);
    e.set(first, u"LOT_VALUE", u"10"_s);
    e.set(first, u"REMARK", u"партиями\nпо 20 т"_s);
    e.set(first, u"usl_opl", u"Предоплата 30% в течение 5 банковских дней"_s);
    e.set(first, u"delivery_method", u"с даты регистрации биржевой сделки"_s);
    e.set(first, u"stat_code_50", u"3"_s);
    e.set(first, u"DELIVERY_DATE_BEGIN", u"10.05.2026"_s);
    e.set(first, u"delivery_period", u"в течение 30 календарных дней"_s);
    for (const QString &quantity : {u"4"_s, u"6"_s}) {
        const QModelIndex sub = e.model().addSubLot(first);
        e.set(sub, u"NAME_GOOD", u"Арматура А500С"_s);
        e.set(sub, u"LOT_VALUE", quantity);
        e.set(sub, u"id_good", e.text(first, u"id_good")); // copied from the lot, as the editor does
    }
    QVERIFY(e.terms().locateContent(e.text(first, u"id_good").toInt()));
    e.data.usl_opl_db_CDS.setFieldValue(u"prepayment", 30);
    e.data.usl_opl_db_CDS.setFieldValue(u"prepayment_day", 5);
    e.data.usl_opl_db_CDS.setFieldValue(u"prepayment_date", u"01.02.2026"_s);
    e.editor.rollUp().cxTreeList1Collapsed(first);
    QCOMPARE(e.text(first, u"LOT_VALUE"), u"20"_s); // it shows the total now

    e.editor.setFocus({}, 0);
    const QModelIndex second = e.editor.addRow();
    e.set(second, u"NAME_GOOD", u"Лист горячекатаный"_s);
    e.set(second, u"LOT_VALUE", u"0"_s);
    e.set(second, u"REMARK", u"   "_s);
}

QVariantMap withoutId(QVariantMap record)
{
    record.remove(u"id_good"_s);
    return record;
}

drafts::CellMap withoutId(drafts::CellMap cells)
{
    cells.remove(u"id_good"_s);
    return cells;
}

} // namespace

class TestLotSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void roundTripIntoAFreshEditor();
    void changedTemplateNamesWhatItLost();
    void repeatedCaptureFollowsEveryChange();
};

void TestLotSnapshot::roundTripIntoAFreshEditor()
{
    Editor source;
    fill(source);
    if (QTest::currentTestFailed())
        return;
    const drafts::DraftSnapshot saved = source.capture();
    QCOMPARE(saved.lots.size(), 2);
    QCOMPARE(saved.columns.first().caption, u"Графа NAME_GOOD"_s);
    // A collapsed lot is saved with its own values, not the totals it shows.
    QCOMPARE(saved.lots.at(0).cells.value(u"LOT_VALUE"_s), std::optional(u"10"_s));
    QVERIFY(saved.lots.at(0).collapsed);
    QCOMPARE(saved.lots.at(0).paymentTerms.value(u"prepayment"_s), QVariant(30));
    QCOMPARE(saved.lots.at(0).deliveryPeriod.value(u"stat_code_50"_s), std::optional(u"3"_s));
    QCOMPARE(saved.lots.at(1).cells.value(u"CODE_GOOD"_s), std::optional<QString>());

    // The destination already holds a lot: restored lots go after it, under ids of their own.
    Editor restored;
    restored.editor.setFocus({}, 0);
    const int existingId = restored.text(restored.editor.addRow(), u"id_good").toInt();
    const RestoreReport report = restoreLots(restored.editor, restored.data.usl_opl_db_CDS, saved);
    QCOMPARE(report.lots, 2);
    QVERIFY(report.lostColumns.isEmpty());
    QCOMPARE(restored.model().lotCount(), 3);
    // The roll-up ran again: the collapsed lot shows its total.
    QCOMPARE(restored.text(restored.model().index(1, 0), u"LOT_VALUE"), u"20"_s);

    drafts::DraftSnapshot again = restored.capture();
    again.lots.removeFirst();
    QCOMPARE(again.columns, saved.columns);
    QSet<int> ids {existingId};
    for (qsizetype l = 0; l < saved.lots.size(); ++l) {
        const drafts::LotSnapshot &before = saved.lots.at(l);
        const drafts::LotSnapshot &after = again.lots.at(l);
        QVERIFY(withoutId(after.cells) == withoutId(before.cells));
        QCOMPARE(after.subLots.size(), before.subLots.size());
        for (qsizetype s = 0; s < before.subLots.size(); ++s) {
            QVERIFY(withoutId(after.subLots.at(s)) == withoutId(before.subLots.at(s)));
            QCOMPARE(after.subLots.at(s).value(u"id_good"_s), std::optional(QString::number(after.localLotId)));
        }
        QCOMPARE(after.collapsed, before.collapsed);
        QCOMPARE(withoutId(after.paymentTerms), withoutId(before.paymentTerms));
        QVERIFY(after.deliveryPeriod == before.deliveryPeriod);
        // Renumbered: the id is new, in the cell and in the payment-terms record alike.
        QVERIFY(!ids.contains(after.localLotId));
        ids.insert(after.localLotId);
        QCOMPARE(after.cells.value(u"id_good"_s), std::optional(QString::number(after.localLotId)));
        QCOMPARE(after.paymentTerms.value(u"id_good"_s), QVariant(after.localLotId));
    }
}

void TestLotSnapshot::changedTemplateNamesWhatItLost()
{
    Editor source;
    fill(source);
    if (QTest::currentTestFailed())
        return;
    const drafts::DraftSnapshot saved = source.capture();

    // The new template lacks REMARK (filled) and NOTE2 (empty everywhere) and spells a
    // column in other letters.
    QStringList names = FullTemplate;
    names.removeAll(u"REMARK"_s);
    names.removeAll(u"NOTE2"_s);
    names.replace(names.indexOf(u"CODE_GOOD"_s), u"code_good"_s);
    names.append(u"NEW_COLUMN"_s);
    Editor restored(names);
    const RestoreReport report = restoreLots(restored.editor, restored.data.usl_opl_db_CDS, saved);
    QCOMPARE(report.lots, 2);
    QCOMPARE(report.lostColumns, QStringList {u"Примечание"_s});
    const QModelIndex first = restored.model().index(0, 0);
    QCOMPARE(restored.text(first, u"NAME_GOOD"), u"Арматура А500С"_s);
    QCOMPARE(restored.text(first, u"code_good"), u"7214"_s);
    QCOMPARE(restored.model().rowCount(first), 2);
    QVERIFY(restored.model().isNull(first, restored.model().columnIndex(u"NEW_COLUMN")));
    QVERIFY(restored.terms().locateContent(restored.text(first, u"id_good").toInt()));
    QCOMPARE(restored.data.usl_opl_db_CDS.fieldValue(u"prepayment"), QVariant(30));
}

// A capture that keeps the lots it saw must still see each kind of change: a sub-lot's
// cell, a payment-terms field that no cell shows, expanding, a lot deleted and another
// added (which may take the deleted one's place in memory), a new sub-lot.
void TestLotSnapshot::repeatedCaptureFollowsEveryChange()
{
    Editor e;
    fill(e);
    if (QTest::currentTestFailed())
        return;
    LotCapture capture(e.editor, e.data.usl_opl_db_CDS);
    QVERIFY(capture.capture() == e.capture());
    const QModelIndex first = e.model().index(0, 0);

    e.set(e.model().index(1, 0, first), u"LOT_VALUE", u"7"_s);
    QVERIFY(capture.capture() == e.capture());
    QCOMPARE(capture.capture().lots.at(0).subLots.at(1).value(u"LOT_VALUE"_s), std::optional(u"7"_s));

    QVERIFY(e.terms().locateContent(e.text(first, u"id_good").toInt()));
    e.data.usl_opl_db_CDS.setFieldValue(u"prepayment"_s, 50);
    QCOMPARE(capture.capture().lots.at(0).paymentTerms.value(u"prepayment"_s), QVariant(50));

    e.editor.rollUp().cxTreeList1Expanded(first);
    QVERIFY(!capture.capture().lots.at(0).collapsed);
    QVERIFY(capture.capture() == e.capture());

    e.editor.setFocus(e.model().index(1, 0), 0);
    e.editor.DelNode();
    e.editor.setFocus({}, 0);
    e.set(e.editor.addRow(), u"NAME_GOOD", u"Уголок равнополочный"_s);
    QVERIFY(capture.capture() == e.capture());
    QCOMPARE(capture.capture().lots.at(1).cells.value(u"NAME_GOOD"_s), std::optional(u"Уголок равнополочный"_s));

    e.model().addSubLot(first); // an empty row: no cell is written
    QVERIFY(capture.capture() == e.capture());
    QCOMPARE(capture.capture().lots.at(0).subLots.size(), 3);
}

QTEST_GUILESS_MAIN(TestLotSnapshot)
#include "test_lot_snapshot.moc"
