#pragma once

#include <QString>

namespace server {

// The kinds of values a client dataset field holds, as the client program sees them.
enum class FieldType {
    Unknown,
    String,     // 8-bit (Windows-1251) text
    WideString, // Unicode text
    Integer,    // 8/16/32-bit signed, 8/16-bit unsigned
    LargeInt,   // 64-bit signed, 32-bit unsigned
    Boolean,
    Float,
    Currency,
    Bcd,        // exact decimal
    Date,
    Time,
    DateTime,
    Blob,       // binary
    Memo,       // text blob; SUBTYPE "WideText" holds Unicode text
};

struct FieldDef
{
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;     // WIDTH of strings, precision of Bcd; byte width (1, 2) of small integers
    int decimals = 0; // Bcd scale
    QString subtype;  // SUBTYPE beyond what the type implies (FixedChar, Graphics, WideText, ...)
    bool required = false;
    bool readOnly = false;
    bool hidden = false;

    friend bool operator==(const FieldDef &, const FieldDef &) = default;
};

} // namespace server
