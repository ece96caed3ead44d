// The updater's window on exchange-sim's update: progress with bytes and speed while it
// downloads, "Отмена" deleting what was loaded, a failure in a box. Run offscreen, and on a
// real X display (test_updater_screen), where the pictures of the window are saved.
#include "platform/message_box.h"
#include "support/sim_process.h"
#include "updater/update_run.h"
#include "updater/updater_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using testsupport::SimProcess;
using updater::UpdateOutcome;

namespace {

// One call to the window's message handler: what it said and with which icon.
struct Message
{
    QString text;
    platform::MessageIcon icon;
};

// The window as it shows on the screen.
void saveScreenshot(QWidget &window, const QString &name)
{
    // Pictures are kept only when the environment names a folder and the display platform is xcb.
    const QString folder = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    // Only the run on a real display keeps pictures: the offscreen run would write over them.
    if (folder.isEmpty() || QGuiApplication::platformName() != u"xcb")
        return;
    // The folder is created on each call if it is missing.
    QDir().mkpath(folder);
    // Painted at once and read back from the screen, before the download moves on.
    window.repaint();
    // Grabbing from the root window at the frame geometry takes the window decorations into the
    // picture too.
    const QPixmap picture = window.screen()->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                                                        window.frameGeometry().width(), window.frameGeometry().height());
    picture.save(folder + u"/updater_"_s + name + u".png"_s);
}

// An install tree with a client and a large file, so that the download takes a while.
QString makeLargeTree(const QTemporaryDir &dir)
{
    // The tree is served by the simulator as the update and must contain bin/ with the client,
    // because the install looks for it.
    const QString tree = dir.filePath(u"tree"_s);
    QDir().mkpath(tree + u"/bin"_s);
    QDir().mkpath(tree + u"/share/quarrel"_s);
    QFile client(tree + u"/bin/quarrel"_s);
    client.open(QIODevice::WriteOnly);
    client.write("#!/bin/sh\necho 1.0.24.0\n");
    client.close();
    // The client is made executable for its owner; it only prints the new version.
    client.setPermissions(client.permissions() | QFileDevice::ExeOwner);
    QFile payload(tree + u"/share/quarrel/payload.bin"_s);
    payload.open(QIODevice::WriteOnly);
    // The block is left uninitialized because fillRange overwrites all of it: size / 4 quint32
    // values cover exactly 1 MiB. Random data keeps compression from shrinking the 48 MiB, so the
    // download lasts long enough to be seen.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < 48; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        payload.write(block);
    }
    return tree;
}

} // namespace

class TestUpdaterWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so every test gets a fresh temporary home; replacing the
    // unique_ptr deletes the previous one.
    void init();
    void showsProgressAndInstalls();
    void cancelDeletesTheDownload();
    void cutDownloadIsShownInABox();

private:
    updater::UpdateRunSettings settingsFor(const SimProcess &sim) const;
    // Runs the window until it closes; the messages it showed go to `messages`.
    UpdateOutcome runWindow(updater::UpdateRun &run, QList<Message> &messages,
                            const std::function<void(updater::UpdaterWindow &)> &whileRunning = {});

    // The temporary folder under which trust files, the program folder and the version store of
    // one test live.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestUpdaterWindow::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

