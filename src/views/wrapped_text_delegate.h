#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

class QTreeView;

namespace views {

// Cell texts wrapped at word boundaries, or anywhere when a word (an amount with its digit
// groups) is wider than the column, over at most `maxLines` lines; rows take the height
// their texts need.
class WrappedTextDelegate : public QStyledItemDelegate
{
public:
    WrappedTextDelegate(QTreeView &view, Qt::Alignment alignment, int maxLines, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    // Draws `text` into the cell as this delegate lays it out.
    void drawText(QPainter *painter, const QRect &cell, const QString &text, const QFont &font,
                  const QColor &color) const;

    QTreeView &m_view;

private:
    QRect textRect(const QRect &cell) const { return cell.adjusted(3, 2, -3, -2); }
    int textHeight(const QFont &font, const QString &text, int width) const;
    const QStaticText &laidOutText(const QFont &font, const QString &text, int width) const;
    void rememberFont(const QFont &font) const;

    Qt::Alignment m_alignment;
    int m_maxLines;
    // Heights by width and text: the same texts (currencies, units, terms of payment) come
    // back in row after row and page after page, and shaping them is what row heights cost.
    mutable QHash<int, QHash<QString, int>> m_heights;
    mutable qsizetype m_heightCount = 0;
    // Texts laid out for painting, by width and text, for the same reason.
    mutable QHash<int, QHash<QString, QStaticText>> m_laidOut;
    mutable qsizetype m_laidOutCount = 0;
    mutable QFont m_heightsFont;
};

} // namespace views
