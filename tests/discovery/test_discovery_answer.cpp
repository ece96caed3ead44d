// The discovery answer's texts taken apart: menu lines, a connection's URLs.
#include "discovery/discovery_answer.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace discovery;

// Each data row of menuLines and connectionPaths runs as its own case, fed by the matching _data
// function; the last slot checks how parseConnections pairs the two texts.
class TestDiscoveryAnswer : public QObject
{
    Q_OBJECT

private slots:
    void menuLines_data();
    void menuLines();
    void connectionPaths_data();
    void connectionPaths();
    void parseConnectionsPairsMenuAndPaths();
};

void TestDiscoveryAnswer::menuLines_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("lines");

    // An empty menu yields no lines at all, not one empty line.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one line") << u"Основной"_s << QStringList{u"Основной"_s};
    QTest::newRow("LF") << u"A\nB"_s << QStringList{u"A"_s, u"B"_s};
    QTest::newRow("CR LF") << u"A\r\nB"_s << QStringList{u"A"_s, u"B"_s};
    QTest::newRow("lone CR") << u"A\rB"_s << QStringList{u"A"_s, u"B"_s};
    // Only CR followed by LF counts as a single break. LF then CR is two breaks, so an empty line
    // sits between A and B.
    QTest::newRow("LF CR is two breaks") << u"A\n\rB"_s << QStringList{u"A"_s, QString(), u"B"_s};
    // A final break closes the last line instead of opening a new one, so "A\nB\n" still gives two
    // lines.
    QTest::newRow("trailing break adds nothing") << u"A\nB\n"_s << QStringList{u"A"_s, u"B"_s};
    QTest::newRow("trailing CR LF adds nothing") << u"A\r\n"_s << QStringList{u"A"_s};
    // In "A\n\n" the first break ends A and the second ends an empty line, so exactly one empty
    // entry follows A.
    QTest::newRow("two trailing breaks") << u"A\n\n"_s << QStringList{u"A"_s, QString()};
    QTest::newRow("empty line kept") << u"A\n\nB"_s << QStringList{u"A"_s, QString(), u"B"_s};
    QTest::newRow("only a break") << u"\n"_s << QStringList{QString()};
    // Lines are not trimmed: leading and trailing spaces and a lone tab survive as they stand.
    QTest::newRow("blanks kept") << u"  A \n\t"_s << QStringList{u"  A "_s, u"\t"_s};
    // Traced: CR LF ends A, the next CR LF ends an empty line, CR ends B, and LF ends C. The
    // trailing break adds nothing, so there are four lines.
    QTest::newRow("mixed breaks") << u"A\r\n\r\nB\rC\n"_s << QStringList{u"A"_s, QString(), u"B"_s, u"C"_s};
}

void TestDiscoveryAnswer::menuLines()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, lines);
    QCOMPARE(discovery::menuLines(menu), lines);
}

void TestDiscoveryAnswer::connectionPaths_data()
{
    QTest::addColumn<QString>("paths");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("urls");

    // Two connections, the first with two URLs, the second with four.
    const QString two = u"http://a/1\thttp://a/2\nhttp://b/1\thttp://b/2\thttp://b/3\thttp://b/4"_s;
    QTest::newRow("first of two") << two << 0 << QStringList{u"http://a/1"_s, u"http://a/2"_s};
    QTest::newRow("second of two") << two << 1
                                   << QStringList{u"http://b/1"_s, u"http://b/2"_s, u"http://b/3"_s, u"http://b/4"_s};
    // An index outside the lines, past the end or negative, gives an empty list and not an error.
    QTest::newRow("past the end") << two << 2 << QStringList();
    QTest::newRow("negative") << two << -1 << QStringList();
    QTest::newRow("empty answer") << QString() << 0 << QStringList();
    QTest::newRow("CR LF lines") << u"x\r\ny1\ty2\r\n"_s << 1 << QStringList{u"y1"_s, u"y2"_s};
    QTest::newRow("empty line keeps its place") << u"x\n\nz"_s << 2 << QStringList{u"z"_s};
    QTest::newRow("empty line has no URLs") << u"x\n\nz"_s << 1 << QStringList();
    // A trailing TAB adds no empty URL, but two TABs in a row keep the empty URL between them.
    QTest::newRow("trailing TAB adds nothing") << u"u1\tu2\t"_s << 0 << QStringList{u"u1"_s, u"u2"_s};
    QTest::newRow("empty URL between kept") << u"u1\t\tu3"_s << 0 << QStringList{u"u1"_s, QString(), u"u3"_s};
    QTest::newRow("no TAB") << u"http://only"_s << 0 << QStringList{u"http://only"_s};
}

void TestDiscoveryAnswer::connectionPaths()
{
    QFETCH(QString, paths);
    QFETCH(int, index);
    QFETCH(QStringList, urls);
    QCOMPARE(discovery::connectionPaths(paths, index), urls);
}

void TestDiscoveryAnswer::parseConnectionsPairsMenuAndPaths()
{
    const QList<Connection> connections
        = parseConnections(u"A\r\nB\nC"_s, u"http://a/1\thttp://a/2\nhttp://b/1\thttp://b/2\thttp://b/3\thttp://b/4"_s);
    // The number of connections follows the menu: three menu lines give three connections, though
    // there are only two Paths lines.
    QCOMPARE(connections.size(), 3);
    QCOMPARE(connections.at(0).caption, u"A"_s);
    QCOMPARE(connections.at(0).urls, (QStringList{u"http://a/1"_s, u"http://a/2"_s}));
    QCOMPARE(connections.at(1).caption, u"B"_s);
    QCOMPARE(connections.at(1).urls.size(), 4);
    QCOMPARE(connections.at(1).urls.first(), u"http://b/1"_s);
    // A menu line without its Paths line has no URLs.
    QCOMPARE(connections.at(2).caption, u"C"_s);
    QVERIFY(connections.at(2).urls.isEmpty());
    // With no menu lines there are no connections, whatever the paths hold.
    QVERIFY(parseConnections(QString(), u"http://a/1"_s).isEmpty());
}

// No application object is created, since only string functions are tested.
QTEST_APPLESS_MAIN(TestDiscoveryAnswer)
#include "test_discovery_answer.moc"
