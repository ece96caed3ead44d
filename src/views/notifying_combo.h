#pragma once

#include <QComboBox>
#include <QTimer>

namespace views {

// A list box that tells when its list is about to open, so it can be refilled first, and
// when it closed, once the choice has landed.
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

private:
    bool m_open = false;
};

} // namespace views
