#include "bid_editing/uni_form_editors.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QSizeGrip>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {
// Some styles open a non-editable list over the cell, sized to its widest item; with tens of
// thousands of items measuring them all costs more than fetching them. A list that drops
// down below the cell at the cell's width needs no measuring.
class DropDownBelowStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle *dropDownBelowStyle()
{
    // One for the process, freed with the application.
    static QPointer<DropDownBelowStyle> style;
    if (!style) {
        style = new DropDownBelowStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}
} // namespace

DropDownEditor::DropDownEditor(QWidget *parent) : QComboBox(parent)
{
    setObjectName(u"ComboEdit"_s);
    setStyle(dropDownBelowStyle());
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void DropDownEditor::showPopup()
{
    m_textAtOpen = currentText();
    m_open = true;
    emit initPopup();
    QComboBox::showPopup();
    addSizeGrip();
}

// Long item texts wrap nowhere: the trader widens or lengthens the open list by a grip
// in its bottom right corner, below the list.
void DropDownEditor::addSizeGrip()
{
    QWidget *container = view()->parentWidget();
    auto *layout = container ? qobject_cast<QBoxLayout *>(container->layout()) : nullptr;
    if (!layout)
        return;
    auto *grip = container->findChild<QSizeGrip *>();
    if (!grip) {
        grip = new QSizeGrip(container);
        grip->setObjectName(u"ComboEditSizeGrip"_s);
        layout->addWidget(grip, 0, Qt::AlignRight | Qt::AlignBottom);
        grip->show(); // the list is open already
    }
    // The list was given the height of its items; the grip's row comes on top of it.
    container->resize(container->width(), container->height() + grip->sizeHint().height());
}

void DropDownEditor::hidePopup()
{
    QComboBox::hidePopup();
    if (!m_open)
        return;
    m_open = false;
    // A click on an item hides the list before the item becomes current; the close-up
    // is reported once the choice has landed.
    QTimer::singleShot(0, this, [this] {
        // Dependent cells are cleared before the choice fills the code and the single
        // choices, so that what the choice fills stays.
        if (currentText() != m_textAtOpen && !currentText().isEmpty())
            emit valueChanged(currentText());
        emit closedUp(currentIndex(), currentText());
    });
}

DateEditor::DateEditor(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_clear(new QToolButton(this)), m_today(new QToolButton(this)),
      m_error(new QLabel(this))
{
    setObjectName(u"DateEdit"_s);
    setAutoFillBackground(true);
    m_edit->setObjectName(u"dateText"_s);
    m_edit->setAlignment(Qt::AlignHCenter);
    m_edit->setPlaceholderText(u"дд.мм.гггг"_s);
    m_clear->setObjectName(u"dateClear"_s);
    m_clear->setText(u"Сброс"_s);
    m_today->setObjectName(u"dateToday"_s);
    m_today->setText(u"Сегодня"_s);
    m_error->setObjectName(u"dateError"_s);
    m_error->setText(u"Неправильная дата"_s);
    m_error->setStyleSheet(u"color: #c00000;"_s);
    m_error->hide();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_error);
    layout->addWidget(m_clear);
    layout->addWidget(m_today);
    setFocusProxy(m_edit);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        emit committed();
    });
    connect(m_today, &QToolButton::clicked, this, [this] {
        m_edit->setText(QDate::currentDate().toString(u"dd.MM.yyyy"_s));
        emit committed();
    });
    connect(m_edit, &QLineEdit::textChanged, this, &DateEditor::showState);
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (isAcceptable())
            emit committed();
    });
}

void DateEditor::setText(const QString &text)
{
    m_edit->setText(text);
    showState();
}

QString DateEditor::text() const
{
    return m_edit->text().trimmed();
}

void DateEditor::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    m_clear->setEnabled(!readOnly);
    m_today->setEnabled(!readOnly);
}

bool DateEditor::isAcceptable() const
{
    return text().isEmpty() || QDate::fromString(text(), u"dd.MM.yyyy"_s).isValid();
}

void DateEditor::showState()
{
    m_error->setVisible(!isAcceptable());
}

PopupCellEditor::PopupCellEditor(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(u"PopupEdit"_s);
    setReadOnly(true);
    setAlignment(Qt::AlignHCenter);
}

} // namespace bid_editing
