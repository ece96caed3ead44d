/*
 * Builds the lists the bid loader shows as (text, code) pairs, each read by a query whose first
 * column is the text and second the code. `list` maps a list number to its query, to a currency
 * precision lookup, or to the generic nsi_item table. `flatten` turns pairs into one alternating
 * string list.
 */
#include "sim/reference_lists.h"

#include "sim/database.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace sim {

QList<TextCode> ReferenceLists::pairs(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = m_db.exec(sql, values);
    QList<TextCode> result;
    while (query.next())
        result.append({query.value(0).toString(), query.value(1).toString()});
    return result;
}

QList<TextCode> ReferenceLists::goodsGroups(int market)
{
    // Market 0 makes "? = 0" true and skips the market filter, so the value is bound twice.
    return pairs(u"SELECT g.name, g.code FROM goods_group g WHERE ? = 0 OR EXISTS "
                 "(SELECT 1 FROM goods_group_market m WHERE m.code = g.code AND m.id_type_market = ?) "
                 "ORDER BY g.sort"_s,
                 {market, market});
}

QList<TextCode> ReferenceLists::list(int number, int startId, const QHash<QString, QString> &row)
{
    switch (number) {
    case dict::GoodsGroups:
        return goodsGroups(0);
    case dict::Goods:
        return pairs(u"SELECT name, code FROM goods WHERE group_code = ? ORDER BY sort"_s, {startId});
    case dict::Classifier:
        return pairs(u"SELECT o.code || ' - ' || o.name, o.code FROM goods g JOIN okrb o ON o.code = g.okrb_code "
                     "WHERE g.code = ?"_s,
                     {startId});
    case dict::Standards:
        return pairs(u"SELECT name, id FROM standard WHERE goods_code = ? ORDER BY id"_s, {startId});
    case dict::Units:
        return pairs(u"SELECT unit, unit_code FROM goods WHERE code = ?"_s, {startId});
    case dict::Currencies:
        return pairs(u"SELECT code_alpha, code_num FROM currency ORDER BY sort"_s, {});
    case dict::QuotaPrecision:
        // A field missing from the row gives an empty string, whose toInt() is 0.
        return precisionFor(row.value(u"STAT_CODE_55"_s), row.value(u"CODE_VAL_QUOTA"_s));
    case dict::AmountPrecision:
        return precisionFor(row.value(u"STAT_CODE_13"_s), row.value(u"VAL_NAME_ENG"_s));
    default:
        // Any other number reads the nsi_item rows of that list number.
        return pairs(u"SELECT text, code FROM nsi_item WHERE id_dict_number = ? ORDER BY sort"_s, {number});
    }
}

// Amounts keep two decimals except in a currency without minor units.
QList<TextCode> ReferenceLists::precisionFor(const QString &numericCode, const QString &alphaCode)
{
    // When the numeric and alpha codes match different rows, "code_num = ? DESC" sorts the numeric
    // match first.
    const QVariant precision = m_db.scalar(u"SELECT precision FROM currency WHERE code_num = ? OR code_alpha = ? "
                                           "ORDER BY code_num = ? DESC LIMIT 1"_s,
                                           {numericCode.toInt(), alphaCode, numericCode.toInt()});
    // An unknown currency falls back to two decimals.
    const QString text = precision.isNull() ? u"2"_s : precision.toString();
    return {{text, text}};
}

QStringList flatten(const QList<TextCode> &pairs)
{
    QStringList flat;
    flat.reserve(pairs.size() * 2);
    // For example [("USD","840")] becomes ["USD","840"].
    for (const TextCode &pair : pairs)
        flat << pair.text << pair.code;
    return flat;
}

} // namespace sim
