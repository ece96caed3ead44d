// quarrel-updater run as the client runs it, against exchange-sim's signed update: the new
// version installed and started, the old one kept and back with --rollback; every fault of the
// download or its signature leaving the installation as it was.
#include "support/forwarding_proxy.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"
#include "updater/version_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using testsupport::SimProcess;

namespace {

// The version Home installs as current, and the old-version argument the updater is given.
const QString OldVersion = u"1.0.23.2"_s;
// The version the updater is told to install; the package file name in packageLink and the Debian
// control file carry the same number.
const QString NewVersion = u"1.0.24.0"_s;
// The proxy user name and password use non-ASCII letters, so the proxy's credential check only
// passes if the updater sends them in UTF-8.
const QString ProxyUser = u"трейдер"_s;
const QString ProxyPassword = u"пароль-прокси-7Щ"_s;

// A user's home with an installed version in use and the simulator's CA in the trust folder.
class Home
{
public:
    // Builds the layout the updater expects before it runs: CA files in the trust folder, a
    // Quarrel.ini in the installation folder, an executable client under the old version's folder,
    // and the current link pointing at that folder.
    explicit Home(const SimProcess &sim)
    {
        // The results of mkpath and copy are not checked here; a missing CA only shows later as a
        // failed update.
        const QString trust = dataHome() + u"/ZELM/trust"_s;
        QDir().mkpath(trust);
        QFile::copy(sim.dataDir() + u"/ca.pem"_s, trust + u"/ca.pem"_s);
        QFile::copy(sim.dataDir() + u"/ca.crl"_s, trust + u"/ca.crl"_s);
        QDir().mkpath(initialDir());
        // The updater must carry this file into the new version's bin folder, as the proxy test
        // checks.
        QFile ini(initialDir() + u"Quarrel.ini"_s);
        ini.open(QIODevice::WriteOnly);
        ini.write("[PathLoader]\nMenuID=1\n");
        ini.close();

        // The link made just after this is relative, "versions/<OldVersion>", so it resolves next
        // to currentLink() inside the store.
        const QString oldBin = store().versionFolder(OldVersion) + u"/bin"_s;
        QDir().mkpath(oldBin);
        QFile client(oldBin + u"/quarrel"_s);
        client.open(QIODevice::WriteOnly);
        client.write("#!/bin/sh\n");
        client.close();
        client.setPermissions(client.permissions() | QFileDevice::ExeOwner);
        ::symlink(QFile::encodeName(u"versions/"_s + OldVersion).constData(), QFile::encodeName(store().currentLink()).constData());
    }

    // Every path hangs off m_dir, so one Home never shares files with another test row.
    QString dataHome() const { return m_dir.filePath(u"data"_s); }
    QString initialDir() const { return m_dir.filePath(u"opt/quarrel/bin/"_s); }
    QString probe() const { return m_dir.filePath(u"probe"_s); }
    // A fresh VersionStore on each call, so reading it after the updater exits shows what is on
    // disk then.
    updater::VersionStore store() const { return updater::VersionStore(dataHome() + u"/quarrel"_s); }

    // HOME and XDG_DATA_HOME point into the temporary folder, so the updater installs there and
    // not into the real user's data.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, m_dir.path());
        environment.insert(u"XDG_DATA_HOME"_s, dataHome());
        // The started client writes its own path to this file, which is how the tests tell that it
        // was launched.
        environment.insert(u"QUARREL_UPDATE_PROBE"_s, probe());
        // Proxy variables from the test's own environment are removed, so only the proxy given on
        // the command line can be used.
        for (const QString &name : {u"http_proxy"_s, u"https_proxy"_s, u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s})
            environment.remove(name);
        return environment;
    }

