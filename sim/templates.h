#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace sim {

class Database;

// Editor kinds of a template field, as the client's editor numbers them.
enum class EditorKind {
    None = 0,
    DropDown = 1,
    Text = 2,
    Masked = 3,
    Label = 4,
    CheckBox = 5,
    Memo = 6,
    Amount2 = 7,
    Amount4 = 8,
    Date = 9,
    DeliveryPeriod = 10,
    PaymentTerms = 11,
};

// One field of a lot in a bid template.
struct TemplateField
{
    int fieldNumber = 0; // 1-based, without gaps
    QString name;
    QString header;
    bool visible = false;
    EditorKind editor = EditorKind::None;
    int id = 0; // sent with the field's value
    int dictNumber = 0;

    bool isAmount() const { return editor == EditorKind::Amount2 || editor == EditorKind::Amount4; }
    QString caption() const { return header.isEmpty() ? name : header; }
};

class BidTemplate
{
public:
    BidTemplate() = default;
    BidTemplate(int bidType, QList<TemplateField> fields) : m_bidType(bidType), m_fields(std::move(fields)) { }

    int bidType() const { return m_bidType; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    qsizetype size() const { return m_fields.size(); }
    const QList<TemplateField> &fields() const { return m_fields; }
    const TemplateField &at(qsizetype index) const { return m_fields.at(index); }

    // Ignoring letter case, as the client finds its columns; -1 when absent.
    qsizetype indexOf(QStringView name) const;
    qsizetype indexOfId(int id) const;

private:
    int m_bidType = 0;
    QList<TemplateField> m_fields;
};

// The template of a bid type; empty when the bid type has none.
BidTemplate loadBidTemplate(Database &db, int bidType);

struct ViewColumn
{
    int position = 0; // 1-based
    QString name;
    QString header;
    bool visible = false;
};

QList<ViewColumn> loadViewTemplate(Database &db, int number);

// The view template the bids views use.
inline constexpr int BidsViewTemplate = 3;

} // namespace sim
