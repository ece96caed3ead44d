#pragma once

#include <QWidget>

namespace bid_editing {

// The window a cell's editing frame (delivery period, payment terms) drops down in. Not a
// Qt::Popup: showing a message box closes every open Qt::Popup, and a frame must stay open
// after it refused what was entered. It closes when told to, on Escape, and on a mouse press
// outside it that is not an answer to a modal message.
class FrameDropDown : public QWidget
{
    Q_OBJECT

public:
    // Takes the frame in; hide() closes the drop-down.
    explicit FrameDropDown(QWidget *frame, QWidget *parent = nullptr);
    ~FrameDropDown() override;

    QWidget *frame() const { return m_frame; }
    // Shows the drop-down under the widget (the cell's editor), the focus on `focus` or the frame.
    void openBelow(QWidget *anchor, QWidget *focus = nullptr);
    bool isOpen() const { return m_open; }

signals:
    // Once per opening, after the drop-down went away for any reason.
    void closedUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool contains(const QObject *object) const;

    QWidget *m_frame;
    bool m_open = false;
};

} // namespace bid_editing
