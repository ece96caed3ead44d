// The default browser and the proxies the desktop, Firefox and Opera are set up with, read
// from fixture files and programs.
#include "platform/desktop_proxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestDesktopProxy : public QObject
{
    Q_OBJECT

private:
    // `relativePath` is taken within the temporary folder unless it is absolute.
    QString writeFixture(const QString &relativePath, const QByteArray &content,
                         QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
    {
        const QString path = QDir(m_dir.path()).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write a fixture file");
        file.write(content);
        file.close();
        file.setPermissions(permissions);
        return path;
    }

    // A stand-in for xdg-settings or xdg-mime: prints `output` and exits with `exitCode`.
    QString fakeProgram(const QString &name, const QByteArray &output, int exitCode)
    {
        return writeFixture(name, "#!/bin/sh\nprintf '" + output + "'\nexit " + QByteArray::number(exitCode) + "\n",
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void browserIndex_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("firefox") << u"firefox-esr.desktop"_s << 1;
        QTest::newRow("case ignored") << u"/opt/Google/Chrome/CHROME"_s << 3;
        QTest::newRow("opera") << u"opera.desktop"_s << 2;
        QTest::newRow("safari") << u"Safari.app"_s << 4;
        QTest::newRow("iexplore") << u"IEXPLORE.EXE"_s << 0;
        QTest::newRow("order decides: firefox before opera") << u"opera-firefox.desktop"_s << 1;
        QTest::newRow("chromium is another browser") << u"chromium.desktop"_s << 5;
        QTest::newRow("unknown") << u"org.gnome.Epiphany.desktop"_s << 5;
        QTest::newRow("none") << QString() << 5;
    }
    void browserIndex()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(platform::browserIndexOf(name), index);
    }

    void defaultBrowser_data()
    {
        QTest::addColumn<QString>("settings"); // "" : the program does not exist
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("expected");
        const QString missing = m_dir.filePath(u"no-such-program"_s);
        QTest::newRow("xdg-settings answers")
            << fakeProgram(u"s1"_s, "google-chrome.desktop\\n", 0) << fakeProgram(u"m1"_s, "firefox.desktop\\n", 0)
            << u"google-chrome.desktop"_s;
        QTest::newRow("xdg-settings fails: xdg-mime")
            << fakeProgram(u"s2"_s, "xdg-settings: unknown desktop\\n", 1)
            << fakeProgram(u"m2"_s, "firefox.desktop\\n", 0) << u"firefox.desktop"_s;
        QTest::newRow("xdg-settings missing: xdg-mime") << missing << fakeProgram(u"m3"_s, "opera.desktop\\n", 0)
                                                        << u"opera.desktop"_s;
        QTest::newRow("neither") << missing << missing << QString();
    }
    void defaultBrowser()
    {
        QFETCH(QString, settings);
        QFETCH(QString, mime);
        QFETCH(QString, expected);
        platform::DesktopQueryPrograms programs;
        programs.xdgSettings = settings;
        programs.xdgMime = mime;
        QCOMPARE(platform::defaultBrowserName(programs), expected);
    }

    // A desktop whose xdg-settings hangs holds the detection for a second, not for as long as
    // the program likes; xdg-mime is asked next.
    void hangingProgramIsGivenUp()
    {
        platform::DesktopQueryPrograms programs;
        programs.xdgSettings = writeFixture(u"hangs"_s, "#!/bin/sh\nexec sleep 10\n",
                                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        programs.xdgMime = fakeProgram(u"m4"_s, "firefox.desktop\\n", 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(platform::defaultBrowserName(programs), u"firefox.desktop"_s);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }

    void environmentProxy_data()
    {
        QTest::addColumn<QStringList>("variables"); // name=value pairs
        QTest::addColumn<QString>("expected");
        QTest::newRow("scheme and trailing slash dropped") << QStringList{u"http_proxy=http://proxy.example:3128/"_s}
                                                           << u"proxy.example:3128"_s;
        QTest::newRow("no scheme") << QStringList{u"HTTP_PROXY=10.0.0.1:8080"_s} << u"10.0.0.1:8080"_s;
        QTest::newRow("user and password never shown")
            << QStringList{u"http_proxy=http://ivan:secret@proxy.example:3128"_s} << u"proxy.example:3128"_s;
        QTest::newRow("lower case first")
            << QStringList{u"HTTP_PROXY=upper.example:1"_s, u"http_proxy=lower.example:2"_s} << u"lower.example:2"_s;
        QTest::newRow("https proxy when no http one") << QStringList{u"https_proxy=https://s.example:443"_s}
                                                      << u"s.example:443"_s;
        QTest::newRow("none") << QStringList{u"no_proxy=localhost"_s} << QString();
    }
    void environmentProxy()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        QCOMPARE(platform::proxyFromEnvironment(environment), expected);
    }

    void firefoxPrefs_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("expected");
        const QString hostAndPort = u"user_pref(\"network.proxy.http\", \" proxy.example \");\r\n"
                                    u"user_pref(\"network.proxy.http_port\", 3128);\r\n"_s;
        QTest::newRow("manual proxy, CR LF lines")
            << u"user_pref(\"browser.startup.page\", 3);\r\nuser_pref(\"network.proxy.type\", 1);\r\n"_s + hostAndPort
            << u"proxy.example:3128"_s;
        QTest::newRow("type line ignores case") << u"USER_PREF(\"Network.Proxy.Type\", 1);\n"_s + hostAndPort
                                                << u"proxy.example:3128"_s;
        QTest::newRow("type line must be exact") << u"user_pref(\"network.proxy.type\", 1); // manual\n"_s + hostAndPort
                                                 << QString();
        QTest::newRow("other proxy type") << u"user_pref(\"network.proxy.type\", 5);\n"_s + hostAndPort << QString();
        QTest::newRow("no port") << u"user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"p.example\");\n"_s
                                 << u"p.example"_s;
        QTest::newRow("port without host")
            << u"user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http_port\", 8080);\n"_s << QString();
        QTest::newRow("unterminated value")
            << u"user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"p.example\""_s << QString();
    }
    void firefoxPrefs()
    {
        QFETCH(QString, prefs);
        QFETCH(QString, expected);
        QCOMPARE(platform::firefoxProxyFromPrefs(prefs), expected);
    }

    void firefoxProfiles_data()
    {
        QTest::addColumn<QString>("profilesIni"); // %ABS% stands for an absolute profile folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative profile") << u"[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abcd.default\n"_s
                                          << u"rel.example:3128"_s;
        QTest::newRow("absolute profile") << u"[Profile0]\nIsRelative=0\nPath=%ABS%\n"_s << u"abs.example:8080"_s;
        QTest::newRow("only Profile0 counts") << u"[Profile1]\nIsRelative=1\nPath=Profiles/abcd.default\n"_s << QString();
        QTest::newRow("no profiles.ini") << QString() << QString();
    }
    void firefoxProfiles()
    {
        QFETCH(QString, profilesIni);
        QFETCH(QString, expected);
        const QString folder = m_dir.filePath(u"firefox-"_s + QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(folder);
        const QByteArray manual = "user_pref(\"network.proxy.type\", 1);\n";
        writeFixture(folder + u"/Profiles/abcd.default/prefs.js"_s,
                     manual + "user_pref(\"network.proxy.http\", \"rel.example\");\nuser_pref(\"network.proxy.http_port\", 3128);\n");
        const QString absolute = writeFixture(folder + u"-elsewhere/prefs.js"_s,
                     manual + "user_pref(\"network.proxy.http\", \"abs.example\");\nuser_pref(\"network.proxy.http_port\", 8080);\n");
        if (!profilesIni.isEmpty()) {
            QString text = profilesIni;
            text.replace(u"%ABS%"_s, QFileInfo(absolute).absolutePath());
            writeFixture(folder + u"/profiles.ini"_s, text.toUtf8());
        }
        QCOMPARE(platform::firefoxProxy(folder), expected);
    }

    void opera_data()
    {
        QTest::addColumn<QByteArray>("first");  // empty: the file does not exist
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("expected");
        const QByteArray on = "[User Prefs]\nLanguage=ru\n\n[Proxy]\nUse HTTP=1\nHTTP server=opera-proxy.example:3128\n";
        const QByteArray off = "[Proxy]\nUse HTTP=0\nHTTP server=unused.example:3128\n";
        QTest::newRow("proxy in use") << on << QByteArray() << u"opera-proxy.example:3128"_s;
        QTest::newRow("proxy switched off") << off << on << QString();
        QTest::newRow("first file missing: second") << QByteArray() << on << u"opera-proxy.example:3128"_s;
        QTest::newRow("no files") << QByteArray() << QByteArray() << QString();
    }
    void opera()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, expected);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QStringList candidates{m_dir.filePath(tag + u"/a/operaprefs.ini"_s), m_dir.filePath(tag + u"/b/operaprefs.ini"_s)};
        if (!first.isEmpty())
            writeFixture(candidates[0], first);
        if (!second.isEmpty())
            writeFixture(candidates[1], second);
        QCOMPARE(platform::operaProxy(candidates), expected);
    }
};

QTEST_GUILESS_MAIN(TestDesktopProxy)
#include "tst_desktop_proxy.moc"
