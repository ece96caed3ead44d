// The update check: the updater's parameter line and how it is split, the work folder and
// the settings file, and TUpdateComp::Execute end to end against exchange-sim and against a
// scripted server, with the splash and the message boxes it shows.
#include "platform/software_id.h"
#include "platform/user_error.h"
#include "platform/version_info.h"
#include "support/soap_answer.h"
#include "support/dialog_testing.h"
#include "support/forwarding_proxy.h"
#include "support/scoped_environment.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"
#include "update/TCUpdate.h"
#include "update/TCUpdateSplashForm.h"
#include "update/updater_command_line.h"
#include "soap/service_thread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;
using update::TUpdateComp;

namespace {

// The update service path under a server's base URL. Calls go to this path plus
// "/soap/IUpdateSrv".
const QString UpdateBase = u"/scripts/UpdateSrv.dll"_s;

// What the modal windows of one Execute were, answered as the test asks.
struct ModalRecord
{
    bool splashSeen = false;
    // The three box lists run in parallel: index n holds the text, title and icon of the n-th box,
    // in the order the boxes appeared.
    QStringList boxTexts;
    QStringList boxTitles;
    QList<QMessageBox::Icon> boxIcons;
};

// Watches the modal windows while `step` runs: notes the splash (and saves its picture),
// records every message box and presses `answer` (OK when the box has no such button).
std::shared_ptr<ModalRecord> watchModals(const std::function<void()> &step,
                                         QMessageBox::StandardButton answer = QMessageBox::Ok)
{
    auto record = std::make_shared<ModalRecord>();
    // The timer fires only while `step` spins an event loop, such as the splash's or a message
    // box's exec inside Execute. It is local, so it stops when this function returns, and the
    // lambda's references to locals never outlive them.
    QTimer poll;
    poll.setInterval(10);
    // A QPointer, so a box still shown on later ticks is recorded once. It goes null when that box
    // is destroyed, so a new box at the same address counts as new.
    QPointer<QWidget> lastBox;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // The splash is noted on its first sighting only; it is the only modal here that is not a
        // message box.
        if (auto *splash = qobject_cast<update::TFormSplashTCUpdate *>(modal); splash && !record->splashSeen) {
            record->splashSeen = true;
            const QString folder = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
            if (!folder.isEmpty() && QDir().mkpath(folder))
                splash->grab().save(QDir(folder).filePath(u"update_splash.png"_s));
        }
        // Ticks with no modal, or with the box already handled, do nothing.
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box == lastBox)
            return;
        // Set before the wait below: qWait runs the event loop, and this same timer re-enters the
        // lambda meanwhile, returning early because the box is already known.
        lastBox = box;
        // On a real display the box is looked at as the trader sees it, once it has had time
        // to paint.
        if (const QString folder = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
            !folder.isEmpty() && QGuiApplication::platformName() == u"xcb" && QDir().mkpath(folder)) {
            QTest::qWait(500);
            const QRect frame = box->frameGeometry();
            box->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(QDir(folder).filePath(u"update_box_%1.png"_s.arg(record->boxTexts.size())));
        }
        record->boxTexts.append(box->text());
        record->boxTitles.append(box->windowTitle());
        record->boxIcons.append(box->icon());
        // Falls back to OK when the box lacks the requested button, as a critical error box does
        // when the test answers Yes.
        QAbstractButton *button = box->button(answer) ? box->button(answer) : box->button(QMessageBox::Ok);
        // The click is queued and runs after this slot returns, inside the box's own loop. Because
        // the button is the context object, the click is dropped if the button is destroyed first.
        QTimer::singleShot(0, button, &QAbstractButton::click);
    });
    poll.start();
    // Blocks until `step` returns; the polling above runs inside the nested loops it opens.
    step();
    return record;
}

QByteArray updateAnswer(const QByteArray &operation, const QByteArray &result, const QByteArray &message, int code)
{
    // Builds the SOAP body with the three fields the update service returns: the result, an error
    // message and an error code. The strings are put in as they are, with no XML escaping.
    return testsupport::soapResponse("urn:UpdateSrvIntf-IUpdateSrv", operation,
                                     "<return>" + result + "</return><strErrMsg>" + message + "</strErrMsg><iErrCode>"
                                         + QByteArray::number(code) + "</iErrCode>");
}

