#include "bid_editing/lot_tree_view.h"

#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>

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
    }

protected:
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
};

} // namespace

LotTreeView::LotTreeView(QWidget *parent) : QTreeView(parent), m_indicator(new IndicatorColumn(*this)) { }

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
    m_inUpdateGeometries = false;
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
