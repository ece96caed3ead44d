#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace soap {

// Reads a number that a server sent as text. The servers write numbers with the decimal
// separator of their own settings ("." or ","), some group the digits of the whole part
// with blanks or no-break spaces, and blanks around the number carry no meaning; all of
// that is accepted. Anything else, an infinity or NaN included, is no number: nullopt.
std::optional<double> readServerNumber(QStringView text);

// The same for a number that must be there: throws platform::UserError naming the text.
double parseServerNumber(const QString &text);

} // namespace soap
