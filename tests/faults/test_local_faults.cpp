// What stands between the trader and the exchange on the trader's own side, going wrong end
// to end against exchange-sim: a proxy that wants credentials (from the settings file, or
// corrected in the connection dialog), and the local crypto and identity-card services
// missing or misbehaving while the login dialog uses them. Each case checks what the user
// is shown and that nothing connects that should not.
#include "crypto_service_double.h"
#include "cs_answers.h"
#include "key_fixture.h"

#include "discovery/zlmPathLoaderConnectionFm.h"
#include "login/login_thread.h"
#include "login/zlmClientLoginFm.h"
#include "platform/software_id.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/connect_settings.h"
#include "shell/main.h"
#include "signature/crypto_service_client.h"
#include "signature/zlmSSVCore.h"
#include "support/connect_driver.h"
#include "support/forwarding_proxy.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"
#include "update/TCUpdate.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using cstest::CryptoServiceDouble;
using cstest::ServiceReply;
using cstest::ServiceRequest;
using testsupport::ConnectDriver;
using testsupport::LoginAnswer;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

namespace {

constexpr int WaitMs = 60000;
const QString ProxyUser = u"трейдер"_s;
const QString ProxyPassword = u"пароль№1"_s;
const QString ContainerName = u"Иванов"_s;
const QString WaitItem = u"Подождите, мы выбираем подходящие сертификаты..."_s;

template<typename T>
T *child(QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

// A port where nothing listens: a connection to it is refused at once.
quint16 closedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 1;
}

// The credentials each request carried to the proxy, as bytes.
QList<QByteArray> credentialsSent(const ScriptedHttpServer &proxy)
{
    QList<QByteArray> sent;
    for (const testsupport::RecordedRequest &request : proxy.requests())
        sent.append(testsupport::decodeBasicCredentials(request.header("Proxy-Authorization")));
    return sent;
}

// The entries that are not `expected`.
QList<QByteArray> otherThan(const QList<QByteArray> &sent, const QByteArray &expected)
{
    QList<QByteArray> others;
    for (const QByteArray &one : sent) {
        if (one != expected)
            others.append(one);
    }
    return others;
}

// Reads and closes every message box that comes up while it lives, as a trader pressing OK.
class MessageBoxReader : public QObject
{
public:
    MessageBoxReader()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); box && box->isVisible()) {
                texts.append(box->text());
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }

    static bool noneShown() { return !qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }

    QStringList texts;

private:
    QTimer m_timer;
};

// What the crypto service double does with the listing request.
enum class CryptoService { Absent, Answers, Silent, Garbage, WrongFrameType, EmptyFrame, NotXml, HangsUp };

QByteArray serviceCertificateList()
{
    return csanswers::answer(u"privateKeysEnumeration"_s,
                             u"<Certificates ValidAmount=\"1\">"_s
                                 + csanswers::certificate(u"ID-7"_s, u"Козлов К. К."_s) + u"</Certificates>"_s);
}

ServiceReply replyOf(CryptoService behaviour)
{
    switch (behaviour) {
    case CryptoService::Answers:
        return ServiceReply::frame(97, serviceCertificateList());
    case CryptoService::Silent: {
        ServiceReply nothing;
        nothing.silent = true;
        return nothing;
    }
    case CryptoService::Garbage:
        return ServiceReply::raw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    case CryptoService::WrongFrameType:
        return ServiceReply::frame(98, serviceCertificateList());
    case CryptoService::EmptyFrame:
        return ServiceReply::raw(QByteArray("\x61\0\0\0\0", 5));
    case CryptoService::NotXml:
        return ServiceReply::frame(97, "это не XML");
    case CryptoService::HangsUp:
    case CryptoService::Absent:
        break;
    }
    return ServiceReply::raw({});
}

} // namespace

Q_DECLARE_METATYPE(CryptoService)

class TestLocalFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void proxyCredentialsFromTheSettingsFile_data();
    void proxyCredentialsFromTheSettingsFile();
    void proxyCredentialsCorrectedInTheConnectionDialog();

    void cryptoServiceFaultsLeaveTheOtherContainers_data();
    void cryptoServiceFaultsLeaveTheOtherContainers();

    void cardServiceFaultsShown_data();
    void cardServiceFaultsShown();

