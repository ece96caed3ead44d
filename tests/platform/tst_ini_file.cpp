#include "platform/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using platform::IniFile;

namespace {

const QString kDefault = u"<default>"_s;

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // Writes the bytes as a file on disk and reads it back through load().
    IniFile loadFixture(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(u"fixture.ini"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the fixture file");
        file.write(bytes);
        file.close();
        return IniFile::load(path);
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("names ignore case")
            << QByteArray("[PathLoader]\nMenuID=42\n") << u"pathloader"_s << u"MENUID"_s << u"42"_s;
        QTest::newRow("blanks around names and value, CRLF")
            << QByteArray("  [ Proxy ]  \r\n  ProxyServer \t=  \t proxy.example:3128 \t\r\n")
            << u"Proxy"_s << u"ProxyServer"_s << u"proxy.example:3128"_s;
        QTest::newRow("commas kept")
            << QByteArray("[s]\nk=a, b ,c\n") << u"s"_s << u"k"_s << u"a, b ,c"_s;
        QTest::newRow("quotes not around the whole value kept")
            << QByteArray("[s]\nk=\"http://a.example/x;y\";http://b.example\n") << u"s"_s << u"k"_s
            << u"\"http://a.example/x;y\";http://b.example"_s;
        QTest::newRow("only the outer pair of double quotes removed")
            << QByteArray("[s]\nk=  \"\" padded \"\"  \n") << u"s"_s << u"k"_s << u"\" padded \""_s;
        QTest::newRow("enclosing single quotes removed")
            << QByteArray("[s]\nk='x'\n") << u"s"_s << u"k"_s << u"x"_s;
        QTest::newRow("mismatched quotes kept")
            << QByteArray("[s]\nk=\"x'\n") << u"s"_s << u"k"_s << u"\"x'"_s;
        QTest::newRow("a lone quote kept")
            << QByteArray("[s]\nk=\"\n") << u"s"_s << u"k"_s << u"\""_s;
        QTest::newRow("backslashes kept")
            << QByteArray("[s]\nk=C:\\dir\\n\\t\n") << u"s"_s << u"k"_s << u"C:\\dir\\n\\t"_s;
        QTest::newRow("only the first '=' splits")
            << QByteArray("[s]\nk = a=b\n") << u"s"_s << u"k"_s << u"a=b"_s;
        QTest::newRow("';' inside a value is text")
            << QByteArray("[s]\nk=;x ; y\n") << u"s"_s << u"k"_s << u";x ; y"_s;
        QTest::newRow("empty value is not the default")
            << QByteArray("[s]\nk=\n") << u"s"_s << u"k"_s << QString();
        QTest::newRow("commented key")
            << QByteArray("[s]\n  ;k=1\n") << u"s"_s << u"k"_s << kDefault;
        QTest::newRow("first of duplicate keys")
            << QByteArray("[s]\nk=first\nK=second\n") << u"s"_s << u"k"_s << u"first"_s;
        QTest::newRow("second section of the same name ignored")
            << QByteArray("[s]\na=1\n[t]\nb=1\n[S]\nb=2\n") << u"s"_s << u"b"_s << kDefault;
        QTest::newRow("key before any section")
            << QByteArray("k=1\n[s]\n") << u"s"_s << u"k"_s << kDefault;
        QTest::newRow("key without '='")
            << QByteArray("[s]\nk\n") << u"s"_s << u"k"_s << kDefault;
        QTest::newRow("header without ']'")
            << QByteArray("[s\nk=v\n") << u"s"_s << u"k"_s << u"v"_s;
        QTest::newRow("missing section")
            << QByteArray("[s]\nk=v\n") << u"t"_s << u"k"_s << kDefault;
    }

    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);

