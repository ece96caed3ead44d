#pragma once

#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>

namespace views {

// A list box that tells when its list is about to open, so it can be refilled first, and
// when it closed, once the choice has landed. Its value changes only by a choice from the
// open list: the mouse wheel and the arrow keys over the closed box would change it without
// the close-up, behind the back of whatever was built for the choice shown before.
class NotifyingComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        emit initPopup();
        m_open = true;
        QComboBox::showPopup();
    }

    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (!m_open)
            return;
        m_open = false;
        QTimer::singleShot(0, this, &NotifyingComboBox::closeUp);
    }

signals:
    void initPopup();
    void closeUp();

protected:
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (opensList(*event))
            QComboBox::keyPressEvent(event);
        else
            event->ignore();
    }

private:
    static bool opensList(const QKeyEvent &event)
    {
        const bool alt = event.modifiers().testFlag(Qt::AltModifier);
        switch (event.key()) {
        case Qt::Key_F4:
        case Qt::Key_Space:
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            return alt;
        default:
            return false;
        }
    }

    bool m_open = false;
};

} // namespace views
