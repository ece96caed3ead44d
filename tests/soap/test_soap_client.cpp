// SOAP calls over real HTTP on loopback against the scripted test server.
#include "soap/soap_client.h"

#include "support/scripted_http_server.h"
#include "support/tls_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <zlib.h>

using namespace Qt::Literals::StringLiterals;
using namespace soap;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

// Declared before the fixtures: moc stops reading at multi-line raw strings.
class TestSoapClient : public QObject
{
    Q_OBJECT

private slots:
    void sendsHeadersAndReadsInOutParameters();
    void plainAndCompressedAnswersReadTheSame_data();
    void plainAndCompressedAnswersReadTheSame();
    void faultRaisesItsFaultString_data();
    void faultRaisesItsFaultString();
    void httpFailureCarriesStatus_data();
    void httpFailureCarriesStatus();
    void droppedConnectionIsAResetConnection();
    void refusedConnectionCannotConnect();
    void timeOutFailsWithinItsBound();
    void cyrillicProxyPasswordReachesProxy();
    void selfSignedServerIsRefused();
    void trustedCaBundleIsAccepted();
    void worksOnWorkerThread();
    void abortFromAnotherThreadStopsTheCall();
    void abortBeforeACallHoldsForIt();

private:
    // Builds a client aimed at the server's loader path, with settings that each test can
    // override.
    std::unique_ptr<SoapClient> clientFor(const ScriptedHttpServer &server, TransportSettings settings = {});
};

namespace {

// The loader namespace is used both in request elements and in the SOAPAction header, through
// defaultAction.
const QString LoaderNs = u"urn:marl_LoaderIntf-Imarl_Loader"_s;

// Wraps a body in a SOAP envelope that declares the xsd, xsi and SOAP-ENC prefixes used by the
// answers below.
QByteArray envelope(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"
 xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
 xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body>)"
        + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Carries the two out values, iCount and vsRetStr, that countRequest sends as in-out parameters.
const QByteArray CountAnswer = envelope(R"(<NS1:GetViewBidCountNResponse xmlns:NS1="urn:marl_LoaderIntf-Imarl_Loader">
<iCount xsi:type="xsd:int">3</iCount><vsRetStr xsi:type="xsd:string">Заявок: 3</vsRetStr>
</NS1:GetViewBidCountNResponse>)");

const QByteArray FaultAnswer = envelope(R"(<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>
<faultstring>Неверный ключ сессии</faultstring></SOAP-ENV:Fault>)");

// iCount and vsRetStr are sent with empty values and read back from the answer as in-out
// parameters.
SoapRequest countRequest()
{
    return {LoaderNs, u"GetViewBidCountN"_s, SoapRequest::defaultAction(LoaderNs, u"GetViewBidCountN"_s),
            {SoapValue::string(u"sParams"_s, u"512;покупка;Все заявки;;"_s), SoapValue::string(u"sFromOff"_s, QString()),
             SoapValue::integer(u"iCount"_s, 0), SoapValue::string(u"vsRetStr"_s, QString())}};
}

} // namespace


std::unique_ptr<SoapClient> TestSoapClient::clientFor(const ScriptedHttpServer &server, TransportSettings settings)
{
    auto client = std::make_unique<SoapClient>(std::move(settings));
    client->setUrl(server.url(u"/soap/Imarl_Loader"_s));
    // The inflating hook unpacks zlib answers before parsing; clients built without it
    // (refusedConnectionCannotConnect) read only plain XML.
    client->setResponseHook(inflatingResponseHook());
    return client;
}