private:
    // The main window, its data module and "Подключить БД" run against the simulator.
    struct Connection
    {
        std::unique_ptr<server::Tdata_Mod> data;
        std::unique_ptr<shell::Tmain_Form> window;
        QStringList windowMessages;
        int terminated = 0;
    };
    void openMainWindow(Connection &connection);
    static void expectUnconnected(const Connection &connection);

    // A login dialog against the simulator's login service, with one PKCS#12 container
    // and the crypto service and card service at the given places.
    std::unique_ptr<login::TfmClientLogin> openLoginDialog(quint16 cryptoPort, const QString &cardUrl);

    testsupport::SimProcess m_sim;
    QTemporaryDir m_dataHome;
    QTemporaryDir m_keys;
};

void TestLocalFaults::initTestCase()
{
    shell::setUpApplication(*qApp);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The update component's work folder and settings go here, not into the user's own.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    // A proxy of the environment must not stand in for the ones under test.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);

    // The listing waits this long for a silent crypto service instead of its 10 seconds.
    signature::setCertificateListTimeOut(2);

    const auto ca = keyfixture::makeRsaCa(u"Тестовый УЦ"_s);
    QVERIFY(!ca.isNull());
    const auto identity = keyfixture::issue(ca, u"Иванов Иван"_s, u"ООО Ромашка"_s);
    QVERIFY(!identity.isNull());
    QVERIFY(QDir(m_keys.path()).mkpath(u"containers"_s));
    QVERIFY(QDir(m_keys.path()).mkpath(u"store"_s));
    QVERIFY(keyfixture::writeReadablePkcs12(m_keys.filePath(u"containers/"_s + ContainerName + u".p12"_s), identity,
                                            u"ключ"_s));
}

void TestLocalFaults::cleanup()
{
    QVERIFY(login::LoginThread::waitForAll());
}

void TestLocalFaults::openMainWindow(Connection &connection)
{
    connection.data = std::make_unique<server::Tdata_Mod>();
    connection.window = std::make_unique<shell::Tmain_Form>(*connection.data);
    connection.window->setMessageHandler(
        [&connection](const QString &text, platform::MessageIcon) { connection.windowMessages.append(text); });
    connection.window->setTerminateHandler([&connection] { ++connection.terminated; });
    connection.window->resize(1200, 800);
    connection.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(connection.window.get()));
}

void TestLocalFaults::expectUnconnected(const Connection &connection)
{
    QVERIFY(connection.terminated >= 1);
    QCOMPARE(connection.window->active_connect, 0);
    QVERIFY(connection.window->sSessionKey.isEmpty());
    QVERIFY(!connection.window->noticeBoardCommand->isEnabled());
}

// ---- a proxy that wants credentials ----

void TestLocalFaults::proxyCredentialsFromTheSettingsFile_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("connects");
    QTest::newRow("the right password") << ProxyPassword << true;
    QTest::newRow("a wrong password") << u"пароль№2"_s << false;
}

// The proxy of "Quarrel.ini" (the user may not change it) with a Cyrillic user and password:
// with the right ones every service is reached through it and the trader is connected; with
// a wrong one the proxy refuses discovery, the dialog says why, and nothing connects. The
// credentials reach the proxy as UTF-8 of what was typed, on every request.
void TestLocalFaults::proxyCredentialsFromTheSettingsFile()
{
    QFETCH(QString, password);
    QFETCH(bool, connects);

    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setHandler(testsupport::requireProxyCredentials(ProxyUser, ProxyPassword, testsupport::forwardTo(m_sim.port())));
    // A discovery host that does not resolve: only through the proxy is it found.
    testsupport::ClientFolder client(u"http://discovery.invalid:%1/scripts/PathLoaderSrv.dll"_s.arg(m_sim.port()),
                                     u"1"_s);
    QVERIFY(client.setProxy(u"127.0.0.1:%1"_s.arg(proxy.port()), ProxyUser, password));

    Connection connection;
    openMainWindow(connection);
    connection.window->setExecutablePath(client.executablePath());
    ConnectDriver driver(LoginAnswer::byPassword(u"petrov"_s, u"пароль"_s));
    connection.window->connectCommand->trigger();

    const QByteArray typed = (ProxyUser + u':' + password).toUtf8();
    const QList<QByteArray> sent = credentialsSent(proxy);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.first(), typed);
    QCOMPARE(otherThan(sent, typed), QList<QByteArray>());
    QVERIFY2(driver.messagesShown.isEmpty(), qPrintable(driver.messagesShown.join(u'\n')));
    QVERIFY2(connection.windowMessages.isEmpty(), qPrintable(connection.windowMessages.join(u'\n')));
    if (connects) {
        QCOMPARE(connection.terminated, 0);
        QVERIFY(driver.discoveryErrors.isEmpty());
        QCOMPARE(driver.windowsSeen, (QStringList{u"fmClientLogin"_s, u"fmMessageBoard"_s}));
        QCOMPARE(connection.window->id_trader, 25);
        QCOMPARE(connection.window->active_connect, 1);
        // Discovery, update, login, notices and the application server all went through it.
        QStringList reached;
        for (const testsupport::RecordedRequest &request : proxy.requests())
            reached.append(QString::fromLatin1(request.target));
        for (const QString &service : {u"/PathLoaderSrv.dll/"_s, u"/UpdateSrv.dll/"_s, u"/LoginSrv.dll/"_s,
                                       u"/ZELMInfo.dll/"_s, u"/soap/Imarl_Loader"_s})
            QVERIFY2(!reached.filter(service).isEmpty(), qPrintable(service));
    } else {
        // The connection dialog tells the proxy's refusal in its own words; the user may not
        // change the proxy here, so the advice is to call support.
        QCOMPARE(driver.discoveryErrors, QStringList{u"(407) Необходима авторизация прокси"_s});
        QCOMPARE(shell::discoveryFailureText(driver.discoveryErrors.first()),
                 u"Требуется авторизация на proxy-сервере"_s);
        QCOMPARE(driver.windowsSeen, QStringList{u"fmPathLoaderConnection"_s});
        expectUnconnected(connection);
    }
}

