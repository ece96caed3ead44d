// The updater's parameter list and its rule for the names in an update archive.
#include "platform/user_error.h"
#include "updater/archive_entry_check.h"
#include "updater/secret_line.h"
#include "updater/update_run.h"
#include "updater/updater_arguments.h"

#include <QTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using updater::ArchiveEntry;
using updater::EntryKind;

// Registers EntryKind with Qt's meta-type system so that entries_data can use it as a column type
// and entries can read it back with QFETCH.
Q_DECLARE_METATYPE(updater::EntryKind)

namespace {

// The list the client hands over for an update without a proxy, with one item replaced.
QStringList listWith(int index, const QString &value)
{
    // Ten items in fixed places, as the rows below use them: 0 module name, 1 installed version, 2
    // new version, 3 proxy host, 4 proxy port, 5 proxy user, 6 proxy password, 7 program folder, 8
    // download link, 9 language. A single blank marks an unused proxy place.
    QStringList list{u"Quarrel"_s, u"1.0.23.2"_s, u"1.0.24.0"_s, u" "_s, u"0"_s, u" "_s, u" "_s,
                     u"/opt/quarrel/bin/"_s, u"http://127.0.0.1:8080/downloads/quarrel-1.0.24.0.tar.gz"_s, u"ru"_s};
    // A negative index leaves the base list untouched, so listWith(-1, {}) is the plain list. Any
    // other index must be below 10 to address an existing item.
    if (index >= 0)
        list[index] = value;
    return list;
}

} // namespace

class TestUpdaterRules : public QObject
{
    Q_OBJECT

private slots:
    void acceptedLists_data();
    void acceptedLists();
    void refusedLists_data();
    void refusedLists();
    void options();

    void entries_data();
    void entries();

    void packageKinds_data();
    void packageKinds();
    void passwordLine_data();
    void passwordLine();
};

void TestUpdaterRules::acceptedLists_data()
{
    // Every column after "list" holds the value the parser must produce for that row;
    // acceptedLists checks them with QTEST against the parsed fields.
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("proxyHost");
    QTest::addColumn<int>("proxyPort");
    QTest::addColumn<QString>("proxyUser");
    QTest::addColumn<bool>("passwordOnStdin");
    QTest::addColumn<QString>("initialDir");

    // With blanks in places 3 to 6, the proxy host and user come out empty, the port comes out 0
    // and no password is expected on stdin.
    QTest::newRow("no proxy: blanks keep the places") << listWith(-1, {}) << QString() << 0 << QString() << false
                                                     << u"/opt/quarrel/bin/"_s;
    // The proxy case fills host, port 3128 and a Cyrillic user name. A "-" in the password place
    // is what this row pairs with passwordOnStdin being true, and the user name must come through
    // with its non-ASCII letters intact.
    QStringList proxied = listWith(3, u"proxy.local"_s);
    proxied[4] = u"3128"_s;
    proxied[5] = u"Иванов"_s;
    proxied[6] = u"-"_s;
    QTest::newRow("proxy with a user, password on stdin")
        << proxied << u"proxy.local"_s << 3128 << u"Иванов"_s << true << u"/opt/quarrel/bin/"_s;
    // An empty string in place 5 must be treated exactly like the blank it replaces.
    QTest::newRow("empty items count as blanks") << listWith(5, QString()) << QString() << 0 << QString() << false
                                                 << u"/opt/quarrel/bin/"_s;
    // "/usr/bin" without a trailing slash must come back as "/usr/bin/", the same form as the base
    // list's folder.
    QTest::newRow("folder gets its separator") << listWith(7, u"/usr/bin"_s) << QString() << 0 << QString() << false
                                               << u"/usr/bin/"_s;
}

void TestUpdaterRules::acceptedLists()
{
    QFETCH(QStringList, list);
    const updater::UpdaterInvocation invocation = updater::parseUpdaterArguments(list);
    // None of these lists carries --no-window, so each must give an Update command with the window
    // on.
    QCOMPARE(invocation.command, updater::UpdaterCommand::Update);
    QVERIFY(invocation.window);
    const updater::UpdaterArguments &arguments = invocation.arguments;
    QCOMPARE(arguments.moduleName, u"Quarrel"_s);
    // Place 2 is the version being installed; place 1, the installed version, is not read back
    // here.
    QCOMPARE(arguments.actVersion, u"1.0.24.0"_s);
    QTEST(arguments.proxyHost, "proxyHost");
    QTEST(int(arguments.proxyPort), "proxyPort");
    QTEST(arguments.proxyUser, "proxyUser");
    QTEST(arguments.passwordOnStdin, "passwordOnStdin");
    QTEST(arguments.initialDir, "initialDir");
    // The link is compared as text against place 8, so the parser must keep it exactly as given.
    QCOMPARE(arguments.downloadUrl.toString(), list.at(8));
    QCOMPARE(arguments.language, u"ru"_s);
}

