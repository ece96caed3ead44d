// "Подключить БД" against exchange-sim: the settings file, discovery, the update check, the
// login and the notices in their order, the proxy given to every client, and what the window
// shows when a step stops or fails.
#include "discovery/zlmPathLoaderConnectionFm.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "support/connect_driver.h"
#include "support/forwarding_proxy.h"
#include "support/scoped_environment.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using testsupport::ClientFolder;
using testsupport::ConnectDriver;
using testsupport::LoginAnswer;

namespace {

const QString FirstNotice =
    u"Уважаемые участники торгов! С 1 декабря торги металлопродукцией проводятся с применением формульного ценообразования."_s;

// The last path segment of each request that went through the proxy, in order, with
// repeats folded: which services were asked, in which order.
QStringList servicesAsked(const QList<testsupport::RecordedRequest> &requests)
{
    QStringList asked;
    for (const testsupport::RecordedRequest &request : requests) {
        const QString path = QUrl(QString::fromLatin1(request.target)).path();
        const QString service = path.section(u'/', path.contains(u".dll") ? 2 : -1, path.contains(u".dll") ? 2 : -1);
        if (asked.isEmpty() || asked.last() != service)
            asked.append(service);
    }
    return asked;
}

} // namespace

class TestConnectSequence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectingThroughAProxy();
    void connectingThroughTheDesktopProxy();
    void servicesThatStopEndTheProgram_data();
    void servicesThatStopEndTheProgram();
    void errorAfterDiscoveryLeavesTheWindowUnconnected();
    void escapeKeepsTheDiscoveryWindowsOpen_data();
    void escapeKeepsTheDiscoveryWindowsOpen();

private:
    void expectUnconnected();

    testsupport::SimProcess m_sim;
    QTemporaryDir m_dataHome;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    QStringList m_messages;
    int m_terminated = 0;
};

void TestConnectSequence::initTestCase()
{
    shell::setUpApplication(*qApp);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The update component's work folder and settings go here, not into the user's own.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
}

void TestConnectSequence::init()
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

void TestConnectSequence::cleanup()
{
    m_window.reset();
    m_data.reset();
}

void TestConnectSequence::expectUnconnected()
{
    QCOMPARE(m_window->active_connect, 0);
    QVERIFY(!m_window->noticeBoardCommand->isEnabled());
    QVERIFY(!m_window->name_session_LookCombo->isEnabled());
    QVERIFY(m_window->infoCell(shell::Tmain_Form::TraderNameColumn)->text().isEmpty());
}

// Every service, the application server included, is reached through the proxy of the
// settings file, in the design's order; the trader's data and the notices follow the login.
void TestConnectSequence::connectingThroughAProxy()
{
    testsupport::ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setHandler(testsupport::forwardTo(m_sim.port()));
    // A discovery host that does not resolve: only through the proxy is it found.
    ClientFolder client(u"http://discovery.invalid:%1/scripts/PathLoaderSrv.dll"_s.arg(m_sim.port()), u"1"_s);
    QVERIFY(client.setProxy(u"127.0.0.1:%1"_s.arg(proxy.port()), {}, {}));
    m_window->setExecutablePath(client.executablePath());

    ConnectDriver driver(LoginAnswer::byPassword(u"petrov"_s, u"пароль"_s));
    m_window->connectCommand->trigger();

    QCOMPARE(m_terminated, 0);
    QVERIFY2(driver.messagesShown.isEmpty(), qPrintable(driver.messagesShown.join(u'\n')));
    QCOMPARE(driver.windowsSeen, (QStringList{u"fmClientLogin"_s, u"fmMessageBoard"_s}));
    QVERIFY(driver.noticesShown.value(0).startsWith(FirstNotice + u"\n\n"_s));
    QCOMPARE(servicesAsked(proxy.requests()),
             (QStringList{u"PathLoaderSrv.dll"_s, u"UpdateSrv.dll"_s, u"LoginSrv.dll"_s, u"ZELMInfo.dll"_s,
                          u"Imarl_Loader"_s}));
    QCOMPARE(m_window->sProxy, u"127.0.0.1:%1"_s.arg(proxy.port()));

    QCOMPARE(m_window->id_trader, 25);
    QCOMPARE(m_window->id_firm, 1002);
    QCOMPARE(m_window->sSessionKey.size(), 32);
    QCOMPARE(m_window->infoCell(shell::Tmain_Form::TraderNameColumn)->text(), u"Сидоров Павел Николаевич"_s);
    QCOMPARE(m_window->infoCell(shell::Tmain_Form::FirmNameColumn)->text(), u"ООО «БрокерИнвест»"_s);
    QVERIFY(m_window->firm_is_broker);
    QCOMPARE(m_window->reg_number_broker, u"1002045"_s);
    QCOMPARE(m_window->active_connect, 1);
    QVERIFY(m_window->noticeBoardCommand->isEnabled());
    QVERIFY(m_window->name_session_LookCombo->isEnabled());
    QVERIFY(m_window->cxPageControl1->isVisible());
    QCOMPARE(m_window->cxPageControl1->currentIndex(), int(shell::Tmain_Form::SubmittedBidsPage));
    QVERIFY(!m_window->connectCommand->isEnabled());
    QVERIFY(m_messages.isEmpty());

    // "Доска объявлений" asks the notices service again, through the same proxy.
    const qsizetype asked = proxy.requests().size();
    m_window->noticeBoardCommand->trigger();
    QCOMPARE(driver.noticesShown.size(), 2);
    QCOMPARE(driver.noticesShown.at(1), driver.noticesShown.at(0));
    QVERIFY(proxy.requests().last().target.endsWith("/scripts/ZELMInfo.dll/soap/IZELMInfo"));
    QCOMPARE(proxy.requests().size(), asked + 1);
}

