// The settings the connect sequence reads before discovery, and the words it finds for a
// failed discovery.
#include "shell/connect_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using shell::ConnectSettings;
using URLType = shell::ConnectSettings::PathLoaderURLType;

// Registering these enums as metatypes is what lets them be used as QTest data columns through
// addColumn and QFETCH.
Q_DECLARE_METATYPE(shell::ConnectSettings::PathLoaderURLType)
Q_DECLARE_METATYPE(signature::Pkcs11Modules::Source)

class TestConnectSettings : public QObject
{
    Q_OBJECT

private slots:
    void discoveryAddresses_data();
    void discoveryAddresses();
    void proxyComesFromTheRightFile_data();
    void proxyComesFromTheRightFile();
    void missingFileReadsAsDefaults();
    void tokenModules_data();
    void tokenModules();
    void discoveryFailureWords_data();
    void discoveryFailureWords();

private:
    QString write(const QString &name, const QByteArray &bytes);

    // One temporary folder serves every test; each test rewrites Quarrel.ini with Truncate, so a
    // row never sees lines left by the row before it.
    QTemporaryDir m_dir;
};

// Returns the full path of the written file, or an empty string when it cannot be opened or not
// every byte was written; every caller checks for the empty result before reading.
QString TestConnectSettings::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestConnectSettings::discoveryAddresses_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<URLType>("type");
    QTest::addColumn<QStringList>("urls");
    // With type 0 the list stays empty even though PathLoaderURL is present, so only the custom
    // type turns the key into addresses.
    QTest::newRow("default") << QByteArray("PathLoaderURLType=0\nPathLoaderURL=http://x\n") << URLType::plDefault
                             << QStringList();
    QTest::newRow("local") << QByteArray("PathLoaderURLType=1\n") << URLType::plLocal << QStringList();
    // A type value outside the known ones, here 5, gives the default type, and the URL is ignored
    // just as in the default row.
    QTest::newRow("unknown type counts as the default")
        << QByteArray("PathLoaderURLType=5\nPathLoaderURL=http://x\n") << URLType::plDefault << QStringList();
    QTest::newRow("custom, a quoted entry keeps its ;")
        << QByteArray("PathLoaderURLType=2\nPathLoaderURL=\"http://a/p;1\";http://b/p\n") << URLType::plCustom
        << QStringList{u"http://a/p;1"_s, u"http://b/p"_s};
}

void TestConnectSettings::discoveryAddresses()
{
    QFETCH(QByteArray, section);
    QFETCH(URLType, type);
    QFETCH(QStringList, urls);
    // The [PathLoader] header and MenuID come first, so the row's lines land in that section;
    // MenuID is read back as the string "3".
    const QString path = write(u"Quarrel.ini"_s, "[PathLoader]\nMenuID=3\n" + section);
    QVERIFY(!path.isEmpty());
    // An empty function for the update file means no second file is consulted.
    const ConnectSettings settings = shell::ReadSettings(path, {});
    QCOMPARE(settings.MenuID, u"3"_s);
    QCOMPARE(settings.URLType, type);
    QCOMPARE(settings.PathLoaderURL, urls);
}

void TestConnectSettings::proxyComesFromTheRightFile_data()
{
    QTest::addColumn<QByteArray>("allowLine");
    QTest::addColumn<bool>("updateFileKnown");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("password");
    // The update component's file is in Windows-1251, as the Windows program wrote it.
    QTest::newRow("AllowSetProxy missing: the update component's file")
        << QByteArray() << true << u"upd:3128"_s << u"пароль"_s;
    QTest::newRow("AllowSetProxy=1: the update component's file")
        << QByteArray("AllowSetProxy=1\n") << true << u"upd:3128"_s << u"пароль"_s;
    // AllowSetProxy is absent here, so the update file would be used, but no path is known for it,
    // and the proxy stays empty even though this file has one.
    QTest::newRow("no update settings file: no proxy") << QByteArray() << false << QString() << QString();
    QTest::newRow("AllowSetProxy=0: this file") << QByteArray("AllowSetProxy=0\n") << true << u"own:8080"_s
                                                << u"?x"_s; // no 8-bit form for Ω
}