void TestSoapClient::sendsHeadersAndReadsInOutParameters()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::xml(CountAnswer));
    auto client = clientFor(server);

    // The test checks both what the client read back and what it actually put on the wire.
    const SoapResponse response = client->call(countRequest());
    QCOMPARE(response.requiredPart(u"iCount").toInt(), 3);
    QCOMPARE(response.requiredPart(u"vsRetStr").toString(), u"Заявок: 3"_s);

    const auto requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const auto &request = requests.first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, "/soap/Imarl_Loader");
    // The action is the namespace and method joined by '#', with the double quotes kept inside the
    // header value.
    QCOMPARE(request.header("SOAPAction"), "\"urn:marl_LoaderIntf-Imarl_Loader#GetViewBidCountN\"");
    QCOMPARE(request.header("Content-Type"), "text/xml; charset=\"utf-8\"");
    QCOMPARE(request.header("User-Agent"), "Borland SOAP 1.2");
    // The Cyrillic parameter must reach the body encoded as UTF-8.
    QVERIFY(request.body.contains(u"512;покупка;Все заявки;;"_s.toUtf8()));
}

void TestSoapClient::plainAndCompressedAnswersReadTheSame_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::newRow("plain") << false;
    QTest::newRow("zlib") << true;
}

void TestSoapClient::plainAndCompressedAnswersReadTheSame()
{
    QFETCH(bool, compressed);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The return part points through href="#1" to an array outside the response element, so the
    // client must follow that reference.
    const QByteArray answer = envelope(R"(<NS1:GetNsiData1Response xmlns:NS1="urn:marl_LoaderIntf-Imarl_Loader">
<return href="#1"/><iRezult xsi:type="xsd:int">0</iRezult></NS1:GetNsiData1Response>
<SOAP-ENC:Array id="1" SOAP-ENC:arrayType="xsd:string[2]"><item>Зерновые</item><item>70</item></SOAP-ENC:Array>)");
    server.enqueue(compressed ? ScriptedResponse::zlib(answer) : ScriptedResponse::xml(answer));
    auto client = clientFor(server);
    const SoapResponse response = client->call({LoaderNs, u"GetNsiData1"_s, SoapRequest::defaultAction(LoaderNs, u"GetNsiData1"_s), {}});
    // result() resolves the reference and keeps the array items in their order.
    QCOMPARE(response.result().toStringList(), QStringList({u"Зерновые"_s, u"70"_s}));
}

void TestSoapClient::faultRaisesItsFaultString_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("compressed");
    // A fault is read as a fault whether it comes with status 500 or 200, and whether or not it is
    // compressed.
    QTest::newRow("500") << 500 << false;
    QTest::newRow("200") << 200 << false;
    QTest::newRow("500 compressed") << 500 << true;
}

void TestSoapClient::faultRaisesItsFaultString()
{
    QFETCH(int, status);
    QFETCH(bool, compressed);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(compressed ? ScriptedResponse::zlib(FaultAnswer, status) : ScriptedResponse::xml(FaultAnswer, status));
    auto client = clientFor(server);
    try {
        client->call(countRequest());
        QFAIL("a fault must raise");
    } catch (const SoapFault &fault) {
        // The fault message is the faultstring alone, without the faultcode.
        QCOMPARE(fault.message(), u"Неверный ключ сессии"_s);
    }
}

// None of these answers contains a SOAP envelope; the 500 rows show that an error page or
// undecodable bytes still raise a transport error with the status.
void TestSoapClient::httpFailureCarriesStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("404") << 404 << QByteArray("<html>not here</html>");
    QTest::newRow("503") << 503 << QByteArray();
    QTest::newRow("500 error page") << 500 << QByteArray("<html>Internal Server Error</html>");
    QTest::newRow("500 garbage") << 500 << QByteArray("\x01\x02 not zlib");
    QTest::newRow("302") << 302 << QByteArray();
}

void TestSoapClient::httpFailureCarriesStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse response;
    response.status = status;
    response.body = body;
    // The redirect points to port 1 on loopback; the request count of one checked below shows it
    // was not followed.
    if (status == 302)
        response.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.1:1/elsewhere")));
    server.enqueue(response);
    auto client = clientFor(server);
    try {
        client->call(countRequest());
        QFAIL("an HTTP failure must raise");
    } catch (const TransportError &error) {
        QCOMPARE(error.statusCode(), status);
        // The message is prefixed with the status in parentheses, e.g. "(404) ".
        QVERIFY2(error.message().startsWith(u"(%1) "_s.arg(status)), qPrintable(error.message()));
    }
    QCOMPARE(server.requests().size(), 1);
}