updater::UpdateRunSettings TestUpdaterWindow::settingsFor(const SimProcess &sim) const
{
    // The simulator's CA certificate and revocation list are copied into a private trust folder so
    // the download can be checked against them.
    const QString trust = m_home->filePath(u"trust"_s);
    QDir().mkpath(trust);
    QFile::copy(sim.dataDir() + u"/ca.pem"_s, trust + u"/ca.pem"_s);
    QFile::copy(sim.dataDir() + u"/ca.crl"_s, trust + u"/ca.crl"_s);
    QDir().mkpath(m_home->filePath(u"bin"_s));

    updater::UpdateRunSettings settings;
    settings.arguments.moduleName = u"Quarrel"_s;
    settings.arguments.curVersion = u"1.0.23.2"_s;
    settings.arguments.actVersion = u"1.0.24.0"_s;
    // The folder ends with a slash, the form the argument parser produces.
    settings.arguments.initialDir = m_home->filePath(u"bin/"_s);
    // The download path is appended to the simulator's base address as text.
    settings.arguments.downloadUrl = QUrl(sim.baseUrl().toString() + u"/downloads/quarrel-1.0.24.0.tar.gz"_s);
    settings.arguments.language = u"ru"_s;
    settings.store = updater::VersionStore(m_home->filePath(u"data/quarrel"_s));
    settings.trustFolders = {trust};
    settings.applicationsFolder = m_home->filePath(u"applications"_s);
    // The client is not started after the install, so the test sees only the updater's own work.
    settings.startClient = false;
    return settings;
}

