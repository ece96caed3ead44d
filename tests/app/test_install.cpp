/*
 * Installs this build once into a fresh prefix under a temporary root, then checks what landed
 * there and runs the installed programs as a first-time user would. initTestCase must run first:
 * it fills m_prefix, m_home and m_configHome, and every other slot reads those paths.
 * userEnvironment moves HOME and the config folder into the temporary root, so the programs see
 * neither the machine user's settings nor proxies. The settings test writes its own Quarrel.ini
 * into that config folder, points it at a scripted HTTP server, and waits for the client's first
 * request. Each started process is ended by a scope guard even when a check fails early.
 */
#include "app/run_command.h"
#include "support/scripted_http_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using testsupport::runCommand;

// `cmake --install` of this build into a fresh prefix, and the installed programs run from
// there as a user would run them: no settings beside the executable, a home of their own.
class TestInstall : public QObject
{
    Q_OBJECT

private:
    // Joins a path relative to the prefix, so "bin/quarrel" becomes <root>/prefix/bin/quarrel.
    QString installed(const QString &relative) const { return QDir(m_prefix).filePath(relative); }

    // The environment of a user who has never run the program, with nothing from the
    // machine that could send the client elsewhere.
    QProcessEnvironment userEnvironment() const
    {
        // Starts from the machine's environment so PATH and library lookup still work, and
        // replaces only what would point at the real user.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, m_home);
        environment.insert(u"XDG_CONFIG_HOME"_s, m_configHome);
        // With XDG_DATA_HOME unset, the XDG default under the new HOME applies instead of a folder
        // the machine set.
        environment.remove(u"XDG_DATA_HOME"_s);
        // The offscreen platform lets the GUI client run and paint on a build machine with no
        // display.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // Requests must go straight to the scripted server, not through whatever proxy the machine
        // names.
        for (const QString &name : {u"http_proxy"_s, u"https_proxy"_s, u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s,
                                    u"all_proxy"_s, u"ALL_PROXY"_s})
            environment.remove(name);
        // Callers pass this to runCommand or QProcess; nothing here is written to disk.
        return environment;
    }

    // Writes the file at <configHome>/quarrel/Quarrel.ini, the same config home that
    // userEnvironment hands the client. Truncate replaces any earlier text.
    void writeUserSettings(const QByteArray &text) const
    {
        const QString folder = QDir(m_configHome).filePath(u"quarrel"_s);
        QVERIFY(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(u"Quarrel.ini"_s));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Owns the whole temporary tree (prefix, home, config home, simulator data); it goes away with
    // the test object.
    QTemporaryDir m_root;
    QString m_prefix;
    QString m_home;
    QString m_configHome;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_prefix = m_root.filePath(u"prefix"_s);
        m_home = m_root.filePath(u"home"_s);
        // The config home sits inside HOME but not at .config, so a client that ignored
        // XDG_CONFIG_HOME and fell back to HOME/.config would not find the settings.
        m_configHome = m_root.filePath(u"home/.config-elsewhere"_s);
        QVERIFY(QDir().mkpath(m_home));
        // One install for the whole class; it runs under the default five-minute limit from
        // runCommand.
        const auto result = runCommand(QStringLiteral(QUARREL_CMAKE_COMMAND),
                                       {u"--install"_s, QStringLiteral(QUARREL_BUILD_DIR), u"--prefix"_s, m_prefix});
        // On failure the merged output of cmake is shown as the message.
        QVERIFY2(result.finished && result.exitCode == 0, result.output.constData());
    }

    void installsEachFile_data()
    {
        // Each row is a path relative to the prefix and whether that file must carry the
        // executable bit; the desktop entry and icon must not.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("client") << u"bin/quarrel"_s << true;
        QTest::newRow("updater") << u"bin/quarrel-updater"_s << true;
        QTest::newRow("command line") << u"bin/quarrel-cli"_s << true;
        QTest::newRow("simulator") << u"bin/exchange-sim"_s << true;
        QTest::newRow("desktop entry") << u"share/applications/quarrel.desktop"_s << false;
        QTest::newRow("icon") << u"share/icons/hicolor/scalable/apps/quarrel.svg"_s << false;
    }

