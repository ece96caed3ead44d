#include "bid_editing/lot_values.h"

#include "platform/user_error.h"
#include "soap/server_number.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {

constexpr QStringView kPriceQuota = u"PRICE_QUOTA";
constexpr QStringView kRateBonusDiscount = u"START_RATE_BONUS_DISCOUNT";
constexpr QStringView kQuotaCurrency = u"CODE_VAL_QUOTA";
constexpr QStringView kQuotaCurrencyCode = u"STAT_CODE_55";
constexpr QStringView kBidCurrency = u"VAL_NAME_ENG";
constexpr QStringView kBidCurrencyCode = u"STAT_CODE_13";
constexpr QStringView kPrecision = u"PRECISION";
constexpr QStringView kPrecisionQuota = u"PRECISION_QUOTA";
constexpr QStringView kStartPrice = u"START_PRICE";
constexpr QStringView kLotValue = u"LOT_VALUE";
constexpr QStringView kPriceWithoutVat = u"price_without_nds";
constexpr QStringView kVatRate = u"STAT_CODE_16";
constexpr QStringView kVatSum = u"SUM_NDS";
constexpr QStringView kPriceWithVat = u"price_with_nds";
constexpr QStringView kAddInformation = u"ADD_INFORMATION";

constexpr QChar kGroupSpace(0x00A0);

double numberIn(const LotRow &row, QStringView column)
{
    return soap::parseServerNumber(row.text(column));
}

int integerFrom(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        return value;
    const double number = soap::parseServerNumber(text);
    if (number == std::trunc(number) && std::abs(number) <= double(INT_MAX))
        return int(number);
    throw platform::UserError(u"«%1» не является допустимым целым числом"_s.arg(text));
}

// Precision of amounts or of the premium; an empty cell means two decimals.
int precisionIn(const LotRow &row, QStringView column)
{
    return row.isNull(column) ? 2 : integerFrom(row.text(column));
}

// For displays, which must not fail: a precision that is not a whole number counts as
// "not two decimals".
int displayPrecisionIn(const LotRow &row, QStringView column)
{
    try {
        return precisionIn(row, column);
    } catch (const platform::UserError &) {
        return -1;
    }
}

// An editor's text may carry the digit grouping it was shown with.
double editorNumber(const QString &text)
{
    QString compact = text;
    compact.remove(kGroupSpace).remove(u' ');
    try {
        return soap::parseServerNumber(compact);
    } catch (const platform::UserError &) {
        // Report the text as the trader typed it.
        return soap::parseServerNumber(text);
    }
}

// Trimming as the stored texts were trimmed: control characters and spaces only, so a
// U+00A0 at either end stays.
QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Amounts are shown as fixed-point values of four decimals (1/10000 units); a value out
// of that range has no display form.
std::optional<qint64> fixedPointUnits(double value)
{
    const double units = value * 10000.0;
    if (!std::isfinite(units) || std::abs(units) >= 9.2e18)
        return std::nullopt;
    return std::llround(units);
}

// Formats 1/10000 units with `decimals` (0, 2 or 4) decimals, rounding half away from
// zero at the last one shown, with the locale's digit grouping.
QString formatFixedPoint(qint64 units, int decimals)
{
    qint64 divisor = 1;
    for (int i = decimals; i < 4; ++i)
        divisor *= 10;
    qint64 decimalScale = 1;
    for (int i = 0; i < decimals; ++i)
        decimalScale *= 10;

    const qint64 magnitude = units < 0 ? -units : units;
    const qint64 rounded = (magnitude + divisor / 2) / divisor;

    const QLocale locale;
    QString text = locale.toString(rounded / decimalScale);
    if (decimals > 0)
        text += locale.decimalPoint() + QString::number(rounded % decimalScale).rightJustified(decimals, u'0');
    if (units < 0 && rounded != 0)
        text.prepend(u'-');
    return text;
}

bool isNumberType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

int PrecisionScale(std::optional<int> precision)
{
    return !precision || *precision == 2 ? 100 : 1;
}

double RoundHalfUp(int precision, double x)
{
    // Kept exactly as amounts have always been rounded, binary error included: the stored
    // amounts of submitted lots must come out the same.
    const int scale = PrecisionScale(precision);
    double whole = 0;
    const double fraction = std::modf(x, &whole);
    const double d = std::trunc(fraction * scale * 10);
    const double v = std::trunc(fraction * scale) * 10;
    if (d - v >= 5)
        return whole + (v + 10) / (scale * 10);
    return whole + v / (scale * 10);
}

