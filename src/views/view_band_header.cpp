/*
 * Paints band captions in one style through a shared helper: BandHeader draws each header section
 * from the model's header data, and BandCaption draws its own label text, so captions over detail
 * trees match the grid's bands.
 */
#include "views/view_band_header.h"

#include <QPainter>
#include <QTextOption>

namespace views {

namespace {

void paintBand(QPainter &painter, const QRect &rect, const QString &caption, const QPalette &palette,
               const QFont &font)
{
    painter.save();
    painter.fillRect(rect, palette.color(QPalette::Button));
    painter.setPen(bandFrameColor());
    // Shrinking by one pixel keeps the right and bottom frame lines inside the band, since a
    // one-pixel pen draws them just past the rectangle.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette.color(QPalette::ButtonText));
    // A caption word wider than a narrow band is broken rather than cut off.
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(rect.adjusted(3, 2, -3, -2)), caption, option);
    // Restoring undoes the pen and font changes before the header paints its next section.
    painter.restore();
}

} // namespace

QColor bandFrameColor()
{
    return QColor(0x80, 0x80, 0x80);
}

BandHeader::BandHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setFixedHeight(BandLineHeight);
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
}

void BandHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // Without a model the band is still drawn, with an empty caption.
    const QString caption = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    paintBand(*painter, rect, caption, palette(), font());
}

BandCaption::BandCaption(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    // Half a band line plus 4, so 24 pixels for the 40-pixel line.
    setFixedHeight(BandHeader::BandLineHeight / 2 + 4);
}

void BandCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBand(painter, rect(), text(), palette(), font());
}

} // namespace views