// The updater stand-in: writes each argument it gets on a line of its own beside itself, and
// what it reads on its standard input into "input".
void installRecordingUpdater(const QString &folder)
{
    // A failed QVERIFY returns from this helper only. The test is already marked failed, and its
    // later checks fail as well.
    QVERIFY(QDir().mkpath(folder));
    QFile script(QDir(folder).filePath(u"quarrel-updater"_s));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script reads standard input into "input" before it writes "arguments". It writes to a
    // temporary name and renames it, so "arguments" appears whole, and only after "input" is
    // complete.
    script.write("#!/bin/sh\ncat > \"$(dirname \"$0\")/input\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/arguments.tmp\"\n"
                 "mv \"$(dirname \"$0\")/arguments.tmp\" \"$(dirname \"$0\")/arguments\"\n");
    script.close();
    // Owner execute permission lets the component start the script directly through its #! line.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The arguments the recording updater in `folder` got, once it has written them.
QStringList updaterArguments(const QString &folder)
{
    QFile arguments(QDir(folder).filePath(u"arguments"_s));
    // The updater runs on its own; the file appears when it has finished.
    if (!QTest::qWaitFor([&] { return arguments.exists(); }, 30'000) || !arguments.open(QIODevice::ReadOnly))
        return {u"<the updater wrote nothing>"_s};
    // SkipEmptyParts drops the part after the final newline, but it would also drop an argument
    // that is an empty string. Blank items on the updater line are written as " ", which survives.
    return QString::fromUtf8(arguments.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Each test gets a fresh component. initTestCase starts the outdated simulator once for all the
// tests that use it, and init clears the ZELM folder before each test so updaters and trust files
// do not leak between them.
class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Pure functions of the updater command line; no server is involved.
    void parameterLine_data();
    void parameterLine();
    void serverLinkStaysOneArgument();
    void windowsSplit_data();
    void windowsSplit();
    void missingParameter_data();
    void missingParameter();

    // Where the updater and the settings file are placed, with and without the marker file.
    void workFolderAndSettingsFile_data();
    void workFolderAndSettingsFile();
    void markerKeepsSettingsBesideExecutable();

    // Execute end to end against a scripted server or the simulator.
    void answerDecidesResult_data();
    void answerDecidesResult();
    void emptyServerPathStopsBeforeAsking();
    void outdatedStartsUpdaterWithItsArguments();
    void outdatedThroughProxyTellsUpdaterTheProxy_data();
    void outdatedThroughProxyTellsUpdaterTheProxy();
    void outdatedInstallsTheSignedUpdate();
    void declinedUpdateStops();
    void missingUpdaterIsNamed();
    void updaterThatCannotStartIsNoSuccess();
    void refusedDownloadLinkReachesCaller();

private:
    // Execute against the simulator that calls every version but its own outdated, answering
    // the boxes with `answer`: the result and what was shown.
    std::pair<int, std::shared_ptr<ModalRecord>> executeAgainstOutdatedSim(
        QMessageBox::StandardButton answer, TUpdateComp::TLanguage language = TUpdateComp::en);
    // The work folder of this test program, where the update check looks for the updater.
    QString updaterFolder() const
    {
        // Because initTestCase points XDG_DATA_HOME at m_dataHome, this is <dataHome>/ZELM/<test
        // binary name without its last suffix>.
        return QDir(m_dataHome.path())
            .filePath(u"ZELM/"_s + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    }

    // Removed with all its contents when the test object is destroyed at the end of the run.
    QTemporaryDir m_dataHome;
    // Started in initTestCase with "--update outdated" and shared by every test that calls
    // executeAgainstOutdatedSim.
    testsupport::SimProcess m_outdatedSim;
};

std::pair<int, std::shared_ptr<ModalRecord>> TestUpdate::executeAgainstOutdatedSim(QMessageBox::StandardButton answer,
                                                                                TUpdateComp::TLanguage language)
{
    TUpdateComp component;
    component.SoftwareID = platform::SoftwareID;
    // The simulator's base URL plus UpdateBase, the same endpoint shape the scripted-server tests
    // check.
    component.ServerPath = m_outdatedSim.baseUrl().toString() + UpdateBase;
    component.Language = language;
    // -1 stays only if Execute never returns a value.
    int executed = -1;
    const auto record = watchModals([&] { executed = component.Execute(); }, answer);
    return {executed, record};
}

void TestUpdate::initTestCase()
{
    testsupport::loadTahoma();
    QVERIFY(m_dataHome.isValid());
    // The per-user folders of the component live in the test's own folder.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit());
    QVERIFY2(m_outdatedSim.start({u"--update"_s, u"outdated"_s}), qPrintable(m_outdatedSim.errorString()));
}

void TestUpdate::init()
{
    // Only ZELM is removed. m_dataHome itself and any other folders in it stay for the whole run.
    QDir(QDir(m_dataHome.path()).filePath(u"ZELM"_s)).removeRecursively();
}

void TestUpdate::cleanupTestCase()
{
    QVERIFY(soap::ServiceThread::waitForAll());
}

void TestUpdate::parameterLine_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("proxyPart");

    // The proxy part holds four items: host, port, user, password. "host:3128" gives host, 3128
    // and two quoted blanks.
    QTest::newRow("host and port, no user") << u"host:3128"_s << QString() << QString() << u"host 3128 \" \" \" \""_s;
    // With no proxy, the host is a quoted blank and the port is 0.
    QTest::newRow("no proxy") << QString() << QString() << QString() << u"\" \" 0 \" \" \" \""_s;
    // The password never stands on the line: a placeholder says it comes on standard input.
    QTest::newRow("user and password") << u"proxy.local:8080"_s << u"ivanov"_s << u"секрет"_s
                                       << u"proxy.local 8080 ivanov -"_s;
    // A value with no colon is taken as the port alone, so the host is blank.
    QTest::newRow("port only") << u"3128"_s << QString() << QString() << u"\" \" 3128 \" \" \" \""_s;
    // A port that does not parse as a number becomes 0 while the host stays.
    QTest::newRow("port not a number") << u"host:http"_s << QString() << QString() << u"host 0 \" \" \" \""_s;
    // Only the first colon splits, so the port text "3128:1" is not a number and gives 0.
    QTest::newRow("split at the first colon") << u"host:3128:1"_s << QString() << QString()
                                              << u"host 0 \" \" \" \""_s;
}

void TestUpdate::parameterLine()
{
    QFETCH(QString, proxy);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, proxyPart);

    const update::UpdaterParameters parameters{u"Quarrel"_s, u"1.0.23.2"_s, u"1.0.24.0"_s, proxy, user, password,
                                               u"/opt/quarrel/"_s, u"http://srv/d.zip"_s, u"ru"_s};
    const QString line = update::updaterParameterLine(parameters);
    // The full line is name, current version, new version, the four proxy items, then the quoted
    // folder, the quoted link and the language.
    QCOMPARE(line, u"Quarrel 1.0.23.2 1.0.24.0 "_s + proxyPart + u" \"/opt/quarrel/\" \"http://srv/d.zip\" ru"_s);
    // Whatever is empty, the updater finds every item in its place.
    const QStringList arguments = update::splitWindowsCommandLine(line);
    // That is ten items in every row: index 7 is the folder, 8 the link and 9 the language.
    QCOMPARE(arguments.size(), 10);
    QCOMPARE(arguments.at(7), u"/opt/quarrel/"_s);
    QCOMPARE(arguments.at(8), u"http://srv/d.zip"_s);
}

void TestUpdate::serverLinkStaysOneArgument()
{
    // A link that tries to close its quotes and add arguments of its own.
    const update::UpdaterParameters parameters{u"Quarrel"_s, u"1.0"_s, u"2.0"_s, QString(), QString(), QString(),
                                               u"/opt/quarrel/"_s, u"http://srv/a\" --run \"b\\"_s, u"en"_s};
    const QStringList arguments = update::splitWindowsCommandLine(update::updaterParameterLine(parameters));
    QCOMPARE(arguments.size(), 10);
    // Quotes become %22 and the trailing backslash %5C. The link can then neither end its quoting
    // early nor escape the closing quote, and the language keeps index 9.
    QCOMPARE(arguments.at(8), u"http://srv/a%22 --run %22b%5C"_s);
    QCOMPARE(arguments.at(9), u"en"_s);
}

void TestUpdate::windowsSplit_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");

    // Blanks and tabs separate items; runs of them and blanks at the ends give nothing.
    QTest::newRow("blanks and tabs") << u"  a \tb  c "_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("quoted blank") << u"a \" \" b"_s << QStringList{u"a"_s, u" "_s, u"b"_s};
    QTest::newRow("empty quotes") << u"a \"\" b"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("quotes inside a word") << u"ab\"c d\"e"_s << QStringList{u"abc de"_s};
    // Backslashes not followed by a quote are kept as they are.
    QTest::newRow("backslashes alone") << u"C:\\dir\\\\x"_s << QStringList{u"C:\\dir\\\\x"_s};
    QTest::newRow("escaped quote") << u"a\\\"b"_s << QStringList{u"a\"b"_s};
    // 2n backslashes before a quote give n backslashes, and the quote opens or closes quoting: two
    // backslashes and a quote give "a\" and then b.
    QTest::newRow("two backslashes, then a quote") << u"\"a\\\\\" b"_s << QStringList{u"a\\"_s, u"b"_s};
    // 2n+1 backslashes before a quote give n backslashes and a literal quote: three backslashes
    // give one backslash and a quote.
    QTest::newRow("three backslashes, then a quote") << u"a\\\\\\\"b"_s << QStringList{u"a\\\"b"_s};
    // Inside quotes, a doubled quote gives one literal quote and quoting continues.
    QTest::newRow("doubled quote inside quotes") << u"\"a\"\"b\" c"_s << QStringList{u"a\"b"_s, u"c"_s};
    // The backslash before the quote turns it into a literal, so quoting goes on past the blank.
    // The next quote closes it, the link follows unquoted, and the final quote opens quoting
    // again: one argument in all.
    QTest::newRow("folder ending in a backslash swallows the quote")
        << u"\"C:\\Q\\\" \"http://x\""_s << QStringList{u"C:\\Q\" http://x"_s};
    QTest::newRow("unclosed quote") << u"a \"b c"_s << QStringList{u"a"_s, u"b c"_s};
    // A line of blanks gives an empty list, not one empty argument.
    QTest::newRow("nothing") << u"   "_s << QStringList{};
}

void TestUpdate::windowsSplit()
{
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QCOMPARE(update::splitWindowsCommandLine(line), arguments);
}

void TestUpdate::missingParameter_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("missing");

    // The five values are given in the fixed order that missingUpdateParameter takes them.
    const QStringList all{u"Quarrel"_s, u"1.0"_s, u"{ID}"_s, u"/opt/"_s, u"http://s"_s};
    QTest::newRow("all given") << all << QString();
    const QStringList names{u"InternalName"_s, u"CurVersion"_s, u"SoftwareID"_s, u"InitialDir"_s, u"ServerPath"_s};
    // One row per parameter, clearing only that index; the expected answer is its name.
    for (int i = 0; i < names.size(); ++i) {
        QStringList values = all;
        values[i].clear();
        QTest::newRow(qPrintable(names.at(i))) << values << names.at(i);
    }
    // Indexes 1 and 4 are both empty; the earlier one, CurVersion, is the one reported.
    QTest::newRow("the first empty one wins") << QStringList{u"Q"_s, QString(), u"id"_s, u"/"_s, QString()}
                                              << u"CurVersion"_s;
}

void TestUpdate::missingParameter()
{
    QFETCH(QStringList, values);
    QFETCH(QString, missing);
    QCOMPARE(update::missingUpdateParameter(values.at(0), values.at(1), values.at(2), values.at(3), values.at(4)),
             missing);
}

void TestUpdate::workFolderAndSettingsFile_data()
{
    QTest::addColumn<bool>("shipped");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("the shipped updater replaces the old one") << true << QByteArray("updater v2");
    // Nothing to copy: the updater already there stays, rather than none at all.
    QTest::newRow("none shipped: the old one stays") << false << QByteArray("updater v1");
}

void TestUpdate::workFolderAndSettingsFile()
{
    QFETCH(bool, shipped);
    QFETCH(QByteArray, expected);

    QTemporaryDir install;
    // The executable path need not exist; only its folder and base name "quarrel" are used.
    const QString app = QDir(install.path()).filePath(u"quarrel"_s);
    if (shipped) {
        QFile source(QDir(install.path()).filePath(u"quarrel-updater"_s));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("updater v2");
        source.close();
    }
    // The work folder is named after the executable's base name, under ZELM in the user data
    // folder.
    const QString workFolder = QDir(m_dataHome.path()).filePath(u"ZELM/quarrel"_s);
    QVERIFY(QDir().mkpath(workFolder));
    QFile old(QDir(workFolder).filePath(u"quarrel-updater"_s));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("updater v1");
    old.close();

    TUpdateComp component;
    QVERIFY(!component.IsZELMTrader(app));
    // PrepareFiles returns 0 both when it copies the shipped updater and when nothing is shipped.
    QCOMPARE(component.PrepareFiles(app), 0);
    QFile installed(QDir(workFolder).filePath(u"quarrel-updater"_s));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), expected);
    if (shipped)
        QVERIFY(installed.permissions() & QFile::ExeOwner);
    // No temporary copy is left beside it.
    QCOMPARE(QDir(workFolder).entryList(QDir::Files), QStringList{u"quarrel-updater"_s});
    // Without the marker file, the settings file sits in the work folder and is named after the
    // executable.
    QCOMPARE(component.GetIniPath(app), QDir(workFolder).filePath(u"quarrel.ini"_s));
    QCOMPARE(TUpdateComp::GetUserAppDir(), m_dataHome.path());
}

