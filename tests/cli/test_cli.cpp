// quarrel-cli: its text forms and its commands against a scripted application server.
#include "cli/cli_commands.h"
#include "cli/table_text.h"
#include "server/datapacket_writer.h"
#include "server/soap_connection.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"

#include "support/scripted_http_server.h"
#include "support/sim_process.h"

#include "login/md5.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace server;
using soap::SoapValue;
using testsupport::RecordedRequest;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void valueText_data();
    void valueText();
    void escapesControlCharacters();
    void binaryAndXmlPacketsPrintTheSame();
    void sendsTypedParametersAndPrintsOutputs();
    void loaderCommandsPrintPairs();
    void printsSessionsOfTheSimulator();
    void discoversConnectionsOfTheSimulator();
    void discoveryFailureIsWordedForTheUser();
    void logsInByPassword_data();
    void logsInByPassword();
    void loginPrintsNoSecret();
    void checksForUpdates();
    void errorsGoToStderr_data();
    void errorsGoToStderr();
    void helpPrintsUsage_data();
    void helpPrintsUsage();

    // quarrel-cli notices
    void printsTheNoticesOfTheSimulator();
    // --ca-bundle against the simulator serving HTTPS
    void caBundleDecidesTrust_data();
    void caBundleDecidesTrust();

private:
    // Exit status and the full text written to standard output and standard error by one
    // in-process run. Tests compare these whole strings, so a stray extra line or a message on the
    // wrong stream fails them.
    struct Run
    {
        int status;
        QString out;
        QString err;
    };
    // Runs the command line inside this process over string-backed streams; input plays the part
    // of what a user would type, such as a password read by login.
    static Run run(const QStringList &arguments, const QString &input = {});
};

namespace {

// Builds a field definition. A size of 0 is passed for every field in mixedTable except the two
// string columns, which get 40.
FieldDef field(const QString &name, FieldType type, int size = 0)
{
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    return def;
}

// One table over eight field types. Its first record holds a tab and a backslash that printing
// must escape, a date-time with milliseconds and a two-byte blob. A second record is left null in
// every column, so each of its cells prints empty.
DataSet mixedTable()
{
    DataSet data;
    data.setFields({field(u"ID"_s, FieldType::Integer), field(u"NAME"_s, FieldType::String, 40),
                    field(u"WNAME"_s, FieldType::WideString, 40), field(u"PRICE"_s, FieldType::Float),
                    field(u"DAY"_s, FieldType::Date), field(u"AT"_s, FieldType::DateTime),
                    field(u"OK"_s, FieldType::Boolean), field(u"DATA"_s, FieldType::Blob)});
    const qsizetype r = data.appendRecord();
    data.setValue(r, 0, 512);
    data.setValue(r, 1, u"Пшеница\tмягкая"_s);
    data.setValue(r, 2, u"строка\\1"_s);
    data.setValue(r, 3, 1234.5);
    data.setValue(r, 4, QDate(2025, 5, 10));
    data.setValue(r, 5, QDateTime(QDate(2025, 5, 10), QTime(13, 45, 7, 123)));
    data.setValue(r, 6, true);
    data.setValue(r, 7, QByteArray("\x01\x02", 2));
    data.appendRecord(); // all null
    return data;
}

// Wraps a packet as the base64 return part of a records response and adds the packed output
// parameters after it, so a scripted server can answer the dataset command.
QByteArray recordsAnswer(const QByteArray &packet, const Params &outputs = {})
{
    SoapValue result = SoapValue::base64(u"return"_s, packet);
    return soap::writeEnvelope({SoapConnection::Namespace, u"SAS_GetRecordsResponse"_s, QString(),
                                {result, packParams(u"Params"_s, outputs)}});
}

} // namespace

