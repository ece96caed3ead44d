// The client on a real X display with a window manager, against exchange-sim: after each step
// of a trader's workflow, what the screen shows of the main window (and of the discovery
// windows) must be what the window paints. Offscreen window tests cannot see a window that stops repainting, because grab()
// paints on demand; here the screen's own pixels are read back.
#include "bid_editing/uni_form.h"
#include "discovery/zlmPathLoaderConnectionFm.h"
#include "discovery/zlmPathLoaderMenuFm.h"
#include "login/zlmClientLoginFm.h"
#include "platform/software_id.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "signature/zlmSSVCore.h"
#include "support/connect_driver.h"
#include "support/list_choice.h"
#include "support/metal_lot.h"
#include "support/scripted_http_server.h"
#include "support/signer_fixture.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"
#include "views/uni_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardItem>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString MetalSession = u"Торги металлопрокатом с формульным ценообразованием"_s;
const QString MetalGroup = u"Металлопрокат и металлоизделия"_s;

// Two renderings of one window agree when at most this many pixels differ by more than a
// rounding step: a few stray pixels, never a label, a list or a panel.
constexpr int TolerablePixels = 16;
constexpr int ChannelTolerance = 8;

struct Difference
{
    int pixels = 0;
    QRect bounds;
};

Difference compareImages(const QImage &a, const QImage &b)
{
    Difference difference;
    // At a scale of 2 a window of an odd number of device pixels is half a pixel short of its
    // painted picture; one row or column more or less is rounding, anything else is not.
    if (qAbs(a.width() - b.width()) > 1 || qAbs(a.height() - b.height()) > 1) {
        difference.pixels = qMax(a.width() * a.height(), b.width() * b.height());
        return difference;
    }
    const int width = qMin(a.width(), b.width());
    const int height = qMin(a.height(), b.height());
    for (int y = 0; y < height; ++y) {
        const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = rowA[x];
            const QRgb q = rowB[x];
            if (qAbs(qRed(p) - qRed(q)) > ChannelTolerance || qAbs(qGreen(p) - qGreen(q)) > ChannelTolerance
                || qAbs(qBlue(p) - qBlue(q)) > ChannelTolerance) {
                ++difference.pixels;
                difference.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return difference;
}

} // namespace

class TestScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectingAsTheScreenShowsIt_data();
    void connectingAsTheScreenShowsIt();
    void workflowAsTheScreenShowsIt();
    void discoveryWindowsAsTheScreenShowsThem();
    void connectionDialogShowsWhileTheDesktopIsSlow();
    void loginDialogAsTheScreenShowsIt();
    void mainWindowWithEditorAtScreenScale();

private:
    void expectScreenShowsWindow(const QString &step) { expectScreenShows(m_window.get(), step); }
    void expectScreenShows(QWidget *window, const QString &step);
    bid_editing::TUniForm *editor() const { return m_window->getUniFormObj(); }

    // Installs the simulator's demo containers where the client looks for them.
    void installContainers(const testsupport::SimProcess &sim);

    testsupport::SimProcess m_sim;
    testsupport::SimProcess m_compressingSim;
    QTemporaryDir m_dataHome;
    std::unique_ptr<testsupport::ClientFolder> m_client;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    QStringList m_messages;
    QString m_screenshotDir;
};

void TestScreen::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    shell::setUpApplication(*qApp);
    // A blinking caret would make the two pictures differ by chance.
    QApplication::setCursorFlashTime(0);
    m_screenshotDir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (!m_screenshotDir.isEmpty())
        QVERIFY(QDir().mkpath(m_screenshotDir));
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY2(m_compressingSim.start({u"--compress"_s}), qPrintable(m_compressingSim.errorString()));
    // Key containers and the update component's work folder live here for this test.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    m_client = std::make_unique<testsupport::ClientFolder>(m_sim.port());
    QVERIFY(m_client->isValid());

    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    m_window->setExecutablePath(m_client->executablePath());
    m_window->setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    m_window->setQuestionHandler([](const QString &, const QString &) { return true; });
    m_window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestScreen::cleanupTestCase()
{
    m_window.reset();
    m_data.reset();
}

