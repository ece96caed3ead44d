#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace sim {

// A number as traders' clients write it: "," or "." as decimal separator, digit groups
// separated by spaces or U+00A0 allowed. Empty or anything else gives nothing.
std::optional<double> parseNumber(QStringView text);

// A whole number written with or without digit groups ("1 234"); nothing for other text.
std::optional<qint64> parseWholeNumber(QStringView text);

// Shortest text of the value rounded to `decimals`, with sep as the decimal separator.
QString numberText(double value, int decimals, QChar sep = u',');

// Rounds half away from zero at `decimals` places.
double roundTo(double value, int decimals);

} // namespace sim