// An office that reaches the exchange only through its proxy, known to the desktop alone (the
// variable, with its credentials, as such desks set it; nothing in the settings file or the
// dialog): every request, the application server's up to the firm's data included, goes
// through it with the credentials in UTF-8, and none is refused.
void TestConnectSequence::connectingThroughTheDesktopProxy()
{
    const QString user = u"офис"_s;
    const QString password = u"пароль"_s;
    testsupport::ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setHandler(testsupport::requireProxyCredentials(user, password, testsupport::forwardTo(m_sim.port())));
    const testsupport::ScopedEnvironment desktop(
        {{"http_proxy", u"http://%1:%2@127.0.0.1:%3"_s.arg(user, password).arg(proxy.port()).toUtf8()},
         {"HTTP_PROXY", {}}, {"https_proxy", {}}, {"HTTPS_PROXY", {}}, {"no_proxy", {}}, {"NO_PROXY", {}}});
    ClientFolder client(u"http://discovery.invalid:%1/scripts/PathLoaderSrv.dll"_s.arg(m_sim.port()), u"1"_s);
    m_window->setExecutablePath(client.executablePath());

    ConnectDriver driver(LoginAnswer::byPassword(u"petrov"_s, u"пароль"_s));
    m_window->connectCommand->trigger();

    QCOMPARE(m_terminated, 0);
    QVERIFY2(driver.messagesShown.isEmpty(), qPrintable(driver.messagesShown.join(u'\n')));
    QVERIFY2(driver.discoveryErrors.isEmpty(), qPrintable(driver.discoveryErrors.join(u'\n')));
    // The dialog's field showed the desktop's proxy; left as it was, it means "the desktop's".
    QVERIFY(m_window->sProxy.isEmpty());
    const QList<testsupport::RecordedRequest> requests = proxy.requests();
    QCOMPARE(servicesAsked(requests), (QStringList{u"PathLoaderSrv.dll"_s, u"UpdateSrv.dll"_s, u"LoginSrv.dll"_s,
                                                   u"ZELMInfo.dll"_s, u"Imarl_Loader"_s}));
    for (const testsupport::RecordedRequest &request : requests)
        QCOMPARE(testsupport::decodeBasicCredentials(request.header("Proxy-Authorization")), (user + u':' + password).toUtf8());
    QCOMPARE(m_window->active_connect, 1);
    QCOMPARE(m_window->infoCell(shell::Tmain_Form::TraderNameColumn)->text(), u"Сидоров Павел Николаевич"_s);
    QCOMPARE(m_window->infoCell(shell::Tmain_Form::FirmNameColumn)->text(), u"ООО «БрокерИнвест»"_s);
}

void TestConnectSequence::servicesThatStopEndTheProgram_data()
{
    QTest::addColumn<QString>("simOption"); // empty: the shared simulator
    QTest::addColumn<bool>("discoveryReachable");
    QTest::addColumn<QString>("password");  // empty: the login is cancelled
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("discovery unreachable, its dialog closed")
        << QString() << false << u"demo"_s << QStringList{u"fmPathLoaderConnection"_s} << QStringList();
    QTest::newRow("update service refuses")
        << u"error"_s << true << u"demo"_s << QStringList{u"QMessageBox"_s}
        << QStringList{u"Сервис обновлений временно недоступен"_s};
    QTest::newRow("login cancelled") << QString() << true << QString() << QStringList{u"fmClientLogin"_s}
                                     << QStringList();
    QTest::newRow("login refused, then given up")
        << QString() << true << u"wrong"_s
        << QStringList{u"fmClientLogin"_s, u"QMessageBox"_s, u"fmClientLogin"_s}
        << QStringList{u"Неверное имя пользователя или пароль"_s};
}

