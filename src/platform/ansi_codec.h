#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// The "8-bit" text the servers expect: Windows-1251, byte for byte as a Russian Windows
// system produces it. Password digests and signed keys are computed over these bytes, so a
// single wrong table entry would make logins fail for users with Cyrillic passwords.

// A character with no Windows-1251 byte becomes '?', as Windows writes its default character.
// A surrogate pair counts as one character and gives one '?'.
QByteArray toAnsi(QStringView text);

// Byte 0x98 has no character in Windows-1251 and decodes to U+FFFD.
QString fromAnsi(QByteArrayView bytes);

// The text as it comes out of an 8-bit string: what Windows-1251 cannot hold becomes '?'.
inline QString through8Bit(QStringView text)
{
    return fromAnsi(toAnsi(text));
}

// Strict check: overlong forms, surrogates and code points past U+10FFFF are invalid.
bool isValidUtf8(QByteArrayView bytes);

} // namespace platform
