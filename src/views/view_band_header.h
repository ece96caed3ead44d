#pragma once

#include <QHeaderView>
#include <QLabel>

namespace views {

// Band captions of the bids views: a filled background, the caption bold, centred both ways
// and wrapped over the band line, a grey frame.
class BandHeader : public QHeaderView
{
public:
    static constexpr int BandLineHeight = 40;

    explicit BandHeader(QWidget *parent);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// A band caption standing alone over a detail tree, drawn like the grid's bands.
class BandCaption : public QLabel
{
public:
    BandCaption(const QString &text, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The grey of band frames (TColor 8421504).
QColor bandFrameColor();

} // namespace views