void TestSoapClient::droppedConnectionIsAResetConnection()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The server closes the connection without an answer, so no status exists and the code is 0.
    server.setDefaultResponse(ScriptedResponse::drop());
    auto client = clientFor(server);
    try {
        client->call(countRequest());
        QFAIL("a dropped connection must raise");
    } catch (const TransportError &error) {
        QCOMPARE(error.statusCode(), 0);
        QCOMPARE(error.message(), u"The connection with the server was reset"_s);
    }
}

void TestSoapClient::refusedConnectionCannotConnect()
{
    quint16 freePort;
    {
        // The probe takes a port and frees it at the end of this block, so the call targets a port
        // most likely unused.
        ScriptedHttpServer probe;
        QVERIFY(probe.listen());
        freePort = probe.port();
    }
    SoapClient client;
    client.setUrl(QUrl(u"http://127.0.0.1:%1/soap/Imarl_Loader"_s.arg(freePort)));
    try {
        client.call(countRequest());
        QFAIL("a refused connection must raise");
    } catch (const TransportError &error) {
        QCOMPARE(error.statusCode(), 0);
        QCOMPARE(error.message(), u"A connection with the server could not be established"_s);
    }
}

void TestSoapClient::timeOutFailsWithinItsBound()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse slow = ScriptedResponse::xml(CountAnswer);
    // A 20-second delay against a 300 ms timeout: the call must fail long before the answer would
    // arrive.
    slow.delayMs = 20'000;
    server.enqueue(slow);
    TransportSettings settings;
    settings.timeoutMs = 300;
    auto client = clientFor(server, settings);

    QElapsedTimer clock;
    clock.start();
    // Any TransportError is accepted; only the elapsed time checked below proves the timeout
    // caused it.
    QVERIFY_THROWS_EXCEPTION(TransportError, client->call(countRequest()));
    // Far below the server's delay: the call gave up on its own time-out.
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
}

void TestSoapClient::cyrillicProxyPasswordReachesProxy()
{
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.enqueue(ScriptedResponse::xml(CountAnswer));
    TransportSettings settings;
    settings.proxy = u"127.0.0.1:%1"_s.arg(proxy.port());
    settings.proxyUserName = u"трейдер"_s;
    // The password holds a colon, Cyrillic letters and '№'; the decoded header must equal
    // "user:password" in UTF-8, colon included.
    settings.proxyPassword = u"пароль№1:ё"_s;
    SoapClient client(settings);
    // The host is never contacted: the proxy answers for it.
    client.setUrl(QUrl(u"http://app.quarrel.test/soap/Imarl_Loader"_s));
    QCOMPARE(client.call(countRequest()).requiredPart(u"iCount").toInt(), 3);

    const auto requests = proxy.requests();
    QCOMPARE(requests.size(), 1);
    // Through a proxy the request line carries the absolute URL, not just the path.
    QCOMPARE(requests.first().target, "http://app.quarrel.test/soap/Imarl_Loader");
    QCOMPARE(testsupport::decodeBasicCredentials(requests.first().header("Proxy-Authorization")),
             u"трейдер:пароль№1:ё"_s.toUtf8());
}

void TestSoapClient::selfSignedServerIsRefused()
{
    const auto identity = testsupport::makeSelfSignedIdentity();
    // The client's default trust store does not hold this certificate, so the handshake must fail.
    QVERIFY(!identity.certificate.isNull());
    ScriptedHttpServer server;
    QVERIFY(server.listenTls(identity.certificate, identity.key));
    server.setDefaultResponse(ScriptedResponse::xml(CountAnswer));
    auto client = clientFor(server);
    QCOMPARE(client->url().scheme(), u"https"_s);
    try {
        client->call(countRequest());
        QFAIL("an untrusted certificate must be refused");
    } catch (const TransportError &error) {
        QVERIFY2(error.message().startsWith(u"Не удалось установить защищённое соединение"_s), qPrintable(error.message()));
    }
    // No request reaches the server, because the connection fails during the handshake.
    QVERIFY(server.requests().isEmpty());
}

