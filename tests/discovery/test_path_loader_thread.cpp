// The discovery thread over real HTTP on loopback: the order of the discovery addresses, the
// failure it reports, the proxy, and an abort at any moment.
#include "discovery/zlmPathLoaderThread.h"

#include "discovery/discovery_answer.h"
#include "platform/software_id.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using discovery::PathLoaderInput;
using discovery::TPathLoaderThread;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

namespace {

const QString BasePath = u"/scripts/PathLoaderSrv.dll"_s;
const QByteArray Endpoint = "/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv";
// Menu and Paths are exactly what a "true" answer carries: two menu names split by a newline, and
// two rows of four tab-separated addresses. firstTrueAnswerNeverAsksTheOthers expects both to
// reach the data callback unchanged.
const QString Menu = u"Основной сервер\nРезервный сервер"_s;
const QString Paths = u"http://a/1\thttp://a/2\thttp://a/3\thttp://a/4\nhttp://b/1\thttp://b/2\thttp://b/3\thttp://b/4"_s;

// The service's answer as its server writes it.
QByteArray answer(bool result, const QString &menu, const QString &paths, const QString &msg)
{
    // Menu, Paths and Msg are HTML-escaped before they are embedded, so a "<" or "&" in a message
    // cannot break the XML. The "false:MSG" word sends result false with an empty menu and empty
    // paths, leaving Msg as the only content.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<NS1:GetDllPathAndMenuResponse xmlns:NS1=\"urn:uPathLoaderIntf-IPathLoaderSrv\">"
           "<return xsi:type=\"xsd:boolean\">"
        + QByteArray(result ? "true" : "false") + "</return><Menu xsi:type=\"xsd:string\">" + menu.toHtmlEscaped().toUtf8()
        + "</Menu><Paths xsi:type=\"xsd:string\">" + paths.toHtmlEscaped().toUtf8()
        + "</Paths><Msg xsi:type=\"xsd:string\">" + msg.toHtmlEscaped().toUtf8()
        + "</Msg></NS1:GetDllPathAndMenuResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Builds a SOAP Fault envelope with the text in faultstring. responseFor sends it with status 500,
// and the "404 then fault" row expects that text to become the reported error.
QByteArray faultAnswer(const QString &text)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>"
        + text.toHtmlEscaped().toUtf8() + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// One scripted discovery server per word: "true", "false:MSG", "fault:TEXT", a status
// ("404"), "drop" (closes unanswered), "refused" (nobody listens), "blank" (an empty line).
ScriptedResponse responseFor(const QString &word)
{
    // "refused" and "blank" fall through to the status branch, where toInt gives 0.
    // triesAddressesInOrder never lets such a server be contacted: for those words it writes a
    // closed-port address or a blank line instead of the server's own URL.
    if (word == u"true")
        return ScriptedResponse::xml(answer(true, Menu, Paths, QString()));
    // mid(6) drops the six-character prefix, so "false:X" answers false with Msg "X". The "fault:"
    // branch below strips its prefix the same way.
    if (word.startsWith(u"false:"))
        return ScriptedResponse::xml(answer(false, QString(), QString(), word.mid(6)));
    if (word.startsWith(u"fault:"))
        return ScriptedResponse::xml(faultAnswer(word.mid(6)), 500);
    if (word == u"drop")
        return ScriptedResponse::drop();
    // Any other word is read as an HTTP status. "404" gives status 404 with an HTML error page, so
    // the thread gets a non-SOAP body instead of an envelope.
    ScriptedResponse response;
    response.status = word.toInt();
    response.body = "<html><body>error page</body></html>";
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    return response;
}

// A port on which nothing listens.
quint16 closedPort()
{
    // The server is destroyed on return, which frees the port it just bound. If listen fails, port
    // 1 is used instead.
    ScriptedHttpServer server;
    return server.listen() ? server.port() : 1;
}

} // namespace

// Stands for the dialog: hands out the inputs and records every callback and its thread.
class Context : public QObject
{
    Q_OBJECT

public:
    // input is what the input callback hands to the worker. The counters let runToEnd check that
    // the inputs are read once and that exactly one result callback fires.
    PathLoaderInput input;
    int inputReads = 0;
    int dataCalls = 0;
    int errorCalls = 0;
    bool offMainThread = false;
    QString menu;
    QString paths;
    QString error;
    int code = 0;

