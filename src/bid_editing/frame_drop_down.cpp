#include "bid_editing/frame_drop_down.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace bid_editing {

FrameDropDown::FrameDropDown(QWidget *frame, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_frame(frame)
{
    setObjectName(frame->objectName() + QStringLiteral("DropDown"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
}

FrameDropDown::~FrameDropDown()
{
    qApp->removeEventFilter(this);
}

void FrameDropDown::openBelow(QWidget *anchor, QWidget *focus)
{
    adjustSize();
    if (anchor) {
        QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
        if (const QScreen *screen = anchor->screen()) {
            // Kept on the screen: above the cell when there is no room below it.
            const QRect area = screen->availableGeometry();
            if (at.y() + height() > area.bottom())
                at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
            at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
        }
        move(at);
    }
    m_open = true;
    qApp->installEventFilter(this);
    show();
    raise();
    activateWindow();
    (focus ? focus : m_frame)->setFocus();
}

bool FrameDropDown::contains(const QObject *object) const
{
    // The lists of the frame's selectors are windows of their own, so the parent chain
    // is followed rather than the window.
    for (const QObject *o = object; o; o = o->parent()) {
        if (o == this)
            return true;
    }
    return false;
}

bool FrameDropDown::eventFilter(QObject *watched, QEvent *event)
{
    // A modal message is being answered, or a selector's list is open and takes its own
    // clicks and Escape.
    if (!m_open || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !contains(watched)) {
        hide();
    } else if (event->type() == QEvent::KeyPress && contains(watched)
               && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        hide();
        return true;
    }
    return false;
}

void FrameDropDown::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_open)
        return;
    m_open = false;
    qApp->removeEventFilter(this);
    emit closedUp();
}

} // namespace bid_editing
