#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;

namespace testsupport {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server parsed it; the body is already de-chunked.
struct RecordedRequest
{
    QByteArray method;
    // As sent on the request line: "/path?query", or "http://host:port/path" when the
    // client took the server for a proxy.
    QByteArray target;
    HeaderList headers;
    QByteArray body;
    // 1 for the first accepted connection, 2 for the next, ...: tells a client that reused
    // a keep-alive connection from one that opened a new one.
    int connection = 0;

    // First value of the header, name compared case-insensitively; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

struct ScriptedResponse
{
    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    // Written as given. Content-Length is added unless given here, so a test can send a
    // wrong one; it is also left out when a Transfer-Encoding is given.
    HeaderList headers;
    QByteArray body;
    int delayMs = 0;
    bool dropConnection = false; // close the socket instead of answering

    static ScriptedResponse xml(QByteArray body, int status = 200);
    // Body is a bare RFC 1950 zlib stream of plain, with no Content-Encoding header.
    static ScriptedResponse zlib(const QByteArray &plain, int status = 200);
    // QNetworkAccessManager resends a request (a POST too) that meets a closed connection,
    // a few times before it reports RemoteHostClosedError: to see the error, make
    // drop() the default rather than enqueueing it once.
    static ScriptedResponse drop();
};

using RequestHandler = std::function<ScriptedResponse(const RecordedRequest &)>;

// HTTP/1.1 server on 127.0.0.1 whose answers a test scripts in advance.
//
// Sockets live on the thread that owns the server, so listen() and listenTls() are called
// there; scripting and recording may be used from any thread.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();
    bool listenTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Answers are taken one per request, in arrival order.
    void enqueue(ScriptedResponse response);
    // Used when the queue is empty; initially a bare 404.
    void setDefaultResponse(ScriptedResponse response);
    // When set, answers every request and the queue is left alone; an empty function unsets.
    void setHandler(RequestHandler handler);

    QList<RecordedRequest> requests() const;

signals:
    void requestReceived();

private:
    bool startListening();
    ScriptedResponse answer(RecordedRequest request);

    mutable QMutex m_mutex;
    QQueue<ScriptedResponse> m_queue;
    ScriptedResponse m_default;
    RequestHandler m_handler;
    QList<RecordedRequest> m_requests;
    quint16 m_port = 0;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_connectionCount = 0;
    // Declared last so that sockets go before the state their callbacks touch.
    std::unique_ptr<QTcpServer> m_listener;
};

// "Basic dXNlcjpwYXNz" -> "user:pass", byte for byte; empty when the value is not Basic
// credentials.
QByteArray decodeBasicCredentials(const QByteArray &headerValue);

} // namespace testsupport
