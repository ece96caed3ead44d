#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

namespace views {

// Columns whose cells a bids view formats as amounts, and which a collapsed lot shows as
// its own value plus those of its sub-lots.
bool isAmountColumn(QStringView columnName);

// A dataset value as a plain cell text: numbers in the general number format with the
// locale's decimal separator, null as an empty text.
QString plainValueText(const QVariant &value);

// The text a cell of a bids view shows. "LOT_VALUE" is a quantity with up to four
// decimals; the other amount columns show "-" when empty and are padded or cut to the
// row's precision; every other column shows its plain value.
QString getDisplayText(QStringView columnName, const QVariant &value, int precision);

} // namespace views
