/*
 * Lets single tabs carry a bold caption. PageTabBar keeps one bold flag per tab, kept index for
 * index with the tabs by its insert and remove hooks. A bold tab's size hint is widened by its
 * text's extra width, and painting draws each tab's shape, then its label in that tab's font.
 * PageControl installs the bar and forwards the bold calls to it.
 */
#include "shell/page_control.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace shell {

PageTabBar::PageTabBar(QWidget *parent) : QTabBar(parent) {}

void PageTabBar::setTabBold(int index, bool bold)
{
    if (index < 0 || index >= static_cast<int>(m_bold.size()))
        return;
    m_bold[static_cast<size_t>(index)] = bold;
    // Tab sizes are cached; setting the text again makes the bar lay its tabs out anew.
    setTabText(index, tabText(index));
}

bool PageTabBar::isTabBold(int index) const
{
    return index >= 0 && index < static_cast<int>(m_bold.size()) && m_bold[static_cast<size_t>(index)];
}

QFont PageTabBar::tabFont(int index) const
{
    QFont f = font();
    f.setBold(isTabBold(index));
    return f;
}

QSize PageTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    if (isTabBold(index)) {
        const QString text = tabText(index);
        // E.g. a caption 60 pixels wide in the plain font and 66 in bold gets 6 pixels more.
        size.rwidth() += QFontMetrics(tabFont(index)).horizontalAdvance(text) - fontMetrics().horizontalAdvance(text);
    }
    return size;
}

void PageTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        painter.setFont(tabFont(i));
        // The label is laid out with these metrics, so they must be the bold font's too.
        option.fontMetrics = painter.fontMetrics();
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

void PageTabBar::tabInserted(int index)
{
    m_bold.insert(m_bold.begin() + index, false);
    QTabBar::tabInserted(index);
}

void PageTabBar::tabRemoved(int index)
{
    m_bold.erase(m_bold.begin() + index);
    QTabBar::tabRemoved(index);
}

PageControl::PageControl(QWidget *parent) : QTabWidget(parent), m_tabBar(new PageTabBar(this))
{
    m_tabBar->setObjectName(QStringLiteral("pageTabBar"));
    setTabBar(m_tabBar);
}

} // namespace shell
