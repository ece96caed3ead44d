#pragma once

#include "bid_editing/bid_template.h"
#include "bid_editing/lot_row.h"

#include <QAbstractItemModel>

#include <memory>
#include <optional>
#include <vector>

namespace bid_editing {

// The next local lot identifier ("id_good"), shared by every editor of the process so that
// two editors never issue the same one; returns the value before the increase.
int addNodeCount();
// Program start sets the first identifier (1).
void setNodeCount(int next);

// The lots of one editor: top-level rows are lots, their children sub-lots, one level
// deep. Every cell holds a text or null, whatever its editor shows.
class LotTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit LotTreeModel(QObject *parent = nullptr);
    ~LotTreeModel() override;

    // Drops every row.
    void setColumns(const BidColumns &columns);
    const QList<ColumnSpec> &columns() const { return m_columns; }
    // Ignoring letter case; -1 when the template has no such column.
    int columnIndex(QStringView name) const;

    QModelIndex addLot();
    QModelIndex addSubLot(const QModelIndex &lot);
    int lotCount() const { return int(m_root.children.size()); }

    // Row questions; any column of the row may be given.
    bool isLot(const QModelIndex &row) const;
    bool hasSubLots(const QModelIndex &row) const;
    QModelIndex lotOf(const QModelIndex &row) const; // the lot itself or a sub-lot's lot
    // Whether the view shows the row's sub-lots; the editing gate and the roll-up need it.
    bool isExpanded(const QModelIndex &row) const;
    void setExpanded(const QModelIndex &row, bool expanded);

    // Position among all rows in tree order (lot, its sub-lots, next lot ...).
    int absoluteIndex(const QModelIndex &row) const;
    QModelIndex fromAbsoluteIndex(int index) const;

    // Cells; a column out of range reads as null and is never written. An empty text is
    // stored as null (cellValue), so isNull is the one test of an empty cell.
    std::optional<QString> cell(const QModelIndex &row, int column) const;
    bool isNull(const QModelIndex &row, int column) const { return !cell(row, column).has_value(); }
    QString text(const QModelIndex &row, int column) const { return cell(row, column).value_or(QString()); }
    void setCell(const QModelIndex &row, int column, const std::optional<QString> &value);
    void setText(const QModelIndex &row, int column, const QString &value) { setCell(row, column, value); }
    void setNull(const QModelIndex &row, int column) { setCell(row, column, std::nullopt); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

private:
    struct Node
    {
        Node *parent = nullptr;
        // Position among its parent's children, kept up to date on every insertion and
        // removal: the model asks for it on each index and parent, so a search of the
        // siblings would cost every cell change time in the number of lots.
        int row = 0;
        std::vector<std::unique_ptr<Node>> children;
        std::vector<std::optional<QString>> cells;
        bool expanded = true;
    };

    Node *nodeOf(const QModelIndex &index) const;
    int rowOf(const Node *node) const;
    QModelIndex indexOf(const Node *node, int column = 0) const;
    QModelIndex appendRow(Node *parent);

    QList<ColumnSpec> m_columns;
    Node m_root;
};

// One row of a LotTreeModel seen by name, for the price arithmetic. Valid while the row exists.
class LotTreeRow : public LotRow
{
public:
    LotTreeRow(LotTreeModel &model, const QModelIndex &row);

    bool hasColumn(QStringView name) const override { return m_model.columnIndex(name) >= 0; }
    QString text(QStringView name) const override { return m_model.text(m_row, m_model.columnIndex(name)); }
    bool isNull(QStringView name) const override { return m_model.isNull(m_row, m_model.columnIndex(name)); }
    void setText(QStringView name, const QString &value) override
    {
        m_model.setText(m_row, m_model.columnIndex(name), value);
    }
    void setNull(QStringView name) override { m_model.setNull(m_row, m_model.columnIndex(name)); }
    const LotRow *parentRow() const override { return m_parent.get(); }

private:
    LotTreeModel &m_model;
    QPersistentModelIndex m_row;
    std::unique_ptr<LotTreeRow> m_parent;
};

} // namespace bid_editing
