/*
 * Checks ScriptedHttpServer end to end. Most tests drive it with QNetworkAccessManager and spin a
 * local event loop in finish(), while the same thread serves the socket. The raw-socket tests
 * write exact bytes to probe parsing, pipelining and the written head. Each test makes its own
 * server on a fresh port, scripts its answers, and compares the replies with what requests()
 * recorded. A self-signed identity made once in initTestCase serves the TLS cases, and the
 * decodeBasicCredentials rows test that helper on its own.
 */
#include "support/scripted_http_server.h"
#include "support/tls_fixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <zlib.h>

#include <memory>

using testsupport::RecordedRequest;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

namespace {

// Upper bound for every wait; a passing test finishes long before it.
constexpr int kTimeoutMs = 30000;

using ReplyPtr = std::unique_ptr<QNetworkReply>;

// Spins a local loop the way the client under test does; the server is served meanwhile.
ReplyPtr finish(QNetworkReply *reply)
{
    // A reply that has already finished is not waited on, since finished would not come again.
    // After the timeout the reply is returned unfinished, so callers check isFinished() or its
    // status.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return ReplyPtr(reply);
}

ReplyPtr get(QNetworkAccessManager &manager, const QUrl &url)
{
    return finish(manager.get(QNetworkRequest(url)));
}

ReplyPtr post(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
    return finish(manager.post(request, body));
}

// 0 when the reply carries no HTTP status, as after a dropped connection.
int statusOf(const ReplyPtr &reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Not periodic, so a chunk sent twice or skipped changes the hash.
QByteArray noise(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    // Each byte is the low 8 bits of a 32-bit xorshift state advanced once per byte.
    quint32 state = 2463534242u;
    for (char &byte : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    return data;
}

} // namespace

class TestScriptedHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void answersInOrderThenDefault();
    void handlerTakesPrecedenceOverQueue();
    void recordsRequest();
    void zlibBodyInflates();
    void delayedAnswerArrives();
    void dropGivesNetworkError();
    void tls_data();
    void tls();
    void bigBodyArrivesIntact_data();
    void bigBodyArrivesIntact();
    void proxyAuthenticationRetry();
    void serverOnWorkerThread();

    void rawRequestParsing_data();
    void rawRequestParsing();
    void malformedRequestIsRejected_data();
    void malformedRequestIsRejected();
    void pipelinedRequestsAnsweredInOrder();
    void scriptedHeadersWrittenAsGiven();

    void decodeBasicCredentials_data();
    void decodeBasicCredentials();

private:
    static bool connectRaw(QTcpSocket &socket, quint16 port);
    // Sends the pieces with a pause between them, so the server sees each one on its own.
    static void sendInPieces(QTcpSocket &socket, const QList<QByteArray> &pieces);
    // Everything the server sent until it closed the connection.
    static QByteArray readUntilClosed(QTcpSocket &socket);

    testsupport::SelfSignedIdentity m_identity;
};

void TestScriptedHttpServer::initTestCase()
{
    // Made once and shared by the TLS tests; a null certificate or key would make every listenTls
    // call fail.
    m_identity = testsupport::makeSelfSignedIdentity();
    QVERIFY(!m_identity.certificate.isNull());
    QVERIFY(!m_identity.key.isNull());
}

// Trace: the queue holds 200 "first" and 500 "second"; /c finds it empty and gets the initial 404
// default; /d gets the new default. All four requests reach requestReceived and requests(), the
// 404 included.
void TestScriptedHttpServer::answersInOrderThenDefault()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    QSignalSpy received(&server, &ScriptedHttpServer::requestReceived);
    server.enqueue(ScriptedResponse::xml("first"));
    server.enqueue(ScriptedResponse::xml("second", 500));
    QNetworkAccessManager manager;

