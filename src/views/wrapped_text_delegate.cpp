/*
 * An item delegate for a tree view that paints cell text wrapped over lines and reports row
 * heights that fit that text. sizeHint derives the text width from the column width minus
 * indentation and icon, and textHeight caches the wrapped height it computes. paint lets the style
 * draw the cell without text, then drawText draws a cached, pre-laid-out QStaticText, centred
 * vertically and clipped. Both caches are keyed by width and then by text, and rememberFont drops
 * both together when the font changes or either grows past its limit.
 */
#include "views/wrapped_text_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <QTreeView>

namespace views {

namespace {

QTextOption wrapOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    // Breaks at word boundaries, and inside a word only when that word does not fit the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Height of the first `maxLines` lines of `text` laid out in `width`.
int wrappedHeight(const QFont &font, const QString &text, int width, int maxLines, const QTextOption &option)
{
    const QFontMetrics metrics(font);
    // Most cells hold one short line; laying those out would cost the most of all.
    if (text.isEmpty() || (!text.contains(u'\n') && metrics.horizontalAdvance(text) <= width))
        return metrics.lineSpacing();
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // Stops after maxLines lines, so five wrapped lines with maxLines 3 measure as three line
    // spacings.
    for (QTextLine line = layout.createLine(); line.isValid() && lines < maxLines; line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // The qMax keeps at least one line of height even if the layout created none.
    return metrics.lineSpacing() * qMax(lines, 1);
}

} // namespace

WrappedTextDelegate::WrappedTextDelegate(QTreeView &view, Qt::Alignment alignment, int maxLines, QObject *parent)
    : QStyledItemDelegate(parent), m_view(view), m_alignment(alignment), m_maxLines(maxLines)
{
}

void WrappedTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    // With the text cleared, the style draws the background, selection and icon, and drawText
    // supplies the text.
    cell.text.clear();
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    // The same area sizeHint lays the text out in.
    QRect textArea = cell.rect;
    if (!cell.icon.isNull())
        textArea.setLeft(textArea.left() + cell.decorationSize.width() + 4);
    const bool selected = cell.state & QStyle::State_Selected;
    drawText(painter, textArea, text, cell.font,
             cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
}

void WrappedTextDelegate::drawText(QPainter *painter, const QRect &cell, const QString &text, const QFont &font,
                                   const QColor &color) const
{
    if (text.isEmpty())
        return;
    const QRect area = textRect(cell);
    const QStaticText &laidOut = laidOutText(font, text, area.width());
    // Clamping means text taller than the area starts at its top, with an offset of 0.
    const int height = qMin(int(laidOut.size().height()), area.height());
    // Centred vertically as a block, so that wrapped lines stay together; lines beyond the
    // cell are cut off.
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    painter->setClipRect(area, Qt::IntersectClip);
    // An area 40 high with text 20 high gives a top offset of 10.
    painter->drawStaticText(QPoint(area.left(), area.top() + (area.height() - height) / 2), laidOut);
    painter->restore();
}

void WrappedTextDelegate::rememberFont(const QFont &font) const
{
    constexpr qsizetype MaxRemembered = 50'000;
    // The caches are kept while the font is unchanged and neither count is above 50,000.
    if (font == m_heightsFont && m_heightCount <= MaxRemembered && m_laidOutCount <= MaxRemembered)
        return;
    m_heights.clear();
    m_laidOut.clear();
    m_heightCount = m_laidOutCount = 0;
    m_heightsFont = font;
}

const QStaticText &WrappedTextDelegate::laidOutText(const QFont &font, const QString &text, int width) const
{
    rememberFont(font);
    // operator[] creates the inner hash the first time a width is seen.
    QHash<QString, QStaticText> &byText = m_laidOut[width];
    auto known = byText.find(text);
    if (known == byText.end()) {
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        // Only the horizontal alignment bits are used, because drawText places the block
        // vertically itself.
        laidOut.setTextOption(wrapOption(m_alignment & Qt::AlignHorizontal_Mask));
        laidOut.setTextWidth(width);
        laidOut.prepare(QTransform(), font);
        known = byText.insert(text, laidOut);
        ++m_laidOutCount;
    }
    return *known;
}

int WrappedTextDelegate::textHeight(const QFont &font, const QString &text, int width) const
{
    rememberFont(font);
    QHash<QString, int> &byText = m_heights[width];
    const auto known = byText.constFind(text);
    if (known != byText.constEnd())
        return *known;
    const int height = wrappedHeight(font, text, width, m_maxLines, wrapOption(m_alignment));
    byText.insert(text, height);
    ++m_heightCount;
    return height;
}

QSize WrappedTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only what the height depends on; a full initStyleOption per cell costs more than the rest.
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool hasIcon = index.column() == 0 && !index.data(Qt::DecorationRole).isNull();
    // These 6 pixels are added back to the height in the returned size.
    int width = m_view.columnWidth(index.column()) - 6;
    if (index.column() == 0) {
        // A decorated root counts as one level, so when it is decorated lots count depth 1 and
        // sub-lots depth 2.
        int depth = m_view.rootIsDecorated() ? 1 : 0;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            ++depth;
        width -= m_view.indentation() * depth;
    }
    if (hasIcon)
        width -= option.decorationSize.width() + 4;
    // The width never drops below 10, so narrow columns still produce a finite layout.
    width = qMax(width, 10);
    return {width, textHeight(option.font, text, width) + 6};
}

} // namespace views
