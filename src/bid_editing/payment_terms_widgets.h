#pragma once

#include <QComboBox>
#include <QDateEdit>
#include <QVariant>

namespace server {
class DataSet;
}

namespace bid_editing {

// A selector over the records of a dataset: shows one field of each record and keeps the
// dataset's current record on the selected one, so that the rest of the record is at hand.
class LookupComboBox : public QComboBox
{
    Q_OBJECT

public:
    LookupComboBox(server::DataSet &list, QString keyField, QString listField, QWidget *parent = nullptr);

    // Items from the dataset's records; none selected.
    void reload();
    // Selects the record whose key equals key; false, selection unchanged, when none does.
    bool locateKey(const QVariant &key);
    // The key of the selected record; null when nothing is selected.
    QVariant keyValue() const;

signals:
    // The user picked an entry (programmatic changes do not count).
    void chosen();

private:
    server::DataSet &m_list;
    QString m_keyField;
    QString m_listField;
};

// A date editor that may hold no date: then it shows nothing and its text is empty.
class OptionalDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit OptionalDateEdit(QWidget *parent = nullptr);

    QString dateText() const; // "dd.MM.yyyy", or empty
    void setDateText(const QString &text); // an unreadable text clears it
    void clearDate();
};

} // namespace bid_editing