namespace {

QImage screenImage(QWidget *window)
{
    QScreen *screen = window->windowHandle()->screen();
    return screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage windowImage(QWidget *window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Waits, for a while, until the screen shows what the window paints; a window that stopped
// repainting never gets there. Both pictures are kept, and their difference when they differ.
void TestScreen::expectScreenShows(QWidget *window, const QString &step)
{
    QImage onScreen;
    QImage painted;
    Difference difference;
    QDeadlineTimer deadline(10000);
    do {
        QTest::qWait(100);
        onScreen = screenImage(window);
        painted = windowImage(window);
        difference = compareImages(onScreen, painted);
    } while (difference.pixels > TolerablePixels && !deadline.hasExpired());

    if (!m_screenshotDir.isEmpty()) {
        const QString base = m_screenshotDir + u"/screen_"_s + step;
        QVERIFY(onScreen.save(base + u".png"_s));
        // The window's own picture stays only beside a screen that differs from it.
        if (difference.pixels > TolerablePixels)
            QVERIFY(painted.save(base + u"_painted.png"_s));
        else
            QFile::remove(base + u"_painted.png"_s);
    }
    QVERIFY2(difference.pixels <= TolerablePixels,
             qPrintable(u"%1: the screen differs from the window in %2 pixels within (%3,%4 %5x%6)"_s
                            .arg(step)
                            .arg(difference.pixels)
                            .arg(difference.bounds.x())
                            .arg(difference.bounds.y())
                            .arg(difference.bounds.width())
                            .arg(difference.bounds.height())));
}

void TestScreen::installContainers(const testsupport::SimProcess &sim)
{
    const QDir containers(m_dataHome.filePath(u"ZELM/containers"_s));
    QVERIFY(containers.mkpath(u"."_s));
    for (const QString &name : {u"ivanov.p12"_s, u"petrov.p12"_s}) {
        QFile::remove(containers.filePath(name));
        QVERIFY(QFile::copy(QDir(sim.dataDir()).filePath(u"containers/"_s + name), containers.filePath(name)));
    }
}

void TestScreen::connectingAsTheScreenShowsIt_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<bool>("byCertificate");
    QTest::newRow("password") << false << false;
    QTest::newRow("certificate") << false << true;
    QTest::newRow("password, compressed answers") << true << false;
    QTest::newRow("certificate, compressed answers") << true << true;
}

// "Подключить БД" as a trader does it, from the settings file to the trader's data: the login
// dialog filled in and the notices window must reach the screen as painted, and the
// connected window must show the trader. Compressed answers change nothing of it.
void TestScreen::connectingAsTheScreenShowsIt()
{
    QFETCH(bool, compressed);
    QFETCH(bool, byCertificate);
    const testsupport::SimProcess &sim = compressed ? m_compressingSim : m_sim;
    installContainers(sim);
    testsupport::ClientFolder client(sim.port());
    server::Tdata_Mod data;
    shell::Tmain_Form window(data);
    window.setExecutablePath(client.executablePath());
    int terminated = 0;
    window.setTerminateHandler([&terminated] { ++terminated; });
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(u", "_s, u"_"_s).replace(u' ', u'_');
    testsupport::ConnectDriver driver(byCertificate ? testsupport::LoginAnswer::byCertificate(u"ivanov"_s, u"ivanov-key"_s)
                                                    : testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    driver.beforeAnswer = [&](QWidget *shown) {
        expectScreenShows(shown, u"connect_"_s + row + u"_"_s + shown->objectName());
    };
    window.connectCommand->trigger();

    QCOMPARE(terminated, 0);
    QCOMPARE(driver.windowsSeen, (QStringList{u"fmClientLogin"_s, u"fmMessageBoard"_s}));
    QCOMPARE(window.active_connect, 1);
    QCOMPARE(window.id_trader, 17);
    QCOMPARE(window.infoCell(shell::Tmain_Form::TraderNameColumn)->text(), u"Иванов Иван Иванович"_s);
    expectScreenShows(&window, u"connect_"_s + row + u"_connected"_s);
}

void TestScreen::workflowAsTheScreenShowsIt()
{
    expectScreenShowsWindow(u"1_started"_s);

    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    m_window->connectCommand->trigger();
    QCOMPARE(m_window->active_connect, 1);
    expectScreenShowsWindow(u"2_connected"_s);

    testfixture::chooseFromList(m_window->name_session_LookCombo, MetalSession);
    QTRY_COMPARE(m_window->sessionNumberLabel->text(), u"512"_s);
    QTRY_COMPARE(m_window->NameSessionLookComboChanged, 0);
    expectScreenShowsWindow(u"3_session"_s);

    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(m_window->cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), MetalGroup);
    QVERIFY(editor());
    expectScreenShowsWindow(u"4_goods_group"_s);

    m_window->addCommand->trigger();
    const QModelIndex lot = editor()->model().index(0, 0);
    testfixture::fillMetalLot(*editor(), lot);
    if (QTest::currentTestFailed())
        return;
    expectScreenShowsWindow(u"5_lot_filled"_s);

    m_window->sendCommand->trigger();
    QCOMPARE(m_messages, QStringList {u"Заявка передана! Проверьте ее наличие в торговой системе!"_s});
    m_messages.clear();
    expectScreenShowsWindow(u"6_sent"_s);

    views::TUniView *view = m_window->UniView;
    QVERIFY(view);
    view->cbxNaprav->setCurrentText(u"продажа"_s);
    view->cbxView->setCurrentText(u"Мои заявки"_s);
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::SubmittedBidsPage);
    m_window->seekCommand->trigger();
    QVERIFY(view->model().rowCount() > 0);
    expectScreenShowsWindow(u"7_submitted_bids"_s);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// The connection dialog changes its mode from the discovery thread's callbacks, and grows or
// shrinks as it does; the choice window is built from the answer. Each must reach the
// screen as painted. (Mode 0 shows a turning picture, so only modes 1 and 2 are compared.)
void TestScreen::discoveryWindowsAsTheScreenShowsThem()
{
    testsupport::ScriptedHttpServer server;
    QVERIFY(server.listen());
    testsupport::ScriptedResponse proxyRefusal;
    proxyRefusal.status = 407;
    proxyRefusal.body = "<html><body>Proxy Authentication Required</body></html>";
    server.setDefaultResponse(proxyRefusal);

    discovery::ConnectionDialogArgs args;
    args.Caption = m_window->windowTitle();
    args.PathLoaderURL = server.url(u"/scripts/PathLoaderSrv.dll"_s).toString();
    args.Delay = 0;
    args.SoftwareID = platform::SoftwareID;
    args.SupportMail = u"support@zelm.example"_s;
    discovery::TfmPathLoaderConnection dialog(discovery::ProxyEnvironment {}, m_window.get());
    dialog.setArguments(args);
    dialog.startDelay(args.Delay);
    dialog.show();
    dialog.centreOnScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.showMode(), int(discovery::TfmPathLoaderConnection::Failed), 20000);
    expectScreenShows(&dialog, u"8_connection_failed"_s);

    testsupport::ScriptedResponse slow;
    slow.delayMs = 30000;
    server.setDefaultResponse(slow);
    QTest::mouseClick(dialog.findChild<QPushButton *>(u"btnTryAgain"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty() && dialog.inProcess(), 20000);
    QTest::mouseClick(dialog.findChild<QPushButton *>(u"btnAbort"_s), Qt::LeftButton);
    QCOMPARE(dialog.showMode(), int(discovery::TfmPathLoaderConnection::Stopped));
    expectScreenShows(&dialog, u"9_connection_stopped"_s);
    dialog.reject();

    discovery::TfmPathLoaderMenu choice(m_window.get());
    choice.setWindowTitle(m_window->windowTitle());
    choice.addChoices({u"Основной сервер ЗЕЛМ"_s, u"Резервный сервер ЗЕЛМ"_s, u"Учебный сервер ЗЕЛМ"_s});
    choice.show();
    choice.centreOnWorkArea();
    QVERIFY(QTest::qWaitForWindowExposed(&choice));
    expectScreenShows(&choice, u"10_connection_choice"_s);
    choice.reject();
}

// The desktop's programs may hang (a stand-in xdg-settings first on PATH sleeps ten seconds):
// the connection dialog must still be on the screen at once after "Подключить БД".
void TestScreen::connectionDialogShowsWhileTheDesktopIsSlow()
{
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    QFile hanging(programs.filePath(u"xdg-settings"_s));
    QVERIFY(hanging.open(QIODevice::WriteOnly));
    hanging.write("#!/bin/sh\nexec sleep 10\n");
    hanging.close();
    QVERIFY(hanging.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(programs.path()) + ':' + path);
    const auto restorePath = qScopeGuard([&path] {
        // The detection started by the dialog runs its programs with this PATH; it ends first.
        QThreadPool::globalInstance()->waitForDone(10000);
        qputenv("PATH", path);
    });

    // Discovery is refused at once, so the dialog ends in its failure mode.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    testsupport::ClientFolder client(closedPort);
    server::Tdata_Mod data;
    shell::Tmain_Form window(data);
    window.setExecutablePath(client.executablePath());
    int terminated = 0;
    window.setTerminateHandler([&terminated] { ++terminated; });
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QElapsedTimer clock;
    qint64 shownAfter = -1;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<discovery::TfmPathLoaderConnection *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (shownAfter < 0 && dialog->windowHandle() && dialog->windowHandle()->isExposed()) {
            shownAfter = clock.elapsed();
            const QImage onScreen = screenImage(dialog);
            if (!m_screenshotDir.isEmpty())
                onScreen.save(m_screenshotDir + u"/screen_connection_dialog_at_once.png"_s);
        }
        if (shownAfter >= 0 && dialog->showMode() == discovery::TfmPathLoaderConnection::Failed) {
            poll.stop();
            dialog->close();
        }
    });
    poll.start();
    clock.start();
    window.connectCommand->trigger();