void TestConnectSettings::proxyComesFromTheRightFile()
{
    QFETCH(QByteArray, allowLine);
    QFETCH(bool, updateFileKnown);
    QFETCH(QString, proxy);
    QFETCH(QString, password);
    // This file always names own:8080, so each row can tell from ProxyServer which of the two
    // files supplied the proxy.
    const QString own = write(u"Quarrel.ini"_s, "[PathLoader]\n" + allowLine
                                                    + "[Proxy]\nProxyServer=own:8080\nProxyUser=me\n"
                                                      "ProxyPassword=" + u"Ωx"_s.toUtf8() + "\n");
    const QString update = write(u"update.ini"_s, "[Proxy]\nProxyServer=upd:3128\nProxyUser=u\nProxyPassword=\xEF\xE0\xF0\xEE\xEB\xFC\n");
    QVERIFY(!own.isEmpty() && !update.isEmpty());
    const ConnectSettings settings =
        shell::ReadSettings(own, [&] { return updateFileKnown ? update : QString(); });
    QCOMPARE(settings.ProxyServer, proxy);
    QCOMPARE(settings.ProxyPassword, password);
}

void TestConnectSettings::missingFileReadsAsDefaults()
{
    // none.ini is never written, so every field keeps its default: empty MenuID, AllowSetProxy on
    // and the default URL type.
    const ConnectSettings settings = shell::ReadSettings(m_dir.filePath(u"none.ini"_s), {});
    QVERIFY(settings.MenuID.isEmpty());
    QVERIFY(settings.AllowSetProxy);
    QCOMPARE(settings.URLType, URLType::plDefault);
    // A file beside the executable is the one read (the user's folder is the fallback).
    const QString beside = write(u"Quarrel.ini"_s, "[PathLoader]\n");
    // Given the folder, the lookup returns the Quarrel.ini inside it as soon as that file exists.
    QCOMPARE(shell::settingsFilePath(m_dir.path()), beside);
}

void TestConnectSettings::tokenModules_data()
{
    using Source = signature::Pkcs11Modules::Source;
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("modulePath");
    // Both a missing [Signature] section and an empty value fall back to the system registry with
    // no module path.
    QTest::newRow("no section: the registry") << QByteArray() << Source::SystemRegistry << QString();
    QTest::newRow("empty: the registry") << QByteArray("[Signature]\nPkcs11Module=\n") << Source::SystemRegistry
                                         << QString();
    // The value is trimmed before it is compared, so " None " still switches tokens off.
    QTest::newRow("none switches tokens off") << QByteArray("[Signature]\nPkcs11Module= None \n") << Source::None
                                              << QString();
    QTest::newRow("an absolute path") << QByteArray("[Signature]\nPkcs11Module=/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so\n")
                                      << Source::ModuleFile << u"/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so"_s;
    // A relative module path is resolved against the folder that holds the settings file, here
    // m_dir.
    QTest::newRow("a relative path, beside the settings file")
        << QByteArray("[Signature]\nPkcs11Module=lib/token.so\n") << Source::ModuleFile
        << QDir(m_dir.path()).absoluteFilePath(u"lib/token.so"_s);
}

void TestConnectSettings::tokenModules()
{
    QFETCH(QByteArray, section);
    QFETCH(signature::Pkcs11Modules::Source, source);
    QFETCH(QString, modulePath);
    const QString path = write(u"Quarrel.ini"_s, "[PathLoader]\nMenuID=3\n" + section);
    QVERIFY(!path.isEmpty());
    const ConnectSettings settings = shell::ReadSettings(path, {});
    QCOMPARE(settings.Pkcs11Module.source(), source);
    QCOMPARE(settings.Pkcs11Module.path(), modulePath);
}

void TestConnectSettings::discoveryFailureWords_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("403") << u"(403) Доступ запрещен"_s << u"Доступ запрещен! Установите режим защищенного соединения!"_s;
    // A message naming both 404 and 503 gives the 404 wording, so 404 is matched before 503.
    QTest::newRow("404 before 503") << u"(404) Ресурс не найден, затем 503"_s << u"Сервер не найден"_s;
    QTest::newRow("503") << u"(503) Сервис недоступен"_s << u"Сервис не доступен"_s;
    QTest::newRow("407") << u"(407) Требуется авторизация"_s << u"Требуется авторизация на proxy-сервере"_s;
    // A message with no known status code is shown unchanged.
    QTest::newRow("other") << u"Невозможно установить соединение с сервером"_s
                           << u"Невозможно установить соединение с сервером"_s;
}

void TestConnectSettings::discoveryFailureWords()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(shell::discoveryFailureText(message), shown);
}

// No window is created here, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(TestConnectSettings)
#include "test_connect_settings.moc"