// With "AllowSetProxy" the proxy comes from the update component's settings file. Its wrong
// password is refused; the dialog advises checking the proxy and lets the user correct the
// password, and the corrected credentials carry discovery and every later service.
void TestLocalFaults::proxyCredentialsCorrectedInTheConnectionDialog()
{
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setHandler(testsupport::requireProxyCredentials(ProxyUser, ProxyPassword, testsupport::forwardTo(m_sim.port())));

    QTemporaryDir folder;
    const QString executable = folder.filePath(u"quarrel"_s);
    const auto write = [](const QString &path, const QString &text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
    };
    QVERIFY(write(folder.filePath(u"Quarrel.ini"_s),
                  u"[PathLoader]\r\nMenuID=1\r\nAllowSetProxy=1\r\nPathLoaderURLType=2\r\n"
                  "PathLoaderURL=http://discovery.invalid:%1/scripts/PathLoaderSrv.dll\r\n"_s.arg(m_sim.port())));
    update::TUpdateComp updater;
    QVERIFY(write(updater.GetIniPath(executable), u"[Proxy]\r\nProxyServer=127.0.0.1:%1\r\nProxyUser=%2\r\n"
                                                  "ProxyPassword=неверный\r\n"_s.arg(proxy.port())
                                                      .arg(ProxyUser)));

    Connection connection;
    openMainWindow(connection);
    connection.window->setExecutablePath(executable);

    // The connection dialog is answered here; the later windows by the usual driver.
    QString refusal, advice;
    bool proxyEditable = false;
    qsizetype requestsBeforeRetry = -1;
    std::unique_ptr<ConnectDriver> driver;
    QTimer watch;
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<discovery::TfmPathLoaderConnection *>(modal);
        if (dialog && dialog->showMode() == discovery::TfmPathLoaderConnection::Failed) {
            if (!refusal.isEmpty()) {
                dialog->reject(); // failed again: give up, so that the test ends
                return;
            }
            refusal = dialog->errorMessage();
            advice = child<QTextEdit>(dialog, u"redtTips"_s)->toPlainText();
            auto *password = child<QLineEdit>(dialog, u"edtProxyPassword"_s);
            proxyEditable = password->isVisible() && password->isEnabled();
            password->setText(ProxyPassword);
            requestsBeforeRetry = proxy.requests().size();
            QTest::mouseClick(child<QPushButton>(dialog, u"btnTryAgain"_s), Qt::LeftButton);
        } else if (modal && !dialog && !driver) {
            driver = std::make_unique<ConnectDriver>(LoginAnswer::byPassword(u"petrov"_s, u"пароль"_s));
        }
    });
    watch.start();
    connection.window->connectCommand->trigger();
    watch.stop();

    QCOMPARE(refusal, u"(407) Необходима авторизация прокси"_s);
    QVERIFY2(advice.contains(u"* Проверьте настройки прокси-сервера"_s), qPrintable(advice));
    QVERIFY(proxyEditable);
    QVERIFY(driver);
    QVERIFY2(driver->messagesShown.isEmpty(), qPrintable(driver->messagesShown.join(u'\n')));
    QCOMPARE(connection.terminated, 0);
    QCOMPARE(connection.window->id_trader, 25);
    QCOMPARE(connection.window->active_connect, 1);

    // Before the retry only the file's password went out; after it only the typed one, to
    // the update, login and notices services and the application server as well.
    const QList<QByteArray> sent = credentialsSent(proxy);
    QVERIFY(requestsBeforeRetry > 0 && sent.size() > requestsBeforeRetry + 4);
    QCOMPARE(otherThan(sent.mid(requestsBeforeRetry), (ProxyUser + u':' + ProxyPassword).toUtf8()),
             QList<QByteArray>());
    const QByteArray fromFile = (ProxyUser + u":неверный"_s).toUtf8();
    QCOMPARE(sent.first(), fromFile);
    QCOMPARE(otherThan(sent.first(requestsBeforeRetry), fromFile), QList<QByteArray>());
    QVERIFY(proxy.requests().last().target.endsWith("/soap/Imarl_Loader"));
}

