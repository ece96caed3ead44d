#include "soap/server_number.h"

#include "platform/user_error.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace soap {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isGroupSeparator(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

} // namespace

std::optional<double> readServerNumber(QStringView text)
{
    text = text.trimmed();
    // Copied to plain ASCII in the one form std::from_chars reads: "-123.45e6".
    QVarLengthArray<char, 64> ascii;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        if (text[i] == u'-')
            ascii.append('-');
        ++i;
    }
    qsizetype digits = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            ascii.append(char(c.unicode()));
            ++digits;
        } else if (isGroupSeparator(c) && digits > 0 && i + 1 < n && isDigit(text[i + 1])) {
            continue; // one separator between two digits of the whole part
        } else {
            break;
        }
    }
    if (i < n && (text[i] == u'.' || text[i] == u',')) {
        ascii.append('.');
        for (++i; i < n && isDigit(text[i]); ++i, ++digits)
            ascii.append(char(text[i].unicode()));
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii.append('e');
        ++i;
        if (i < n && (text[i] == u'-' || text[i] == u'+'))
            ascii.append(char(text[i++].unicode()));
        qsizetype exponentDigits = 0;
        for (; i < n && isDigit(text[i]); ++i, ++exponentDigits)
            ascii.append(char(text[i].unicode()));
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    double value = 0;
    const char *end = ascii.constData() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.constData(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double parseServerNumber(const QString &text)
{
    if (const std::optional<double> value = readServerNumber(text))
        return *value;
    throw platform::UserError(u"«%1» не является допустимым числом"_s.arg(text));
}

} // namespace soap