    void installsEachFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo file(installed(path));
        QVERIFY2(file.isFile(), qPrintable(file.filePath()));
        QCOMPARE(file.isExecutable(), executable);
    }

    // Tests, benchmarks, static libraries and build leftovers stay in the build folder.
    void installsNothingElse()
    {
        // Kept in sorted order because found is sorted before the comparison; a new installed file
        // must be added here at its sorted place.
        const QStringList expected = {u"bin/exchange-sim"_s, u"bin/quarrel"_s, u"bin/quarrel-cli"_s, u"bin/quarrel-updater"_s,
                                      u"share/applications/quarrel.desktop"_s,
                                      u"share/icons/hicolor/scalable/apps/quarrel.svg"_s};
        QStringList found;
        // QDir::Files lists files only, not folders, and QDir::Hidden makes dot files count too,
        // so a stray hidden leftover also fails the comparison.
        QDirIterator it(m_prefix, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(m_prefix).relativeFilePath(it.next());
        found.sort();
        QCOMPARE(found, expected);
    }

    // The entry names a program and an icon that were installed, and passes the desktop's
    // own checker when the machine has it.
    void desktopEntryIsValid()
    {
        QFile entry(installed(u"share/applications/quarrel.desktop"_s));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(entry.readAll());
        // Returns the text after "=" on the first line whose key matches exactly; the key is
        // escaped so brackets in "Name[ru]" are literal, and a missing key gives an empty string.
        // Example: a line "Icon=quarrel" gives "quarrel".
        const auto value = [&text](const QString &key) {
            const QRegularExpression line(u"^"_s + QRegularExpression::escape(key) + u"=(.*)$"_s,
                                          QRegularExpression::MultilineOption);
            return line.match(text).captured(1);
        };
        // Exec is taken as a bare program name under bin, so an Exec with arguments or an absolute
        // path would not pass.
        QVERIFY(QFileInfo(installed(u"bin/"_s + value(u"Exec"_s))).isExecutable());
        // Icon is a name without extension; the file checked is that name plus ".svg" in the
        // scalable icon folder.
        QVERIFY(QFileInfo::exists(installed(u"share/icons/hicolor/scalable/apps/"_s + value(u"Icon"_s) + u".svg"_s)));
        QCOMPARE(value(u"Categories"_s), u"Office;Finance;"_s);
        QVERIFY(!value(u"Name[ru]"_s).isEmpty());
        QVERIFY(!value(u"Comment[ru]"_s).isEmpty());
        QVERIFY(!value(u"Comment"_s).isEmpty());

        // The entry's own checks above always run; only the external validator is optional.
        const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        const auto result = runCommand(validator, {entry.fileName()});
        // The validator must exit with 0 and print nothing, so warnings alone fail the test.
        QVERIFY2(result.finished && result.exitCode == 0 && result.output.trimmed().isEmpty(), result.output.constData());
    }

    // The client starts from the prefix, with no settings anywhere, and shows its window
    // (it ends by itself once the window has painted).
    void installedClientShowsItsWindow()
    {
        // finished is false both on a timeout and on a crash, so the exit code is only compared
        // for a normal exit.
        const auto result =
            runCommand(installed(u"bin/quarrel"_s), {u"--quit-when-shown"_s}, userEnvironment());
        QVERIFY2(result.finished, result.output.constData());
        QCOMPARE(result.exitCode, 0);
    }

    // With no settings file beside the installed executable, "Подключить БД" asks the
    // discovery service that the user's own settings file names, with its menu.
    void installedClientReadsUsersSettings()
    {
        // The scripted server records each request it receives; the test reads the first one.
        testsupport::ScriptedHttpServer discovery;
        QVERIFY(discovery.listen());
        // MenuID 4711 is a marker looked for again in the request body below; lines end in CR LF.
        writeUserSettings("[PathLoader]\r\nMenuID=4711\r\nAllowSetProxy=0\r\nPathLoaderURLType=2\r\nPathLoaderURL="
                          + discovery.url(u"/scripts/PathLoaderSrv.dll"_s).toEncoded() + "\r\n");

        QProcess client;
        // The client's output goes straight to the test log instead of being kept here.
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.setProcessEnvironment(userEnvironment());
        client.start(installed(u"bin/quarrel"_s), {u"--connect"_s});
        QVERIFY(client.waitForStarted());
        // Runs on every way out of the test, including a failed check: terminate, then kill if the
        // client has not ended within 30 seconds.
        const auto stopClient = qScopeGuard([&client] {
            client.terminate();
            if (!client.waitForFinished(30'000)) {
                client.kill();
                client.waitForFinished();
            }
        });

        // Polls for up to two minutes for the client's first request.
        QTRY_VERIFY_WITH_TIMEOUT(!discovery.requests().isEmpty(), 120'000);
        const testsupport::RecordedRequest request = discovery.requests().first();
        QVERIFY2(request.target.startsWith("/scripts/PathLoaderSrv.dll"), request.target.constData());
        QVERIFY(request.body.contains("GetDllPathAndMenu"));
        // The menu id must appear as element content, between ">" and "<".
        QVERIFY2(request.body.contains(">4711<"), request.body.constData());
    }

    // The installed simulator needs nothing beside itself: its seed and PKI are its own.
    void installedSimulatorStarts()
    {
        // A unique folder under the root for the simulator's data, removed when this test ends.
        QTemporaryDir data(m_root.filePath(u"simXXXXXX"_s));
        QVERIFY(data.isValid());
        QProcess sim;
        sim.setProcessEnvironment(userEnvironment());
        sim.start(installed(u"bin/exchange-sim"_s), {u"--port"_s, u"0"_s, u"--data"_s, data.path(), u"--crypto-port"_s,
                                                     u"0"_s, u"--idcard-port"_s, u"0"_s});
        QVERIFY(sim.waitForStarted());
        const auto stopSim = qScopeGuard([&sim] {
            sim.terminate();
            if (!sim.waitForFinished(30'000)) {
                sim.kill();
                sim.waitForFinished();
            }
        });
        QByteArray output;
        // Output is gathered across polls because each read drains the channel; the wait also ends
        // early if the simulator exits.
        const auto listeningOrEnded = [&] {
            output += sim.readAllStandardOutput();
            return output.contains("exchange-sim listening on 127.0.0.1:") || sim.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listeningOrEnded(), 120'000);
        // Tells the two ways the wait ended apart: an exited simulator fails here with its
        // standard output and error both shown.
        QVERIFY2(output.contains("exchange-sim listening on"), (output + sim.readAllStandardError()).constData());
    }
};

// The test itself needs no GUI; the client runs in its own process.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
