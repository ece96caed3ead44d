#pragma once

#include "bid_editing/lot_row.h"

#include <QString>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <optional>

// Lot values: the formula price of a lot, its amount and VAT, the rounding they use, the
// handlers of the currency and memo editors, and the texts amounts are displayed with.
//
// Amounts live in the lot tree as texts with the locale's decimal separator (","), so
// everything here reads and writes texts. Numbers go in with the general number format
// (formatGeneralNumber). A text that should be a number and is not makes a function throw
// platform::UserError with the conversion message of soap::parseServerNumber.
namespace bid_editing {

// Converts `number` (a price in general number format) from currency code `from` into
// currency code `to`. The editor passes a call of Tdata_Mod::GetConvertCurrencyData;
// a failure is thrown.
using CurrencyConverter = std::function<double(int from, int to, const QString &number)>;

// 100 when the precision is null or 2, otherwise 1: only "two decimals" or "whole".
int PrecisionScale(std::optional<int> precision);

// Rounds x to two decimals (precision 2) or to a whole number (any other precision),
// looking only at the first digit beyond the kept ones, in binary floating point. Digits
// of a negative x are cut, never rounded: -2.375 gives -2.37.
double RoundHalfUp(int precision, double x);

// The text a number is stored with: at most 15 significant digits, shortest form, the
// locale's decimal separator, no digit grouping, "E" exponents for very large or small
// values ("1E20", "1,5E-7").
QString formatGeneralNumber(double value);

// A stored amount as grouped display text: taken to four decimals, then shown with none
// when its text has no ",", with two when it has one, and in "LOT_VALUE" with up to four
// (trailing zeros dropped); outside "LOT_VALUE" a whole result gets ",00". `value` may be
// a text or a number; null or empty gives an empty text. A text that is not a number is
// returned as it is, since a display must not fail.
QString AmountDisplayText(const QVariant &value, QStringView columnName);
// A stored number as a four-decimal currency cell shows it (the ",0.####" picture): digit
// groups, rounded half away from zero to at most four decimals, no trailing zeros. A text
// that is not a number is returned as it is.
QString FourDecimalDisplayText(const QString &stored);
// The text a currency editor starts from: the stored number with exactly `decimals`
// decimals (",0.00" or ",0.0000", grouped), or, for 0 decimals, rounded to a whole number
// without groups ("0"). An empty or non-numeric text is returned as it is.
QString CurrencyEditText(const QString &stored, int decimals);
// Drops trailing "0" characters after the "," and then a bare trailing ",".
QString TrimTrailingZeros(const QString &text);
// Pads (precision 2) or cuts (any other precision) the decimals, then GroupThousands.
// A text with a "-" is returned unchanged.
QString PrecisionDisplayText(const QString &text, int precision);
// Inserts U+00A0 between groups of three digits of the integer part.
QString GroupThousands(const QString &text);

// Recomputes the starting price, the amount, the VAT and the amount with VAT of one lot
// row. Does nothing while the quotation, premium, bid currency or quotation currency is
// empty, or when the row has no "START_PRICE" column, or when the currencies differ and
// a currency code column is missing. Results written before a failure stay; a failed
// conversion leaves "START_PRICE" and everything after it as it was.
void RecalcPrices(LotRow &row, const CurrencyConverter &convert);

// Validation of a value typed into a currency editor of `columnName` in `row`;
// `precisionMarker` is the column's precision marker from the template. Returns the
// value that replaces the typed one (rounded, in general number format), or `typed`
// unchanged when the marker is not "2" or nothing was typed.
QString CurrencyEditValidate(QStringView columnName, QStringView precisionMarker, const LotRow &row,
                             const QString &typed);

struct CurrencyValueChange
{
    // The editor's value was written into the row and the lot recomputed.
    bool recalculated = false;
    // What the editor should hold from now on: the value, or its integer part in a "BYR" bid.
    QString value;
};

// The value of a currency editor of `columnName` changed to `editorValue` in `row`;
// `rightPrecisionMarker` is the precision marker of the column to its right (empty when
// there is none). For the columns prices depend on, writes the value and recomputes.
CurrencyValueChange CurrencyValChanged(QStringView columnName, QStringView rightPrecisionMarker, LotRow &row,
                                       const QString &editorValue, const CurrencyConverter &convert);

// Settings of a two-decimal currency editor; formats use the Delphi picture syntax.
struct EditingProperties
{
    int decimals = 2;
    QString displayFormat;
    QString editFormat;

    friend bool operator==(const EditingProperties &, const EditingProperties &) = default;
};

// The settings a two-decimal currency editor of `columnName` gets for `row`, or
// std::nullopt when it keeps its own ("LOT_VALUE").
std::optional<EditingProperties> GetEditingProperties(QStringView columnName, const LotRow &row);

// Display text of a two-decimal currency cell.
QString currencyGetDisplayText(QStringView columnName, const LotRow &row);

// Display text of a memo cell: the additional-information memo starts with the pricing formula.
QString memoGetDisplayText(QStringView columnName, const QString &text);

} // namespace bid_editing