// A step that stops ends the program and connects nothing; no later step runs.
void TestConnectSequence::servicesThatStopEndTheProgram()
{
    QFETCH(QString, simOption);
    QFETCH(bool, discoveryReachable);
    QFETCH(QString, password);
    QFETCH(QStringList, windows);
    QFETCH(QStringList, messages);

    testsupport::SimProcess ownSim;
    quint16 port = m_sim.port();
    if (!simOption.isEmpty()) {
        QVERIFY2(ownSim.start({u"--update"_s, simOption}), qPrintable(ownSim.errorString()));
        port = ownSim.port();
    }
    if (!discoveryReachable) {
        // A port that was free a moment ago: the connection is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ClientFolder client(port);
    m_window->setExecutablePath(client.executablePath());

    ConnectDriver driver(password.isEmpty() ? LoginAnswer::cancelled() : LoginAnswer::byPassword(u"ivanov"_s, password));
    m_window->connectCommand->trigger();

    QVERIFY(m_terminated >= 1);
    QCOMPARE(driver.windowsSeen, windows);
    if (!messages.isEmpty())
        QCOMPARE(driver.messagesShown, messages);
    QCOMPARE(driver.discoveryErrors.size(), discoveryReachable ? 0 : 1);
    expectUnconnected();
    QVERIFY(m_window->sSessionKey.isEmpty());
}

// The application server failing after a good login is an error of the command: it is shown,
// the program goes on, the window stays unconnected and connecting may be tried again.
void TestConnectSequence::errorAfterDiscoveryLeavesTheWindowUnconnected()
{
    testsupport::ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    const testsupport::RequestHandler forward = testsupport::forwardTo(m_sim.port());
    proxy.setHandler([forward](const testsupport::RecordedRequest &request) {
        if (!request.target.endsWith("/soap/Imarl_Loader"))
            return forward(request);
        testsupport::ScriptedResponse unavailable;
        unavailable.status = 503;
        return unavailable;
    });
    ClientFolder client(m_sim.port());
    QVERIFY(client.setProxy(u"127.0.0.1:%1"_s.arg(proxy.port()), {}, {}));
    m_window->setExecutablePath(client.executablePath());

    ConnectDriver driver(LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    m_window->connectCommand->trigger();

    QCOMPARE(m_terminated, 0);
    QCOMPARE(driver.windowsSeen, (QStringList{u"fmClientLogin"_s, u"fmMessageBoard"_s, u"QMessageBox"_s}));
    QVERIFY2(driver.messagesShown.value(0).contains(u"503"_s), qPrintable(driver.messagesShown.value(0)));
    expectUnconnected();
    QVERIFY(!m_window->cxPageControl1->isVisible());
    QVERIFY(m_window->connectCommand->isEnabled());
}

void TestConnectSequence::escapeKeepsTheDiscoveryWindowsOpen_data()
{
    QTest::addColumn<QString>("menuId");
    QTest::addColumn<QString>("window");
    QTest::newRow("failed connection dialog") << u"9"_s << u"fmPathLoaderConnection"_s;
    QTest::newRow("connection choice") << QString() << u"fmPathLoaderMenu"_s;
}

// Closing either discovery window ends the program; Esc, pressed on the window or passed up
// by its focused control, does nothing. The close button still ends the program.
void TestConnectSequence::escapeKeepsTheDiscoveryWindowsOpen()
{
    QFETCH(QString, menuId);
    QFETCH(QString, window);
    ClientFolder client(m_sim.port(), menuId);
    m_window->setExecutablePath(client.executablePath());

    bool escapeIgnored = false;
    int terminatedAfterEscape = -1;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!modal || modal->objectName() != window)
            return;
        auto *connection = qobject_cast<discovery::TfmPathLoaderConnection *>(modal);
        if (connection && connection->showMode() != discovery::TfmPathLoaderConnection::Failed)
            return;
        poll.stop();
        QSignalSpy finished(modal, &QDialog::finished);
        QTest::keyClick(modal, Qt::Key_Escape);
        if (QWidget *focused = modal->focusWidget())
            QTest::keyClick(focused, Qt::Key_Escape);
        QTest::qWait(100);
        escapeIgnored = modal->isVisible() && finished.isEmpty();
        terminatedAfterEscape = m_terminated;
        modal->close();
    });
    poll.start();
    m_window->connectCommand->trigger();

    QVERIFY(escapeIgnored);
    QCOMPARE(terminatedAfterEscape, 0);
    QVERIFY(m_terminated >= 1);
    expectUnconnected();
}

QTEST_MAIN(TestConnectSequence)
#include "test_connect_sequence.moc"
