// Numbers as the servers write them in texts: either decimal separator, digit groups.
#include "soap/server_number.h"

#include "platform/user_error.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestServerNumber : public QObject
{
    Q_OBJECT

private slots:
    void readsNumbers_data();
    void readsNumbers();
    void failureNamesTheText();
};

// Accepted texts come first, each with its value; after them, every row must be refused, and the
// 0.0 in those rows is never read.
void TestServerNumber::readsNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("expected");

    QTest::newRow("point") << u"1234.5"_s << true << 1234.5;
    QTest::newRow("comma") << u"1234,5"_s << true << 1234.5;
    QTest::newRow("whole") << u"42"_s << true << 42.0;
    QTest::newRow("negative") << u"-0,25"_s << true << -0.25;
    QTest::newRow("plus sign") << u"+7"_s << true << 7.0;
    QTest::newRow("blanks around") << u"  12,5 \t"_s << true << 12.5;
    // Groups may be split by the no-break space U+00A0 as well as by a plain blank, as the next
    // row shows.
    QTest::newRow("no-break space groups") << u"1\u00A0234\u00A0567,89"_s << true << 1234567.89;
    QTest::newRow("blank groups") << u"1 234 567.89"_s << true << 1234567.89;
    QTest::newRow("negative grouped") << u"-12\u00A0345"_s << true << -12345.0;
    QTest::newRow("exponent") << u"1,5E+15"_s << true << 1.5e15;
    QTest::newRow("small exponent") << u"2.5e-3"_s << true << 0.0025;
    QTest::newRow("no whole part") << u",75"_s << true << 0.75;
    QTest::newRow("no fraction digits") << u"3."_s << true << 3.0;
    // More digits than a double holds round to the nearest double, which here is exactly 0.1, so
    // the comparison holds.
    QTest::newRow("many digits") << u"0,1000000000000000055511151231257827"_s << true << 0.1;

    // From here on readServerNumber must return no value; readsNumbers then skips the value
    // comparison.
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("blank") << u" \u00A0"_s << false << 0.0;
    QTest::newRow("sign alone") << u"-"_s << false << 0.0;
    QTest::newRow("separator alone") << u","_s << false << 0.0;
    // Once the comma is taken as the decimal separator, the point is a second separator, so the
    // comma is never read as a group mark.
    QTest::newRow("two separators") << u"1,234.5"_s << false << 0.0;
    QTest::newRow("two commas") << u"1,2,3"_s << false << 0.0;
    // Groups are allowed only in the whole part, separated by a single blank, and never just
    // before the separator, as the next two rows show.
    QTest::newRow("group after separator") << u"1,234 5"_s << false << 0.0;
    QTest::newRow("two blanks in a group") << u"1  234"_s << false << 0.0;
    QTest::newRow("blank before separator") << u"1 ,5"_s << false << 0.0;
    QTest::newRow("word") << u"abc"_s << false << 0.0;
    QTest::newRow("trailing letter") << u"12р"_s << false << 0.0;
    QTest::newRow("bare exponent") << u"1e"_s << false << 0.0;
    QTest::newRow("hex") << u"0x1A"_s << false << 0.0;
    // inf and nan are refused, and so is 1e999, which exceeds the double range, rather than being
    // read as infinity.
    QTest::newRow("infinity") << u"inf"_s << false << 0.0;
    QTest::newRow("nan") << u"nan"_s << false << 0.0;
    QTest::newRow("overflow") << u"1e999"_s << false << 0.0;
}

void TestServerNumber::readsNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, expected);
    // readServerNumber reports a bad text as an empty optional, not by throwing.
    const std::optional<double> number = soap::readServerNumber(text);
    QCOMPARE(number.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*number, expected);
}

void TestServerNumber::failureNamesTheText()
{
    // parseServerNumber is the throwing form: it returns the value, or raises UserError quoting
    // the text in «».
    QCOMPARE(soap::parseServerNumber(u"1\u00A0000,5"_s), 1000.5);
    try {
        soap::parseServerNumber(u"12,3,4"_s);
        QFAIL("not a number");
    } catch (const platform::UserError &error) {
        QCOMPARE(error.message(), u"«12,3,4» не является допустимым числом"_s);
    }
}

QTEST_GUILESS_MAIN(TestServerNumber)
#include "test_server_number.moc"