    QVERIFY2(shownAfter >= 0, "the connection dialog never showed");
    qInfo("the connection dialog was exposed %lld ms after the command", shownAfter);
    QVERIFY2(shownAfter <= 300, qPrintable(u"the connection dialog showed after %1 ms"_s.arg(shownAfter)));
    // Closing the failed dialog ends the program.
    QVERIFY(terminated >= 1);
}

// The login dialog recolours its panels and fields, swaps the card reader's picture and
// shows or hides the certificate password as the mode and the chosen certificate change;
// each of the three modes must reach the screen as painted.
void TestScreen::loginDialogAsTheScreenShowsIt()
{
    QTemporaryDir containers;
    QVERIFY(containers.isValid());
    const login::SignerConfiguration signer = testsupport::cryptoServiceSigner(containers.path());

    login::TfmClientLogin dialog(m_window.get());
    dialog.setWindowTitle(m_window->windowTitle());
    dialog.setConnection(platform::SoftwareID, u"1.0.0.0"_s, u"http://127.0.0.1:1/login"_s, {}, {}, {});
    dialog.setSignerConfiguration(signer);
    dialog.show();
    dialog.centreOnScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *combo = dialog.findChild<QComboBox *>(u"ComboBoxLoginByEDSCertificateID"_s);
    QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), testsupport::cryptoServiceHolder(), 20000);
    dialog.findChild<QLineEdit *>(u"EditLoginByEDSCertificatePassword"_s)->setText(u"секрет"_s);
    expectScreenShows(&dialog, u"11_login_certificate"_s);

    QTest::mouseClick(dialog.findChild<QRadioButton *>(u"RadioButtonLoginByIDCard"_s), Qt::LeftButton);
    QCOMPARE(dialog.loginMode(), login::lmIDCard);
    expectScreenShows(&dialog, u"12_login_id_card"_s);

    QTest::mouseClick(dialog.findChild<QRadioButton *>(u"RadioButtonLoginByPassword"_s), Qt::LeftButton);
    QCOMPARE(dialog.loginMode(), login::lmPassword);
    dialog.findChild<QLineEdit *>(u"EditLoginByPasswordUserName"_s)->setText(u"ivanov"_s);
    dialog.findChild<QLineEdit *>(u"EditLoginByPasswordUserPassword"_s)->setText(u"секрет"_s);
    expectScreenShows(&dialog, u"13_login_password"_s);
    dialog.reject();
}