TestCli::Run TestCli::run(const QStringList &arguments, const QString &input)
{
    // Output and error go into local strings; both streams are flushed before the strings are
    // copied out, because QTextStream buffers and the returned text could otherwise come back
    // short.
    QString out;
    QString err;
    QString in = input;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QTextStream inStream(&in, QIODevice::ReadOnly);
    // The status returned here is the one the tests read as the exit code: 0 on success, 1 for
    // failures reported by a server or the network, 2 for usage errors.
    const int status = cli::runCli(arguments, outStream, errStream, &inStream);
    outStream.flush();
    errStream.flush();
    return {status, out, err};
}

void TestCli::valueText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    // A null value prints as an empty string whatever the field type.
    QTest::newRow("null") << QVariant() << int(FieldType::String) << QString();
    // These rows pin how doubles print: a whole 1e6 with no exponent or trailing zeros, 0.1 with
    // no binary noise, and 1e-7 in exponent form as 1e-07.
    QTest::newRow("whole double") << QVariant(1e6) << int(FieldType::Float) << u"1000000"_s;
    QTest::newRow("fraction") << QVariant(0.1) << int(FieldType::Float) << u"0.1"_s;
    QTest::newRow("negative") << QVariant(-1234.56) << int(FieldType::Float) << u"-1234.56"_s;
    QTest::newRow("tiny") << QVariant(1e-7) << int(FieldType::Float) << u"1e-07"_s;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. This row fails if a large integer
    // passes through floating point on its way to text.
    QTest::newRow("large int") << QVariant(qint64(9007199254740993)) << int(FieldType::LargeInt) << u"9007199254740993"_s;
    QTest::newRow("date") << QVariant(QDate(2025, 1, 31)) << int(FieldType::Date) << u"2025-01-31"_s;
    // Fields are zero-padded and milliseconds take three digits: 3 ms prints as .003.
    QTest::newRow("time") << QVariant(QTime(9, 5, 7, 3)) << int(FieldType::Time) << u"09:05:07.003"_s;
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59, 999)))
                               << int(FieldType::DateTime) << u"2025-01-31T23:59:59.999"_s;
    QTest::newRow("boolean") << QVariant(false) << int(FieldType::Boolean) << u"false"_s;
    // A blob prints as base64: the bytes FF 00 give /wA=.
    QTest::newRow("binary blob") << QVariant(QByteArray("\xff\x00", 2)) << int(FieldType::Blob) << u"/wA="_s;
}

void TestCli::valueText()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(QString, expected);
    QCOMPARE(cli::valueText(value, FieldType(type)), expected);
}

void TestCli::escapesControlCharacters()
{
    // Tab, newline and carriage return become two-character escapes and a backslash doubles, so no
    // value can break the tab-and-newline layout of a printed table.
    QCOMPARE(cli::escapeField(u"a\tb\nc\rd\\e"_s), u"a\\tb\\nc\\rd\\\\e"_s);
}

// The same table sent once as a binary packet and once as an XML packet must print identically, so
// neither packet reader may add its own formatting.
void TestCli::binaryAndXmlPacketsPrintTheSame()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    const QStringList arguments {u"dataset"_s, u"--url"_s, server.url(u"/soap/Imarl_Loader"_s).toString(),
                                 u"--provider"_s, u"sessions_OP"_s};
    // One response is enqueued right before each run, which keeps each answer paired with its own
    // run.
    server.enqueue(ScriptedResponse::xml(recordsAnswer(writeBinaryPacket(mixedTable()))));
    const Run binary = run(arguments);
    server.enqueue(ScriptedResponse::xml(recordsAnswer(writeXmlPacket(mixedTable()))));
    const Run xml = run(arguments);

    QCOMPARE(binary.status, 0);
    QCOMPARE(binary.err, QString());
    QCOMPARE(xml.out, binary.out);
    // The header lists field names. The blob bytes 01 02 print as AQI=. The all-null record prints
    // as seven tabs between eight empty cells.
    QCOMPARE(binary.out, u"ID\tNAME\tWNAME\tPRICE\tDAY\tAT\tOK\tDATA\n"
                         "512\tПшеница\\tмягкая\tстрока\\\\1\t1234.5\t2025-05-10\t2025-05-10T13:45:07.123\ttrue\tAQI=\n"
                         "\t\t\t\t\t\t\t\n"_s);
}