void TestUpdate::markerKeepsSettingsBesideExecutable()
{
    QTemporaryDir install;
    const QString app = QDir(install.path()).filePath(u"quarrel"_s);
    QFile source(QDir(install.path()).filePath(u"quarrel-updater"_s));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.close();
    // An empty "quarrel.loc" beside the executable is enough for IsZELMTrader to return true.
    QFile marker(QDir(install.path()).filePath(u"quarrel.loc"_s));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    TUpdateComp component;
    QVERIFY(component.IsZELMTrader(app));
    QCOMPARE(component.PrepareFiles(app), 0);
    // With the marker present, PrepareFiles creates nothing under the user data folder.
    QVERIFY(!QFileInfo::exists(QDir(m_dataHome.path()).filePath(u"ZELM"_s)));
    QCOMPARE(component.GetIniPath(app), QDir(install.path()).filePath(u"quarrel.ini"_s));
}

void TestUpdate::answerDecidesResult_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("box");

    // Result 0 means current with no box, 1 means the updater was started, and 2 means a failure
    // or a declined update.
    QTest::newRow("current") << 200 << 0 << QString() << 0 << QString();
    // Codes other than 1 and 2 are treated like 0, and their message is not shown.
    QTest::newRow("unknown code counts as current") << 200 << 7 << u"что-то"_s << 0 << QString();
    QTest::newRow("negative code counts as current") << 200 << -1 << QString() << 0 << QString();
    QTest::newRow("error") << 200 << 1 << u"Версия не зарегистрирована"_s << 2 << u"Версия не зарегистрирована"_s;
    // HTTP failures show fixed Russian texts chosen by status code, whatever the body says.
    QTest::newRow("bad gateway in the updater's words") << 502 << 0 << QString() << 2 << u"Некорректный шлюз"_s;
    QTest::newRow("bad request in the updater's words") << 400 << 0 << QString() << 2 << u"Некорректный запрос"_s;
    QTest::newRow("service unavailable") << 503 << 0 << QString() << 2 << u"Сервис недоступен"_s;
    // Unquoted on the updater's line, it would move the folder and the link to other places.
    QTest::newRow("outdated, version with blanks") << 200 << 2 << u"2.0 \"/tmp/x/\""_s << 2
                                                   << u"Сервис обновлений сообщил неверный номер версии: 2.0 \"/tmp/x/\""_s;
}

