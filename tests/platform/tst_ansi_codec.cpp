/*
 * Tests the Windows-1251 conversion in both directions, using fixed character and byte pairs.
 * Characters that have no byte must come out as '?'. Every byte except 0x98 must survive a round
 * trip, and bytes from 0x80 up are compared with the C library's iconv decoder when one is
 * available. isValidUtf8 is tested separately against well-formed and malformed sequences.
 */
#include "platform/ansi_codec.h"

#include <QTest>

#include <iconv.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using platform::fromAnsi;
using platform::isValidUtf8;
using platform::toAnsi;

namespace {

// The C library's converter, used as an independent reference for the table.
class Cp1251Reference
{
public:
    // iconv_open returns (iconv_t)-1 on failure. isValid tests for that value, and the destructor
    // closes only a handle that actually opened.
    Cp1251Reference() : m_cd(iconv_open("UTF-16LE", "CP1251")) {}
    ~Cp1251Reference()
    {
        if (isValid())
            iconv_close(m_cd);
    }
    Cp1251Reference(const Cp1251Reference &) = delete;
    Cp1251Reference &operator=(const Cp1251Reference &) = delete;

    bool isValid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    std::optional<char16_t> decode(unsigned char byte)
    {
        char in = static_cast<char>(byte);
        char out[4] = {};
        char *inPtr = &in;
        char *outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof(out);
        // Calling iconv with null buffers resets the conversion state, so each byte's result does
        // not depend on the byte before it.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return std::nullopt;
        // Anything other than exactly two output bytes, that is one UTF-16 unit, is treated as no
        // answer.
        if (sizeof(out) - outLeft != 2)
            return std::nullopt;
        // The output is little-endian: low byte first, so out[0] = 0x10 and out[1] = 0x04 give
        // 0x0410.
        return static_cast<char16_t>(static_cast<unsigned char>(out[0])
                                     | (static_cast<unsigned char>(out[1]) << 8));
    }

private:
    iconv_t m_cd;
};

} // namespace

class TestAnsiCodec : public QObject
{
    Q_OBJECT

private slots:
    void bothWays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("ASCII") << u"Pass word 1!~"_s << QByteArray("Pass word 1!~");
        QTest::newRow("А") << u"А"_s << QByteArray("\xC0");
        QTest::newRow("я") << u"я"_s << QByteArray("\xFF");
        QTest::newRow("Ё") << u"Ё"_s << QByteArray("\xA8");
        QTest::newRow("ё") << u"ё"_s << QByteArray("\xB8");
        QTest::newRow("№") << u"№"_s << QByteArray("\xB9");
        QTest::newRow("€") << u"€"_s << QByteArray("\x88");
        QTest::newRow("no-break space") << u"\u00A0"_s << QByteArray("\xA0");
        QTest::newRow("Ukrainian and Belarusian letters")
            << u"ҐґЄєІіЇїЎў"_s << QByteArray("\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF\xA1\xA2");
        QTest::newRow("punctuation") << u"«—»…™"_s << QByteArray("\xAB\x97\xBB\x85\x99");
        QTest::newRow("password") << u"Пароль-2024"_s << QByteArray("\xCF\xE0\xF0\xEE\xEB\xFC-2024");
        // An embedded NUL is converted like any other character and does not end the text.
        QTest::newRow("NUL kept") << QStringView(u"a\0b", 3).toString() << QByteArray("a\0b", 3);
    }

    void bothWays()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        QCOMPARE(toAnsi(text), bytes);
        QCOMPARE(fromAnsi(bytes), text);
    }

    void unmappable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("Latin letter") << u"é"_s << QByteArray("?");
        QTest::newRow("CJK") << u"中"_s << QByteArray("?");
        QTest::newRow("replacement character") << u"\uFFFD"_s << QByteArray("?");
        // A character made of a surrogate pair becomes one '?', not two.
        QTest::newRow("surrogate pair is one character") << u"a😀b"_s << QByteArray("a?b");
        // Each unpaired surrogate becomes its own '?'.
        QTest::newRow("lone surrogates")
            << QString(QChar(0xD800)) + u'x' + QChar(0xDC00)
            << QByteArray("?x?");
        QTest::newRow("mixed") << u"€é№"_s << QByteArray("\x88?\xB9");
    }

    void unmappable()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        QCOMPARE(toAnsi(text), bytes);
    }

    void undefinedByte()
    {
        // 0x98 decodes to U+FFFD, which is why both loops below skip it.
        QCOMPARE(fromAnsi("\x98"), u"\uFFFD"_s);
    }

    void roundTripEveryByte()
    {
        for (int b = 0; b < 256; ++b) {
            if (b == 0x98)
                continue;
            const QByteArray byte(1, static_cast<char>(b));
            const QString decoded = fromAnsi(byte);
            // Every single byte must decode to exactly one UTF-16 unit and encode back to the same
            // byte.
            QCOMPARE(decoded.size(), 1);
            QVERIFY2(toAnsi(decoded) == byte, qPrintable(u"byte 0x%1"_s.arg(b, 2, 16)));
        }
    }

    void matchesSystemConverter()
    {
        Cp1251Reference reference;
        if (!reference.isValid())
            QSKIP("the C library has no CP1251 converter");
        // Only bytes from 0x80 up are compared with the reference; the bytes below are left to
        // roundTripEveryByte.
        for (int b = 0x80; b < 256; ++b) {
            if (b == 0x98)
                continue;
            const std::optional<char16_t> expected = reference.decode(static_cast<unsigned char>(b));
            QVERIFY2(expected, qPrintable(u"reference cannot decode 0x%1"_s.arg(b, 2, 16)));
            QVERIFY2(fromAnsi(QByteArray(1, static_cast<char>(b))) == QChar(*expected),
                     qPrintable(u"byte 0x%1"_s.arg(b, 2, 16)));
        }
    }

    void validUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");

        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ASCII") << QByteArray("[s]\nk=v") << true;
        QTest::newRow("Cyrillic") << QByteArray("Привет") << true;
        QTest::newRow("four-byte") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("Windows-1251 text") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << false;
        // These four rows are rejected in turn for an overlong form, an encoded surrogate, a code
        // point above U+10FFFF and a sequence cut short at the end.
        QTest::newRow("overlong") << QByteArray("\xC0\x80") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("truncated") << QByteArray("ok\xD0") << false;
    }

    void validUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);

        QCOMPARE(isValidUtf8(bytes), valid);
    }
};

QTEST_GUILESS_MAIN(TestAnsiCodec)
#include "tst_ansi_codec.moc"
