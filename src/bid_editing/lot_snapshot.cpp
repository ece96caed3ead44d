#include "bid_editing/lot_snapshot.h"

#include "bid_editing/bid_editor.h"
#include "platform/user_error.h"
#include "server/dataset.h"

#include <QHash>
#include <QMap>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {

// The cells the delivery-period frame reads and writes: period and basis with their codes,
// the two dates and the phrase.
const QStringList DeliveryPeriodColumns {
    u"stat_term"_s,           u"stat_code_49"_s,      u"delivery_method"_s, u"stat_code_50"_s,
    u"DELIVERY_DATE_BEGIN"_s, u"DELIVERY_DATE_END"_s, u"delivery_period"_s,
};

drafts::CellMap rowCells(const BidEditor &editor, const QModelIndex &row)
{
    drafts::CellMap cells;
    const QList<ColumnSpec> &columns = editor.columns().columns;
    for (int i = 0; i < columns.size(); ++i)
        cells.insert(columns.at(i).name, editor.model().cell(row, i));
    return cells;
}

// The roll-up buffers of the collapsed lots by the lot's row, looked up once per capture.
QHash<const void *, const TBufRow *> buffersByLot(const BidEditor &editor)
{
    QHash<const void *, const TBufRow *> buffers;
    for (const TBufRow &buffer : editor.rollUp().lBufRowList()) {
        if (buffer.row().isValid())
            buffers.insert(QModelIndex(buffer.row()).internalPointer(), &buffer);
    }
    return buffers;
}

// A collapsed lot shows totals; what the trader typed waits in its roll-up buffer.
drafts::CellMap ownLotCells(const BidEditor &editor, const QModelIndex &lot,
                            const QHash<const void *, const TBufRow *> &buffers)
{
    const TBufRow *buffer = buffers.value(lot.internalPointer());
    if (!buffer)
        return rowCells(editor, lot);
    drafts::CellMap cells;
    const QList<ColumnSpec> &columns = editor.columns().columns;
    for (int i = 0; i < columns.size() && i < int(buffer->aRowData.size()); ++i)
        cells.insert(columns.at(i).name, buffer->aRowData.at(size_t(i)));
    return cells;
}

// The payment-terms records by their "id_good", looked up once per capture.
QHash<int, qsizetype> recordsById(const server::DataSet &terms)
{
    QHash<int, qsizetype> records;
    const int idField = terms.fieldIndex(u"id_good");
    if (idField < 0)
        return records;
    records.reserve(terms.recordCount());
    // The first record of an id is the lot's, as a search from the start finds it.
    for (qsizetype r = terms.recordCount() - 1; r >= 0; --r) {
        if (!terms.isNull(r, idField))
            records.insert(terms.value(r, idField).toInt(), r);
    }
    return records;
}

// The lot's record as field -> value; `previous` is given back when nothing changed, so that
// the lots of consecutive captures share it.
QVariantMap termsRecord(const server::DataSet &terms, const QHash<int, qsizetype> &records,
                        const std::optional<QString> &idGood, const QVariantMap &previous = {})
{
    bool ok = false;
    const int id = idGood.value_or(QString()).trimmed().toInt(&ok);
    const auto found = ok ? records.constFind(id) : records.cend();
    if (found == records.cend())
        return {};
    const QList<server::FieldDef> &fields = terms.fields();
    if (previous.size() == fields.size()) {
        bool same = true;
        for (int f = 0; f < fields.size() && same; ++f) {
            const auto kept = previous.constFind(fields.at(f).name);
            same = kept != previous.cend() && *kept == terms.value(*found, f);
        }
        if (same)
            return previous;
    }
    QVariantMap record;
    for (int f = 0; f < fields.size(); ++f)
        record.insert(fields.at(f).name, terms.value(*found, f));
    return record;
}

// One lot's cells, sub-lots and delivery period: what only a change of its rows changes.
drafts::LotSnapshot captureRows(const BidEditor &editor, const QModelIndex &lot,
                                const QHash<const void *, const TBufRow *> &buffers)
{
    const LotTreeModel &model = editor.model();
    drafts::LotSnapshot captured;
    captured.localLotId = model.text(lot, model.columnIndex(u"id_good")).trimmed().toInt();
    captured.cells = ownLotCells(editor, lot, buffers);
    for (int s = 0; s < model.rowCount(lot); ++s)
        captured.subLots.append(rowCells(editor, model.index(s, 0, lot)));
    for (const QString &name : DeliveryPeriodColumns) {
        const int column = model.columnIndex(name);
        if (column >= 0)
            captured.deliveryPeriod.insert(editor.columns().columns.at(column).name, model.cell(lot, column));
    }
    return captured;
}

QString cellKey(const QString &name)
{
    return name.toCaseFolded();
}

} // namespace

drafts::DraftSnapshot captureLots(const BidEditor &editor, const server::DataSet &paymentTerms)
{
    return LotCapture(editor, paymentTerms).capture();
}

LotCapture::LotCapture(const BidEditor &editor, const server::DataSet &paymentTerms)
    : m_editor(editor), m_paymentTerms(paymentTerms)
{
    const LotTreeModel &model = editor.model();
    // A lot's rows change only through the model, and each change names the rows.
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                forgetRows(topLeft.parent(), topLeft.row(), bottomRight.row());
            });
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent) { forgetRows(parent, 0, -1); });
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &LotCapture::forgetRows);
    const auto forgetAll = [this] { m_lots.clear(); };
    connect(&model, &QAbstractItemModel::modelReset, this, forgetAll);
    connect(&model, &QAbstractItemModel::rowsMoved, this, forgetAll);
    connect(&model, &QAbstractItemModel::layoutChanged, this, forgetAll);
}

