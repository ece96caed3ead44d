/*
 * Converts between QString and Windows-1251 bytes with fixed tables, so the result does not depend
 * on the system's locale. Decoding indexes a 256-entry table built at compile time from the ASCII
 * range and the upper-half list. Encoding looks each character up in a reverse table sorted by
 * character, and a character that is not found becomes '?'.
 */
#include "platform/ansi_codec.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

namespace {

// Marks the one upper-half byte with no character; it is both what that byte decodes to and the
// filter that keeps it out of the reverse table.
constexpr char16_t kUndefined = 0xFFFD;

// Characters of the bytes 0x80..0xFF. The block 0xC0..0xFF is А..я in order.
constexpr std::array<char16_t, 128> kUpperHalf = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    // 0x90
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    kUndefined, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    // 0xD0
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xE0
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xF0
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Bytes below 0x80 map to the same code point; the rest come from kUpperHalf in order, so
// kDecode[0x80 + i] equals kUpperHalf[i].
constexpr std::array<char16_t, 256> kDecode = [] {
    std::array<char16_t, 256> table{};
    for (std::size_t i = 0; i < 0x80; ++i)
        table[i] = static_cast<char16_t>(i);
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
        table[0x80 + i] = kUpperHalf[i];
    return table;
}();

struct EncodeEntry
{
    char16_t character;
    unsigned char byte;
};

// Must equal the number of kUpperHalf entries that are not kUndefined: the builder below writes
// exactly that many, and the sort and the binary search assume that every slot is filled.
constexpr std::size_t kDefinedUpper = 127; // every upper byte but 0x98

// Reverse map for the upper half, sorted by character for a binary search.
constexpr std::array<EncodeEntry, kDefinedUpper> kEncode = [] {
    std::array<EncodeEntry, kDefinedUpper> table{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] != kUndefined)
            table[n++] = {kUpperHalf[i], static_cast<unsigned char>(0x80 + i)};
    }
    std::sort(table.begin(), table.end(),
              [](const EncodeEntry &a, const EncodeEntry &b) { return a.character < b.character; });
    return table;
}();

// Pins the table at three points at compile time, so a row shifted by one entry fails the build.
static_assert(kDecode[0xC0] == u'А' && kDecode[0xFF] == u'я' && kDecode[0xA8] == u'Ё');

constexpr char kDefaultChar = '?';

// ASCII passes through, and anything beyond U+FFFF or missing from kEncode gives '?'. Example:
// U+0410 is found by lower_bound and gives byte 0xC0, as the static_assert above requires.
char encodeOne(char32_t ucs)
{
    if (ucs < 0x80)
        return static_cast<char>(ucs);
    if (ucs > 0xFFFF)
        return kDefaultChar;
    const auto c = static_cast<char16_t>(ucs);
    const auto it = std::lower_bound(kEncode.begin(), kEncode.end(), c,
                                     [](const EncodeEntry &e, char16_t v) { return e.character < v; });
    if (it == kEncode.end() || it->character != c)
        return kDefaultChar;
    return static_cast<char>(it->byte);
}

} // namespace

QByteArray toAnsi(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // The low half is consumed together with the high one, so a pair writes a single byte.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out.append(kDefaultChar);
            ++i;
        } else if (c.isSurrogate()) {
            out.append(kDefaultChar);
        } else {
            out.append(encodeOne(c.unicode()));
        }
    }
    return out;
}

QString fromAnsi(QByteArrayView bytes)
{
    // Each byte gives exactly one character, so the loop overwrites the whole uninitialized
    // string.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char b : bytes)
        *dst++ = QChar(kDecode[static_cast<unsigned char>(b)]);
    return out;
}

bool isValidUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

} // namespace platform