void TestUpdaterRules::refusedLists_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("reason");

    // mid(0, 9) drops the language, leaving nine items; the message must report the count received
    // against the 10 required.
    QTest::newRow("nine items") << listWith(-1, {}).mid(0, 9) << u"получено 9 вместо 10"_s;
    QTest::newRow("eleven items") << (listWith(-1, {}) << u"x"_s) << u"получено 11 вместо 10"_s;
    QTest::newRow("no items") << QStringList() << u"получено 0 вместо 10"_s;
    // The port must be a plain number within the 16-bit range: "80a", "-1" and 65536 (one past
    // 65535) are refused, while the base list's "0" is accepted.
    QTest::newRow("port not a number") << listWith(4, u"80a"_s) << u"порт прокси «80a»"_s;
    QTest::newRow("port negative") << listWith(4, u"-1"_s) << u"порт прокси «-1»"_s;
    QTest::newRow("port too large") << listWith(4, u"65536"_s) << u"порт прокси «65536»"_s;
    QTest::newRow("version with a blank") << listWith(2, u"1.0 24"_s) << u"версия обновления «1.0 24»"_s;
    // Only the label is matched here, not the quoted value.
    QTest::newRow("version with a slash") << listWith(2, u"1.0/../x"_s) << u"версия обновления"_s;
    QTest::newRow("version that is ..") << listWith(2, u".."_s) << u"версия обновления «..»"_s;
    QTest::newRow("version with ..") << listWith(2, u"1..2"_s) << u"версия обновления «1..2»"_s;
    // Unlike an empty proxy item, an empty installed version is refused.
    QTest::newRow("installed version empty") << listWith(1, u""_s) << u"версия установленной программы"_s;
    // The link must be http or https, must have a host and must contain no blank.
    QTest::newRow("link ftp") << listWith(8, u"ftp://host/q.tar.gz"_s) << u"не является адресом http или https"_s;
    QTest::newRow("link a file") << listWith(8, u"file:///tmp/q.tar.gz"_s) << u"не является адресом http или https"_s;
    QTest::newRow("link without host") << listWith(8, u"http:///q.tar.gz"_s) << u"не является адресом http или https"_s;
    QTest::newRow("link with a blank") << listWith(8, u"http://h/a b.tar.gz"_s) << u"не является адресом http или https"_s;
    // The password in its place would be readable by every local user.
    QTest::newRow("password on the command line") << listWith(6, u"secret"_s)
                                                  << u"пароль прокси-сервера не передаётся в командной строке"_s;
    // The program folder must be absolute.
    QTest::newRow("relative folder") << listWith(7, u"bin/"_s) << u"папка программы «bin/»"_s;
    // "ru" is accepted by the other rows; "de" is not a known language.
    QTest::newRow("unknown language") << listWith(9, u"de"_s) << u"неизвестный язык «de»"_s;
    QTest::newRow("proxy host with a slash") << listWith(3, u"evil/x"_s) << u"недопустимое имя прокси-сервера"_s;
    // The option rows carry no ten-item list, so they check that an option is refused before any
    // count is taken.
    QTest::newRow("unknown option") << QStringList{u"--force"_s} << u"неизвестный ключ «--force»"_s;
    // --rollback must be the last item and take nothing after it.
    QTest::newRow("rollback with more") << QStringList{u"--rollback"_s, u"x"_s} << u"после «--rollback»"_s;
}

