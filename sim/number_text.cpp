/*
 * Parses and formats decimal numbers as traders' clients write them: a space or no-break space
 * between digit groups, and a comma or a point as the decimal separator. Parsing strips the groups
 * first. Formatting rounds half away from zero, then drops trailing zeros.
 */
#include "sim/number_text.h"

#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

QString withoutGroups(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text.trimmed()) {
        if (c != u' ' && c != QChar(0x00A0))
            clean.append(c);
    }
    return clean;
}

} // namespace

std::optional<double> parseNumber(QStringView text)
{
    QString clean = withoutGroups(text);
    // At most one separator is allowed in all, so 1.234,5 is refused rather than guessed at, while
    // 1 234,5 becomes 1234,5 and then 1234.5.
    if (clean.isEmpty() || clean.count(u',') + clean.count(u'.') > 1)
        return std::nullopt;
    clean.replace(u',', u'.');
    bool ok = false;
    const double value = clean.toDouble(&ok);
    // Infinite and NaN results are refused like unreadable text.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Only digits are accepted once the groups are removed: 1 234 gives 1234, while 1,5 or an empty
// text gives nothing.
std::optional<qint64> parseWholeNumber(QStringView text)
{
    bool ok = false;
    const qint64 value = withoutGroups(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // The nudge keeps values such as 2.675, stored a hair below, from rounding down.
    return std::round(value * scale * (1.0 + 4 * std::numeric_limits<double>::epsilon())) / scale;
}

QString numberText(double value, int decimals, QChar sep)
{
    QString text = QString::number(roundTo(value, decimals), 'f', decimals);
    // Zeros are stripped only after a point, so 100 stays 100; 2.50 becomes 2.5 and then 2,5.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // A small negative value such as -0.001 at two places prints as -0.00, is stripped to -0 and
    // is then shown as 0.
    if (text == u"-0")
        text = u"0"_s;
    return text.replace(u'.', sep);
}

} // namespace sim