    auto reply = get(manager, server.url(QStringLiteral("/a")));
    QCOMPARE(statusOf(reply), 200);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
             QStringLiteral("text/xml; charset=\"utf-8\""));
    QCOMPARE(reply->readAll(), QByteArray("first"));

    reply = get(manager, server.url(QStringLiteral("/b")));
    QCOMPARE(statusOf(reply), 500);
    QCOMPARE(reply->readAll(), QByteArray("second"));

    reply = get(manager, server.url(QStringLiteral("/c")));
    QCOMPARE(statusOf(reply), 404);

    server.setDefaultResponse(ScriptedResponse::xml("fallback"));
    reply = get(manager, server.url(QStringLiteral("/d")));
    QCOMPARE(statusOf(reply), 200);
    QCOMPARE(reply->readAll(), QByteArray("fallback"));

    QCOMPARE(received.count(), 4);
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests[0].target, QByteArray("/a"));
    QCOMPARE(requests[3].target, QByteArray("/d"));
}

// The handler answers while the queued answer waits; once it is unset with an empty function,
// /three gets that untouched queued answer. A GET has an empty body, hence the trailing space in
// "GET /two ".
void TestScriptedHttpServer::handlerTakesPrecedenceOverQueue()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::xml("queued"));
    server.setHandler([](const RecordedRequest &request) {
        return ScriptedResponse::xml(request.method + ' ' + request.target + ' ' + request.body);
    });
    QNetworkAccessManager manager;

    auto reply = post(manager, server.url(QStringLiteral("/one")), "x");
    QCOMPARE(reply->readAll(), QByteArray("POST /one x"));
    reply = get(manager, server.url(QStringLiteral("/two")));
    QCOMPARE(reply->readAll(), QByteArray("GET /two "));

    server.setHandler({});
    reply = get(manager, server.url(QStringLiteral("/three")));
    QCOMPARE(reply->readAll(), QByteArray("queued"));
}

void TestScriptedHttpServer::recordsRequest()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::xml("<ok/>"));
    QNetworkAccessManager manager;

    // The body holds a NUL and CRLFCRLF, so it arrives intact only if the head ends at the first
    // blank line and the body is cut by Content-Length alone.
    const QByteArray body =
        QStringLiteral("<Имя>значение</Имя>").toUtf8() + QByteArray("\0\r\n\r\n", 5);
    QNetworkRequest request(server.url(QStringLiteral("/soap/service?wsdl=0")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setRawHeader("SOAPAction", "\"urn:Exchange#GetPrices\"");
    const auto reply = finish(manager.post(request, body));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest &recorded = requests.first();
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.target, QByteArray("/soap/service?wsdl=0"));
    QCOMPARE(recorded.body, body);
    // Header lookups use letter cases other than the ones the client sent.
    QCOMPARE(recorded.header("soapaction"), QByteArray("\"urn:Exchange#GetPrices\""));
    QCOMPARE(recorded.header("CONTENT-TYPE"), QByteArray("text/xml; charset=utf-8"));
    QCOMPARE(recorded.header("Content-Length"), QByteArray::number(body.size()));
    QVERIFY(recorded.header("X-Absent").isNull());
    // The first connection this server accepted is numbered 1.
    QCOMPARE(recorded.connection, 1);
}

void TestScriptedHttpServer::zlibBodyInflates()
{
    // 5000 repeats compress well, so the packed body must be smaller; the buffer for uncompress is
    // sized to the plain length, which must come back exactly.
    const QByteArray plain = QStringLiteral("<Ответ>").toUtf8().repeated(5000);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::zlib(plain));
    QNetworkAccessManager manager;

    const auto reply = get(manager, server.url());
    QCOMPARE(statusOf(reply), 200);
    // The client must see the bare stream: no header that would make it inflate on its own.
    QVERIFY(!reply->hasRawHeader("Content-Encoding"));
    const QByteArray packed = reply->readAll();
    QVERIFY(packed.size() < plain.size());

    QByteArray inflated(plain.size(), Qt::Uninitialized);
    uLongf size = uLongf(inflated.size());
    QCOMPARE(uncompress(reinterpret_cast<Bytef *>(inflated.data()), &size,
                        reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size())),
             Z_OK);
    QCOMPARE(qsizetype(size), plain.size());
    QCOMPARE(inflated, plain);
}

