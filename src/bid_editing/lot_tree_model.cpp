/*
 * Holds one editor's lots as a tree of heap nodes: the invisible root's children are lots and
 * theirs are sub-lots, each node owning its children, its cells (text or null) and its expanded
 * flag. Every index carries its node as the internal pointer, and each node keeps its own row
 * number, so nodeOf and indexOf turn between the two without searching. Columns must be set before
 * rows are added, since a row's cells are sized to the column count when it is appended. All cell
 * writes go through setCell, which emits dataChanged only when a value really changes; ids for new
 * lots come from a process-wide counter.
 */
#include "bid_editing/lot_tree_model.h"

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {
// Atomic, so two threads asking at once still get different ids.
std::atomic<int> nextNodeId {1};
}

int addNodeCount()
{
    // fetch_add gives the value before the increase: starting at 1, the calls return 1, 2, 3 and
    // so on.
    return nextNodeId.fetch_add(1);
}

void setNodeCount(int next)
{
    // The next addNodeCount returns exactly `next`.
    nextNodeId.store(next);
}

LotTreeModel::LotTreeModel(QObject *parent) : QAbstractItemModel(parent) { }

LotTreeModel::~LotTreeModel() = default;

void LotTreeModel::setColumns(const BidColumns &columns)
{
    // The reset brackets the clearing, because clearing frees every node and views must drop
    // indexes that point at them.
    beginResetModel();
    m_columns = columns.columns;
    m_root.children.clear();
    endResetModel();
}

int LotTreeModel::columnIndex(QStringView name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        // With duplicate names, the first column wins.
        if (m_columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

LotTreeModel::Node *LotTreeModel::nodeOf(const QModelIndex &index) const
{
    // An index from another model reads as no row, so every public method treats it like a missing
    // row.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node *>(index.internalPointer());
}

int LotTreeModel::rowOf(const Node *node) const
{
    return node->row;
}

QModelIndex LotTreeModel::indexOf(const Node *node, int column) const
{
    // The root stands for the invalid index.
    if (!node || node == &m_root)
        return {};
    return createIndex(rowOf(node), column, const_cast<Node *>(node));
}

QModelIndex LotTreeModel::appendRow(Node *parent)
{
    // The new row goes last, so no sibling has to be renumbered.
    const int row = int(parent->children.size());
    beginInsertRows(indexOf(parent), row, row);
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->row = row;
    // Every cell of a new row starts null.
    node->cells.resize(size_t(m_columns.size()));
    Node *raw = node.get();
    // The node is on the heap, so `raw` stays valid after the move; it is in place before
    // endInsertRows, so views see it there.
    parent->children.push_back(std::move(node));
    endInsertRows();
    return indexOf(raw);
}

QModelIndex LotTreeModel::addLot()
{
    return appendRow(&m_root);
}

QModelIndex LotTreeModel::addSubLot(const QModelIndex &lot)
{
    // Given a sub-lot, the new row is added under that sub-lot's lot, which keeps the tree one
    // level deep.
    Node *node = nodeOf(lotOf(lot));
    if (!node)
        return {};
    return appendRow(node);
}

bool LotTreeModel::isLot(const QModelIndex &row) const
{
    const Node *node = nodeOf(row);
    return node && node->parent == &m_root;
}

bool LotTreeModel::hasSubLots(const QModelIndex &row) const
{
    const Node *node = nodeOf(row);
    return node && !node->children.empty();
}

QModelIndex LotTreeModel::lotOf(const QModelIndex &row) const
{
    const Node *node = nodeOf(row);
    if (!node)
        return {};
    // A lot is its own lot.
    return indexOf(node->parent == &m_root ? node : node->parent);
}

bool LotTreeModel::isExpanded(const QModelIndex &row) const
{
    const Node *node = nodeOf(row);
    // Nodes start expanded.
    return node && node->expanded;
}

void LotTreeModel::setExpanded(const QModelIndex &row, bool expanded)
{
    if (Node *node = nodeOf(row))
        node->expanded = expanded;
}

int LotTreeModel::absoluteIndex(const QModelIndex &row) const
{
    const Node *node = nodeOf(row);
    if (!node)
        return -1;
    // Counts rows in tree order. With lot A holding two sub-lots, followed by lot B, A is 0, its
    // sub-lots are 1 and 2, and B is 3.
    int index = 0;
    for (const auto &lot : m_root.children) {
        if (lot.get() == node)
            return index;
        ++index;
        for (const auto &sub : lot->children) {
            if (sub.get() == node)
                return index;
            ++index;
        }
    }
    return -1;
}

QModelIndex LotTreeModel::fromAbsoluteIndex(int index) const
{
    if (index < 0)
        return {};
    for (const auto &lot : m_root.children) {
        if (index == 0)
            return indexOf(lot.get());
        // Trace for 3 with the same tree: at A, 3 becomes 2, which is not below A's 2 sub-lots, so
        // it becomes 0; at B it is 0, so B is returned.
        --index;
        if (index < int(lot->children.size()))
            return indexOf(lot->children[size_t(index)].get());
        index -= int(lot->children.size());
    }
    return {};
}

std::optional<QString> LotTreeModel::cell(const QModelIndex &row, int column) const
{
    const Node *node = nodeOf(row);
    if (!node || column < 0 || column >= int(node->cells.size()))
        return std::nullopt;
    return node->cells[size_t(column)];
}

void LotTreeModel::setCell(const QModelIndex &row, int column, const std::optional<QString> &given)
{
    // The value is normalized before the comparison, so writing an empty text to a null cell is no
    // change and sends no signal.
    const std::optional<QString> value = cellValue(given);
    Node *node = nodeOf(row);
    if (!node || column < 0 || column >= int(node->cells.size()))
        return;
    if (node->cells[size_t(column)] == value)
        return;
    node->cells[size_t(column)] = value;
    const QModelIndex changed = indexOf(node, column);
    emit dataChanged(changed, changed);
}

QModelIndex LotTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    // An invalid parent means the root, whose children are the lots.
    const Node *parentNode = parent.isValid() ? nodeOf(parent) : &m_root;
    if (!parentNode || row < 0 || row >= int(parentNode->children.size()))
        return {};
    return createIndex(row, column, parentNode->children[size_t(row)].get());
}

QModelIndex LotTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    if (!node || node->parent == &m_root)
        return {};
    return indexOf(node->parent);
}

int LotTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_root.children.size());
    // Only column 0 has children, as QTreeView expects.
    if (parent.column() != 0)
        return 0;
    const Node *node = nodeOf(parent);
    return node ? int(node->children.size()) : 0;
}

int LotTreeModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

QVariant LotTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    const std::optional<QString> &value = node->cells[size_t(index.column())];
    const bool checkBox = m_columns.at(index.column()).editor == EditorKind::CheckBox;
    switch (role) {
    case Qt::DisplayRole:
        // A check-box cell shows no text, only its check state.
        return checkBox ? QVariant() : QVariant(value.value_or(QString()));
    case Qt::EditRole:
        return value ? QVariant(*value) : QVariant();
    case Qt::CheckStateRole:
        // An empty check-box cell shows unchecked.
        if (checkBox)
            return value == u"True"_s ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignTop);
    default:
        return {};
    }
}

bool LotTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!nodeOf(index))
        return false;
    if (role == Qt::CheckStateRole) {
        // The check state is stored as the text "True" or "False", the same text the
        // CheckStateRole branch of data() tests for.
        setText(index, index.column(), value.toInt() == Qt::Checked ? u"True"_s : u"False"_s);
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    // An emptied editor leaves the cell empty (null), which is what the rules test for.
    setText(index, index.column(), value.toString());
    return true;
}

Qt::ItemFlags LotTreeModel::flags(const QModelIndex &index) const
{
    if (!nodeOf(index))
        return Qt::NoItemFlags;
    // Every row can be enabled and selected; the column's editor kind decides whether it can also
    // be edited or checked.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Sub-lots have none of their own; saying so spares the views asking at every layout.
    if (!isLot(index))
        result |= Qt::ItemNeverHasChildren;
    const ColumnSpec &column = m_columns.at(index.column());
    if (column.editor == EditorKind::CheckBox) {
        if (!column.readOnly)
            result |= Qt::ItemIsUserCheckable;
    } else if (column.editor != EditorKind::Label) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

QVariant LotTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns.at(section).caption;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

bool LotTreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Node *parentNode = parent.isValid() ? nodeOf(parent) : &m_root;
    if (!parentNode || row < 0 || count <= 0 || row + count > int(parentNode->children.size()))
        return false;
    // Begun before erasing, so listeners to rowsAboutToBeRemoved still find the nodes; erasing a
    // lot frees its sub-lots with it.
    beginRemoveRows(parent, row, row + count - 1);
    parentNode->children.erase(parentNode->children.begin() + row, parentNode->children.begin() + row + count);
    // Later siblings move up. Removing rows 1 and 2 of five turns old row 3 into 1 and old row 4
    // into 2.
    for (size_t i = size_t(row); i < parentNode->children.size(); ++i)
        parentNode->children[i]->row = int(i);
    endRemoveRows();
    return true;
}

// A sub-lot gets a row for its lot as parentRow, so the price arithmetic can read the lot's cells;
// a lot or an invalid row gets none.
LotTreeRow::LotTreeRow(LotTreeModel &model, const QModelIndex &row) : m_model(model), m_row(row.siblingAtColumn(0))
{
    if (row.isValid() && !model.isLot(row))
        m_parent = std::make_unique<LotTreeRow>(model, model.lotOf(row));
}

} // namespace bid_editing
