/*
 * Decides how a bids view turns a dataset value into cell text. A fixed list of amount column
 * names, compared case-insensitively, selects amount formatting. LOT_VALUE gets its own quantity
 * format, the other amount columns get precision formatting or "-", and every other column gets
 * its plain text.
 */
#include "views/view_display_text.h"

#include "bid_editing/lot_values.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace views {

namespace {

constexpr std::array<QStringView, 5> AmountColumns {u"START_PRICE", u"LOT_VALUE", u"SUM_NDS", u"PRICE_WITH_NDS",
                                                    u"PRICE_QUOTA"};

bool isNumber(const QVariant &value)
{
    // Only numeric metatypes count, so a number stored as a string stays on the toString path.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isAmountColumn(QStringView columnName)
{
    for (QStringView name : AmountColumns) {
        if (columnName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString plainValueText(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (isNumber(value))
        return bid_editing::formatGeneralNumber(value.toDouble());
    return value.toString();
}

QString getDisplayText(QStringView columnName, const QVariant &value, int precision)
{
    if (!isAmountColumn(columnName))
        return plainValueText(value);
    if (columnName.compare(u"LOT_VALUE", Qt::CaseInsensitive) == 0)
        return bid_editing::AmountDisplayText(value, u"LOT_VALUE");
    const QString text = plainValueText(value);
    // Null values become empty in plainValueText, so they also show "-" here.
    if (text.trimmed().isEmpty())
        return u"-"_s;
    return bid_editing::PrecisionDisplayText(text, precision);
}

} // namespace views