void TestScriptedHttpServer::delayedAnswerArrives()
{
    constexpr int delayMs = 300;
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse slow = ScriptedResponse::xml("slow");
    slow.delayMs = delayMs;
    server.enqueue(slow);
    server.enqueue(ScriptedResponse::xml("next"));
    QNetworkAccessManager manager;

    QElapsedTimer clock;
    clock.start();
    auto reply = get(manager, server.url(QStringLiteral("/slow")));
    QCOMPARE(reply->readAll(), QByteArray("slow"));
    // Holds because the delay uses a precise timer, which never fires early; the second request
    // shows the connection still answers afterwards.
    QVERIFY(clock.elapsed() >= delayMs);
    reply = get(manager, server.url(QStringLiteral("/next")));
    QCOMPARE(reply->readAll(), QByteArray("next"));
}

void TestScriptedHttpServer::dropGivesNetworkError()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // Every request is dropped: the client resends a request that met a closed connection
    // (even a POST) a few times before it reports the error.
    server.setDefaultResponse(ScriptedResponse::drop());
    QNetworkAccessManager manager;

    auto reply = post(manager, server.url(QStringLiteral("/soap")), "<a/>");
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    // The client may resend the POST several times, so only one or more recorded attempts are
    // certain; after the default changes, exactly one more request must arrive.
    const qsizetype attempts = server.requests().size();
    QVERIFY(attempts >= 1);

    server.setDefaultResponse(ScriptedResponse::xml("after"));
    reply = post(manager, server.url(QStringLiteral("/soap")), "<b/>");
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("after"));
    QCOMPARE(server.requests().size(), attempts + 1);
}

void TestScriptedHttpServer::tls_data()
{
    QTest::addColumn<bool>("trustIdentity");
    QTest::addColumn<QNetworkReply::NetworkError>("expectedError");

    QTest::newRow("client trusts the certificate") << true << QNetworkReply::NoError;
    QTest::newRow("default client") << false << QNetworkReply::SslHandshakeFailedError;
}

void TestScriptedHttpServer::tls()
{
    QFETCH(bool, trustIdentity);
    QFETCH(QNetworkReply::NetworkError, expectedError);

    ScriptedHttpServer server;
    QVERIFY(server.listenTls(m_identity.certificate, m_identity.key));
    QCOMPARE(server.url(QStringLiteral("/x")).scheme(), QStringLiteral("https"));
    server.setDefaultResponse(ScriptedResponse::xml("secret"));
    QNetworkAccessManager manager;

    QNetworkRequest request(server.url(QStringLiteral("/x")));
    if (trustIdentity) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(m_identity.certificate);
        request.setSslConfiguration(config);
    }
    // Without the added CA the client rejects the self-signed certificate, the handshake fails,
    // and no request is ever parsed or recorded.
    const auto reply = finish(manager.get(request));
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), expectedError);
    if (expectedError == QNetworkReply::NoError) {
        QCOMPARE(reply->readAll(), QByteArray("secret"));
        QCOMPARE(server.requests().size(), 1);
    } else {
        QVERIFY(server.requests().isEmpty());
    }
}

