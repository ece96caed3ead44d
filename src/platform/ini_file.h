#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace platform {

// Read-only INI file with the rules of the Windows profile functions, which the settings
// files were written for (QSettings would split values at commas and eat quotes and
// backslashes):
// - section and key names compare case-insensitively; blanks around them do not count;
// - a value is the text after the first '=', blanks (space, tab) around it removed; when it
//   is then enclosed in a matching pair of double or single quotes, that one pair is removed;
//   nothing else is interpreted (no commas, no escapes, no trailing comments);
// - a line whose first non-blank character is ';' is a comment;
// - of two keys with the same name the first counts, and of two sections with the same name
//   only the first is read;
// - lines before the first section header belong to no section.
// The file is UTF-8 (with or without BOM) when its bytes are valid UTF-8, UTF-16LE when it
// starts with that BOM, and Windows-1251 otherwise. A missing file reads as empty.
class IniFile
{
public:
    IniFile() = default;

    static IniFile load(const QString &path);
    static IniFile fromBytes(const QByteArray &bytes);
    static IniFile fromText(QStringView text);

    QString readString(QStringView section, QStringView key,
                       const QString &defaultValue = QString()) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int readInteger(QStringView section, QStringView key, int defaultValue) const;
    // True for any non-zero integer; text that is not an integer ("true", "yes", "")
    // gives the default, as the Windows program read its flags.
    bool readBool(QStringView section, QStringView key, bool defaultValue) const;

    // A section counts as present only when it holds at least one key.
    bool sectionExists(QStringView section) const;
    bool valueExists(QStringView section, QStringView key) const;
    // Key names in file order, duplicates included.
    QStringList sectionKeys(QStringView section) const;

private:
    struct Entry
    {
        QString key;
        QString value;
        bool hasValue = false; // a line without '=' names a key but gives no value
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    const Section *findSection(QStringView name) const;
    const Entry *findEntry(QStringView section, QStringView key) const;

    QList<Section> m_sections;
};

// Integer text as the Windows program's StrToIntDef took it: optional sign, then decimal
// digits, or hex digits after "$", "x" or "0x"; a decimal value must fit in 32 bits, a hex
// value in 32 unsigned bits (taken as two's complement). nullopt for anything else.
std::optional<qint32> parseDelphiInteger(QStringView text);

} // namespace platform