// A --param takes NAME:TYPE:DIR=VALUE. In VSIDU:string:in=a=b only the first equals sign splits,
// so the value sent is a=b. Output parameters come back as param NAME=VALUE lines, escaped like
// table cells.
void TestCli::sendsTypedParametersAndPrintsOutputs()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    Params outputs;
    outputs.add(u"VsRetStr"_s, DataType::String, ParamType::Output, u"Лот\tудалён"_s);
    outputs.add(u"VNRET"_s, DataType::Integer, ParamType::Output, 1);
    // This answer carries only the packed output parameters and no records.
    server.enqueue(ScriptedResponse::xml(soap::writeEnvelope(
        {SoapConnection::Namespace, u"SAS_ExecuteResponse"_s, QString(), {packParams(u"Params"_s, outputs)}})));
    const Run result = run({u"dataset"_s, u"--url"_s, server.url(u"/soap/Imarl_Loader"_s).toString(), u"--provider"_s,
                            u"odpDelLot"_s, u"--execute"_s, u"--param"_s, u"VNIDGOOD:integer:in=100"_s, u"--param"_s,
                            u"VSIDU:string:in=a=b"_s, u"--param"_s, u"VsRetStr:string:out"_s, u"--param"_s,
                            u"VNRET:integer:out"_s});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, u"param VsRetStr=Лот\\tудалён\nparam VNRET=1\n"_s);

    // The last request the server recorded is parsed back, to check the method called and the
    // types and values of the parameters sent.
    const soap::SoapResponse call = soap::readEnvelope(server.requests().constLast().body);
    QCOMPARE(call.element, u"SAS_Execute"_s);
    const Params sent = unpackParams(call.requiredPart(u"Params"));
    QCOMPARE(sent.byName(u"VNIDGOOD").value, QVariant(100));
    QCOMPARE(sent.byName(u"VSIDU").value, QVariant(u"a=b"_s));
    // Out parameters are sent as well, marked Output.
    QCOMPARE(sent.byName(u"VNRET").paramType, ParamType::Output);
}

// nsi1 prints the returned string array two items per line: four strings give two name and value
// lines.
void TestCli::loaderCommandsPrintPairs()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::xml(soap::writeEnvelope(
        {u"urn:marl_LoaderIntf-Imarl_Loader"_s, u"GetNsiData1Response"_s, QString(),
         {SoapValue::stringArray(u"return"_s, {u"Зерновые"_s, u"70"_s, u"Масличные"_s, u"71"_s}),
          SoapValue::integer(u"iRezult"_s, 0)}})));
    const Run result = run({u"nsi1"_s, u"--url"_s, server.url(u"/soap/Imarl_Loader"_s).toString(), u"--func"_s, u"0"_s,
                            u"--market"_s, u"1"_s, u"--start"_s, u"512"_s, u"--param"_s, u"70"_s});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, u"Зерновые\t70\nМасличные\t71\n"_s);
    // The --start value must reach the request as iStartId.
    QCOMPARE(soap::readEnvelope(server.requests().constLast().body).requiredPart(u"iStartId").toInt(), 512);
}

void TestCli::printsSessionsOfTheSimulator()
{
    // A separate simulator process is started; the test stops at once with its error text if it
    // fails to come up.
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QStringList arguments {u"dataset"_s, u"--url"_s, sim.loaderUrl().toString(), u"--provider"_s,
                                 u"sessions_OP"_s, u"--param"_s, u"vFromOff:string:in=VARNOLEN"_s,
                                 u"--param"_s, u"vpCursor:cursor:out"_s};
    const Run binary = run(arguments);
    QCOMPARE(binary.err, QString());
    QCOMPARE(binary.status, 0);
    const QStringList lines = binary.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(lines.size() > 1);
    QVERIFY(lines.first().split(u'\t').contains(u"ID_SESSION"_s));
    // Matching a newline before 512 and a tab after it makes sure 512 starts a data row instead of
    // just appearing inside some cell.
    QVERIFY(binary.out.contains(u"\n512\t"_s));
    QVERIFY(!binary.out.contains(u"\n498\t"_s)); // archived

    // The same call with --xml must print exactly the same text as the default run.
    const Run xml = run(arguments + QStringList{u"--xml"_s});
    QCOMPARE(xml.out, binary.out);
}

