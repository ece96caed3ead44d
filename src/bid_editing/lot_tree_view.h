#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>
#include <optional>

namespace bid_editing {

class LotTreeModel;

// A tree view that, while a full layout of its rows is already due, answers the geometry a
// change of the current cell asks for without laying every row out at once: adding a lot
// moves the focus to it, and each such question would otherwise cost a pass over all rows.
// The selection is painted and the current cell scrolled to when the due layout has run,
// which it does once control returns to the event loop. Any other caller gets real geometry.
class DeferredLayoutTreeView : public QTreeView
{
    Q_OBJECT

public:
    using QTreeView::QTreeView;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    // Lays the rows out again once control returns to the event loop, however often asked.
    void relayoutSoon();
    // The heights of rows first..last under parent may have changed although their cells did
    // not (sub-lots show amounts in their lot's currency).
    void rowHeightsChanged(const QModelIndex &parent, int first, int last);

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    bool deferring() const { return m_layoutDue && m_followingFocus; }

    bool m_layoutDue = false;
    bool m_followingFocus = false;
    QPersistentModelIndex m_scrollTarget;
    ScrollHint m_scrollHint = EnsureVisible;
};

// The lot editor's tree: a 20-pixel indicator column at the left edge, outside the cells,
// numbering the lots and marking submitted ones green.
class LotTreeView : public DeferredLayoutTreeView
{
    Q_OBJECT

public:
    static constexpr int IndicatorWidth = 20;

    explicit LotTreeView(QWidget *parent = nullptr);

    // Whether a lot row counts as submitted (its "num_lot" is filled).
    void setSubmittedTest(std::function<bool(const QModelIndex &lot)> test) { m_submitted = std::move(test); }
    bool isSubmitted(const QModelIndex &lot) const { return m_submitted && m_submitted(lot); }
    QWidget *indicator() const { return m_indicator; }

    // Keeps the first column at the left edge while the others scroll: a second view of the
    // same rows, showing only that column, lies over it. Call after the model and the column
    // widths are set; `header` and `delegate` become the second view's (a delegate serves one
    // view, as its editors report to every view it serves).
    void freezeFirstColumn(QHeaderView *header, QAbstractItemDelegate *delegate);
    QTreeView *frozenView() const { return m_frozen; }
    // Lays the fixed column's view out with this one, so that their rows line up.
    void doItemsLayout() override;

    // Rows are resized by dragging the lower edge of their indicator cell. A resized row
    // keeps its height; the others follow their texts.
    std::optional<int> rowHeight(const QModelIndex &row) const;
    void setRowHeight(const QModelIndex &row, int height);
    int minimumRowHeight() const;

signals:
    // The indicator is about to be drawn; the lot counter follows the lots by it.
    void indicatorPainting();

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_indicator;
    void placeFrozenView();

    DeferredLayoutTreeView *m_frozen = nullptr;
    std::function<bool(const QModelIndex &)> m_submitted;
    QHash<QPersistentModelIndex, int> m_rowHeights;
    bool m_inUpdateGeometries = false;
};

} // namespace bid_editing