void TestUpdaterRules::refusedLists()
{
    QFETCH(QStringList, list);
    QFETCH(QString, reason);
    try {
        // Only platform::UserError is caught, so any other exception type escapes and fails the
        // row as well.
        updater::parseUpdaterArguments(list);
        QFAIL("the list was accepted");
    } catch (const platform::UserError &error) {
        // Each refusal shares one prefix, and the row's reason is then looked for as a substring
        // of the same message.
        QVERIFY2(error.message().startsWith(u"Неверные параметры программы обновления: "_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void TestUpdaterRules::options()
{
    // --no-window may come before --rollback and turns the window off for the rollback too.
    const auto rollback = updater::parseUpdaterArguments({u"--no-window"_s, u"--rollback"_s});
    QCOMPARE(rollback.command, updater::UpdaterCommand::Rollback);
    QVERIFY(!rollback.window);
    QCOMPARE(updater::parseUpdaterArguments({u"--help"_s}).command, updater::UpdaterCommand::Help);
    // With --no-window placed in front of the ten items, the count of ten must still hold once the
    // option is taken off.
    const auto update = updater::parseUpdaterArguments(QStringList{u"--no-window"_s} + listWith(-1, {}));
    QCOMPARE(update.command, updater::UpdaterCommand::Update);
    QVERIFY(!update.window);
}

void TestUpdaterRules::entries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<updater::EntryKind>("kind");
    QTest::addColumn<QString>("target");
    // For an accepted entry, this is the normalized path the check must return.
    QTest::addColumn<QString>("placed"); // empty: refused

    QTest::newRow("file") << u"bin/quarrel"_s << EntryKind::File << QString() << u"bin/quarrel"_s;
    // A "./" prefix is dropped and a doubled slash collapses to one.
    QTest::newRow("dot prefix and doubled slashes") << u"./bin//quarrel"_s << EntryKind::File << QString() << u"bin/quarrel"_s;
    QTest::newRow("folder with trailing slash") << u"share/applications/"_s << EntryKind::Directory << QString()
                                                << u"share/applications"_s;
    // A symbolic link's target is taken relative to the link's own folder, so "libq.so.1" from
    // lib/ stays inside the tree.
    QTest::newRow("link beside") << u"lib/libq.so"_s << EntryKind::SymbolicLink << u"libq.so.1"_s << u"lib/libq.so"_s;
    QTest::newRow("link down") << u"bin/help"_s << EntryKind::SymbolicLink << u"./doc/help.html"_s << u"bin/help"_s;
    // A hard link's target is taken from the archive root, so "bin/quarrel" names the client
    // itself, not bin/bin/quarrel.
    QTest::newRow("hard link inside") << u"bin/q2"_s << EntryKind::HardLink << u"bin/quarrel"_s << u"bin/q2"_s;
    QTest::newRow("parent") << u"../evil"_s << EntryKind::File << QString() << QString();
    // bin/.. returns to the root, and the next .. climbs above it.
    QTest::newRow("parent in the middle") << u"bin/../../evil"_s << EntryKind::File << QString() << QString();
    // "bin/.." resolves to the root itself, and the row expects it refused, as "./" is for a file.
    QTest::newRow("parent as folder") << u"bin/.."_s << EntryKind::Directory << QString() << QString();
    QTest::newRow("absolute") << u"/etc/profile.d/q.sh"_s << EntryKind::File << QString() << QString();
    QTest::newRow("empty") << QString() << EntryKind::File << QString() << QString();
    QTest::newRow("only a dot for a file") << u"./"_s << EntryKind::File << QString() << QString();
    QTest::newRow("line break") << u"bin/a\nb"_s << EntryKind::File << QString() << QString();
    QTest::newRow("link to an absolute path") << u"bin/sh"_s << EntryKind::SymbolicLink << u"/bin/sh"_s << QString();
    QTest::newRow("link up") << u"bin/up"_s << EntryKind::SymbolicLink << u"../../.ssh"_s << QString();
    // The link sits at the root, so "bin/../.." ends one level above the tree.
    QTest::newRow("link up hidden in the middle") << u"up"_s << EntryKind::SymbolicLink << u"bin/../.."_s << QString();
    QTest::newRow("link with no target") << u"bin/x"_s << EntryKind::SymbolicLink << QString() << QString();
    QTest::newRow("hard link out") << u"bin/passwd"_s << EntryKind::HardLink << u"../../etc/passwd"_s << QString();
    QTest::newRow("hard link absolute") << u"bin/passwd"_s << EntryKind::HardLink << u"/etc/passwd"_s << QString();
    // Kinds other than file, folder and the two link kinds are refused, whatever their path.
    QTest::newRow("device") << u"dev/sda"_s << EntryKind::Other << QString() << QString();
}

void TestUpdaterRules::entries()
{
    QFETCH(QString, path);
    QFETCH(updater::EntryKind, kind);
    QFETCH(QString, target);
    QFETCH(QString, placed);
    try {
        // QCOMPARE alone would pass if a refused row got an empty string back without throwing, so
        // the next check rejects that case.
        QCOMPARE(updater::checkedEntryPath({path, kind, target}), placed);
        QVERIFY2(!placed.isEmpty(), "refused entry was accepted");
    } catch (const platform::UserError &error) {
        QVERIFY2(placed.isEmpty(), qPrintable(error.message()));
        // Every refusal of an entry shares this prefix, which goes on to quote the entry.
        QVERIFY(error.message().startsWith(u"Архив обновления отклонён: элемент «"_s));
    }
}

void TestUpdaterRules::packageKinds_data()
{
    QTest::addColumn<QString>("link");
    // The kind is held as an int so that -1 can stand for "no kind".
    QTest::addColumn<int>("kind"); // -1: none

    QTest::newRow("tar.gz") << u"https://h/d/quarrel-1.0.24.0.tar.gz"_s << int(updater::PackageKind::Archive);
    // The extension is matched without regard to case, and .tgz counts the same as .tar.gz.
    QTest::newRow("upper-case tgz") << u"http://h/QUARREL.TGZ"_s << int(updater::PackageKind::Archive);
    QTest::newRow("deb") << u"http://h/quarrel_1.0.24.0_amd64.deb"_s << int(updater::PackageKind::Debian);
    // Only the link's path is looked at, so a file name inside the query does not make it an
    // archive.
    QTest::newRow("query does not count") << u"http://h/get?file=q.tar.gz"_s << -1;
    QTest::newRow("zip") << u"http://h/Quarrel-1.0.24.0.zip"_s << -1;
}

void TestUpdaterRules::packageKinds()
{
    QFETCH(QString, link);
    QFETCH(int, kind);
    const auto found = updater::packageKindOf(QUrl(link));
    // An empty optional maps to -1, so it can be compared with the column.
    QCOMPARE(found ? int(*found) : -1, kind);
}

void TestUpdaterRules::passwordLine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password"); // empty with `refused`
    QTest::addColumn<bool>("refused");

    // Only the first line may be consumed; "next\n" must still be in the pipe afterwards, which is
    // checked below.
    QTest::newRow("UTF-8 line, the rest stays") << QByteArray("пароль ü\nnext\n") << u"пароль ü"_s << false;
    // A trailing carriage return is stripped along with the newline.
    QTest::newRow("CRLF") << QByteArray("secret\r\n") << u"secret"_s << false;
    // End of input ends the line just as a newline would.
    QTest::newRow("no line end") << QByteArray("secret") << u"secret"_s << false;
    // Empty input gives an empty password and is not refused.
    QTest::newRow("empty input") << QByteArray() << QString() << false;
    // Bytes that are not valid UTF-8 are refused rather than decoded some other way.
    QTest::newRow("not UTF-8") << QByteArray("\xcf\xe0\xf0\xee\xeb\xfc\n") << QString() << true;
    // 5000 bytes with no line end are refused as too long.
    QTest::newRow("too long") << QByteArray(5000, 'x') << QString() << true;
}

void TestUpdaterRules::passwordLine()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    QFETCH(bool, refused);
    int fds[2];
    // The whole input is written before readSecretLine runs in the same thread, and closing the
    // write end lets the reader see end of file after the data.
    QCOMPARE(::pipe(fds), 0);
    QCOMPARE(::write(fds[1], input.constData(), size_t(input.size())), ssize_t(input.size()));
    ::close(fds[1]);
    try {
        QCOMPARE(updater::readSecretLine(fds[0]), password);
        QVERIFY(!refused);
        if (input.contains("next")) {
            // The buffer is zero-filled and one byte longer than the read, so QByteArray(rest)
            // stops after the four bytes read.
            char rest[5] = {};
            QCOMPARE(::read(fds[0], rest, 4), ssize_t(4));
            QCOMPARE(QByteArray(rest), QByteArray("next"));
        }
    } catch (const platform::UserError &error) {
        QVERIFY2(refused, qPrintable(error.message()));
    }
    ::close(fds[0]);
}

// No widget is created here, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestUpdaterRules)
#include "test_updater_rules.moc"