void TestCli::discoversConnectionsOfTheSimulator()
{
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString base = sim.baseUrl().toString();
    const QStringList discover {u"discover"_s, u"--url"_s, base + u"/scripts/PathLoaderSrv.dll"_s};
    // Each offered server prints as its name followed by four tab-separated addresses: the base,
    // then the update, login and notices services under /scripts.
    const QString urls = base + u'\t' + base + u"/scripts/UpdateSrv.dll\t"_s + base + u"/scripts/LoginSrv.dll\t"_s + base
        + u"/scripts/ZELMInfo.dll"_s;

    const Run offered = run(discover);
    QCOMPARE(offered.err, QString());
    QCOMPARE(offered.status, 0);
    // Both lines substitute the same address list for %1.
    QCOMPARE(offered.out, u"Основной сервер ЗЕЛМ\t%1\nРезервный сервер ЗЕЛМ\t%1\n"_s.arg(urls));

    // With --menu-id 3 the list grows to three lines, the last naming a third server.
    const Run menu = run(discover + QStringList{u"--menu-id"_s, u"3"_s});
    QCOMPARE(menu.status, 0);
    QCOMPARE(menu.out.count(u'\n'), 3);
    QVERIFY(menu.out.endsWith(u"Учебный сервер ЗЕЛМ\t%1\n"_s.arg(urls)));

    // A software id the simulator refuses makes the command fail: status 1, nothing on standard
    // output, one worded line on standard error.
    const Run refused = run(discover + QStringList{u"--software-id"_s, u"{00000000-0000-0000-0000-000000000000}"_s});
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.out, QString());
    QCOMPARE(refused.err, u"Приложение не зарегистрировано в сервисе подключения\n"_s);

}

void TestCli::discoveryFailureIsWordedForTheUser()
{
    ScriptedHttpServer server; // answers 404 to everything
    QVERIFY(server.listen());
    // The default 404 must reach the user as a worded message, not as a raw transport error.
    const Run missing = run({u"discover"_s, u"--url"_s, server.url(u"/scripts/PathLoaderSrv.dll"_s).toString()});
    QCOMPARE(missing.status, 1);
    QCOMPARE(missing.out, QString());
    QCOMPARE(missing.err, u"(404) Ресурс не найден\n"_s);
    // The command appends /soap/IPathLoaderSrv to the URL it was given; the recorded target proves
    // the path it built.
    QCOMPARE(server.requests().constFirst().target, "/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv");
}

void TestCli::logsInByPassword_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The password column is fed in as standard input. The Cyrillic row ending in a carriage
    // return and line feed still logs in, so the line end is cut before use.
    QTest::newRow("demo trader") << QStringList{u"--user"_s, u"ivanov"_s} << u"demo"_s << 0
                                 << u"trader 17\nfirm 1001\nrole 1\n"_s << QString();
    QTest::newRow("broker's trader, Cyrillic password, line end")
        << QStringList{u"--user"_s, u"petrov"_s} << u"пароль\r\n"_s << 0 << u"trader 25\nfirm 1002\nrole 2\n"_s
        << QString();
    QTest::newRow("wrong password") << QStringList{u"--user"_s, u"ivanov"_s} << u"Demo"_s << 1 << QString()
                                    << u"Неверное имя пользователя или пароль\n"_s;
    QTest::newRow("unknown application")
        << QStringList{u"--user"_s, u"ivanov"_s, u"--software-id"_s, u"{00000000-0000-0000-0000-000000000000}"_s}
        << u"demo"_s << 1 << QString() << u"Приложение не зарегистрировано на сервере входа\n"_s;
    // A missing --user is a usage error with status 2, unlike the server refusals with status 1.
    QTest::newRow("no user") << QStringList() << u"demo"_s << 2 << QString() << u"не задан --user\n"_s;
}

