#include "platform/ini_file.h"

#include "platform/ansi_codec.h"

#include <QFile>

#include <limits>
#include <utility>

namespace platform {

namespace {

constexpr bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\r';
}

QStringView trimBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// One pair of matching quotes around the whole value is how a value keeps its outer blanks.
QStringView stripEnclosingQuotes(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front()) {
        return value.sliced(1, value.size() - 2);
    }
    return value;
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

constexpr int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<qint32> parseDelphiInteger(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return std::nullopt;

    const quint64 base = hex ? 16 : 10;
    // Hex covers the full unsigned 32-bit range; decimal stops at the signed limits.
    const quint64 limit = hex ? 0xFFFFFFFFull
                              : (negative ? 0x80000000ull : quint64(std::numeric_limits<qint32>::max()));
    quint64 magnitude = 0;
    for (; i < n; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0 || quint64(digit) >= base)
            return std::nullopt;
        magnitude = magnitude * base + quint64(digit);
        if (magnitude > limit)
            return std::nullopt;
    }

    const auto bits = static_cast<quint32>(magnitude);
    const quint32 result = negative ? 0u - bits : bits;
    return static_cast<qint32>(result);
}

IniFile IniFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return IniFile();
    return fromBytes(file.readAll());
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    QByteArrayView data(bytes);
    if (data.startsWith("\xFF\xFE")) {
        data = data.sliced(2);
        QString text(data.size() / 2, Qt::Uninitialized);
        for (qsizetype k = 0; k < text.size(); ++k) {
            const auto lo = static_cast<unsigned char>(data[2 * k]);
            const auto hi = static_cast<unsigned char>(data[2 * k + 1]);
            text[k] = QChar(static_cast<char16_t>(lo | (hi << 8)));
        }
        return fromText(text);
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    if (isValidUtf8(data))
        return fromText(QString::fromUtf8(data));
    return fromText(fromAnsi(data));
}

IniFile IniFile::fromText(QStringView text)
{
    IniFile ini;
    Section *current = nullptr;
    for (const QStringView rawLine : text.tokenize(u'\n')) {
        const QStringView line = trimBlanks(rawLine);
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            // The name ends at the first ']' or, when there is none, at the end of the line.
            QStringView name = line.sliced(1);
            if (const qsizetype close = name.indexOf(u']'); close >= 0)
                name = name.first(close);
            ini.m_sections.append(Section{trimBlanks(name).toString(), {}});
            current = &ini.m_sections.last();
            continue;
        }
        if (!current)
            continue;
        Entry entry;
        if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            entry.key = trimBlanks(line.first(eq)).toString();
            entry.value = stripEnclosingQuotes(trimBlanks(line.sliced(eq + 1))).toString();
            entry.hasValue = true;
        } else {
            entry.key = line.toString();
        }
        current->entries.append(std::move(entry));
    }
    return ini;
}

const IniFile::Section *IniFile::findSection(QStringView name) const
{
    for (const Section &section : m_sections) {
        if (sameName(section.name, name))
            return &section;
    }
    return nullptr;
}

const IniFile::Entry *IniFile::findEntry(QStringView section, QStringView key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    for (const Entry &entry : s->entries) {
        if (sameName(entry.key, key))
            return &entry;
    }
    return nullptr;
}

QString IniFile::readString(QStringView section, QStringView key, const QString &defaultValue) const
{
    const Entry *entry = findEntry(section, key);
    return entry && entry->hasValue ? entry->value : defaultValue;
}

int IniFile::readInteger(QStringView section, QStringView key, int defaultValue) const
{
    return parseDelphiInteger(readString(section, key)).value_or(defaultValue);
}

bool IniFile::readBool(QStringView section, QStringView key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::sectionExists(QStringView section) const
{
    const Section *s = findSection(section);
    return s && !s->entries.isEmpty();
}

bool IniFile::valueExists(QStringView section, QStringView key) const
{
    return findEntry(section, key) != nullptr;
}

QStringList IniFile::sectionKeys(QStringView section) const
{
    QStringList keys;
    if (const Section *s = findSection(section)) {
        for (const Entry &entry : s->entries)
            keys.append(entry.key);
    }
    return keys;
}

} // namespace platform