    // The three callbacks are, in order, the input reader, the data receiver and the error
    // receiver. Both result callbacks emit done, so a single spy wakes on either outcome. Each
    // callback calls note first, so a call on any other thread is recorded.
    QPointer<TPathLoaderThread> start()
    {
        return TPathLoaderThread::start(
            this,
            [this] {
                note();
                ++inputReads;
                return input;
            },
            [this](const QString &m, const QString &p) {
                note();
                ++dataCalls;
                menu = m;
                paths = p;
                emit done();
            },
            [this](const QString &e, int c) {
                note();
                ++errorCalls;
                error = e;
                code = c;
                emit done();
            });
    }

signals:
    void done();

private:
    // The flag only ever turns on. One callback run off the main thread fails the test, even if
    // every later call runs on the right thread.
    void note() { offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread(); }
};

class TestPathLoaderThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstTrueAnswerNeverAsksTheOthers();
    void triesAddressesInOrder_data();
    void triesAddressesInOrder();
    void allBlankListIsAnError();
    void proxyCredentialsReachTheProxy();
    void noProxyGivenTakesTheDesktops();
    void abortAtAnyMomentNeverCallsBack();
    void goneContextIsNotCalledBack();
    void asksTheSimulator_data();
    void asksTheSimulator();
    void cleanup();

private:
    static void runToEnd(Context &context);
};

