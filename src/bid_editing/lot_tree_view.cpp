#include "bid_editing/lot_tree_view.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QPainter>
#include <QPaintEvent>
#include <QScopedValueRollback>
#include <QMouseEvent>

#include <cstdlib>

namespace bid_editing {

namespace {

// Paints one cell per visible row beside the viewport: a lot's position among the lots,
// green when submitted, in a black frame; sub-lots get a plain cell.
class IndicatorColumn : public QWidget
{
public:
    explicit IndicatorColumn(LotTreeView &tree) : QWidget(&tree), m_tree(tree)
    {
        setObjectName(QStringLiteral("cxTreeList1Indicator"));
        setMouseTracking(true);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const QModelIndex row = rowEndingAt(event->position().toPoint().y());
        if (event->button() != Qt::LeftButton || !row.isValid())
            return QWidget::mousePressEvent(event);
        m_resizedRow = row;
        m_resizedTop = m_tree.visualRect(row).top();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int y = event->position().toPoint().y();
        if (m_resizedRow.isValid()) {
            m_tree.setRowHeight(m_resizedRow, y - m_resizedTop);
            return;
        }
        if (rowEndingAt(y).isValid())
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_resizedRow = QPersistentModelIndex();
        QWidget::mouseReleaseEvent(event);
    }

    // The row whose lower edge lies within a few pixels of y.
    QModelIndex rowEndingAt(int y) const
    {
        constexpr int Reach = 3;
        for (QModelIndex row = m_tree.indexAt(QPoint(0, 0)); row.isValid(); row = m_tree.indexBelow(row)) {
            const QRect cell = m_tree.visualRect(row);
            if (std::abs(cell.bottom() + 1 - y) <= Reach)
                return row;
            if (cell.top() > y)
                break;
        }
        return {};
    }

    void paintEvent(QPaintEvent *) override
    {
        emit m_tree.indicatorPainting();
        QPainter painter(this);
        const QColor buttonFace = palette().color(QPalette::Button);
        painter.fillRect(rect(), buttonFace);
        const int height = m_tree.viewport()->height();
        for (QModelIndex row = m_tree.indexAt(QPoint(0, 0)); row.isValid(); row = m_tree.indexBelow(row)) {
            const QRect cell = m_tree.visualRect(row);
            if (cell.top() > height)
                break;
            const QRect box(0, cell.top(), width() - 1, cell.height() - 1);
            if (row.parent().isValid())
                continue;
            painter.fillRect(box, m_tree.isSubmitted(row) ? QColor(0, 128, 0) : buttonFace);
            painter.setPen(Qt::black);
            painter.drawRect(box);
            painter.drawText(box, Qt::AlignCenter, QString::number(row.row() + 1));
        }
    }

private:
    LotTreeView &m_tree;
    QPersistentModelIndex m_resizedRow;
    int m_resizedTop = 0;
};

} // namespace

QRect DeferredLayoutTreeView::visualRect(const QModelIndex &index) const
{
    // The whole viewport is painted after the due layout.
    if (deferring())
        return {};
    return QTreeView::visualRect(index);
}

QRegion DeferredLayoutTreeView::visualRegionForSelection(const QItemSelection &selection) const
{
    if (deferring())
        return {};
    return QTreeView::visualRegionForSelection(selection);
}

void DeferredLayoutTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    const QScopedValueRollback following(m_followingFocus, true);
    QTreeView::currentChanged(current, previous);
}

void DeferredLayoutTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    const QScopedValueRollback following(m_followingFocus, true);
    QTreeView::selectionChanged(selected, deselected);
}

void DeferredLayoutTreeView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (deferring()) {
        m_scrollTarget = index;
        m_scrollHint = hint;
        return;
    }
    QTreeView::scrollTo(index, hint);
}

bool DeferredLayoutTreeView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // An editor is placed over its cell, and a click is told apart by where it fell in the
    // cell, so the rows must be where they are shown; a trigger that opens nothing (the
    // current cell moving) needs no rows.
    const bool opens = event || trigger == AllEditTriggers || editTriggers().testFlag(trigger);
    if (m_layoutDue && opens)
        executeDelayedItemsLayout();
    return QTreeView::edit(index, trigger, event);
}

void DeferredLayoutTreeView::doItemsLayout()
{
    m_layoutDue = false;
    QTreeView::doItemsLayout();
    if (m_scrollTarget.isValid()) {
        const QModelIndex target = m_scrollTarget;
        m_scrollTarget = QPersistentModelIndex();
        QTreeView::scrollTo(target, m_scrollHint);
    }
}

void DeferredLayoutTreeView::relayoutSoon()
{
    // Setting the flag only together with scheduling keeps the promise that the layout the
    // deferred questions wait for does come.
    m_layoutDue = true;
    scheduleDelayedItemsLayout();
}

void DeferredLayoutTreeView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // Rows added to the top level or below an expanded lot make the view lay every row out.
    if (!parent.isValid() || isExpanded(parent))
        relayoutSoon();
}

void DeferredLayoutTreeView::rowHeightsChanged(const QModelIndex &parent, int first, int last)
{
    if (!model() || first > last || m_layoutDue)
        return;
    dataChanged(model()->index(first, 0, parent), model()->index(last, 0, parent));
}

LotTreeView::LotTreeView(QWidget *parent) : DeferredLayoutTreeView(parent), m_indicator(new IndicatorColumn(*this))
{
}

