// The zlib check every application-server answer goes through.
#include "soap/inflate_response.h"

#include "platform/user_error.h"

#include <QTest>

#include <zlib.h>

using namespace Qt::Literals::StringLiterals;
using namespace soap;

// Declared before the fixtures: moc stops reading at multi-line raw strings.
class TestInflateResponse : public QObject
{
    Q_OBJECT

private slots:
    void xmlPassesByteForByte_data();
    void xmlPassesByteForByte();
    void zlibBodyInflates();
    void emptyStaysEmpty();
    void damagedStreamsFail_data();
    void damagedStreamsFail();
    void bombStopsAtTheCap();
    void smallCapIsHonoured();
};

namespace {

// A zlib stream of `total` zero bytes, made without holding them in memory.
QByteArray zerosStream(qint64 total)
{
    // Return codes of deflateInit and deflate are not checked here; the tests that use the stream
    // check its size or its inflated length instead.
    z_stream z {};
    deflateInit(&z, Z_BEST_COMPRESSION);
    // One MiB of zeros is fed again and again, so memory stays near 1 MiB whatever total is asked
    // for.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    // The loop goes on while input is still to be fed (left) or zlib has not yet consumed what it
    // was given (avail_in).
    for (qint64 left = total; left > 0 || z.avail_in > 0;) {
        // last is computed before feeding: for 3 MiB, the third pass sees left equal to 1 MiB, so
        // last is true, and after feeding left is 0, which selects Z_FINISH.
        const bool last = left <= zeros.size();
        if (z.avail_in == 0) {
            const qint64 feed = std::min<qint64>(left, zeros.size());
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            z.avail_in = uInt(feed);
            left -= feed;
        }
        int rc;
        // A completely filled 64 KiB buffer may mean more output is pending, so deflate is called
        // again until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, last && left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        // Z_STREAM_END comes only after Z_FINISH has written the whole stream, including its
        // trailer.
        if (rc == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}

// A small envelope with Cyrillic text serves as both the plain input and the source for compressed
// input.
const QByteArray Xml = R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body><r>Пшеница</r></SOAP-ENV:Body></SOAP-ENV:Envelope>)";

// Returns the UserError message, or an empty string when InflateResponse does not throw, so a
// missing failure shows up as an empty message.
QString failureOf(QByteArray body, qint64 limit = DefaultInflateLimit)
{
    try {
        InflateResponse(body, limit);
    } catch (const platform::UserError &error) {
        return error.message();
    }
    return {};
}

} // namespace


// Each body starts the way XML can start (declaration, element, byte order mark, line break) and
// must come back untouched, even when later bytes are invalid.
void TestInflateResponse::xmlPassesByteForByte_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("declaration") << Xml;
    QTest::newRow("declaration with odd bytes after") << QByteArray("<?xml \xff\xfe broken");
    QTest::newRow("no declaration") << Xml.mid(Xml.indexOf("<SOAP"));
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + Xml;
    QTest::newRow("leading newline") << QByteArray("\r\n") + Xml;
}

void TestInflateResponse::xmlPassesByteForByte()
{
    QFETCH(QByteArray, body);
    QByteArray response = body;
    // InflateResponse rewrites its argument in place; comparing against the saved copy proves it
    // left XML alone.
    InflateResponse(response);
    QCOMPARE(response, body);
}

void TestInflateResponse::zlibBodyInflates()
{
    QByteArray response = soap::deflateZlib(Xml);
    InflateResponse(response);
    QCOMPARE(response, Xml);
}

void TestInflateResponse::emptyStaysEmpty()
{
    QByteArray response;
    InflateResponse(response);
    QVERIFY(response.isEmpty());
    // inflateZlib on empty input gives empty output rather than an error.
    QVERIFY(inflateZlib({}).isEmpty());
}

void TestInflateResponse::damagedStreamsFail_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    // Fifty copies make the stream long enough that cutting it in half lands inside compressed
    // data.
    const QByteArray whole = soap::deflateZlib(Xml.repeated(50));
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << u"неожиданный конец"_s;
    QTest::newRow("header only") << whole.left(2) << u"неожиданный конец"_s;
    // zlib's own words are what a support engineer searches for.
    QTest::newRow("garbage") << QByteArray("HTTP/1.1 garbage that is not zlib") << u"incorrect header check"_s;
    QByteArray corrupt = whole;
    // Two adjacent middle bytes are flipped; the reason is left empty, so only the common prefix
    // is checked.
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x55);
    corrupt[corrupt.size() / 2 + 1] = char(corrupt[corrupt.size() / 2 + 1] ^ 0xAA);
    QTest::newRow("flipped bits") << corrupt << QString();
    // Dropping the two-byte zlib header leaves a raw deflate stream, which must still be refused.
    QTest::newRow("raw deflate, no zlib header") << whole.mid(2) << QString();
}

void TestInflateResponse::damagedStreamsFail()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    const QString message = failureOf(body);
    // Every failure carries the same Russian prefix, followed by the specific reason.
    QVERIFY2(message.startsWith(u"Не удалось распаковать ответ сервера: "_s), qPrintable(message));
    if (!reason.isEmpty())
        QVERIFY2(message.contains(reason), qPrintable(message));
}

void TestInflateResponse::bombStopsAtTheCap()
{
    // About a megabyte of input that would inflate to 1 GiB.
    const QByteArray bomb = zerosStream(qint64(1) << 30);
    // An input under 2 MiB that would expand to 1 GiB shows the cap stops the output, not the
    // input size.
    QVERIFY(bomb.size() < 2 * 1024 * 1024);
    const QString message = failureOf(bomb);
    // With no limit passed, failureOf uses DefaultInflateLimit, which the message reports as 256
    // MB.
    QVERIFY2(message.contains(u"превышает 256 МБ"_s), qPrintable(message));
}

void TestInflateResponse::smallCapIsHonoured()
{
    // A 3 MiB output is refused under a 2 MiB cap but inflates in full when the cap is one byte
    // above 3 MiB.
    const QByteArray stream = zerosStream(3 * 1024 * 1024);
    QVERIFY(failureOf(stream, 2 * 1024 * 1024).contains(u"превышает 2 МБ"_s));
    QCOMPARE(inflateZlib(stream, 3 * 1024 * 1024 + 1).size(), 3 * 1024 * 1024);
}

// The GUI-less main still creates a core application object for the test run.
QTEST_GUILESS_MAIN(TestInflateResponse)
#include "test_inflate_response.moc"