UpdateOutcome TestUpdaterWindow::runWindow(updater::UpdateRun &run, QList<Message> &messages,
                                           const std::function<void(updater::UpdaterWindow &)> &whileRunning)
{
    // The window is created anew and lives only for this run.
    updater::UpdaterWindow window(run);
    // The real box, pictured over the window and then closed.
    window.setMessageHandler([&messages, &window](const QString &text, platform::MessageIcon icon) {
        messages.append({text, icon});
        const std::unique_ptr<QMessageBox> box = platform::createMessageBox(&window, text, icon);
        QTimer::singleShot(500, box.get(), [&window, box = box.get()] {
            saveScreenshot(window, u"message_window"_s);
            saveScreenshot(*box, u"message"_s);
            box->accept();
        });
        box->exec();
    });
    // The spy is set up before the window is shown so that an early close is not missed.
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("the updater window was not exposed");
    // The run starts only after the window is shown, so its first progress reaches a visible
    // window.
    run.start();
    if (whileRunning)
        whileRunning(window);
    // The window may already have finished while whileRunning spun the event loop, so the wait
    // happens only if nothing was recorded yet; it gives up after 60 seconds.
    if (finished.isEmpty() && !finished.wait(60'000))
        qWarning("the updater window did not close");
    // A window without an outcome counts as Failed with its own message, so the test fails
    // visibly.
    return window.outcome().value_or(UpdateOutcome{UpdateOutcome::Kind::Failed, u"no outcome"_s});
}

void TestUpdaterWindow::showsProgressAndInstalls()
{
    SimProcess sim;
    // The simulator reports the client as outdated and serves the large tree built above as the
    // update.
    QVERIFY2(sim.start({u"--update"_s, u"outdated"_s, u"--update-tree"_s, makeLargeTree(*m_home)}), qPrintable(sim.errorString()));
    updater::UpdateRun run(settingsFor(sim));
    QList<Message> messages;
    QStringList bytesShown;
    QString speedShown;
    bool pictured = false;
    const UpdateOutcome outcome = runWindow(run, messages, [&](updater::UpdaterWindow &window) {
        QCOMPARE(window.windowTitle(), u"Обновление программы"_s);
        auto *bytes = window.findChild<QLabel *>(u"lbBytes"_s);
        auto *speed = window.findChild<QLabel *>(u"lbSpeed"_s);
        auto *bar = window.findChild<QProgressBar *>(u"pbDownload"_s);
        QVERIFY(bytes && speed && bar);
        QCOMPARE(window.findChild<QPushButton *>(u"btnCancel"_s)->text(), u"Отмена"_s);
        // The window is the connection's context, so the slot is dropped along with the window.
        connect(&run, &updater::UpdateRun::progress, &window, [&, bytes, speed, bar](qint64 received, qint64 total) {
            bytesShown.append(bytes->text());
            speedShown = speed->text();
            // A single picture is taken, once the download is past a third of the total and not
            // yet done.
            if (!pictured && total > 0 && received > total / 3 && received < total) {
                pictured = true;
                // The bar works in 1000 steps whatever the byte counts are.
                QCOMPARE(bar->maximum(), 1000);
                QVERIFY(bar->value() > 0 && bar->value() < 1000);
                saveScreenshot(window, u"progress"_s);
            }
        });
    });
    QVERIFY2(outcome.kind == UpdateOutcome::Kind::Installed, qPrintable(outcome.message));
    QVERIFY(messages.isEmpty());
    QVERIFY(!bytesShown.isEmpty());
    // The first text shows megabytes with one decimal after a comma, out of a total of 48 point
    // something, which comes from the 48 MiB payload.
    static const QRegularExpression bytesText(u"^\\d+,\\d из 48,\\d МБ$"_s);
    QVERIFY2(bytesText.match(bytesShown.first()).hasMatch(), qPrintable(bytesShown.first()));
    QVERIFY2(speedShown.endsWith(u"Б/с"_s), qPrintable(speedShown));
    // A new store over the same folder reads the version switched to by the install.
    QCOMPARE(updater::VersionStore(m_home->filePath(u"data/quarrel"_s)).currentVersion(), u"1.0.24.0"_s);
}

void TestUpdaterWindow::cancelDeletesTheDownload()
{
    SimProcess sim;
    // The answer is late: the download is under way when "Отмена" is pressed.
    QVERIFY2(sim.start({u"--update"_s, u"outdated"_s, u"--delay-ms"_s, u"20000"_s}), qPrintable(sim.errorString()));
    const updater::UpdateRunSettings settings = settingsFor(sim);
    updater::UpdateRun run(settings);
    QList<Message> messages;
    const UpdateOutcome outcome = runWindow(run, messages, [&](updater::UpdaterWindow &window) {
        auto *action = window.findChild<QLabel *>(u"lbAction"_s);
        // QTRY_COMPARE keeps the event loop running until the label shows the download, and only
        // then is Cancel pressed.
        QTRY_COMPARE(action->text(), u"Загрузка обновления до версии 1.0.24.0"_s);
        saveScreenshot(window, u"downloading"_s);
        QTest::mouseClick(window.findChild<QPushButton *>(u"btnCancel"_s), Qt::LeftButton);
    });
    QCOMPARE(outcome.kind, UpdateOutcome::Kind::Cancelled);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().text.startsWith(u"Загрузка обновления отменена, загруженная часть удалена."_s));
    // Hidden files are listed too, so no partial download may remain under any name.
    QCOMPARE(QDir(settings.store.dataFolder() + u"/downloads"_s).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The cancel happens before any unpacking, so the versions folder must not exist at all.
    QVERIFY(!QFileInfo::exists(settings.store.versionsFolder()));
}

void TestUpdaterWindow::cutDownloadIsShownInABox()
{
    SimProcess sim;
    // The simulator sends a cut-off package, so the download ends before its full size.
    QVERIFY2(sim.start({u"--update"_s, u"outdated"_s, u"--update-package"_s, u"cut"_s}), qPrintable(sim.errorString()));
    const updater::UpdateRunSettings settings = settingsFor(sim);
    updater::UpdateRun run(settings);
    QList<Message> messages;
    const UpdateOutcome outcome = runWindow(run, messages);
    QCOMPARE(outcome.kind, UpdateOutcome::Kind::Failed);
    QCOMPARE(messages.size(), 1);
    // A failure is shown with the Critical icon.
    QCOMPARE(messages.first().icon, platform::MessageIcon::Critical);
    QVERIFY2(messages.first().text.contains(u"прервана"_s), qPrintable(messages.first().text));
    // The incomplete download must be removed here as well.
    QCOMPARE(QDir(settings.store.dataFolder() + u"/downloads"_s).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The window needs widgets, so a full QApplication is created.
QTEST_MAIN(TestUpdaterWindow)
#include "test_updater_window.moc"
