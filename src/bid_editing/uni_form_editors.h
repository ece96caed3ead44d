#pragma once

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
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

// A text cell edited in a pop-up frame (delivery period, payment terms). The frames that
// compose these texts from their parts stand behind this pop-up; here it takes the text.
class PopupTextEditor : public QWidget
{
    Q_OBJECT

public:
    PopupTextEditor(const QString &frameName, int maxLength, bool readOnly, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    bool isEdited() const { return m_edited; }
    QFrame *popup() const { return m_popup; }
    void openPopup();

signals:
    void closedUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_display;
    QFrame *m_popup;
    QPlainTextEdit *m_memo;
    bool m_edited = false;
    int m_maxLength;
};

} // namespace bid_editing