    // Folders and files the installation has under the data folder, hidden ones included.
    QStringList contents() const
    {
        QStringList paths;
        // Paths are made relative to dataHome() and sorted, so a fresh downloads folder shows up
        // as "quarrel/downloads" and snapshots compare in a fixed order.
        QDirIterator walk(dataHome() + u"/quarrel"_s, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            paths.append(QDir(dataHome()).relativeFilePath(walk.next()));
        paths.sort();
        return paths;
    }

private:
    // Deleted with its contents when the Home is destroyed.
    QTemporaryDir m_dir;
};

// The arguments are positional. When no proxy is used, host, user and password are a single space
// and the port is 0. A password of "-" makes the updater read it from its input instead.
QStringList updateArguments(const Home &home, const QUrl &link, const QString &proxyHost = u" "_s, quint16 proxyPort = 0,
                            const QString &user = u" "_s, const QString &password = u" "_s)
{
    return {u"--no-window"_s, u"Quarrel"_s, OldVersion,      NewVersion,  proxyHost,         QString::number(proxyPort),
            user,              password,    home.initialDir(), link.toString(), u"ru"_s};
}

// The signature is fetched from this same link with ".p7s" appended, as the proxy test's second
// request shows.
QUrl packageLink(const SimProcess &sim)
{
    return QUrl(sim.baseUrl().toString() + u"/downloads/quarrel-1.0.24.0.tar.gz"_s);
}

// Every process's command line, as any local user can read it.
QByteArray allCommandLines()
{
    // Each cmdline file holds the arguments separated by NUL bytes. A contains() on the joined
    // bytes therefore finds any single argument. Entries under /proc that have no cmdline file
    // fail to open and are skipped.
    QByteArray all;
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
        if (cmdline.open(QIODevice::ReadOnly))
            all += cmdline.readAll() + '\n';
    }
    return all;
}

// exitCode stays -1 when the process crashed or was killed.
struct Finished
{
    int exitCode = -1;
    QString out;
    QString err;
};