void TestUpdate::answerDecidesResult()
{
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, result);
    QFETCH(QString, box);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // Slow enough that the splash is seen while the check runs.
    ScriptedResponse answer = status == 200
        ? ScriptedResponse::xml(updateAnswer("CheckVersionNew", "0", message.toUtf8(), code))
        : ScriptedResponse{status, {}, {{"Content-Type", "text/html"}}, "<html>failure</html>"};
    // 300 ms is many 10 ms polling ticks, so the splash is seen before the answer arrives.
    answer.delayMs = 300;
    server.enqueue(answer);

    TUpdateComp component;
    component.SoftwareID = platform::SoftwareID;
    component.ServerPath = server.url(UpdateBase).toString();
    int executed = -1;
    const auto record = watchModals([&] { executed = component.Execute(); });
    QCOMPARE(executed, result);
    QVERIFY(record->splashSeen);
    // An empty `box` means no message box at all.
    QCOMPARE(record->boxTexts, box.isEmpty() ? QStringList{} : QStringList{box});
    if (!box.isEmpty()) {
        QCOMPARE(record->boxTitles.first(), platform::internalName());
        QCOMPARE(record->boxIcons.first(), QMessageBox::Critical);
    }

    // One call, at the endpoint as it is built, with the client's identity and version.
    const QList<testsupport::RecordedRequest> requests = server.requests();
    // Exactly one call: none of these answers leads on to asking for a download link.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().target, (UpdateBase + u"/soap/IUpdateSrv"_s).toUtf8());
    QCOMPARE(requests.first().header("SOAPAction"), QByteArray("\"urn:UpdateSrvIntf-IUpdateSrv#CheckVersionNew\""));
    QVERIFY(requests.first().body.contains(platform::SoftwareID.toUtf8()));
    QVERIFY(requests.first().body.contains(platform::fileVersion().toUtf8()));
}