// The connected window with an editor holding a lot, read from the screen at whatever scale
// the run has (QT_SCALE_FACTOR=2 in the second run): texts, icons and grids must stay whole
// and readable when the desktop doubles everything. The picture is named after the scale.
void TestScreen::mainWindowWithEditorAtScreenScale()
{
    installContainers(m_sim);
    server::Tdata_Mod data;
    shell::Tmain_Form window(data);
    window.setExecutablePath(m_client->executablePath());
    window.setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    QStringList messages;
    window.setMessageHandler([&messages](const QString &text, platform::MessageIcon) { messages.append(text); });
    window.setQuestionHandler([](const QString &, const QString &) { return true; });
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    window.connectCommand->trigger();
    QCOMPARE(window.active_connect, 1);
    testfixture::chooseFromList(window.name_session_LookCombo, MetalSession);
    QTRY_COMPARE(window.sessionNumberLabel->text(), u"512"_s);
    QTRY_COMPARE(window.NameSessionLookComboChanged, 0);
    window.cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(window.cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(window.goodsGroupNameLabel->text(), MetalGroup);
    window.addCommand->trigger();
    QVERIFY(window.getUniFormObj());
    testfixture::fillMetalLot(*window.getUniFormObj(), window.getUniFormObj()->model().index(0, 0));
    if (QTest::currentTestFailed())
        return;

    const int percent = qRound(window.devicePixelRatioF() * 100);
    const QString step = u"main_window_editor_%1"_s.arg(percent);
    expectScreenShows(&window, step);
    // The whole window fits on the screen at this scale, tool bar to editor (give or take
    // the half pixel of an odd device size).
    const QRect screen = window.screen()->geometry().adjusted(0, 0, 1, 1);
    QVERIFY2(screen.contains(window.geometry()),
             qPrintable(u"window %1x%2, screen %3x%4"_s.arg(window.width())
                            .arg(window.height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
}

QTEST_MAIN(TestScreen)
#include "test_screen.moc"