void TestPathLoaderThread::initTestCase()
{
    // Without a proxy of its own the thread takes the desktop's; the loopback servers here
    // must be reached directly whatever the machine's settings.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestPathLoaderThread::cleanup()
{
    // After every test function, all started threads must finish within 30 s. This way no worker
    // from one test is still running when the next test starts.
    QVERIFY(TPathLoaderThread::waitForAll(30'000));
}

void TestPathLoaderThread::runToEnd(Context &context)
{
    // The spy is connected before start, so a done emitted soon after the thread starts is still
    // recorded.
    QSignalSpy done(&context, &Context::done);
    const QPointer<TPathLoaderThread> thread = context.start();
    QVERIFY(thread);
    QVERIFY(done.wait(60'000));
    // The thread frees itself, and nothing else arrives afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 30'000);
    // Exactly one input read and exactly one result callback, data or error, are expected on every
    // run.
    QCOMPARE(context.inputReads, 1);
    QCOMPARE(context.dataCalls + context.errorCalls, 1);
    QVERIFY(!context.offMainThread);
}

void TestPathLoaderThread::firstTrueAnswerNeverAsksTheOthers()
{
    // Both servers would answer true. The second one must see no request at all, which proves the
    // thread stops at the first success.
    ScriptedHttpServer first;
    ScriptedHttpServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    first.enqueue(responseFor(u"true"_s));
    second.setDefaultResponse(responseFor(u"true"_s));

    Context context;
    // Here the addresses are separated by "\r\n" rather than the "\n" the other tests use, so the
    // thread must split lines on either ending.
    context.input.PathLoaderURL = first.url(BasePath).toString() + u"\r\n"_s + second.url(BasePath).toString();
    context.input.SoftwareID = platform::SoftwareID;
    context.input.MenuID = u"7"_s;
    runToEnd(context);

    QCOMPARE(context.dataCalls, 1);
    QCOMPARE(context.menu, Menu);
    QCOMPARE(context.paths, Paths);
    QCOMPARE(second.requests().size(), 0);
    const auto requests = first.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().target, Endpoint);
    QCOMPARE(requests.first().header("SOAPAction"), "\"urn:uPathLoaderIntf-IPathLoaderSrv#GetDllPathAndMenu\"");
    const QString body = QString::fromUtf8(requests.first().body);
    // Either a default-namespace element or a prefixed one is accepted, so the check does not
    // depend on which prefix the serializer picks.
    QVERIFY2(body.contains(u"GetDllPathAndMenu xmlns"_s) || body.contains(u":GetDllPathAndMenu"_s), qPrintable(body));
    QVERIFY2(body.contains(u"urn:uPathLoaderIntf-IPathLoaderSrv"_s), qPrintable(body));
    QVERIFY2(body.contains(u">%1</SoftwareID>"_s.arg(platform::SoftwareID)), qPrintable(body));
    QVERIFY2(body.contains(u">7</MenuID>"_s), qPrintable(body));
}

void TestPathLoaderThread::triesAddressesInOrder_data()
{
    // servers lists one word per address line, in order. requests holds the expected request count
    // per server, where -1 means "at least one".
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("error"); // empty: the data arrives
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("requests");

    QTest::newRow("404 then true") << QStringList{u"404"_s, u"true"_s} << QString() << 0 << QList<int>{1, 1};
    // The refused line points at a closed port, so its own scripted server gets no request while
    // the next address still succeeds.
    QTest::newRow("refused then true") << QStringList{u"refused"_s, u"true"_s} << QString() << 0 << QList<int>{0, 1};
    QTest::newRow("false from every address")
        << QStringList{u"false:Первый отказ"_s, u"false:Приложение не зарегистрировано"_s}
        << u"Приложение не зарегистрировано"_s << -1 << QList<int>{1, 1};
    // Trailing blank lines are skipped. The later 503 overrides the earlier false answer, giving
    // its own message and code 503 instead of -1.
    QTest::newRow("blank last line") << QStringList{u"false:Отказ"_s, u"503"_s, u"blank"_s}
                                     << u"Сервис недоступен"_s << 503 << QList<int>{1, 1, 0};
    // Blank lines are skipped wherever they appear. The last failing address, here the 404,
    // decides the error text and code.
    QTest::newRow("blank lines between") << QStringList{u"blank"_s, u"500"_s, u"blank"_s, u"404"_s}
                                         << u"Ресурс не найден"_s << 404 << QList<int>{0, 1, 0, 1};
    QTest::newRow("proxy authorisation") << QStringList{u"407"_s} << u"Необходима авторизация прокси"_s << 407
                                         << QList<int>{1};
    QTest::newRow("other status keeps its reason") << QStringList{u"405"_s} << u"Method Not Allowed"_s << 405
                                                   << QList<int>{1};
    // A false answer reports its Msg with code -1, even when an HTTP failure came before it.
    QTest::newRow("404 then false") << QStringList{u"404"_s, u"false:Меню не найдено"_s} << u"Меню не найдено"_s << -1
                                    << QList<int>{1, 1};
    QTest::newRow("false then 404") << QStringList{u"false:Отказ"_s, u"404"_s} << u"Ресурс не найден"_s << 404
                                    << QList<int>{1, 1};
    // The code of an earlier HTTP failure stays when a later failure sets none.
    QTest::newRow("404 then fault") << QStringList{u"404"_s, u"fault:Ошибка сервиса"_s} << u"Ошибка сервиса"_s << 404
                                    << QList<int>{1, 1};
    // A refused connection after a 404 expects code 0. In the fault row above, by contrast, the
    // earlier 404 survives.
    QTest::newRow("nobody listens") << QStringList{u"404"_s, u"refused"_s}
                                    << u"Невозможно установить соединение с сервером"_s << 0 << QList<int>{1, 0};
    // drop closes the connection unanswered. The -1 lets the request count be more than one,
    // because the request may be resent.
    QTest::newRow("connection reset") << QStringList{u"drop"_s} << u"Соединение с сервером было сброшено"_s << 0
                                      << QList<int>{-1};
}

void TestPathLoaderThread::triesAddressesInOrder()
{
    QFETCH(QStringList, servers);
    QFETCH(QString, error);
    QFETCH(int, code);
    QFETCH(QList<int>, requests);

    std::vector<std::unique_ptr<ScriptedHttpServer>> scripted;
    QStringList lines;
    // Every word gets a listening server, even "blank" and "refused". This keeps servers, lines
    // and scripted aligned by index for the request check at the end.
    for (const QString &word : std::as_const(servers)) {
        auto server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(server->listen());
        server->setDefaultResponse(responseFor(word));
        // A line of spaces stands for a blank address line. The thread must skip it without any
        // request, hence the expected count of 0.
        if (word == u"blank")
            lines.append(u"   "_s);
        else if (word == u"refused")
            lines.append(u"http://127.0.0.1:%1%2"_s.arg(closedPort()).arg(BasePath));
        else
            lines.append(server->url(BasePath).toString());
        scripted.push_back(std::move(server));
    }
    Context context;
    // Joined with "\n". The order of the lines is the order in which the thread must try the
    // addresses.
    context.input.PathLoaderURL = lines.join(u'\n');
    context.input.SoftwareID = platform::SoftwareID;
    runToEnd(context);

    if (error.isEmpty()) {
        QCOMPARE(context.dataCalls, 1);
        QCOMPARE(context.menu, Menu);
    } else {
        QCOMPARE(context.errorCalls, 1);
        QCOMPARE(context.error, error);
        QCOMPARE(context.code, code);
    }
    for (qsizetype i = 0; i < servers.size(); ++i) {
        // A dropped request is resent by the network stack; it is asked at least once.
        if (requests.at(i) < 0)
            QVERIFY(!scripted.at(i)->requests().isEmpty());
        else
            QCOMPARE(scripted.at(i)->requests().size(), requests.at(i));
    }
}

void TestPathLoaderThread::allBlankListIsAnError()
{
    Context context;
    // The input holds only spaces, tabs and line breaks. The thread must report an error with code
    // 0 instead of trying any address.
    context.input.PathLoaderURL = u"  \n\t\r\n\n"_s;
    runToEnd(context);
    QCOMPARE(context.errorCalls, 1);
    QCOMPARE(context.error, u"Не задан ни один адрес сервиса подключения"_s);
    QCOMPARE(context.code, 0);
}

void TestPathLoaderThread::proxyCredentialsReachTheProxy()
{
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setDefaultResponse(responseFor(u"true"_s));

    Context context;
    // Only the proxy is served. Data arriving therefore shows the request went through it, and the
    // proxy receives the absolute URL as the request target.
    context.input.PathLoaderURL = u"http://discovery.zelm.example/scripts/PathLoaderSrv.dll"_s;
    context.input.Proxy = u"127.0.0.1:%1"_s.arg(proxy.port());
    // The Cyrillic user name and the colon inside the password must both arrive intact in the
    // decoded Basic credentials.
    context.input.ProxyUserName = u"трейдер"_s;
    context.input.ProxyPassword = u"пароль:1"_s;
    runToEnd(context);

    QCOMPARE(context.dataCalls, 1);
    const auto requests = proxy.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().target, "http://discovery.zelm.example" + Endpoint);
    QCOMPARE(testsupport::decodeBasicCredentials(requests.first().header("Proxy-Authorization")),
             u"трейдер:пароль:1"_s.toUtf8());
}

void TestPathLoaderThread::noProxyGivenTakesTheDesktops()
{
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setDefaultResponse(responseFor(u"true"_s));
    // http_proxy is what the desktop proxy lookup reads here, since initTestCase cleared it. The
    // scope guard unsets it on every exit, including a failed check that returns early.
    qputenv("http_proxy", u"http://127.0.0.1:%1/"_s.arg(proxy.port()).toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });

    Context context;
    context.input.PathLoaderURL = u"http://discovery.zelm.example/scripts/PathLoaderSrv.dll"_s;
    // No Proxy is given, yet the user name and password are still expected in a
    // Proxy-Authorization header sent to the desktop's proxy.
    context.input.ProxyUserName = u"user"_s;
    context.input.ProxyPassword = u"secret"_s;
    runToEnd(context);

    QCOMPARE(context.dataCalls, 1);
    const auto requests = proxy.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().target, "http://discovery.zelm.example" + Endpoint);
    QCOMPARE(testsupport::decodeBasicCredentials(requests.first().header("Proxy-Authorization")), "user:secret");
}

// The dialog may abort before the inputs are read, while the call waits for its answer, or
// at any moment in between; the thread ends soon after and never calls back.
void TestPathLoaderThread::abortAtAnyMomentNeverCallsBack()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse late = responseFor(u"true"_s);
    late.delayMs = 120'000; // longer than any wait below: only an abort ends the call in time
    server.setDefaultResponse(late);

    // The rounds cycle through three abort moments. In the timer case the delay, round % 17,
    // varies from 0 to 16 ms.
    for (int round = 0; round < 50; ++round) {
        Context context;
        context.input.PathLoaderURL = server.url(BasePath).toString();
        const QPointer<TPathLoaderThread> thread = context.start();
        QVERIFY(thread);
        switch (round % 3) {
        case 0: // before the worker could read its inputs: it blocks on them meanwhile
            // The abort comes right after start, so the input callback must never run; the check
            // after the switch enforces this.
            thread->abort();
            break;
        case 1: { // while the server holds the answer
            // The spy waits until the server has the request, then the abort arrives while the
            // answer is held back.
            QSignalSpy received(&server, &ScriptedHttpServer::requestReceived);
            QVERIFY(received.wait(30'000));
            thread->abort();
            break;
        }
        default: { // some moment in between
            bool aborted = false;
            // The timer belongs to context. The QPointer check is needed because the thread may
            // already have freed itself before the timer fires.
            QTimer::singleShot(round % 17, &context, [&] {
                if (thread)
                    thread->abort();
                aborted = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(aborted, 30'000);
        }
        }
        // The answer is held back for 120 s, so the thread can only finish within 60 s because of
        // the abort.
        QVERIFY2(TPathLoaderThread::waitForAll(60'000), "an aborted attempt still runs");
        // Delivers any callback already queued to the main thread, so a late queued call is
        // counted before the counters are checked.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(context.dataCalls, 0);
        QCOMPARE(context.errorCalls, 0);
        if (round % 3 == 0)
            QCOMPARE(context.inputReads, 0);
        QVERIFY(!context.offMainThread);
    }
}

void TestPathLoaderThread::goneContextIsNotCalledBack()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse answerSoon = responseFor(u"true"_s);
    answerSoon.delayMs = 300;
    server.setDefaultResponse(answerSoon);

    int calls = 0;
    // A plain QObject serves as the context. Destroying it while the request is pending is the
    // case under test.
    auto context = std::make_unique<QObject>();
    const QPointer<TPathLoaderThread> thread = TPathLoaderThread::start(
        context.get(),
        [&] {
            PathLoaderInput input;
            input.PathLoaderURL = server.url(BasePath).toString();
            return input;
        },
        [&](const QString &, const QString &) { ++calls; }, [&](const QString &, int) { ++calls; });
    QSignalSpy received(&server, &ScriptedHttpServer::requestReceived);
    QVERIFY(received.wait(30'000));
    // The context is destroyed after the request arrives but before the 300 ms answer. The thread
    // must still free itself, and neither callback may run.
    context.reset();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 30'000);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(calls, 0);
}

void TestPathLoaderThread::asksTheSimulator_data()
{
    QTest::addColumn<QString>("softwareId");
    // An application id the simulator does not know is expected to be refused with code -1.
    QTest::addColumn<int>("connections"); // 0: refused
    QTest::newRow("the client's application") << platform::SoftwareID << 2;
    QTest::newRow("unknown application") << u"{11111111-2222-3333-4444-555555555555}"_s << 0;
}

void TestPathLoaderThread::asksTheSimulator()
{
    QFETCH(QString, softwareId);
    QFETCH(int, connections);
    testsupport::SimProcess sim;
    // The simulator's error string becomes the failure message if it cannot start.
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    Context context;
    // A dead address first: the simulator is the fail-over.
    context.input.PathLoaderURL = u"http://127.0.0.1:%1%2\n%3%2\n"_s.arg(closedPort()).arg(BasePath, sim.baseUrl().toString());
    context.input.SoftwareID = softwareId;
    runToEnd(context);

    if (connections == 0) {
        QCOMPARE(context.errorCalls, 1);
        QCOMPARE(context.error, u"Приложение не зарегистрировано в сервисе подключения"_s);
        QCOMPARE(context.code, -1);
        return;
    }
    QCOMPARE(context.dataCalls, 1);
    // Each offered connection must carry four URLs, and its first URL must be the simulator's base
    // URL.
    const QList<discovery::Connection> offered = discovery::parseConnections(context.menu, context.paths);
    QCOMPARE(offered.size(), connections);
    for (const discovery::Connection &connection : offered) {
        QCOMPARE(connection.urls.size(), 4);
        QCOMPARE(connection.urls.first(), sim.baseUrl().toString());
    }
}

// Runs the tests under a QCoreApplication without a GUI. Its event loop is what drives
// QSignalSpy::wait, QTRY and the timers above.
QTEST_GUILESS_MAIN(TestPathLoaderThread)
#include "test_path_loader_thread.moc"