LotCapture::~LotCapture() = default;

void LotCapture::forgetRows(const QModelIndex &parent, int first, int last)
{
    // A sub-lot's change is its lot's; lots that go take their entries along, so that a new
    // lot at the same address never finds an old one's values.
    if (parent.isValid()) {
        m_lots.remove(m_editor.model().lotOf(parent).internalPointer());
        return;
    }
    for (int row = first; row <= last; ++row)
        m_lots.remove(m_editor.model().index(row, 0).internalPointer());
}

drafts::DraftSnapshot LotCapture::capture()
{
    drafts::DraftSnapshot snapshot;
    for (const ColumnSpec &column : m_editor.columns().columns)
        snapshot.columns.append({column.name, column.caption});

    const LotTreeModel &model = m_editor.model();
    const int idColumn = model.columnIndex(u"id_good");
    const QHash<int, qsizetype> records = recordsById(m_paymentTerms);
    std::optional<QHash<const void *, const TBufRow *>> buffers;
    snapshot.lots.reserve(model.lotCount());
    for (int l = 0; l < model.lotCount(); ++l) {
        const QModelIndex lot = model.index(l, 0);
        auto kept = m_lots.find(lot.internalPointer());
        if (kept == m_lots.end()) {
            if (!buffers)
                buffers = buffersByLot(m_editor);
            kept = m_lots.insert(lot.internalPointer(), captureRows(m_editor, lot, *buffers));
        }
        // The collapsed state and the payment-terms record change without the lot's rows.
        kept->collapsed = !model.isExpanded(lot);
        kept->paymentTerms = termsRecord(m_paymentTerms, records, model.cell(lot, idColumn), kept->paymentTerms);
        snapshot.lots.append(*kept);
    }
    return snapshot;
}

RestoreReport restoreLots(BidEditor &editor, server::DataSet &paymentTerms, const drafts::DraftSnapshot &snapshot)
{
    LotTreeModel &model = editor.model();
    RestoreReport report;

    // Names compare ignoring letter case, as everywhere in the editor. Every lot of a snapshot
    // spells its names alike, so each is looked up once by its own spelling: restoring then
    // costs no more per cell than typing the value in.
    QHash<QString, int> columnOf;
    QMap<QString, QString> lostWithValue; // folded name -> name as saved
    const auto writeCell = [&](const QModelIndex &row, const QString &name, const std::optional<QString> &value) {
        auto column = columnOf.constFind(name);
        if (column == columnOf.cend())
            column = columnOf.insert(name, model.columnIndex(name));
        if (*column >= 0)
            model.setCell(row, *column, value);
        else if (value.has_value())
            lostWithValue.insert(cellKey(name), name);
    };
    const auto writeRow = [&](const QModelIndex &row, const drafts::CellMap &cells) {
        for (auto it = cells.cbegin(); it != cells.cend(); ++it)
            writeCell(row, it.key(), *it);
    };
    QHash<QString, int> fieldOf;
    const auto termsField = [&](const QString &name) {
        auto field = fieldOf.constFind(name);
        if (field == fieldOf.cend())
            field = fieldOf.insert(name, paymentTerms.fieldIndex(name));
        return *field;
    };

    const int idColumn = model.columnIndex(u"id_good");
    const int idField = paymentTerms.fieldIndex(u"id_good");
    for (const drafts::LotSnapshot &saved : snapshot.lots) {
        const QModelIndex lot = model.addLot();
        writeRow(lot, saved.cells);
        // The delivery period travels in the lot's cells; its own map only fills what they lack.
        for (auto it = saved.deliveryPeriod.cbegin(); it != saved.deliveryPeriod.cend(); ++it) {
            if (!saved.cells.contains(it.key()))
                writeCell(lot, it.key(), *it);
        }

        const int id = addNodeCount();
        if (idField >= 0) {
            const qsizetype record = paymentTerms.appendRecord();
            for (auto it = saved.paymentTerms.cbegin(); it != saved.paymentTerms.cend(); ++it) {
                const int field = termsField(it.key());
                if (field >= 0 && field != idField)
                    paymentTerms.setValue(record, field, *it);
            }
            paymentTerms.setValue(record, idField, id);
        }

        const std::optional<QString> oldId = model.cell(lot, idColumn);
        model.setText(lot, idColumn, QString::number(id));
        for (const drafts::CellMap &subCells : saved.subLots) {
            const QModelIndex sub = model.addSubLot(lot);
            writeRow(sub, subCells);
            // Sub-lots carry their lot's id as a copied value; it follows the new one.
            if (oldId && model.cell(sub, idColumn) == oldId)
                model.setText(sub, idColumn, QString::number(id));
        }
        // A conversion that fails now (no connection) keeps the prices as they were saved.
        const auto recalculate = [&](const QModelIndex &row) {
            try {
                editor.recalculatePrices(row);
            } catch (const platform::UserError &) {
            }
        };
        recalculate(lot);
        for (int s = 0; s < model.rowCount(lot); ++s)
            recalculate(model.index(s, 0, lot));
        if (saved.collapsed)
            editor.rollUp().cxTreeList1Collapsed(lot);
        ++report.lots;
    }

    for (const drafts::ColumnCaption &column : snapshot.columns) {
        if (lostWithValue.remove(cellKey(column.name)))
            report.lostColumns.append(column.caption.isEmpty() ? column.name : column.caption);
    }
    // Cells of a column the snapshot's own list lacks are named by the column's name.
    report.lostColumns += lostWithValue.values();
    return report;
}

} // namespace bid_editing