        QCOMPARE(IniFile::fromBytes(content).readString(section, key, kDefault), expected);
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("UTF-8, Cyrillic names ignore case")
            << QByteArray("[Раздел]\nключ = Значение\n") << u"раздел"_s << u"КЛЮЧ"_s
            << u"Значение"_s;
        // The BOM must not become part of the first section's name.
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF[s]\nk=Привет\n") << u"s"_s << u"k"_s << u"Привет"_s;
        QTest::newRow("Windows-1251")
            << QByteArray("[\xCF\xF0\xEE\xEA\xF1\xE8]\r\n\xEA\xEB\xFE\xF7=\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8\xB9\r\n")
            << u"прокси"_s << u"ключ"_s << u"Привет Ёё№"_s;
        QTest::newRow("Windows-1251 value in an ASCII file")
            << QByteArray("[s]\nk=\xE0\xE1\xE2\n") << u"s"_s << u"k"_s << u"абв"_s;
        QTest::newRow("UTF-16LE with BOM")
            << QByteArray("\xFF\xFE[\0s\0]\0\n\0k\0=\0\x1F\x04", 16) << u"s"_s << u"k"_s << u"П"_s;
    }

    void encodings()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);

        QCOMPARE(loadFixture(content).readString(section, key, kDefault), expected);
    }

    void readInteger_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("expected");

        constexpr int d = 77;
        QTest::newRow("decimal") << QByteArray("k=42") << 42;
        QTest::newRow("negative") << QByteArray("k=-17") << -17;
        QTest::newRow("plus sign") << QByteArray("k=+5") << 5;
        QTest::newRow("blanks around") << QByteArray("k=  12 \t") << 12;
        QTest::newRow("quoted") << QByteArray("k=\"7\"") << 7;
        QTest::newRow("$ hex") << QByteArray("k=$1F") << 31;
        QTest::newRow("0x hex") << QByteArray("k=0x1f") << 31;
        QTest::newRow("0X hex") << QByteArray("k=0X1F") << 31;
        QTest::newRow("x hex") << QByteArray("k=x10") << 16;
        QTest::newRow("negative hex") << QByteArray("k=-$10") << -16;
        QTest::newRow("hex wraps to negative") << QByteArray("k=$FFFFFFFF") << -1;
        QTest::newRow("largest") << QByteArray("k=2147483647") << 2147483647;
        QTest::newRow("smallest") << QByteArray("k=-2147483648") << (-2147483647 - 1);
        QTest::newRow("decimal overflow") << QByteArray("k=2147483648") << d;
        QTest::newRow("hex overflow") << QByteArray("k=$100000000") << d;
        QTest::newRow("trailing text") << QByteArray("k=12abc") << d;
        QTest::newRow("word") << QByteArray("k=abc") << d;
        QTest::newRow("fraction") << QByteArray("k=1.5") << d;
        QTest::newRow("inner blank") << QByteArray("k=1 2") << d;
        QTest::newRow("hex digits without prefix") << QByteArray("k=1F") << d;
        QTest::newRow("prefix without digits") << QByteArray("k=0x") << d;
        QTest::newRow("sign only") << QByteArray("k=-") << d;
        QTest::newRow("empty") << QByteArray("k=") << d;
        QTest::newRow("missing key") << QByteArray("other=1") << d;
    }

    void readInteger()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, expected);

        const IniFile ini = IniFile::fromBytes("[s]\n" + line + '\n');
        QCOMPARE(ini.readInteger(u"s", u"k", 77), expected);
    }

    void readBool_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");

        QTest::newRow("1") << QByteArray("k=1") << false << true;
        QTest::newRow("0") << QByteArray("k=0") << true << false;
        QTest::newRow("5") << QByteArray("k=5") << false << true;
        QTest::newRow("-1") << QByteArray("k=-1") << false << true;
        QTest::newRow("$0") << QByteArray("k=$0") << true << false;
        QTest::newRow("true, default false") << QByteArray("k=true") << false << false;
        QTest::newRow("true, default true") << QByteArray("k=true") << true << true;
        QTest::newRow("False, default true") << QByteArray("k=False") << true << true;
        QTest::newRow("yes, default false") << QByteArray("k=yes") << false << false;
        QTest::newRow("empty, default true") << QByteArray("k=") << true << true;
        QTest::newRow("empty, default false") << QByteArray("k=") << false << false;
        QTest::newRow("missing, default true") << QByteArray("other=0") << true << true;
    }

    void readBool()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);

        const IniFile ini = IniFile::fromBytes("[s]\n" + line + '\n');
        QCOMPARE(ini.readBool(u"s", u"k", defaultValue), expected);
    }

    void sectionsAndKeys()
    {
        const IniFile ini = IniFile::fromBytes("[Main]\n"
                                               "Alpha=1\n"
                                               "; Hidden=1\n"
                                               "Bare\n"
                                               "beta=2\n"
                                               "ALPHA=3\n"
                                               "[Empty]\n"
                                               "; only a comment\n"
                                               "[main]\n"
                                               "Gamma=4\n");

        QVERIFY(ini.sectionExists(u"MAIN"));
        QVERIFY(!ini.sectionExists(u"Empty"));
        QVERIFY(!ini.sectionExists(u"Other"));

        QVERIFY(ini.valueExists(u"main", u"beta"));
        QVERIFY(ini.valueExists(u"main", u"bare"));
        QVERIFY(!ini.valueExists(u"main", u"Hidden"));
        QVERIFY(!ini.valueExists(u"main", u"Gamma"));

        QCOMPARE(ini.sectionKeys(u"main"),
                 (QStringList{u"Alpha"_s, u"Bare"_s, u"beta"_s, u"ALPHA"_s}));
        QCOMPARE(ini.sectionKeys(u"Other"), QStringList());
    }

    void missingFile()
    {
        const IniFile ini = IniFile::load(m_dir.filePath(u"absent.ini"_s));
        QCOMPARE(ini.readString(u"s", u"k", kDefault), kDefault);
        QCOMPARE(ini.readInteger(u"s", u"k", 5), 5);
        QCOMPARE(ini.readBool(u"s", u"k", true), true);
        QVERIFY(!ini.sectionExists(u"s"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