// ---- the crypto service ----

std::unique_ptr<login::TfmClientLogin> TestLocalFaults::openLoginDialog(quint16 cryptoPort, const QString &cardUrl)
{
    login::SignerConfiguration configuration;
    configuration.settings.containersFolder = m_keys.filePath(u"containers"_s);
    configuration.settings.storeFolder = m_keys.filePath(u"store"_s);
    configuration.settings.trustFolder = m_keys.filePath(u"store"_s);
    configuration.settings.pkcs11Modules = signature::Pkcs11Modules::none();
    configuration.settings.avestLibraryPath.clear();
    configuration.installServices = [cryptoPort, cardUrl](signature::TSimpleSignVerify &signer) {
        signer.setCryptoPort(cryptoPort);
        signer.setIdCardReaderURL(cardUrl);
    };
    auto dialog = std::make_unique<login::TfmClientLogin>();
    dialog->setWindowTitle(u"Вход"_s);
    dialog->setConnection(platform::SoftwareID, u"1.0.0.0"_s, m_sim.baseUrl().toString() + u"/scripts/LoginSrv.dll"_s,
                          {}, {}, {});
    dialog->setSignerConfiguration(std::move(configuration));
    dialog->show();
    return dialog;
}

void TestLocalFaults::cryptoServiceFaultsLeaveTheOtherContainers_data()
{
    QTest::addColumn<CryptoService>("service");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("told");
    const QStringList containerOnly{ContainerName};
    QTest::newRow("answering: its certificate beside the container")
        << CryptoService::Answers
        << QStringList{ContainerName, u"Козлов К. К. на период с 10.01.2024 по 09.01.2025 УЦ Биржи"_s}
        << QStringList();
    QTest::newRow("absent") << CryptoService::Absent << containerOnly << QStringList();
    QTest::newRow("accepts and never answers")
        << CryptoService::Silent << containerOnly << QStringList{signature::cryptoServiceSilentText()};
    QTest::newRow("answers garbage") << CryptoService::Garbage << containerOnly << QStringList();
    QTest::newRow("answers with a wrong frame type") << CryptoService::WrongFrameType << containerOnly << QStringList();
    QTest::newRow("announces an empty frame") << CryptoService::EmptyFrame << containerOnly << QStringList();
    QTest::newRow("frames something that is not XML") << CryptoService::NotXml << containerOnly << QStringList();
    QTest::newRow("hangs up without a word") << CryptoService::HangsUp << containerOnly << QStringList();
}