void TestUpdate::emptyServerPathStopsBeforeAsking()
{
    TUpdateComp component;
    component.SoftwareID = platform::SoftwareID;
    int executed = -1;
    const auto record = watchModals([&] { executed = component.Execute(); });
    // With no ServerPath, Execute returns 2 before the splash appears and before any request is
    // made; the box names the missing parameter.
    QCOMPARE(executed, 2);
    QVERIFY(!record->splashSeen);
    QCOMPARE(record->boxTexts, QStringList{u"Не задан параметр \"ServerPath\""_s});
    QCOMPARE(record->boxTitles, QStringList{platform::internalName()});
}

void TestUpdate::outdatedStartsUpdaterWithItsArguments()
{
    installRecordingUpdater(updaterFolder());
    // The language ru sets the last updater argument and gives the Russian question text.
    const auto [executed, record] = executeAgainstOutdatedSim(QMessageBox::Yes, TUpdateComp::ru);
    QCOMPARE(executed, 1);
    QCOMPARE(record->boxTexts, QStringList{u"Версия программы устарела. Обновить программу?"_s});
    QCOMPARE(record->boxTitles, QStringList{platform::internalName()});

    const QStringList got = updaterArguments(updaterFolder());
    const QString link = m_outdatedSim.baseUrl().toString() + u"/downloads/quarrel-1.0.24.0.tar.gz"_s;
    // The proxy items are the defaults: " " for the host, "0" for the port, " " for the user and
    // the password. The folder is the application folder with a trailing slash, and the link comes
    // from the simulator.
    QCOMPARE(got, (QStringList{platform::internalName(), platform::fileVersion(), u"1.0.24.0"_s, u" "_s, u"0"_s,
                               u" "_s, u" "_s, QCoreApplication::applicationDirPath() + u'/', link, u"ru"_s}));
}