QString formatGeneralNumber(double value)
{
    if (value == 0) // also -0, which has no place in an amount
        return u"0"_s;
    QString text = QString::number(value, 'g', 15);
    QString exponent;
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        exponent = u"E"_s + QString::number(QStringView(text).mid(e + 1).toInt());
        text.truncate(e);
    }
    text.replace(u'.', QLocale().decimalPoint());
    return text + exponent;
}

QString AmountDisplayText(const QVariant &value, QStringView columnName)
{
    const bool number = isNumberType(value);
    const QString s = number ? formatGeneralNumber(value.toDouble()) : value.toString();
    if (s.isEmpty())
        return s;

    std::optional<qint64> units;
    try {
        units = fixedPointUnits(number ? value.toDouble() : soap::parseServerNumber(s));
    } catch (const platform::UserError &) {
    }
    if (!units)
        return s;

    // A quantity keeps up to four decimals; money shows two, whole amounts none.
    const bool lotValue = columnName == kLotValue;
    const bool hasComma = s.contains(u',');
    QString result = formatFixedPoint(*units, !hasComma ? 0 : lotValue ? 4 : 2);
    if (hasComma && lotValue)
        result = TrimTrailingZeros(result);
    if (!lotValue && !result.contains(u','))
        result += u",00"_s;
    return result;
}

namespace {
// The number in a stored text as 1/10000 units; nullopt for an empty text, a text that
// is no number or a number beyond the fixed-point range.
std::optional<qint64> storedUnits(const QString &stored)
{
    if (stored.isEmpty())
        return std::nullopt;
    try {
        return fixedPointUnits(editorNumber(stored));
    } catch (const platform::UserError &) {
        return std::nullopt;
    }
}
} // namespace

QString FourDecimalDisplayText(const QString &stored)
{
    const std::optional<qint64> units = storedUnits(stored);
    return units ? TrimTrailingZeros(formatFixedPoint(*units, 4)) : stored;
}

QString CurrencyEditText(const QString &stored, int decimals)
{
    const std::optional<qint64> units = storedUnits(stored);
    if (!units)
        return stored;
    QString text = formatFixedPoint(*units, decimals);
    if (decimals == 0)
        text.remove(kGroupSpace);
    return text;
}

QString TrimTrailingZeros(const QString &text)
{
    // Only decimals are trimmed; a whole number keeps its zeros.
    if (!text.contains(u','))
        return text;
    QString s = text;
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u',') && s.size() - 1 == s.indexOf(u','))
        s.chop(1);
    return s;
}

QString PrecisionDisplayText(const QString &text, int precision)
{
    if (text.contains(u'-') || text.isEmpty())
        return text;
    QString s = text;
    const qsizetype comma = s.indexOf(u',');
    if (precision == 2) {
        if (comma < 0)
            s += u",00"_s;
        else if (s.size() - comma - 1 == 1)
            s += u'0';
    } else if (comma >= 0) {
        s.truncate(comma); // cut, not rounded: the stored amount is already rounded
    }
    return GroupThousands(s);
}

QString GroupThousands(const QString &text)
{
    if (text.contains(kGroupSpace) || text.contains(u' '))
        return trimControls(text);
    if (text.isEmpty())
        return text;

    qsizetype split = text.indexOf(u',');
    if (split < 0)
        split = text.indexOf(u'.');
    if (split < 0)
        split = text.size();
    QString whole = text.left(split);
    const QString rest = text.mid(split);

    // Insert from the right, so each position still counts in the original text.
    const qsizetype length = whole.size();
    for (qsizetype k = 1; k <= length / 3; ++k)
        whole.insert(length - 3 * k, kGroupSpace);
    if (whole.startsWith(kGroupSpace))
        whole.remove(0, 1);
    return trimControls(whole + rest);
}

