/*
 * Implements the two editors the payment-terms frame uses. One is a combo box that lists one field
 * of each record of a dataset and moves the dataset's current record along with its selection. The
 * other is a date edit in which the minimum date stands for no date. Items are added in record
 * order, so an item's index is also its record number; locateKey and keyValue both rely on this.
 */
#include "bid_editing/payment_terms_widgets.h"

#include "server/dataset.h"

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

LookupComboBox::LookupComboBox(server::DataSet &list, QString keyField, QString listField, QWidget *parent)
    : QComboBox(parent), m_list(list), m_keyField(std::move(keyField)), m_listField(std::move(listField))
{
    // Moves the dataset's current record to the selected item. Index -1, the state after reload,
    // leaves the current record where it is.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < m_list.recordCount())
            m_list.setRecNo(index);
    });
    connect(this, &QComboBox::activated, this, &LookupComboBox::chosen);
}

void LookupComboBox::reload()
{
    {
        // Signals stay blocked while the items are rebuilt, so listeners get one change to no
        // selection rather than one per item. That change is emitted by hand once the blocker goes
        // out of scope.
        const QSignalBlocker block(this);
        QComboBox::clear();
        const int field = m_list.fieldIndex(m_listField);
        if (field >= 0) {
            for (qsizetype record = 0; record < m_list.recordCount(); ++record)
                addItem(m_list.valueText(record, field));
        }
        setCurrentIndex(-1);
    }
    emit currentIndexChanged(-1);
    emit currentTextChanged(QString());
}

bool LookupComboBox::locateKey(const QVariant &key)
{
    if (key.isNull() || m_list.fieldIndex(m_keyField) < 0 || !m_list.locate(m_keyField, key))
        return false;
    setCurrentIndex(int(m_list.recNo()));
    return true;
}

QVariant LookupComboBox::keyValue() const
{
    const int field = m_list.fieldIndex(m_keyField);
    const int index = currentIndex();
    if (field < 0 || index < 0 || index >= m_list.recordCount())
        return {};
    return m_list.value(index, field);
}

OptionalDateEdit::OptionalDateEdit(QWidget *parent) : QDateEdit(parent)
{
    setDisplayFormat(u"dd.MM.yyyy"_s);
    setCalendarPopup(true);
    // The minimum date stands for "no date" and shows as a blank.
    setMinimumDate(QDate(1900, 1, 1));
    setSpecialValueText(u" "_s);
    clearDate();
}

QString OptionalDateEdit::dateText() const
{
    return date() == minimumDate() ? QString() : date().toString(u"dd.MM.yyyy"_s);
}

void OptionalDateEdit::setDateText(const QString &text)
{
    const QDate parsed = QDate::fromString(text.trimmed(), u"dd.MM.yyyy"_s);
    // A date at or before the minimum counts as no date, and so does any text that is not in
    // dd.MM.yyyy form.
    setDate(parsed.isValid() && parsed > minimumDate() ? parsed : minimumDate());
}

void OptionalDateEdit::clearDate()
{
    setDate(minimumDate());
}

} // namespace bid_editing
