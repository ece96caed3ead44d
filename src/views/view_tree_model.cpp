/*
 * Presents one page of a server dataset as a two-level item model of lots and their sub-lots, and
 * makes each cell's display text. setPage rebuilds everything from the page: the field behind each
 * column, the field pairs that trade places on a swap, the lot tree, and an empty per-cell text
 * cache. Row identity lives in the index's internal id: 0 marks a lot, and the parent row plus 1
 * marks a sub-lot. Collapse and swap state is kept per lot record, and changing either clears that
 * record's cached texts and reports its row as changed. cellText reads the cache, which
 * computeCellText fills through cellValue and getDisplayText.
 */
#include "views/view_tree_model.h"

#include "platform/user_error.h"
#include "server/dataset.h"
#include "soap/server_number.h"
#include "views/view_display_text.h"

using namespace Qt::Literals::StringLiterals;

namespace views {

namespace {

constexpr int DefaultPrecision = 2;

std::optional<double> numberOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return soap::parseServerNumber(text);
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

} // namespace

ViewTreeModel::ViewTreeModel(QList<ViewColumnSpec> columns, QObject *parent)
    : QAbstractItemModel(parent), m_columns(std::move(columns))
{
}

int ViewTreeModel::columnOf(QStringView name) const
{
    // A linear, case-insensitive search in which the first matching column wins.
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void ViewTreeModel::setPage(const server::DataSet *page)
{
    // The reset is begun before any state is cleared, so attached views drop their indexes into
    // the old tree first.
    beginResetModel();
    m_page = page;
    m_lots.clear();
    m_collapsed.clear();
    m_swapped.clear();
    m_fieldOfColumn.clear();
    m_swapField.clear();
    m_idGoodField = m_addGoodField = m_precisionField = -1;
    m_texts.clear();
    m_textMade.clear();
    if (page) {
        // The cache has one slot per record and column, addressed as record * columnCount +
        // column.
        const size_t cells = size_t(page->recordCount()) * size_t(m_columns.size());
        m_texts.resize(cells);
        m_textMade.assign(cells, false);
        for (const ViewColumnSpec &column : std::as_const(m_columns))
            m_fieldOfColumn.append(page->fieldIndex(column.name));
        m_idGoodField = page->fieldIndex(u"id_good");
        m_addGoodField = page->fieldIndex(u"add_good");
        m_precisionField = page->fieldIndex(u"PRECISION");
        // Indexed by field and filled in both directions, so each field of a pair points to the
        // other. A later column whose pair shares a field overwrites an earlier column's entries.
        m_swapField.fill(-1, page->fieldCount());
        for (int c = 0; c < m_columns.size(); ++c) {
            const QString &other = m_columns.at(c).record.CorrespondFieldName();
            const int from = m_fieldOfColumn.at(c);
            const int to = other.isEmpty() ? -1 : page->fieldIndex(other);
            if (from >= 0 && to >= 0 && from != to) {
                m_swapField[from] = to;
                m_swapField[to] = from;
            }
        }

        // Lots in record order, each sub-lot under its lot. A sub-lot whose lot is not on
        // the page is still shown, as a row of its own.
        QHash<qint64, size_t> lotById;
        std::vector<qsizetype> subLots;
        for (qsizetype r = 0; r < page->recordCount(); ++r) {
            // Without an add_good field, every record is treated as a lot.
            const qint64 parentId = m_addGoodField >= 0 ? page->value(r, m_addGoodField).toLongLong() : -1;
            if (parentId == -1) {
                // QHash::insert replaces an existing key, so with a duplicate id the sub-lots
                // attach to the last lot carrying it.
                lotById.insert(page->value(r, m_idGoodField).toLongLong(), m_lots.size());
                m_lots.push_back({r, {}});
            } else {
                subLots.push_back(r);
            }
        }
        // Sub-lots are placed in a second pass, so a sub-lot may come before its lot in record
        // order.
        for (qsizetype r : subLots) {
            const auto lot = lotById.constFind(page->value(r, m_addGoodField).toLongLong());
            if (lot != lotById.constEnd())
                m_lots[*lot].subLots.push_back(r);
            else
                m_lots.push_back({r, {}});
        }
    }
    endResetModel();
}

QModelIndex ViewTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid())
        return size_t(row) < m_lots.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || size_t(parent.row()) >= m_lots.size())
        return {};
    if (size_t(row) >= m_lots[size_t(parent.row())].subLots.size())
        return {};
    // The id is the parent row plus 1, which keeps 0 free to mean a lot: the sub-lots of lot row 4
    // carry id 5.
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ViewTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // Reverses the encoding in index(), so id 5 leads back to lot row 4, column 0.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int ViewTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_lots.size());
    // Only column 0 of a lot reports children, which is where a tree view looks for them.
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return int(m_lots[size_t(parent.row())].subLots.size());
}

int ViewTreeModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

QVariant ViewTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::DecorationRole:
        if (index.column() == 0 && hasSubLots(index) && !m_lotIcon.isNull())
            return m_lotIcon;
        return {};
    default:
        return {};
    }
}

QVariant ViewTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns.at(section).caption;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

const ViewTreeModel::LotNode *ViewTreeModel::lotNode(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() != 0 || size_t(index.row()) >= m_lots.size())
        return nullptr;
    return &m_lots[size_t(index.row())];
}

qsizetype ViewTreeModel::recordOf(const QModelIndex &index) const
{
    if (!index.isValid() || !m_page)
        return -1;
    // A lot row maps through m_lots, and a sub-lot row maps through its lot's subLots list.
    if (index.internalId() == 0)
        return m_lots[size_t(index.row())].record;
    return m_lots[size_t(index.internalId() - 1)].subLots[size_t(index.row())];
}

QVariant ViewTreeModel::storedValue(qsizetype record, int field) const
{
    if (!m_page || record < 0 || field < 0)
        return {};
    return m_page->value(record, field);
}

QVariant ViewTreeModel::fieldValue(const QModelIndex &index, QStringView field) const
{
    if (!m_page)
        return {};
    return storedValue(recordOf(index), m_page->fieldIndex(field));
}

qint64 ViewTreeModel::idGood(const QModelIndex &index) const
{
    const QVariant id = storedValue(recordOf(index), m_idGoodField);
    return id.isNull() ? -1 : id.toLongLong();
}

bool ViewTreeModel::isSubLot(const QModelIndex &index) const
{
    const QVariant parentId = storedValue(recordOf(index), m_addGoodField);
    // A null or -1 add_good marks a lot.
    return !parentId.isNull() && parentId.toLongLong() != -1;
}

bool ViewTreeModel::hasSubLots(const QModelIndex &index) const
{
    const LotNode *lot = lotNode(index);
    return lot && !lot->subLots.empty();
}

QModelIndex ViewTreeModel::lotOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    return index.internalId() == 0 ? index.siblingAtColumn(0) : parent(index);
}

QModelIndex ViewTreeModel::indexOfIdGood(qint64 id) const
{
    // Searches in display order, each lot before its sub-lots, and returns the first match.
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex lot = index(row, 0);
        if (idGood(lot) == id)
            return lot;
        for (int sub = 0; sub < rowCount(lot); ++sub) {
            if (idGood(index(sub, 0, lot)) == id)
                return index(sub, 0, lot);
        }
    }
    return {};
}

void ViewTreeModel::setCollapsed(const QModelIndex &lot, bool collapsed)
{
    const LotNode *node = lotNode(lot);
    if (!node)
        return;
    // Expanding every lot after loading reports each one; only a change needs new texts.
    if (m_collapsed.contains(node->record) == collapsed)
        return;
    if (collapsed)
        m_collapsed.insert(node->record);
    else
        m_collapsed.remove(node->record);
    // Only the lot's own record is cleared, because cellValue applies collapse and swap only to
    // lot rows, never to sub-lot rows.
    forgetTexts(node->record);
    emit dataChanged(index(lot.row(), 0), index(lot.row(), columnCount() - 1));
}

bool ViewTreeModel::isCollapsed(const QModelIndex &lot) const
{
    const LotNode *node = lotNode(lot);
    return node && m_collapsed.contains(node->record);
}

void ViewTreeModel::swapCorrespondingValues(const QModelIndex &lot)
{
    const LotNode *node = lotNode(lot);
    if (!node)
        return;
    // Toggles the state: remove returns false when the record was absent, and then it is inserted.
    if (!m_swapped.remove(node->record))
        m_swapped.insert(node->record);
    forgetTexts(node->record);
    emit dataChanged(index(lot.row(), 0), index(lot.row(), columnCount() - 1));
}