void TestUpdate::outdatedThroughProxyTellsUpdaterTheProxy_data()
{
    QTest::addColumn<bool>("desktopOnly");

    QTest::newRow("proxy and credentials given") << false;
    // Nothing typed: the desktop's proxy URL gives the proxy and its credentials.
    QTest::newRow("only the desktop's proxy URL") << true;
}

void TestUpdate::outdatedThroughProxyTellsUpdaterTheProxy()
{
    QFETCH(bool, desktopOnly);
    const QString user = u"агент"_s;
    // Non-ASCII, with a space, so the test covers encoding on the command line, on standard input
    // and in the proxy URL.
    const QString password = u"пароль прокси"_s;

    installRecordingUpdater(updaterFolder());
    // The scripted server stands as the proxy, and answers for the update service behind it.
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    // The handler tells the two calls apart by their SOAPAction: the download link call gets a
    // link, and anything else gets the outdated answer with version 2.0.0.1.
    proxy.setHandler(testsupport::requireProxyCredentials(user, password, [](const testsupport::RecordedRequest &request) {
        if (request.header("SOAPAction").contains("#GetDownloadLinkNew"))
            return ScriptedResponse::xml(updateAnswer("GetDownloadLinkNew", "http://updates.example/q.zip", "", 0));
        return ScriptedResponse::xml(updateAnswer("CheckVersionNew", "2", "2.0.0.1", 2));
    }));

    TUpdateComp component;
    component.SoftwareID = platform::SoftwareID;
    component.ServerPath = u"http://updates.example"_s + UpdateBase;
    // The variables are set only for this scope. The exclusion lists are emptied, and http_proxy
    // is set only in the desktop-only row, with the space in the password written as %20.
    const testsupport::ScopedEnvironment environment(
        {{"no_proxy", {}}, {"NO_PROXY", {}},
         {"http_proxy", desktopOnly ? u"http://%1:%2@127.0.0.1:%3"_s.arg(user, QString(password).replace(u' ', u"%20"_s))
                                          .arg(proxy.port()).toUtf8()
                                    : QByteArray()}});
    if (!desktopOnly) {
        // host:port form, split at the first colon as parameterLine checks.
        component.ProxyServer = u"127.0.0.1:%1"_s.arg(proxy.port());
        component.ProxyUser = user;
        component.ProxyPass = password;
    }
    int executed = -1;
    watchModals([&] { executed = component.Execute(); }, QMessageBox::Yes);
    QCOMPARE(executed, 1);
    const QList<testsupport::RecordedRequest> requests = proxy.requests();
    // Two requests through the proxy: the version check, then the download link. The first target
    // is the full URL, as a client sends it to a proxy.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target, QByteArray("http://updates.example/scripts/UpdateSrv.dll/soap/IUpdateSrv"));

    const QStringList got = updaterArguments(updaterFolder());
    // Items 2 to 6: new version, proxy host, port, user, and "-" in place of the password.
    QCOMPARE(got.mid(2, 5), (QStringList{u"2.0.0.1"_s, u"127.0.0.1"_s, QString::number(proxy.port()), user, u"-"_s}));
    QCOMPARE(got.value(8), u"http://updates.example/q.zip"_s);
    QCOMPARE(got.value(9), u"en"_s);
    // The password reaches the updater on its standard input, never on its command line.
    QVERIFY(!got.join(u'\n').contains(u"пароль"_s));
    QFile input(QDir(updaterFolder()).filePath(u"input"_s));
    QVERIFY(input.open(QIODevice::ReadOnly));
    // The password arrives as one line on standard input.
    QCOMPARE(QString::fromUtf8(input.readAll()), password + u'\n');
}