void RecalcPrices(LotRow &row, const CurrencyConverter &convert)
{
    if (row.isNull(kRateBonusDiscount) || row.isNull(kBidCurrency) || row.isNull(kPriceQuota)
        || row.isNull(kQuotaCurrency))
        return;
    // Without a starting-price column there is nowhere to put the price the rest follows from.
    if (!row.hasColumn(kStartPrice))
        return;
    const bool sameCurrency = row.text(kQuotaCurrency) == row.text(kBidCurrency);
    if (!sameCurrency && (!row.hasColumn(kQuotaCurrencyCode) || !row.hasColumn(kBidCurrencyCode)))
        return;

    const int precision = precisionIn(row, kPrecision);
    const int quotaPrecision = precisionIn(row, kPrecisionQuota);

    const double quota = numberIn(row, kPriceQuota);
    const double rate = numberIn(row, kRateBonusDiscount);
    double price = quota + RoundHalfUp(quotaPrecision, quota * rate / 100);

    if (!sameCurrency) {
        const int from = integerFrom(row.text(kQuotaCurrencyCode));
        const int to = integerFrom(row.text(kBidCurrencyCode));
        price = convert(from, to, formatGeneralNumber(price));
    }
    // Only the conversion service rounds the starting price.
    row.setText(kStartPrice, formatGeneralNumber(price));

    const double quantity = row.isNull(kLotValue) ? 0 : numberIn(row, kLotValue);
    // The amount follows from the stored starting price, as the trader sees it.
    const double amount = RoundHalfUp(precision, quantity * numberIn(row, kStartPrice));
    const QString amountText = formatGeneralNumber(amount);
    row.setText(kPriceWithoutVat, amountText);

    if (row.isNull(kVatRate)) {
        row.setNull(kVatSum);
        row.setText(kPriceWithVat, amountText);
        return;
    }
    const double vat = RoundHalfUp(precision, amount * numberIn(row, kVatRate) / 100);
    row.setText(kVatSum, formatGeneralNumber(vat));
    row.setText(kPriceWithVat, formatGeneralNumber(vat + amount));
}

QString CurrencyEditValidate(QStringView columnName, QStringView precisionMarker, const LotRow &row,
                             const QString &typed)
{
    if (precisionMarker != u"2" || typed.isEmpty())
        return typed;
    int precision = 2;
    if (columnName == kStartPrice) {
        // A sub-lot's price follows the precision of its lot.
        const LotRow &lot = row.parentRow() ? *row.parentRow() : row;
        precision = precisionIn(lot, kPrecision);
    }
    return formatGeneralNumber(RoundHalfUp(precision, editorNumber(typed)));
}

CurrencyValueChange CurrencyValChanged(QStringView columnName, QStringView rightPrecisionMarker, LotRow &row,
                                       const QString &editorValue, const CurrencyConverter &convert)
{
    static constexpr QStringView priceInputs[] = {kStartPrice, kLotValue, kBidCurrency,
                                                  kRateBonusDiscount, kQuotaCurrency, kPriceQuota};
    CurrencyValueChange change;
    change.value = editorValue;

    // Belarusian roubles of that issue had no kopecks in use. The cut comes before the
    // prices are recomputed, so that the amount follows the quantity the cell shows.
    if (row.text(kBidCurrency) == u"BYR" && !rightPrecisionMarker.isEmpty() && !editorValue.isEmpty())
        change.value = formatGeneralNumber(std::trunc(editorNumber(editorValue)));

    if (std::find(std::begin(priceInputs), std::end(priceInputs), columnName) != std::end(priceInputs)) {
        row.setText(columnName, change.value.isEmpty() ? QString() : formatGeneralNumber(editorNumber(change.value)));
        RecalcPrices(row, convert);
        change.recalculated = true;
    }
    return change;
}

std::optional<EditingProperties> GetEditingProperties(QStringView columnName, const LotRow &row)
{
    if (columnName == kLotValue)
        return std::nullopt;
    if (!row.isNull(kPrecision) && displayPrecisionIn(row, kPrecision) == 0)
        return EditingProperties {0, u"0"_s, u"0"_s};
    return EditingProperties {2, u",0.00;-,0.00"_s, u",0.00"_s};
}

QString currencyGetDisplayText(QStringView columnName, const LotRow &row)
{
    if (columnName == kVatSum && row.isNull(kVatRate))
        return u"-"_s;
    const QString text = AmountDisplayText(row.text(columnName), columnName);
    const QStringView precisionColumn =
        columnName == kRateBonusDiscount || columnName == kPriceQuota ? kPrecisionQuota : kPrecision;
    return PrecisionDisplayText(text, displayPrecisionIn(row, precisionColumn));
}

QString memoGetDisplayText(QStringView columnName, const QString &text)
{
    if (columnName != kAddInformation)
        return text;
    // The letters are Cyrillic Er (U+0420) and the dashes en dashes, as in the printed formula.
    static const QString formula =
        u"Формула расчета цены: \u0420 = \u0420m + k, где: \u0420 \u2013 цена, \u0420m \u2013 котировка, "
        u"k \u2013 размер премии/скидки продавца (% от котировки).\u00A0"_s;
    return formula + text;
}

} // namespace bid_editing