void TestCli::logsInByPassword()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Static, so one simulator serves every row of this function; a port of 0 means it has not
    // been started yet.
    static testsupport::SimProcess sim;
    if (sim.port() == 0)
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const Run login = run(QStringList{u"login"_s, u"--url"_s, sim.baseUrl().toString() + u"/scripts/LoginSrv.dll"_s}
                              + arguments,
                          password);
    QCOMPARE(login.out, out);
    // Only the start of standard error is compared, so rows that expect empty error text accept
    // anything there.
    QVERIFY2(login.err.startsWith(err), qPrintable(login.err));
    QCOMPARE(login.status, status);
}

void TestCli::loginPrintsNoSecret()
{
    // The whole program, with every log category on: what it prints holds neither the
    // password nor its digest nor the session key the exchange issued.
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The built program runs as a child process, so everything Qt logging writes to that process's
    // own output streams is captured as well.
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rule *.debug=true switches on debug output for every logging category.
    environment.insert(u"QT_LOGGING_RULES"_s, u"*.debug=true"_s);
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(QUARREL_CLI_PATH),
              {u"login"_s, u"--url"_s, sim.baseUrl().toString() + u"/scripts/LoginSrv.dll"_s, u"--user"_s, u"petrov"_s});
    QVERIFY(cli.waitForStarted());
    // The password goes in on standard input, and the channel is then closed so a reader waiting
    // for end of input can finish.
    cli.write(u"пароль\n"_s.toUtf8());
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(30'000));
    // Both output streams are joined, so a secret on either one is caught.
    const QString printed = QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(printed.contains(u"trader 25"_s));

    // The secrets are the password, its digest, and every session key the simulator stored for
    // trader 25.
    QStringList secrets {u"пароль"_s, login::passwordDigest(u"пароль"_s)};
    {
        // The inner block ends db and the query before removeDatabase runs, since Qt warns when a
        // connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"sim"_s);
        db.setDatabaseName(QDir(sim.dataDir()).filePath(u"exchange-sim.sqlite"_s));
        QVERIFY(db.open());
        QSqlQuery keys(u"SELECT session_key FROM session_key WHERE id_trader = 25"_s, db);
        while (keys.next())
            secrets << keys.value(0).toString();
    }
    QSqlDatabase::removeDatabase(u"sim"_s);
    // More than two entries means at least one session key was found; otherwise the key part of
    // the check would pass with nothing to check.
    QVERIFY(secrets.size() > 2);
    // Case-insensitive, so a digest printed in the other hex case is still caught.
    for (const QString &secret : std::as_const(secrets))
        QVERIFY2(!printed.contains(secret, Qt::CaseInsensitive), qPrintable(printed));
}