// The whole road: "Да", the shipped updater copied into the work folder and started, the
// simulator's signed archive checked against the trust folder, the new version unpacked into
// the versions folder with `current` switched to it, and the new client started.
void TestUpdate::outdatedInstallsTheSignedUpdate()
{
    QTemporaryDir install;
    // The executable is named after the test binary, so the work folder PrepareFiles fills is the
    // same as updaterFolder().
    const QString app = QDir(install.path()).filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // The real updater built with the project is shipped beside the executable path that
    // PrepareFiles looks at.
    QVERIFY(QFile::copy(QStringLiteral(QUARREL_UPDATER_PATH), QDir(install.path()).filePath(u"quarrel-updater"_s)));
    const QString trust = QDir(m_dataHome.path()).filePath(u"ZELM/trust"_s);
    QVERIFY(QDir().mkpath(trust));
    // The simulator's CA certificate and revocation list go into the trust folder that the updater
    // checks the archive against.
    for (const QString &name : {u"ca.pem"_s, u"ca.crl"_s})
        QVERIFY(QFile::copy(QDir(m_outdatedSim.dataDir()).filePath(name), QDir(trust).filePath(name)));
    const QString probe = QDir(install.path()).filePath(u"started"_s);
    // The new client is expected to write its own path into the file named by this variable.
    const testsupport::ScopedEnvironment environment({{"QUARREL_UPDATE_PROBE", QFile::encodeName(probe)}});

    TUpdateComp component;
    QCOMPARE(component.PrepareFiles(app), 0);
    const auto [executed, record] = executeAgainstOutdatedSim(QMessageBox::Yes, TUpdateComp::ru);
    QCOMPARE(executed, 1);

    // The updater works on its own; the new client it starts leaves the probe behind.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(probe), 60'000);
    const QDir store(QDir(m_dataHome.path()).filePath(u"quarrel"_s));
    // `current` must be a symlink to the unpacked version folder.
    QCOMPARE(QFileInfo(store.filePath(u"current"_s)).symLinkTarget(),
             QFileInfo(store.filePath(u"versions/1.0.24.0"_s)).absoluteFilePath());
    QFile started(probe);
    QVERIFY(started.open(QIODevice::ReadOnly));
    // The probe must start with the path of the client inside `current`.
    QVERIFY2(started.readAll().startsWith(QFile::encodeName(store.filePath(u"current/bin/quarrel"_s))), qPrintable(probe));
}