Finished waitFor(QProcess &process)
{
    // The spy is set up before the state is checked, so a process that finishes in between is not
    // missed. A process that never started skips the wait.
    QSignalSpy finished(&process, &QProcess::finished);
    if (process.state() != QProcess::NotRunning && !finished.wait(60'000))
        process.kill();
    // After a kill this gives the process time to be reaped, so the exit status and output below
    // are final.
    process.waitForFinished(5000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

Finished runUpdater(const Home &home, const QStringList &arguments)
{
    // Closing the write channel means an updater that asks for input gets end-of-file and does not
    // wait forever.
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.start(QStringLiteral(QUARREL_UPDATER_PATH), arguments);
    process.closeWriteChannel();
    return waitFor(process);
}

} // namespace

class TestUpdaterProcess : public QObject
{
    Q_OBJECT

private slots:
    void updateThroughProxyInstallsStartsAndRollsBack();
    void faultLeavesInstallationUnchanged_data();
    void faultLeavesInstallationUnchanged();
    void debianPackageGoesToTheSystemInstaller_data();
    void debianPackageGoesToTheSystemInstaller();
};

void TestUpdaterProcess::updateThroughProxyInstallsStartsAndRollsBack()
{
    SimProcess sim;
    // The simulator offers an update newer than OldVersion.
    QVERIFY2(sim.start({u"--update"_s, u"outdated"_s}), qPrintable(sim.errorString()));
    testsupport::ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    // The proxy rejects requests without the expected credentials and forwards the others to the
    // simulator.
    proxy.setHandler(testsupport::requireProxyCredentials(ProxyUser, ProxyPassword, testsupport::forwardTo(sim.port())));
    const Home home(sim);

    QProcess updater;
    updater.setProcessEnvironment(home.environment());
    updater.start(QStringLiteral(QUARREL_UPDATER_PATH),
                  updateArguments(home, packageLink(sim), u"127.0.0.1"_s, proxy.port(), ProxyUser, u"-"_s));
    QVERIFY(updater.waitForStarted());
    // It waits for the password on its input: its command line is there to be read meanwhile.
    QTRY_VERIFY(allCommandLines().contains(packageLink(sim).toString().toUtf8()));
    QVERIFY(!allCommandLines().contains(ProxyPassword.toUtf8()));
    // The newline ends the password line, and closing the channel sends end-of-file.
    updater.write(ProxyPassword.toUtf8() + '\n');
    updater.closeWriteChannel();
    const Finished result = waitFor(updater);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(result.out.contains(u"Установлена версия 1.0.24.0."_s));

    // Both downloads went through the proxy, with the credentials in UTF-8.
    const QList<testsupport::RecordedRequest> requests = proxy.requests();
    // The targets are full URLs, as a proxy receives them: the package first, then its signature.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target, packageLink(sim).toEncoded());
    QCOMPARE(requests.at(1).target, packageLink(sim).toEncoded() + ".p7s");

    const updater::VersionStore store = home.store();
    QCOMPARE(store.currentVersion(), NewVersion);
    QCOMPARE(store.previousVersion(), OldVersion);
    QVERIFY(QFileInfo(store.versionFolder(OldVersion) + u"/bin/quarrel"_s).isFile());
    // The installation's settings came along.
    QVERIFY(QFileInfo::exists(store.versionFolder(NewVersion) + u"/bin/Quarrel.ini"_s));
    QVERIFY(QFileInfo::exists(home.dataHome() + u"/applications/quarrel.desktop"_s));
    // A successful install leaves no downloaded file behind, hidden ones included.
    QCOMPARE(QDir(store.dataFolder() + u"/downloads"_s).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The new client was started: the stand-in writes the path it was started by.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(home.probe()).size() > 0, 10'000);
    QFile probe(home.probe());
    QVERIFY(probe.open(QIODevice::ReadOnly));
    QCOMPARE(probe.readLine().trimmed(), QFile::encodeName(store.currentClient()));

    // A rollback swaps the current and previous versions: the old one is current again and the new
    // one becomes the previous.
    const Finished rolledBack = runUpdater(home, {u"--no-window"_s, u"--rollback"_s});
    QVERIFY2(rolledBack.exitCode == 0, qPrintable(rolledBack.err));
    QVERIFY(rolledBack.out.contains(OldVersion));
    QCOMPARE(store.currentVersion(), OldVersion);
    QCOMPARE(store.previousVersion(), NewVersion);
}

void TestUpdaterProcess::faultLeavesInstallationUnchanged_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("message");

    const QStringList outdated{u"--update"_s, u"outdated"_s};
    // Each row starts the simulator with a broken package or an error response. message is a
    // fragment that must appear in the updater's error output.
    QTest::newRow("tampered") << outdated + QStringList{u"--update-package"_s, u"tampered"_s}
                              << u"Подпись обновления не совпадает с загруженным файлом"_s;
    QTest::newRow("unsigned") << outdated + QStringList{u"--update-package"_s, u"unsigned"_s}
                              << u"Обновление не подписано: на сервере нет файла подписи"_s;
    QTest::newRow("foreign signer") << outdated + QStringList{u"--update-package"_s, u"foreign"_s}
                                    << u"которому нет доверия"_s;
    QTest::newRow("cut") << outdated + QStringList{u"--update-package"_s, u"cut"_s}
                         << u"Загрузка «quarrel-1.0.24.0.tar.gz» прервана: получено"_s;
    QTest::newRow("server error") << outdated + QStringList{u"--fail-status"_s, u"503"_s} << u"(503)"_s;
}

void TestUpdaterProcess::faultLeavesInstallationUnchanged()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY2(sim.start(simArguments), qPrintable(sim.errorString()));
    const Home home(sim);
    // A snapshot of the data folder taken before the run, compared after it to show that nothing
    // was installed or left behind.
    const QStringList before = home.contents();

    const Finished result = runUpdater(home, updateArguments(home, packageLink(sim)));
    // Every fault row ends with exit code 1 and the common "not installed" line below.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY2(result.err.contains(u"Обновление не установлено."_s), qPrintable(result.err));

    QCOMPARE(home.store().currentVersion(), OldVersion);
    // Only the emptied downloads folder is new.
    QStringList expected = before + QStringList{u"quarrel/downloads"_s};
    expected.sort();
    QCOMPARE(home.contents(), expected);
    // No desktop entry and no probe means no client was launched.
    QVERIFY(!QFileInfo::exists(home.dataHome() + u"/applications/quarrel.desktop"_s));
    QVERIFY(!QFileInfo::exists(home.probe()));
}

void TestUpdaterProcess::debianPackageGoesToTheSystemInstaller_data()
{
    QTest::addColumn<QString>("installer"); // the stand-in pkexec's exit code, or empty for none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("installed by the system's installer") << u"0"_s << 0
                                                         << u"Версия 1.0.24.0 установлена системным установщиком пакетов."_s;
    // The user dismissed the password prompt: the checked package stays, with what to do.
    QTest::newRow("installer refused") << u"126"_s << 2 << u"sudo apt install "_s;
    QTest::newRow("no pkexec") << QString() << 2 << u"sudo apt install "_s;
}

// A .deb made by dpkg-deb, signed by the simulator: checked like an archive, then handed to
// "pkexec apt-get install" (a stand-in that notes what it was given), never unpacked by us.
void TestUpdaterProcess::debianPackageGoesToTheSystemInstaller()
{
    QFETCH(QString, installer);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Builds a real package with dpkg-deb, which must be available. QProcess::execute returns its
    // exit code.
    QTemporaryDir work;
    const QString tree = work.filePath(u"tree"_s);
    QVERIFY(QDir().mkpath(tree + u"/DEBIAN"_s));
    QFile control(tree + u"/DEBIAN/control"_s);
    QVERIFY(control.open(QIODevice::WriteOnly));
    control.write("Package: quarrel\nVersion: 1.0.24.0\nArchitecture: all\nMaintainer: Quarrel developers <dev@quarrel.invalid>\n"
                  "Description: test package\n");
    control.close();
    const QString deb = work.filePath(u"quarrel.deb"_s);
    QCOMPARE(QProcess::execute(u"dpkg-deb"_s, {u"--build"_s, tree, deb}), 0);

    SimProcess sim;
    // --update-file makes the simulator serve and sign this package.
    QVERIFY2(sim.start({u"--update"_s, u"outdated"_s, u"--update-file"_s, deb}), qPrintable(sim.errorString()));
    const Home home(sim);
    const QString bin = work.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    const QString record = work.filePath(u"pkexec-got"_s);
    if (!installer.isEmpty()) {
        QFile pkexec(bin + u"/pkexec"_s);
        QVERIFY(pkexec.open(QIODevice::WriteOnly));
        // The script writes each argument on its own line to the record file. It then appends the
        // sha256sum of its fourth argument, which is the package path after "apt-get install -y".
        // Finally it exits with the code from the row.
        pkexec.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(record)
                     + "'\nsha256sum \"$4\" >> '" + QFile::encodeName(record) + "'\nexit " + installer.toUtf8() + "\n");
        pkexec.close();
        QVERIFY(pkexec.setPermissions(pkexec.permissions() | QFileDevice::ExeOwner));
    }

    QProcess updater;
    QProcessEnvironment environment = home.environment();
    // The folder holding the script comes first on PATH, so the updater finds it as pkexec.
    environment.insert(u"PATH"_s, bin + u":/usr/bin:/bin"_s);
    updater.setProcessEnvironment(environment);
    const QUrl link(sim.baseUrl().toString() + u"/downloads/quarrel-1.0.24.0.deb"_s);
    updater.start(QStringLiteral(QUARREL_UPDATER_PATH), updateArguments(home, link));
    updater.closeWriteChannel();
    const Finished result = waitFor(updater);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2((result.out + result.err).contains(message), qPrintable(result.out + result.err));
    // The package is never unpacked into the store, so the current version does not change
    // whatever the installer does.
    QCOMPARE(home.store().currentVersion(), OldVersion);

    const QString downloaded = home.store().dataFolder() + u"/downloads/quarrel-1.0.24.0.deb"_s;
    // With no pkexec found, nothing is recorded and the downloaded package stays for manual
    // install.
    if (installer.isEmpty()) {
        QVERIFY(!QFileInfo::exists(record));
        QVERIFY(QFileInfo::exists(downloaded));
        return;
    }
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(got.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.mid(0, 4), (QStringList{u"apt-get"_s, u"install"_s, u"-y"_s, downloaded}));
    // What the installer got is the package the simulator signed.
    QFile original(deb);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // sha256sum prints the hex digest before the file name, hence startsWith.
    QVERIFY(lines.value(4).startsWith(QString::fromLatin1(
        QCryptographicHash::hash(original.readAll(), QCryptographicHash::Sha256).toHex())));
    // The download is deleted only after the installer succeeds. With row "installer refused",
    // exit code 2, the file stays; with exit code 0 it is gone.
    QCOMPARE(QFileInfo::exists(downloaded), exitCode != 0);
}

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestUpdaterProcess)
#include "test_updater_process.moc"