void TestScriptedHttpServer::bigBodyArrivesIntact_data()
{
    QTest::addColumn<bool>("useTls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestScriptedHttpServer::bigBodyArrivesIntact()
{
    QFETCH(bool, useTls);
    // 50 MiB far exceeds the 1 MiB high-water mark, so pump() must refill the socket over many
    // write rounds; the https row also drains the encrypted buffer. The CA is added in both rows
    // but only matters for https.
    const QByteArray body = noise(50 * 1024 * 1024);
    const QByteArray expectedHash = QCryptographicHash::hash(body, QCryptographicHash::Sha256);

    ScriptedHttpServer server;
    QVERIFY(useTls ? server.listenTls(m_identity.certificate, m_identity.key) : server.listen());
    ScriptedResponse response;
    response.body = body;
    server.enqueue(response);
    QNetworkAccessManager manager;

    QNetworkRequest request(server.url(QStringLiteral("/big")));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(m_identity.certificate);
    request.setSslConfiguration(config);
    const auto reply = finish(manager.get(request));
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    const QByteArray received = reply->readAll();
    QCOMPARE(received.size(), body.size());
    QCOMPARE(QCryptographicHash::hash(received, QCryptographicHash::Sha256), expectedHash);
}

void TestScriptedHttpServer::proxyAuthenticationRetry()
{
    // The server plays the proxy: the first queued answer is a 407 challenge, the client retries
    // with its credentials and gets the second. Both requests carry the absolute target, and the
    // retry's Proxy-Authorization decodes to the proxy user and password.
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    ScriptedResponse challenge;
    challenge.status = 407;
    challenge.headers.emplaceBack("Proxy-Authenticate", "Basic realm=\"test\"");
    challenge.body = "denied";
    proxy.enqueue(challenge);
    proxy.enqueue(ScriptedResponse::xml("through"));

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                   proxy.port(), QStringLiteral("user"), QStringLiteral("secret")));
    const QUrl target = proxy.url(QStringLiteral("/soap"));
    const auto reply = get(manager, target);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("through"));

    const QList<RecordedRequest> requests = proxy.requests();
    QCOMPARE(requests.size(), 2);
    for (const RecordedRequest &request : requests)
        QCOMPARE(request.target, target.toEncoded());
    QCOMPARE(testsupport::decodeBasicCredentials(requests[1].header("Proxy-Authorization")),
             QByteArray("user:secret"));
}

void TestScriptedHttpServer::serverOnWorkerThread()
{
    QThread thread;
    thread.start();
    QObject anchor;
    anchor.moveToThread(&thread);

    std::unique_ptr<ScriptedHttpServer> server;
    bool listening = false;
    // The server is created and listens on the worker thread through a blocking queued call on an
    // object living there, since its sockets belong to that thread; the main thread then only
    // scripts, reads and spins finish().
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = std::make_unique<ScriptedHttpServer>();
            listening = server->listen();
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(listening);
    QCOMPARE(server->thread(), &thread);

    server->enqueue(ScriptedResponse::xml("from worker"));
    QNetworkAccessManager manager;
    const auto reply = get(manager, server->url(QStringLiteral("/w")));
    QCOMPARE(reply->readAll(), QByteArray("from worker"));
    QCOMPARE(server->requests().size(), 1);

    // Deleting the server on its own thread also deletes the listener and its connections there,
    // before the thread stops.
    QMetaObject::invokeMethod(&anchor, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    QVERIFY(thread.wait(kTimeoutMs));
}

bool TestScriptedHttpServer::connectRaw(QTcpSocket &socket, quint16 port)
{
    // The spy exists before connecting, so an early connected signal is not missed.
    QSignalSpy connected(&socket, &QTcpSocket::connected);
    socket.connectToHost(QHostAddress::LocalHost, port);
    return connected.wait(kTimeoutMs);
}

void TestScriptedHttpServer::sendInPieces(QTcpSocket &socket, const QList<QByteArray> &pieces)
{
    for (const QByteArray &piece : pieces) {
        socket.write(piece);
        socket.flush();
        QTest::qWait(20);
    }
}

QByteArray TestScriptedHttpServer::readUntilClosed(QTcpSocket &socket)
{
    QByteArray received;
    // Data is collected as it arrives while waiting, and the last readAll takes whatever came
    // together with the close.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                     [&] { received += socket.readAll(); });
    // A socket already closed is not waited on, since disconnected would never come.
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        closed.wait(kTimeoutMs);
    }
    received += socket.readAll();
    return received;
}

