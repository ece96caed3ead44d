#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QDate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace bid_editing {

// Drop-down of a list column: reports its opening before the list shows, and its closing
// with the chosen item (and, first, whether the value changed) after the list went away.
class DropDownEditor : public QComboBox
{
    Q_OBJECT

public:
    explicit DropDownEditor(QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

signals:
    void initPopup();
    void valueChanged(const QString &text);
    void closedUp(int index, const QString &text);

private:
    void addSizeGrip();

    QString m_textAtOpen;
    bool m_open = false;
};

// Date cell: dd.mm.yyyy typed over a mask, with "Сброс" (empty) and "Сегодня" (today).
// A text that is no date shows "Неправильная дата" and is not taken.
class DateEditor : public QWidget
{
    Q_OBJECT

public:
    explicit DateEditor(QWidget *parent = nullptr);

    // Empty text = no date.
    void setText(const QString &text);
    QString text() const;
    // Whether text() may be stored: empty or a real date.
    bool isAcceptable() const;
    QLineEdit *lineEdit() const { return m_edit; }
    void setReadOnly(bool readOnly);

signals:
    void committed();

private:
    void showState();

    QLineEdit *m_edit;
    QToolButton *m_clear;
    QToolButton *m_today;
    QLabel *m_error;
};

// A cell edited in a frame that drops down below it (delivery period, payment terms): the
// cell shows its text; the form opens the frame and writes what it gives into the row.
class PopupCellEditor : public QLineEdit
{
    Q_OBJECT

public:
    explicit PopupCellEditor(QWidget *parent = nullptr);
};

} // namespace bid_editing