// Whatever the crypto service does, the login dialog lists the other containers and stays
// usable: the trader can still log in by password. Only a service that took the request and
// kept silent is worth a word (its certificates may come back); the listing waits for it a
// few seconds, not the ten minutes that signing may take.
void TestLocalFaults::cryptoServiceFaultsLeaveTheOtherContainers()
{
    QFETCH(CryptoService, service);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, told);

    CryptoServiceDouble cryptoService;
    if (service != CryptoService::Absent)
        cryptoService.setHandler([service](const ServiceRequest &) { return replyOf(service); });
    const quint16 cryptoPort = service == CryptoService::Absent ? closedPort() : cryptoService.port();

    MessageBoxReader boxes;
    const auto dialog = openLoginDialog(cryptoPort, m_sim.idCardUrl().toString());
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->loginMode() == login::lmEDS && combo->isEnabled()
                                 && combo->itemText(0) != WaitItem && MessageBoxReader::noneShown(),
                             WaitMs);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown.append(combo->itemText(i));
    QCOMPARE(shown, listed);
    QCOMPARE(boxes.texts, told);
    if (service != CryptoService::Absent) {
        QCOMPARE(cryptoService.requests().size(), 1);
        QCOMPARE(cryptoService.requests().first().type, quint8(97));
    }

    // The dialog is free: a login by password goes through.
    QTest::mouseClick(child<QRadioButton>(dialog.get(), u"RadioButtonLoginByPassword"_s), Qt::LeftButton);
    QCOMPARE(dialog->loginMode(), login::lmPassword);
    child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserName"_s)->setText(u"petrov"_s);
    child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserPassword"_s)->setText(u"пароль"_s);
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonLogin"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->TraderID(), 25, WaitMs);
    QCOMPARE(boxes.texts, told);
}

// ---- the identity-card service ----

void TestLocalFaults::cardServiceFaultsShown_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("told");
    QTest::newRow("absent") << false << 0 << QByteArray() << QString();
    QTest::newRow("no card") << true << 200 << QByteArray(R"({"error":1})") << u"Нет карты"_s;
    QTest::newRow("status as text: password entry cancelled")
        << true << 200 << QByteArray(R"({"error":"804"})") << u"Отменен ввод пароля"_s;
    QTest::newRow("an unknown status") << true << 200 << QByteArray(R"({"error":7})") << u"Неизвестная ошибка, код 7"_s;
    QTest::newRow("success without a signature")
        << true << 200 << QByteArray(R"({"error":36864})") << u"Не удалось получить выработанную подпись"_s;
    QTest::newRow("not JSON") << true << 200 << QByteArray("<html>Bad gateway</html>")
                              << u"Не удалось получить выработанную подпись"_s;
    QTest::newRow("HTTP 400 with the reason in JSON")
        << true << 400 << QByteArray(R"({"error":931})") << u"Некорректный пароль"_s;
    QTest::newRow("HTTP 500") << true << 500 << QByteArray(R"({"error":931})")
                              << u"Не удалось получить выработанную подпись"_s;
}

// A card service that is missing or refuses: the login by card ends with one message that
// says why, no session is opened, and the dialog is ready for another try.
void TestLocalFaults::cardServiceFaultsShown()
{
    QFETCH(bool, present);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, told);

    ScriptedHttpServer card;
    QVERIFY(card.listen());
    ScriptedResponse answer;
    answer.status = status;
    answer.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    answer.body = body;
    card.setDefaultResponse(answer);
    const QString cardUrl = present ? card.url(u"/sign_kta_cms"_s).toString()
                                    : u"http://127.0.0.1:%1/sign_kta_cms"_s.arg(closedPort());

    MessageBoxReader boxes;
    const auto dialog = openLoginDialog(closedPort(), cardUrl);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->loginMode() == login::lmEDS
                                 && child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s)->isEnabled(),
                             WaitMs);
    QTest::mouseClick(child<QRadioButton>(dialog.get(), u"RadioButtonLoginByIDCard"_s), Qt::LeftButton);
    QCOMPARE(dialog->loginMode(), login::lmIDCard);
    auto *loginButton = child<QPushButton>(dialog.get(), u"ButtonLogin"_s);
    QTest::mouseClick(loginButton, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoginInProcess() && MessageBoxReader::noneShown(), WaitMs);
    const QString shown = boxes.texts.first();
    if (!told.isEmpty())
        QVERIFY2(shown.contains(told), qPrintable(shown));
    else
        QVERIFY2(!shown.trimmed().isEmpty(), "the absent card service is told as an empty message");
    qInfo("%s: %s", QTest::currentDataTag(), qPrintable(shown));
    QCOMPARE(dialog->TraderID(), 0);
    QVERIFY(dialog->SessionKey().isEmpty());
    QVERIFY(dialog->isVisible());
    QVERIFY(loginButton->isEnabled());
    if (present) {
        QCOMPARE(card.requests().size(), 1);
        QVERIFY(card.requests().first().body.startsWith("{\"data\":\""));
    }
}

QTEST_MAIN(TestLocalFaults)
#include "test_local_faults.moc"
