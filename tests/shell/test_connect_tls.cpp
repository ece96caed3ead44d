// "Подключить БД" against exchange-sim serving HTTPS: the CA bundle named in the settings
// file decides whether the client trusts the simulator, for discovery and for every later
// service and data call; without it the connection is refused in words that say why.
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "sim/pki/cert_factory.h"
#include "support/connect_driver.h"
#include "support/sim_process.h"

#include <QFile>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using testsupport::ClientFolder;
using testsupport::ConnectDriver;
using testsupport::LoginAnswer;

namespace {

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestConnectTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void bundleDecidesTrust_data();
    void bundleDecidesTrust();

private:
    testsupport::SimProcess m_sim;
    QTemporaryDir m_dataHome;
    QTemporaryDir m_files;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    QStringList m_messages;
    int m_terminated = 0;
};

void TestConnectTls::initTestCase()
{
    shell::setUpApplication(*qApp);
    QVERIFY2(m_sim.start({u"--tls"_s}), qPrintable(m_sim.errorString()));
    QVERIFY(!m_sim.tlsCaPath().isEmpty());
    QCOMPARE(m_sim.baseUrl().scheme(), u"https"_s);
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    // A CA the simulator's certificate does not come from, and a file that holds none.
    const pki::IssuedCertificate stranger = pki::makeCa(u"Посторонний ЦС"_s);
    QVERIFY(!stranger.isNull());
    QVERIFY(writeFile(m_files.filePath(u"other.pem"_s), stranger.pem()));
    QVERIFY(writeFile(m_files.filePath(u"empty.pem"_s), "no certificate here\n"));
}

void TestConnectTls::init()
{
    m_messages.clear();
    m_terminated = 0;
    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    m_window->setTerminateHandler([this] { ++m_terminated; });
    m_window->resize(1200, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestConnectTls::cleanup()
{
    m_window.reset();
    m_data.reset();
}

void TestConnectTls::bundleDecidesTrust_data()
{
    // "sim": the simulator's CA copied beside the settings file and named relatively;
    // "other", "empty": files of m_files; "missing": a name that exists nowhere.
    QTest::addColumn<QString>("bundle"); // empty: no CABundle key
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("discoveryError"); // with %1 for the server's address
    QTest::addColumn<QString>("message");        // the box shown before discovery, if any
    const QString untrusted =
        u"Не удалось установить защищённое соединение с сервером %1: сертификат сервера выдан центром сертификации, "
        "которому нет доверия"_s;
    QTest::newRow("no bundle: refused") << QString() << false << untrusted << QString();
    QTest::newRow("the simulator's CA: connected") << u"sim"_s << true << QString() << QString();
    QTest::newRow("another CA: refused") << u"other"_s << false << untrusted << QString();
    QTest::newRow("bundle missing") << u"missing"_s << false << QString() << u"Файл доверенных сертификатов «%1» не найден"_s;
    QTest::newRow("bundle without a certificate")
        << u"empty"_s << false << QString() << u"В файле доверенных сертификатов «%1» нет ни одного сертификата в формате PEM"_s;
}

void TestConnectTls::bundleDecidesTrust()
{
    QFETCH(QString, bundle);
    QFETCH(bool, connects);
    QFETCH(QString, discoveryError);
    QFETCH(QString, message);

    ClientFolder client(m_sim.baseUrl().toString() + u"/scripts/PathLoaderSrv.dll"_s, u"1"_s);
    QVERIFY(client.isValid());
    QString bundlePath;
    QByteArray key;
    if (bundle == u"sim") {
        QVERIFY(writeFile(QDir(client.path()).filePath(u"trusted.pem"_s), readFile(m_sim.tlsCaPath())));
        key = "trusted.pem";
    } else if (!bundle.isEmpty()) {
        bundlePath = m_files.filePath(bundle + u".pem"_s);
        key = bundlePath.toUtf8();
    }
    if (!key.isEmpty()) {
        // The file ends inside the [PathLoader] section.
        QFile ini(QDir(client.path()).filePath(u"Quarrel.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Append));
        QVERIFY(ini.write("CABundle=" + key + "\r\n") > 0);
    }
    m_window->setExecutablePath(client.executablePath());

    ConnectDriver driver(LoginAnswer::byPassword(u"petrov"_s, u"пароль"_s));
    m_window->connectCommand->trigger();

    if (connects) {
        // Discovery, update, login and notices over HTTPS, then the data module's calls.
        QCOMPARE(m_terminated, 0);
        QVERIFY2(driver.discoveryErrors.isEmpty(), qPrintable(driver.discoveryErrors.join(u'\n')));
        QCOMPARE(driver.windowsSeen, (QStringList{u"fmClientLogin"_s, u"fmMessageBoard"_s}));
        QCOMPARE(m_window->id_trader, 25);
        QCOMPARE(m_window->infoCell(shell::Tmain_Form::FirmNameColumn)->text(), u"ООО «БрокерИнвест»"_s);
        QCOMPARE(m_window->active_connect, 1);
        QVERIFY(m_messages.isEmpty());
        return;
    }
    QVERIFY(m_terminated >= 1);
    QCOMPARE(m_window->active_connect, 0);
    QVERIFY(!driver.windowsSeen.contains(u"fmClientLogin"_s));
    if (!discoveryError.isEmpty())
        QCOMPARE(driver.discoveryErrors, QStringList{discoveryError.arg(u"127.0.0.1:%1"_s.arg(m_sim.port()))});
    if (!message.isEmpty())
        QCOMPARE(m_messages, QStringList{message.arg(bundlePath)});
}

QTEST_MAIN(TestConnectTls)
#include "test_connect_tls.moc"
