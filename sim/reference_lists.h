#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace sim {

class Database;

struct TextCode
{
    QString text;
    QString code;
};

// Numbers of the reference lists the bid templates name.
namespace dict {
inline constexpr int GoodsGroups = 70;
inline constexpr int Goods = 71;         // goods of a group: keyed by the group's code
inline constexpr int Classifier = 72;    // "code - name" of a goods: keyed by the goods code
inline constexpr int Standards = 73;     // keyed by the goods code
inline constexpr int Units = 74;         // keyed by the goods code
inline constexpr int Currencies = 77;
inline constexpr int QuotaPrecision = 78; // by the quotation currency of the row
inline constexpr int AmountPrecision = 79; // by the bid currency of the row
} // namespace dict

// The lists the bid-loader interface hands out as (text, code) pairs.
class ReferenceLists
{
public:
    explicit ReferenceLists(Database &db) : m_db(db) { }

    // Goods groups traded on a market; market 0 gives all of them.
    QList<TextCode> goodsGroups(int market);
    // List `number` for the row being edited: startId keys the lists that depend on the
    // goods; row holds the row's values by upper-case field name.
    QList<TextCode> list(int number, int startId, const QHash<QString, QString> &row);

private:
    QList<TextCode> precisionFor(const QString &numericCode, const QString &alphaCode);
    QList<TextCode> pairs(const QString &sql, const QVariantList &values);

    Database &m_db;
};

QStringList flatten(const QList<TextCode> &pairs);

} // namespace sim
