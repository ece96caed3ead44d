/*
 * Tests the delimited-list parser and formatter, always with '"' as the quote character. The parse
 * cases pin how quotes, blanks, control characters, empty items and an embedded NUL divide the
 * text. The format cases pin when an item is quoted. A seeded random round trip checks that format
 * followed by parse gives back the original list.
 */
#include "platform/delimited_text.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using platform::formatDelimitedText;
using platform::parseDelimitedText;

class TestDelimitedText : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("delimiter");
        QTest::addColumn<QStringList>("expected");

        const QChar semi = u';';
        QTest::newRow("quoted URL holding the delimiter")
            << u"\"http://a.example/x;y\";http://b.example"_s << semi
            << QStringList{u"http://a.example/x;y"_s, u"http://b.example"_s};
        QTest::newRow("doubled quotes")
            << u"\"say \"\"hi\"\"\";x"_s << semi << QStringList{u"say \"hi\""_s, u"x"_s};
        // Outside quotes, a blank or a control character ends an item just as the delimiter does.
        QTest::newRow("blank splits an item")
            << u"a b;c"_s << semi << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("control characters split items")
            << u"a\tb\nc\u0001d"_s << semi << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("blanks around delimiters skipped")
            << u"  a ;  b  "_s << semi << QStringList{u"a"_s, u"b"_s};
        // U+00A0 does not count as a blank, so the item stays whole.
        QTest::newRow("no-break space is not a blank")
            << u"a\u00A0b;c"_s << semi << QStringList{u"a\u00A0b"_s, u"c"_s};
        QTest::newRow("quoted blanks kept")
            << u"\" a b \";c"_s << semi << QStringList{u" a b "_s, u"c"_s};
        QTest::newRow("consecutive delimiters")
            << u"a;;b"_s << semi << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("leading delimiter") << u";a"_s << semi << QStringList{QString(), u"a"_s};
        QTest::newRow("trailing delimiter") << u"a;"_s << semi << QStringList{u"a"_s, QString()};
        QTest::newRow("delimiter alone") << u";"_s << semi << QStringList{QString(), QString()};
        // The final empty item comes only from a delimiter that is the very last character.
        QTest::newRow("trailing delimiter then blank") << u"a; "_s << semi << QStringList{u"a"_s};
        QTest::newRow("empty") << QString() << semi << QStringList();
        QTest::newRow("blanks only") << u" \t "_s << semi << QStringList();
        QTest::newRow("empty quoted item")
            << u"\"\";a"_s << semi << QStringList{QString(), u"a"_s};
        // The closing quote ends the item, so the text that follows it starts a new item.
        QTest::newRow("text after the closing quote is a new item")
            << u"\"ab\"cd;e"_s << semi << QStringList{u"ab"_s, u"cd"_s, u"e"_s};
        QTest::newRow("quote inside an unquoted item")
            << u"ab\"c;d"_s << semi << QStringList{u"ab\"c"_s, u"d"_s};
        QTest::newRow("unclosed quote loses the last character")
            << u"x;\"abc"_s << semi << QStringList{u"x"_s, u"ab"_s};
        // Parsing stops at U+0000, so the items after it are lost; this is why roundTrip builds
        // its lists without that character.
        QTest::newRow("NUL ends the text")
            << QStringView(u"a;b\0c;d", 7).toString() << semi << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("Cyrillic items")
            << u"Москва;\"Нижний Новгород\""_s << semi
            << QStringList{u"Москва"_s, u"Нижний Новгород"_s};
        QTest::newRow("comma list")
            << u"\"Stri,ng 1\",\"Stri\"\"ng 2\",String 3,String4"_s << QChar(u',')
            << QStringList{u"Stri,ng 1"_s, u"Stri\"ng 2"_s, u"String"_s, u"3"_s, u"String4"_s};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QChar, delimiter);
        QFETCH(QStringList, expected);

        QCOMPARE(parseDelimitedText(text, delimiter, u'"'), expected);
    }

    void format_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << QStringList{u"a"_s, u"b"_s} << u"a;b"_s;
        // An item is quoted when it holds the delimiter, a quote or a tab, and quotes inside it
        // are doubled. A no-break space is written bare because parse does not split on it.
        QTest::newRow("delimiter") << QStringList{u"x;y"_s, u"b"_s} << u"\"x;y\";b"_s;
        QTest::newRow("quote") << QStringList{u"say \"hi\""_s} << u"\"say \"\"hi\"\"\""_s;
        QTest::newRow("tab") << QStringList{u"a\tb"_s} << u"\"a\tb\""_s;
        QTest::newRow("no-break space") << QStringList{u"a\u00A0b"_s} << u"a\u00A0b"_s;
        // Empty items are written as nothing between delimiters. A single empty item is written as
        // "", because an empty text parses to no items at all.
        QTest::newRow("empty items") << QStringList{QString(), u"a"_s, QString()} << u";a;"_s;
        QTest::newRow("lone empty item") << QStringList{QString()} << u"\"\""_s;
        QTest::newRow("no items") << QStringList() << QString();
    }

    void format()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, expected);

        QCOMPARE(formatDelimitedText(items, u';', u'"'), expected);
    }

    // Any list without U+0000 must survive format then parse, whatever its characters.
    void roundTrip()
    {
        const QString alphabet = u"aZ9Я;\"' \t\n,\u00A0"_s;
        // The fixed seed gives the same 2000 lists on every run: each has 0 to 5 items of 0 to 6
        // characters, drawn from an alphabet that includes the delimiter, the quote, a blank, a
        // tab, a newline and a no-break space.
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 2000; ++round) {
            QStringList items;
            const int count = rng.bounded(6);
            for (int k = 0; k < count; ++k) {
                QString item;
                const int length = rng.bounded(7);
                for (int c = 0; c < length; ++c)
                    item.append(alphabet[rng.bounded(int(alphabet.size()))]);
                items.append(item);
            }
            const QString text = formatDelimitedText(items, u';', u'"');
            const QStringList back = parseDelimitedText(text, u';', u'"');
            // On a mismatch, the list, the formatted text and the parsed result are printed before
            // the test fails.
            if (back != items) {
                qWarning() << "items" << items << "text" << text << "parsed" << back;
                QFAIL("round trip changed the list");
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestDelimitedText)
#include "tst_delimited_text.moc"