void TestSoapClient::trustedCaBundleIsAccepted()
{
    const auto identity = testsupport::makeSelfSignedIdentity();
    QTemporaryFile bundle;
    QVERIFY(bundle.open());
    bundle.write(identity.certificate.toPem());
    // The file is closed so the PEM bytes are written out, while the QTemporaryFile object keeps
    // the file on disk until the end of the test.
    bundle.close();
    ScriptedHttpServer server;
    QVERIFY(server.listenTls(identity.certificate, identity.key));
    server.setDefaultResponse(ScriptedResponse::xml(CountAnswer));
    TransportSettings settings;
    // The bundle adds the self-signed certificate as trusted, so the same server that is refused
    // above is now accepted.
    settings.caBundlePath = bundle.fileName();
    auto client = clientFor(server, settings);
    QCOMPARE(client->call(countRequest()).requiredPart(u"iCount").toInt(), 3);
}

void TestSoapClient::worksOnWorkerThread()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::zlib(CountAnswer));
    const QUrl url = server.url(u"/soap/Imarl_Loader"_s);
    int count = -1;
    QString error;
    // The client is created and used entirely inside the worker; count and error are captured by
    // reference and read only after the thread has finished.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            SoapClient client;
            client.setUrl(url);
            client.setResponseHook(inflatingResponseHook());
            count = client.call(countRequest()).requiredPart(u"iCount").toInt();
        } catch (const platform::UserError &e) {
            error = e.message();
        }
    }));
    worker->start();
    // The server lives on this thread: keep serving it until the worker is done.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20'000);
    // An empty error together with count 3 proves the zlib answer was read on the worker thread.
    QCOMPARE(error, QString());
    QCOMPARE(count, 3);
}

void TestSoapClient::abortFromAnotherThreadStopsTheCall()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse slow = ScriptedResponse::xml(CountAnswer);
    slow.delayMs = 30'000;
    server.enqueue(slow);
    auto client = clientFor(server);
    // The canceller aborts the transport 200 ms in, from a thread other than the one blocked in
    // call().
    std::unique_ptr<QThread> canceller(QThread::create([&client] {
        QThread::msleep(200);
        client->transport().abort();
    }));
    canceller->start();
    QElapsedTimer clock;
    clock.start();
    try {
        client->call(countRequest());
        QFAIL("an aborted call must raise");
    } catch (const TransportError &error) {
        // An abort yields its own message, distinct from both the timeout and the reset texts.
        QCOMPARE(error.message(), u"Операция прервана"_s);
    }
    QVERIFY(clock.elapsed() < 10'000);
    // The canceller is joined before its QThread and the client it captured are destroyed at the
    // end of scope.
    canceller->wait();
}

// An abort that comes between two calls (the worker has not started its next one yet) must
// not be lost: the next call fails at once and sends nothing.
void TestSoapClient::abortBeforeACallHoldsForIt()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setDefaultResponse(ScriptedResponse::xml(CountAnswer));
    auto client = clientFor(server);
    // The abort is issued before any call exists, to show it is kept for the next call.
    client->transport().abort();
    // Two attempts show the abort stays in force beyond the first failing call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            client->call(countRequest());
            QFAIL("a call after an abort must raise");
        } catch (const TransportError &error) {
            QCOMPARE(error.message(), u"Операция прервана"_s);
        }
    }
    // The short wait gives any stray connection time to reach the server before the requests are
    // counted.
    QTest::qWait(100);
    QCOMPARE(server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestSoapClient)
#include "test_soap_client.moc"