void TestScriptedHttpServer::rawRequestParsing_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QByteArray>("headerValue");

    QTest::newRow("content-length body")
        << QList<QByteArray>{"POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Length: 5\r\n\r\nhello"}
        << QByteArray("POST") << QByteArray("/soap") << QByteArray("hello")
        << QByteArray("host") << QByteArray("127.0.0.1");
    // Splits fall inside the request line, a header name, the CRLF pair ending the head, and the
    // body, so each partial state is parsed again and left waiting.
    QTest::newRow("head and body split across reads")
        << QList<QByteArray>{"POST /soap HT", "TP/1.1\r\nContent-Le", "ngth: 11\r\n\r", "\nhello",
                             " world"}
        << QByteArray("POST") << QByteArray("/soap") << QByteArray("hello world")
        << QByteArray("Content-Length") << QByteArray("11");
    QTest::newRow("body holding a blank line and a NUL")
        << QList<QByteArray>{QByteArray("PUT /x HTTP/1.1\r\nContent-Length: 7\r\n\r\n")
                             + QByteArray("a\0\r\n\r\nb", 7)}
        << QByteArray("PUT") << QByteArray("/x") << QByteArray("a\0\r\n\r\nb", 7)
        << QByteArray("content-length") << QByteArray("7");
    QTest::newRow("chunked body with extension and trailer")
        << QList<QByteArray>{"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nhello\r\n6;note=x\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n"}
        << QByteArray("POST") << QByteArray("/up") << QByteArray("hello world")
        << QByteArray("transfer-encoding") << QByteArray("chunked");
    // Size "10" is hex for 16 and arrives split as "1" and "0"; the zero chunk and the final blank
    // line come in their own pieces.
    QTest::newRow("chunked body split inside size lines")
        << QList<QByteArray>{"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1", "0\r",
                             "\n0123456789abcdef\r\n0", "\r\n\r\n"}
        << QByteArray("POST") << QByteArray("/up") << QByteArray("0123456789abcdef")
        << QByteArray("Transfer-Encoding") << QByteArray("chunked");
    // The absolute URL is recorded unchanged as the target.
    QTest::newRow("absolute target as sent to a proxy")
        << QList<QByteArray>{"GET http://127.0.0.1:8080/soap?a=1 HTTP/1.1\r\n"
                             "Host: 127.0.0.1:8080\r\n"
                             "Proxy-Authorization: Basic dTpw\r\n\r\n"}
        << QByteArray("GET") << QByteArray("http://127.0.0.1:8080/soap?a=1") << QByteArray()
        << QByteArray("proxy-authorization") << QByteArray("Basic dTpw");
    // HTTP/1.0 without keep-alive, so the connection closes after the answer; spaces around the
    // value are trimmed and names match in any letter case.
    QTest::newRow("HTTP/1.0, header spacing trimmed")
        << QList<QByteArray>{"POST /old HTTP/1.0\r\nx-thing:   spaced out  \r\n"
                             "content-length: 2\r\n\r\nok"}
        << QByteArray("POST") << QByteArray("/old") << QByteArray("ok")
        << QByteArray("X-Thing") << QByteArray("spaced out");
}

void TestScriptedHttpServer::rawRequestParsing()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    QTcpSocket socket;
    QVERIFY(connectRaw(socket, server.port()));
    sendInPieces(socket, pieces);

    // The server runs on this thread, so the QTRY macro spins the event loop until the request is
    // recorded.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, kTimeoutMs);
    const RecordedRequest recorded = server.requests().first();
    QCOMPARE(recorded.method, method);
    QCOMPARE(recorded.target, target);
    QCOMPARE(recorded.body, body);
    QCOMPARE(recorded.header(headerName), headerValue);
    QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0, kTimeoutMs);
    // Nothing was scripted, so the initial 404 default answers.
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 404 Not Found\r\n"));
}

void TestScriptedHttpServer::malformedRequestIsRejected_data()
{
    QTest::addColumn<QByteArray>("request");

    // "no version" splits into two parts instead of three; "bad chunk size" fails because "zz" is
    // not hex.
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n");
    QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n");
    QTest::newRow("bad content-length")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: many\r\n\r\n");
    QTest::newRow("bad chunk size")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhi\r\n0\r\n\r\n");
}

void TestScriptedHttpServer::malformedRequestIsRejected()
{
    QFETCH(QByteArray, request);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    QTcpSocket socket;
    QVERIFY(connectRaw(socket, server.port()));
    socket.write(request);

    // The 400 comes with Connection close and the server closes, so the read ends; the responder
    // never ran, so nothing is recorded.
    const QByteArray received = readUntilClosed(socket);
    QVERIFY2(received.startsWith("HTTP/1.1 400 Bad Request\r\n"), received.constData());
    QVERIFY(received.contains("Connection: close\r\n"));
    QVERIFY(server.requests().isEmpty());
}

