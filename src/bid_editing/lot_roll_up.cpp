/*
 * Totals a lot's sub-lots into the lot row when it collapses, and undoes this when it expands.
 * Collapsing first copies every cell of the lot into a TBufRow held by a persistent index. Then,
 * for each column with a rule, it writes the total into the column and the lot's own value into
 * the next column. Last, it nulls or captions the columns marked by iDoNotCopy. Expanding moves
 * those own values back, restores the whole copy and drops its buffer. Numbers are read from the
 * texts that displayText returns.
 */
#include "bid_editing/lot_roll_up.h"

#include "bid_editing/lot_values.h"
#include "soap/server_number.h"

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

int TBufRow::RowIndx() const
{
    // A persistent index becomes invalid when its row is removed, which gives -1.
    if (!m_row.isValid())
        return -1;
    // The cast relies on the index belonging to a LotTreeModel.
    return static_cast<const LotTreeModel *>(m_row.model())->absoluteIndex(m_row);
}

LotRollUp::LotRollUp(LotTreeModel &model, const BidColumns &columns,
                     std::function<QString(const QModelIndex &, int)> displayText,
                     std::function<QString()> goodsGroupText)
    : m_model(model), m_columns(columns), m_displayText(std::move(displayText)),
      m_goodsGroupText(std::move(goodsGroupText))
{
}

// A cell as a number: what it shows without digit groups, 0 when that is no number.
double LotRollUp::number(const QModelIndex &row, int column) const
{
    // A text that readServerNumber cannot read, an empty one included, counts as 0.
    return soap::readServerNumber(m_displayText(row, column)).value_or(0.0);
}

void LotRollUp::plainSum(const QModelIndex &lot, int column)
{
    const double own = number(lot, column);
    double sum = own;
    for (int s = 0; s < m_model.rowCount(lot); ++s)
        sum += number(m_model.index(s, 0, lot), column);
    // The lot's own value goes into the next column so expanding can restore it. Lot 10 with
    // sub-lots 5 and 7 gives 22 in the column and 10 beside it.
    m_model.setText(lot, column + 1, formatGeneralNumber(own));
    m_model.setText(lot, column, formatGeneralNumber(sum));
}

void LotRollUp::weightedSum(const QModelIndex &lot, int column, int weightNumber)
{
    // weightNumber is the one-based column from a rule "n*", so weight is its zero-based index.
    const int weight = weightNumber - 1;
    // When the weight column was rolled up first, the lot's own weight waits beside it
    // (cell n, null past the last column).
    const double lotWeight = m_model.isNull(lot, weightNumber)
        ? number(lot, weight)
        : number(lot, weightNumber);
    // Each row adds its value times its own weight. Lot 10×2 with sub-lot 4×5 gives 40. Sub-lots
    // are never rolled, so their weight is read straight from the weight column.
    double sum = number(lot, column) * lotWeight;
    for (int s = 0; s < m_model.rowCount(lot); ++s) {
        const QModelIndex sub = m_model.index(s, 0, lot);
        sum += number(sub, column) * number(sub, weight);
    }
    // The template's precision "2" rounds to 2 digits; any other value rounds to whole numbers.
    const int precision = m_columns.lRecord.at(column).sGetPrecision == u"2" ? 2 : 0;
    // The whole cell is copied unchanged, null included, before the total overwrites it.
    m_model.setCell(lot, column + 1, m_model.cell(lot, column));
    m_model.setText(lot, column, formatGeneralNumber(RoundHalfUp(precision, sum)));
}

void LotRollUp::cxTreeList1Collapsed(const QModelIndex &lotIndex)
{
    // The signal can carry any column of the lot, so column 0 addresses the row.
    const QModelIndex lot = lotIndex.siblingAtColumn(0);
    m_model.setExpanded(lot, false);
    // The expanded flag is set first, so rows without sub-lots get it too but no buffer.
    if (!m_model.isLot(lot) || !m_model.hasSubLots(lot))
        return;
    // Buffers of removed rows are dropped before a new one is added.
    forgetDeletedRows();
    std::vector<std::optional<QString>> values;
    values.reserve(size_t(m_columns.count()));
    for (int i = 0; i < m_columns.count(); ++i)
        values.push_back(m_model.cell(lot, i));
    m_buffers.emplace_back(QPersistentModelIndex(lot), std::move(values));

    for (int i = 0; i < m_columns.count(); ++i) {
        const QString &rule = m_columns.lRecord.at(i).sCountWhenCollapsing;
        // A column with no rule or an empty cell keeps its value.
        if (rule.isEmpty() || m_model.isNull(lot, i))
            continue;
        const qsizetype star = rule.indexOf(u'*');
        if (star < 0) {
            plainSum(lot, i);
            continue;
        }
        bool ok = false;
        // "3*" gives 3. Text that is no number before the star leaves the column unsummed.
        const int weightNumber = rule.left(star).trimmed().toInt(&ok);
        // A weight column the template does not have cannot be summed over; the last
        // column can, its lot weight then read from the column itself.
        if (ok && weightNumber >= 1 && weightNumber <= m_columns.count())
            weightedSum(lot, i, weightNumber);
    }

    // Blanking comes after the sums, so no sum reads a cell blanked here.
    for (int i = 0; i < m_columns.count(); ++i) {
        const int doNotCopy = m_columns.lRecord.at(i).iDoNotCopy;
        if (doNotCopy == 1)
            m_model.setNull(lot, i);
        else if (doNotCopy == 3)
            m_model.setText(lot, i, m_goodsGroupText());
    }
}

void LotRollUp::cxTreeList1Expanded(const QModelIndex &lotIndex)
{
    const QModelIndex lot = lotIndex.siblingAtColumn(0);
    m_model.setExpanded(lot, true);
    for (int i = 0; i < m_columns.count(); ++i) {
        // Own values are moved back from the next column. This still restores the lot when no
        // buffer is found.
        if (!m_columns.lRecord.at(i).sCountWhenCollapsing.isEmpty() && !m_model.isNull(lot, i + 1))
            m_model.setCell(lot, i, m_model.cell(lot, i + 1));
    }
    const auto buffer = std::find_if(m_buffers.begin(), m_buffers.end(),
                                     [&](const TBufRow &b) { return b.row() == QPersistentModelIndex(lot); });
    if (buffer == m_buffers.end())
        return;
    // The copy may hold a different number of cells from the template, so only the columns both
    // have are restored.
    for (int i = 0; i < m_columns.count() && i < int(buffer->aRowData.size()); ++i)
        m_model.setCell(lot, i, buffer->aRowData.at(size_t(i)));
    // The buffer is removed, so the next collapse takes a fresh copy.
    m_buffers.erase(buffer);
}

void LotRollUp::forgetDeletedRows()
{
    std::erase_if(m_buffers, [](const TBufRow &b) { return !b.row().isValid(); });
}

} // namespace bid_editing