bool ViewTreeModel::isSwapped(const QModelIndex &lot) const
{
    const LotNode *node = lotNode(lot);
    return node && m_swapped.contains(node->record);
}

// Null and empty values are skipped: a lot value of 10 with sub-lots 5 and empty gives 15. If
// nothing is numeric, the result is null.
QVariant ViewTreeModel::summedValue(const LotNode &lot, int field) const
{
    std::optional<double> sum;
    const auto add = [&](qsizetype record) {
        if (const auto number = numberOf(storedValue(record, field)))
            sum = sum.value_or(0) + *number;
    };
    try {
        add(lot.record);
        for (qsizetype sub : lot.subLots)
            add(sub);
    } catch (const platform::UserError &) {
        // A text that is no number cannot be summed; the lot shows its own value.
        return storedValue(lot.record, field);
    }
    return sum ? QVariant(*sum) : QVariant();
}

QVariant ViewTreeModel::cellValue(const QModelIndex &index) const
{
    const qsizetype record = recordOf(index);
    int field = fieldOfColumn(index.column());
    if (record < 0 || field < 0)
        return {};
    const LotNode *lot = lotNode(index);
    // The swap is applied before summing, so a collapsed, swapped lot sums the corresponding
    // field.
    if (lot && m_swapped.contains(lot->record) && m_swapField.value(field, -1) >= 0)
        field = m_swapField.at(field);
    if (lot && !lot->subLots.empty() && m_collapsed.contains(lot->record)
        && isAmountColumn(m_columns.at(index.column()).name))
        return summedValue(*lot, field);
    return storedValue(record, field);
}

int ViewTreeModel::precisionOf(const QModelIndex &index) const
{
    const QVariant precision = storedValue(recordOf(index), m_precisionField);
    bool ok = false;
    const int value = precision.toInt(&ok);
    // A missing, null or non-integer PRECISION falls back to 2 decimals.
    return ok && !precision.isNull() ? value : DefaultPrecision;
}

void ViewTreeModel::forgetTexts(qsizetype record)
{
    const size_t first = size_t(record) * size_t(m_columns.size());
    // The bound on m_textMade keeps records past the cache, such as those after a page change,
    // from being written.
    for (size_t i = first; i < first + size_t(m_columns.size()) && i < m_textMade.size(); ++i)
        m_textMade[i] = false;
}

QString ViewTreeModel::cellText(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const qsizetype record = recordOf(index);
    if (record < 0)
        return {};
    const size_t cell = size_t(record) * size_t(m_columns.size()) + size_t(index.column());
    // Records outside the cache are computed on each request and never stored.
    if (cell >= m_textMade.size())
        return computeCellText(index);
    if (!m_textMade[cell]) {
        m_texts[cell] = computeCellText(index);
        m_textMade[cell] = true;
    }
    return m_texts[cell];
}

QString ViewTreeModel::computeCellText(const QModelIndex &index) const
{
    const QString &name = m_columns.at(index.column()).name;
    // A price per unit does not add up over sub-lots.
    if (name.compare(u"START_PRICE", Qt::CaseInsensitive) == 0 && hasSubLots(index) && isCollapsed(index))
        return u"-"_s;
    return getDisplayText(name, cellValue(index), precisionOf(index));
}

LotIdGoods ViewTreeModel::GetLotIdGoods(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    if (isSubLot(index)) {
        // A sub-lot hands over its lot's id, taken from its own add_good, for both texts.
        const QString lot = plainValueText(storedValue(recordOf(index), m_addGoodField));
        return {lot, lot};
    }
    const QString id = QString::number(idGood(index));
    return {id, hasSubLots(index) ? id : QString()};
}

LotDeletion ViewTreeModel::deletionOf(const QModelIndex &index) const
{
    if (isSubLot(index))
        return {int(storedValue(recordOf(index), m_addGoodField).toLongLong()), 1};
    return {int(idGood(index)), hasSubLots(index) ? 1 : 0};
}

qint64 ViewTreeModel::GetFocusBeforeDel(const QModelIndex &index) const
{
    const QModelIndex lot = lotOf(index);
    if (!lot.isValid())
        return -1;
    // Prefers the next lot, then the previous one. Sub-lots are never chosen.
    if (lot.row() + 1 < rowCount())
        return idGood(this->index(lot.row() + 1, 0));
    if (lot.row() > 0)
        return idGood(this->index(lot.row() - 1, 0));
    return -1;
}

} // namespace views