void TestScriptedHttpServer::pipelinedRequestsAnsweredInOrder()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse slow = ScriptedResponse::xml("first");
    slow.delayMs = 200;
    server.enqueue(slow);
    server.enqueue(ScriptedResponse::xml("second"));
    server.enqueue(ScriptedResponse::xml("third"));

    QTcpSocket socket;
    QVERIFY(connectRaw(socket, server.port()));
    // All three in one write: the server must hold the later ones until the delayed answer
    // has gone out, and close only after the request that asked for it.
    socket.write("GET /1 HTTP/1.1\r\nHost: a\r\n\r\n"
                 "POST /2 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
                 "GET /3 HTTP/1.1\r\nConnection: close\r\n\r\n");

    // Trace: /1 waits 200 ms while /2 and /3 stay buffered, then /2 and /3 are answered in turn.
    // Only /3 asked to close, so "Connection: close" appears in the third head, after "second",
    // and the body "third" is the last thing sent.
    const QByteArray received = readUntilClosed(socket);
    QCOMPARE(received.count("HTTP/1.1 200 OK\r\n"), 3);
    const qsizetype first = received.indexOf("first");
    const qsizetype second = received.indexOf("second");
    const qsizetype third = received.indexOf("third");
    QVERIFY(first >= 0 && first < second && second < third);
    QVERIFY(received.indexOf("Connection: close\r\n") > second);
    QVERIFY(received.endsWith("third"));

    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[1].body, QByteArray("abc"));
    // All three requests came on one connection.
    QCOMPARE(requests[0].connection, requests[2].connection);
}

void TestScriptedHttpServer::scriptedHeadersWrittenAsGiven()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse wrong;
    wrong.status = 299;
    wrong.reason = "Odd Reason";
    wrong.headers.emplaceBack("content-length", "3");
    wrong.headers.emplaceBack("X-Extra", "1");
    wrong.body = "hello";
    server.enqueue(wrong);

    QTcpSocket socket;
    QVERIFY(connectRaw(socket, server.port()));
    socket.write("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");

    const QByteArray received = readUntilClosed(socket);
    // The scripted Content-Length 3 is written as is though the body has 5 bytes, and no second
    // length is added; the request's close appends Connection close after the scripted headers.
    // All five body bytes still arrive because the read lasts until the server closes.
    QCOMPARE(received,
             QByteArray("HTTP/1.1 299 Odd Reason\r\ncontent-length: 3\r\nX-Extra: 1\r\n"
                        "Connection: close\r\n\r\nhello"));
}

void TestScriptedHttpServer::decodeBasicCredentials_data()
{
    QTest::addColumn<QByteArray>("headerValue");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ascii") << QByteArray("Basic dXNlcjpzZWNyZXQ=") << QByteArray("user:secret");
    // Decoded bytes are returned with no text conversion: UTF-8 stays UTF-8, and a lone 0xE9 byte
    // stays one byte.
    QTest::newRow("cyrillic password stays utf-8")
        << (QByteArray("Basic ") + QStringLiteral("иван:пароль").toUtf8().toBase64())
        << QStringLiteral("иван:пароль").toUtf8();
    QTest::newRow("latin-1 bytes are not converted")
        << QByteArray("Basic dTrp") << QByteArray("u:\xe9");
    QTest::newRow("scheme in any case, extra spaces")
        << QByteArray("  bAsIc   dXNlcjpzZWNyZXQ=  ") << QByteArray("user:secret");
    // Another scheme, undecodable base64 and an empty value each give an empty result.
    QTest::newRow("other scheme") << QByteArray("Digest dXNlcjpzZWNyZXQ=") << QByteArray();
    QTest::newRow("not base64") << QByteArray("Basic ***") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestScriptedHttpServer::decodeBasicCredentials()
{
    QFETCH(QByteArray, headerValue);
    QFETCH(QByteArray, expected);
    QCOMPARE(testsupport::decodeBasicCredentials(headerValue), expected);
}

QTEST_GUILESS_MAIN(TestScriptedHttpServer)
#include "test_scripted_http_server.moc"