void TestUpdate::declinedUpdateStops()
{
    installRecordingUpdater(updaterFolder());
    const auto [executed, record] = executeAgainstOutdatedSim(QMessageBox::No);
    // Answering No gives 2 and shows only the question box.
    QCOMPARE(executed, 2);
    QCOMPARE(record->boxTexts.size(), 1);
    // No arguments file, so the updater was never started.
    QVERIFY(!QFileInfo::exists(QDir(updaterFolder()).filePath(u"arguments"_s)));
}

void TestUpdate::missingUpdaterIsNamed()
{
    // No updater is installed here, since init cleared the work folder.
    const auto [executed, record] = executeAgainstOutdatedSim(QMessageBox::Yes);
    QCOMPARE(executed, 2);
    QCOMPARE(record->boxTexts.size(), 2);
    // The second box gives the full path where the updater was expected.
    QCOMPARE(record->boxTexts.at(1), u"Невозможно найти файл: "_s + QDir(updaterFolder()).filePath(u"quarrel-updater"_s));
    QCOMPARE(record->boxIcons.at(1), QMessageBox::Critical);
}

void TestUpdate::updaterThatCannotStartIsNoSuccess()
{
    // There, but not a program: the caller must not end the client for an update that never began.
    QVERIFY(QDir().mkpath(updaterFolder()));
    QFile notProgram(QDir(updaterFolder()).filePath(u"quarrel-updater"_s));
    QVERIFY(notProgram.open(QIODevice::WriteOnly));
    notProgram.write("not a program");
    notProgram.close();

    const auto [executed, record] = executeAgainstOutdatedSim(QMessageBox::Yes);
    QCOMPARE(executed, 2);
    // value(1) gives an empty string if no second box came, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(record->boxTexts.value(1),
             u"Невозможно запустить программу обновления: "_s + QDir(updaterFolder()).filePath(u"quarrel-updater"_s));
}

void TestUpdate::refusedDownloadLinkReachesCaller()
{
    installRecordingUpdater(updaterFolder());
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::xml(updateAnswer("CheckVersionNew", "2", "2.0.0.1", 2)));
    // The outdated answer is followed by a refused link: code 1 with a message.
    server.enqueue(ScriptedResponse::xml(updateAnswer("GetDownloadLinkNew", "", "Ссылка недоступна", 1)));

    TUpdateComp component;
    component.SoftwareID = platform::SoftwareID;
    component.ServerPath = server.url(UpdateBase).toString();
    QString thrown;
    watchModals(
        [&] {
            // The exception is caught inside `step`, so watchModals returns normally and its timer
            // is destroyed as usual.
            try {
                component.Execute();
            } catch (const platform::UserError &error) {
                thrown = error.message();
            }
        },
        QMessageBox::Yes);
    // A refused link reaches the caller as a UserError with the server's message, not as a box.
    QCOMPARE(thrown, u"Ссылка недоступна"_s);
    // The updater was not started.
    QVERIFY(!QFileInfo::exists(QDir(updaterFolder()).filePath(u"arguments"_s)));
}

// The watched windows are widgets, so the test runs with a QApplication.
QTEST_MAIN(TestUpdate)
#include "test_update.moc"
