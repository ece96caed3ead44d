#pragma once

#include "bid_editing/bid_template.h"
#include "bid_editing/lot_tree_model.h"

#include <QPersistentModelIndex>

#include <functional>
#include <optional>
#include <vector>

namespace bid_editing {

// What a collapsed lot row held before it showed totals. The row is kept by a persistent
// index, so the buffer stays with its lot when rows above it are deleted.
class TBufRow
{
public:
    TBufRow(const QPersistentModelIndex &row, std::vector<std::optional<QString>> values)
        : m_row(row), aRowData(std::move(values))
    {
    }

    // The lot row's position among all rows now; -1 once the row is gone.
    int RowIndx() const;
    const QPersistentModelIndex &row() const { return m_row; }

private:
    QPersistentModelIndex m_row;

public:
    std::vector<std::optional<QString>> aRowData;
};

// The roll-up of a lot with sub-lots: collapsing shows plain or weighted sums over the lot
// and its sub-lots and blanks the columns that differ per sub-lot; expanding brings the
// lot's own values back.
class LotRollUp
{
public:
    // displayText gives what a cell shows (the sums read those texts); goodsGroupText the
    // caption of the chosen goods group, shown in columns marked for it.
    LotRollUp(LotTreeModel &model, const BidColumns &columns,
              std::function<QString(const QModelIndex &row, int column)> displayText,
              std::function<QString()> goodsGroupText);

    void cxTreeList1Collapsed(const QModelIndex &lot);
    void cxTreeList1Expanded(const QModelIndex &lot);

    const std::vector<TBufRow> &lBufRowList() const { return m_buffers; }
    // Drops the buffers of rows that no longer exist.
    void forgetDeletedRows();

private:
    void plainSum(const QModelIndex &lot, int column);
    void weightedSum(const QModelIndex &lot, int column, int weightNumber);
    double number(const QModelIndex &row, int column) const;

    LotTreeModel &m_model;
    const BidColumns &m_columns;
    std::function<QString(const QModelIndex &, int)> m_displayText;
    std::function<QString()> m_goodsGroupText;
    std::vector<TBufRow> m_buffers;
};

} // namespace bid_editing