void TestCli::checksForUpdates()
{
    testsupport::SimProcess sim;
    // Started with --update outdated, the simulator reports code 2 with a version number as the
    // message to a client that sends its default version.
    QVERIFY2(sim.start({u"--update"_s, u"outdated"_s}), qPrintable(sim.errorString()));
    const QStringList check{u"check-update"_s, u"--url"_s, sim.baseUrl().toString() + u"/scripts/UpdateSrv.dll"_s};

    const Run outdated = run(check);
    QCOMPARE(outdated.err, QString());
    QCOMPARE(outdated.status, 0);
    QCOMPARE(outdated.out, u"code 2\nmessage 1.0.24.0\n"_s);

    // Sending that same version back gives code 0 with an empty message.
    const Run current = run(check + QStringList{u"--version"_s, u"1.0.24.0"_s});
    QCOMPARE(current.out, u"code 0\nmessage \n"_s);

    const Run unknown = run(check + QStringList{u"--software-id"_s, u"{00000000-0000-0000-0000-000000000000}"_s});
    QCOMPARE(unknown.out, u"code 1\nmessage Приложение не зарегистрировано в сервисе обновлений\n"_s);

    ScriptedHttpServer gateway;
    QVERIFY(gateway.listen());
    // Every request gets the 502; it must show up as a worded message with status 1.
    gateway.setDefaultResponse({502, {}, {}, "bad gateway"});
    const Run failed = run({u"check-update"_s, u"--url"_s, gateway.url(u"/scripts/UpdateSrv.dll"_s).toString()});
    QCOMPARE(failed.status, 1);
    QCOMPARE(failed.err, u"Некорректный шлюз\n"_s);
    // As with discovery, the command appends its service path, here /soap/IUpdateSrv, to the given
    // URL.
    QCOMPARE(gateway.requests().constFirst().target, "/scripts/UpdateSrv.dll/soap/IUpdateSrv");
}

void TestCli::errorsGoToStderr_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Status 2 marks usage errors that never reach a server; status 1 marks failures of an
    // attempted call.
    QTest::newRow("no command") << QStringList() << 2 << u"неизвестная команда"_s;
    QTest::newRow("unknown command") << QStringList{u"drop"_s} << 2 << u"неизвестная команда"_s;
    QTest::newRow("no url") << QStringList{u"dataset"_s, u"--provider"_s, u"x"_s} << 2 << u"--url"_s;
    QTest::newRow("bad param type") << QStringList{u"dataset"_s, u"--url"_s, u"http://127.0.0.1:1/"_s, u"--provider"_s,
                                                   u"x"_s, u"--param"_s, u"a:money:in=1"_s}
                                    << 2 << u"NAME:TYPE:DIR=VALUE"_s;
    QTest::newRow("bad integer") << QStringList{u"dataset"_s, u"--url"_s, u"http://127.0.0.1:1/"_s, u"--provider"_s,
                                                u"x"_s, u"--param"_s, u"a:integer:in=1,5"_s}
                                 << 2 << u"не подходит"_s;
    // The count failure expects the transport's own text, while discover words the same failure
    // for the user.
    QTest::newRow("server unreachable") << QStringList{u"count"_s, u"--url"_s, u"http://127.0.0.1:1/"_s} << 1
                                        << u"could not be established"_s;
    QTest::newRow("discovery unreachable") << QStringList{u"discover"_s, u"--url"_s, u"http://127.0.0.1:1/scripts/PathLoaderSrv.dll"_s}
                                           << 1 << u"Невозможно установить соединение с сервером"_s;
    QTest::newRow("discover without url") << QStringList{u"discover"_s} << 2 << u"--url"_s;
}

void TestCli::errorsGoToStderr()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    const Run result = run(arguments);
    QCOMPARE(result.status, status);
    // In every error case standard output stays empty.
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
}

void TestCli::helpPrintsUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Help given alone, as -h, or after a command prints the same usage text with status 0.
    QTest::newRow("--help") << QStringList{u"--help"_s};
    QTest::newRow("-h") << QStringList{u"-h"_s};
    QTest::newRow("with a command") << QStringList{u"count"_s, u"--help"_s};
}

void TestCli::helpPrintsUsage()
{
    QFETCH(QStringList, arguments);
    const Run result = run(arguments);
    QCOMPARE(result.status, 0);
    QVERIFY(result.err.isEmpty());
    QVERIFY2(result.out.startsWith(u"usage:\n  quarrel-cli dataset"_s), qPrintable(result.out));
    QVERIFY(result.out.contains(u"quarrel-cli writelot"_s));
    QVERIFY(result.out.contains(u"quarrel-cli discover --url BASE"_s));
    QVERIFY(result.out.contains(u"quarrel-cli sign --file F [--container NAME]"_s));
    QVERIFY(result.out.contains(u"to F.p7s"_s));
}

