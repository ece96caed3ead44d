#pragma once

#include "views/view_columns.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

namespace server {
class DataSet;
}

namespace views {

// The lot and parent ids a bids view hands over for the focused row, as texts: a lot with
// sub-lots gives its own id twice, a lot without sub-lots its id and an empty parent, a
// sub-lot its lot's id twice.
struct LotIdGoods
{
    QString idGood;
    QString addGood;

    friend bool operator==(const LotIdGoods &, const LotIdGoods &) = default;
};

// What deleting the row asks the server to delete: a lot (group 0), or a lot with its
// sub-lots (group 1), always by the lot's id.
struct LotDeletion
{
    int idGood = 0;
    int group = 0;

    friend bool operator==(const LotDeletion &, const LotDeletion &) = default;
};

// The rows of one page of a bids view as a tree: records whose "add_good" is -1 are lots,
// records whose "add_good" is a lot's "id_good" are its sub-lots. One column per template
// column, shown by the dataset field of the same name. A collapsed lot shows in its amount
// columns its own value plus those of its sub-lots; collapsing swaps the values of the
// columns that name a corresponding field with those of that field.
class ViewTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit ViewTreeModel(QList<ViewColumnSpec> columns, QObject *parent = nullptr);

    const QList<ViewColumnSpec> &columns() const { return m_columns; }
    int columnOf(QStringView name) const; // -1 when absent

    // Shows the records of `page`, which must outlive the model or the next setPage. All
    // lots start expanded and unswapped.
    void setPage(const server::DataSet *page);
    const server::DataSet *page() const { return m_page; }
    int lotCount() const { return int(m_lots.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rows with sub-lots carry this icon in their first column.
    void setLotIcon(const QIcon &icon) { m_lotIcon = icon; }

    // The dataset record a row shows, -1 for an invalid index.
    qsizetype recordOf(const QModelIndex &index) const;
    // A field of the row's record by name, as it is stored (no swapping); null when absent.
    QVariant fieldValue(const QModelIndex &index, QStringView field) const;
    qint64 idGood(const QModelIndex &index) const;
    bool isSubLot(const QModelIndex &index) const;
    bool hasSubLots(const QModelIndex &index) const;
    // The lot a row belongs to: itself, or a sub-lot's lot.
    QModelIndex lotOf(const QModelIndex &index) const;
    // The row of the record with that "id_good", invalid when the page has none.
    QModelIndex indexOfIdGood(qint64 idGood) const;

    // Display rules that depend on the row being collapsed: the view reports each change.
    void setCollapsed(const QModelIndex &lot, bool collapsed);
    bool isCollapsed(const QModelIndex &lot) const;
    // Swaps, in that lot row, the columns that name a corresponding field with that field.
    void swapCorrespondingValues(const QModelIndex &lot);
    bool isSwapped(const QModelIndex &lot) const;

    // The value a cell holds: the record's, through a swap, or for an amount column of a
    // collapsed lot its own value plus those of its sub-lots.
    QVariant cellValue(const QModelIndex &index) const;
    QString cellText(const QModelIndex &index) const;
    int precisionOf(const QModelIndex &index) const;

    LotIdGoods GetLotIdGoods(const QModelIndex &index) const;
    LotDeletion deletionOf(const QModelIndex &index) const;
    // The "id_good" of the lot after the focused row's lot, else of the one before it, else -1.
    qint64 GetFocusBeforeDel(const QModelIndex &index) const;

private:
    struct LotNode
    {
        qsizetype record = -1;
        std::vector<qsizetype> subLots;
    };

    int fieldOfColumn(int column) const { return m_fieldOfColumn.value(column, -1); }
    QVariant storedValue(qsizetype record, int field) const;
    QVariant summedValue(const LotNode &lot, int field) const;
    const LotNode *lotNode(const QModelIndex &index) const;
    QString computeCellText(const QModelIndex &index) const;
    void forgetTexts(qsizetype record);

    QList<ViewColumnSpec> m_columns;
    const server::DataSet *m_page = nullptr;
    std::vector<LotNode> m_lots;
    QList<int> m_fieldOfColumn;
    // Per field index: the field it trades places with when swapped, -1 for none.
    QList<int> m_swapField;
    int m_idGoodField = -1;
    int m_addGoodField = -1;
    int m_precisionField = -1;
    QSet<qsizetype> m_collapsed; // lot records
    QSet<qsizetype> m_swapped;   // lot records
    QIcon m_lotIcon;
    // Cell texts by record and column, made when first asked for: a view asks for them
    // again for every row height and every repaint.
    mutable std::vector<QString> m_texts;
    mutable std::vector<bool> m_textMade;
};

} // namespace views
