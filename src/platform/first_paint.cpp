#include "platform/first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget &widget, std::function<void()> action)
        : QObject(&widget), m_action(std::move(action))
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After the paint event itself has been handled and flushed.
            QTimer::singleShot(0, parent(), m_action);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

void afterFirstPaint(QWidget &widget, std::function<void()> action)
{
    new FirstPaintWatcher(widget, std::move(action));
}

} // namespace platform