void TestCli::printsTheNoticesOfTheSimulator()
{
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QStringList notices {u"notices"_s, u"--url"_s, sim.baseUrl().toString() + u"/scripts/ZELMInfo.dll"_s};

    const Run shown = run(notices);
    QCOMPARE(shown.err, QString());
    QCOMPARE(shown.status, 0);
    const QStringList lines = shown.out.split(u'\n');
    // Four notices, one per line, and the final line break.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.first().startsWith(u"Уважаемые участники торгов!"_s));
    QVERIFY(lines.last().isEmpty());

    const Run refused = run(notices + QStringList{u"--software-id"_s, u"{00000000-0000-0000-0000-000000000000}"_s});
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.out, QString());
    QCOMPARE(refused.err, u"Приложение не зарегистрировано на сервере объявлений\n"_s);
}

void TestCli::caBundleDecidesTrust_data()
{
    QTest::addColumn<QString>("command");
    // bundle names the CA file to pass; error is written with placeholders because the simulator's
    // port is known only after it starts.
    QTest::addColumn<QString>("bundle"); // "sim": the simulator's CA; "missing": no such file; empty: none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // with {address} of the simulator and {bundle}
    const QString untrusted =
        u"Не удалось установить защищённое соединение с сервером {address}: сертификат сервера выдан центром "
        "сертификации, которому нет доверия\n"_s;
    QTest::newRow("discover without a bundle") << u"discover"_s << QString() << 1 << untrusted;
    QTest::newRow("discover with the simulator's CA") << u"discover"_s << u"sim"_s << 0 << QString();
    QTest::newRow("dataset without a bundle") << u"dataset"_s << QString() << 1 << untrusted;
    QTest::newRow("dataset with the simulator's CA") << u"dataset"_s << u"sim"_s << 0 << QString();
    QTest::newRow("bundle missing") << u"discover"_s << u"missing"_s << 1
                                    << u"Файл доверенных сертификатов «{bundle}» не найден\n"_s;
}

void TestCli::caBundleDecidesTrust()
{
    QFETCH(QString, command);
    QFETCH(QString, bundle);
    QFETCH(int, status);
    QFETCH(QString, error);

    // Static: one TLS simulator serves every row; a port of 0 means it has not started yet.
    static testsupport::SimProcess sim;
    if (sim.port() == 0)
        QVERIFY2(sim.start({u"--tls"_s}), qPrintable(sim.errorString()));
    QCOMPARE(sim.baseUrl().scheme(), u"https"_s);
    QTemporaryDir dir;
    // missing points into a fresh temporary folder where no such file exists. With an empty bundle
    // the path is computed but never passed.
    const QString bundlePath = bundle == u"sim" ? sim.tlsCaPath() : dir.filePath(u"missing.pem"_s);

    QStringList arguments;
    if (command == u"discover") {
        arguments = {command, u"--url"_s, sim.baseUrl().toString() + u"/scripts/PathLoaderSrv.dll"_s};
    } else {
        arguments = {command, u"--url"_s, sim.loaderUrl().toString(), u"--provider"_s, u"sessions_OP"_s,
                     u"--param"_s, u"vFromOff:string:in=VARNOLEN"_s, u"--param"_s, u"vpCursor:cursor:out"_s};
    }
    if (!bundle.isEmpty())
        arguments << u"--ca-bundle"_s << bundlePath;

    const Run result = run(arguments);
    // The placeholders are filled in here with the real port and bundle path, so the whole message
    // is compared exactly.
    error.replace(u"{address}"_s, u"127.0.0.1:%1"_s.arg(sim.port())).replace(u"{bundle}"_s, bundlePath);
    QCOMPARE(result.err, error);
    QCOMPARE(result.status, status);
    // A success must show that data crossed the trusted connection: discover lists the login
    // service address, and dataset lists session 512.
    if (status == 0)
        QVERIFY(result.out.contains(command == u"discover" ? sim.baseUrl().toString() + u"/scripts/LoginSrv.dll"_s
                                                             : u"\n512\t"_s));
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