void LotTreeView::updateGeometries()
{
    // Changing the margins lays the viewport out again, which comes back here.
    if (m_inUpdateGeometries)
        return;
    m_inUpdateGeometries = true;
    QTreeView::updateGeometries();
    // Room for the indicator left of the cells; the header moves over with them.
    const int headerHeight = header()->isHidden() ? 0 : viewportMargins().top();
    setViewportMargins(IndicatorWidth, headerHeight, 0, 0);
    const QRect cells = viewport()->geometry();
    if (!header()->isHidden())
        header()->setGeometry(cells.left(), cells.top() - headerHeight, cells.width(), headerHeight);
    m_indicator->setGeometry(cells.left() - IndicatorWidth, cells.top(), IndicatorWidth, cells.height());
    placeFrozenView();
    m_inUpdateGeometries = false;
}

void LotTreeView::freezeFirstColumn(QHeaderView *frozenHeader, QAbstractItemDelegate *delegate)
{
    if (m_frozen || !model())
        return;
    m_frozen = new DeferredLayoutTreeView(this);
    m_frozen->setObjectName(QStringLiteral("cxTreeList1Fixed"));
    m_frozen->setHeader(frozenHeader);
    m_frozen->setModel(model());
    m_frozen->setSelectionModel(selectionModel());
    m_frozen->setItemDelegate(delegate);
    delegate->setParent(m_frozen);
    m_frozen->setEditTriggers(editTriggers());
    m_frozen->setSelectionBehavior(selectionBehavior());
    m_frozen->setSelectionMode(selectionMode());
    m_frozen->setIndentation(indentation());
    m_frozen->setWordWrap(wordWrap());
    m_frozen->setUniformRowHeights(false);
    m_frozen->setExpandsOnDoubleClick(false);
    m_frozen->setAnimated(false);
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->setFrameShape(QFrame::NoFrame);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->header()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->header()->setStretchLastSection(false);
    for (int column = 1; column < model()->columnCount(); ++column)
        m_frozen->setColumnHidden(column, true);
    m_frozen->setColumnWidth(0, columnWidth(0));
    m_frozen->setColumnHidden(0, isColumnHidden(0));

    // One vertical position and one expanded state for both views.
    connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(), &QScrollBar::setValue);
    connect(this, &QTreeView::expanded, m_frozen, &QTreeView::expand);
    connect(this, &QTreeView::collapsed, m_frozen, &QTreeView::collapse);
    connect(m_frozen, &QTreeView::expanded, this, &QTreeView::expand);
    connect(m_frozen, &QTreeView::collapsed, this, &QTreeView::collapse);
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column == 0) {
            m_frozen->setColumnWidth(0, size);
            placeFrozenView();
        }
    });
    // The rows of both views must line up whatever changes their heights. Each view follows
    // added, removed and changed rows by itself; a lot's change may also change the heights
    // of its sub-lots, whose cells stay as they were.
    connect(model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft) {
        if (topLeft.parent().isValid())
            return;
        const QModelIndex lot = topLeft.siblingAtColumn(0);
        const int subLots = model()->rowCount(lot);
        if (subLots == 0)
            return;
        for (DeferredLayoutTreeView *view : {static_cast<DeferredLayoutTreeView *>(this), m_frozen})
            view->rowHeightsChanged(lot, 0, subLots - 1);
    });
    for (QModelIndex row = model()->index(0, 0); row.isValid(); row = indexBelow(row)) {
        if (isExpanded(row))
            m_frozen->expand(row);
    }
    viewport()->stackUnder(m_frozen);
    m_frozen->show();
    placeFrozenView();
}

void LotTreeView::placeFrozenView()
{
    if (!m_frozen)
        return;
    const QRect cells = viewport()->geometry();
    const int headerHeight = header()->isHidden() ? 0 : header()->height();
    m_frozen->setGeometry(cells.left(), cells.top() - headerHeight, columnWidth(0), cells.height() + headerHeight);
    m_frozen->setVisible(!isColumnHidden(0));
}

void LotTreeView::doItemsLayout()
{
    DeferredLayoutTreeView::doItemsLayout();
    if (m_frozen)
        m_frozen->doItemsLayout();
}

std::optional<int> LotTreeView::rowHeight(const QModelIndex &row) const
{
    // Asked for every row at each layout; most editors have no row resized by hand.
    if (m_rowHeights.isEmpty())
        return std::nullopt;
    const auto found = m_rowHeights.constFind(QPersistentModelIndex(row.siblingAtColumn(0)));
    return found == m_rowHeights.cend() ? std::nullopt : std::optional<int>(*found);
}

int LotTreeView::minimumRowHeight() const
{
    return fontMetrics().height() + 4;
}

void LotTreeView::setRowHeight(const QModelIndex &row, int height)
{
    if (!row.isValid())
        return;
    // Rows deleted since keep no height.
    m_rowHeights.removeIf([](const auto &entry) { return !entry.key().isValid(); });
    m_rowHeights.insert(QPersistentModelIndex(row.siblingAtColumn(0)), std::max(height, minimumRowHeight()));
    doItemsLayout();
}

void LotTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    if (dy != 0)
        m_indicator->update();
}

void LotTreeView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    m_indicator->update();
}

} // namespace bid_editing
