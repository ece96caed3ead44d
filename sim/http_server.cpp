/*
 * Serves HTTP/1.1 on the loopback address. Qt's QAbstractHttpServer accepts and parses the
 * connections, while this code writes the replies itself. listen picks a QTcpServer, or a
 * QSslServer when TLS is configured, and binds it to Engine. Engine turns each parsed request into
 * an HttpRequest and passes it, with its socket, to HttpServer::answer. answer applies
 * NetworkBehaviour (drop, delay), runs the handler, writes the status line and headers, may cut
 * the body short, and closes the connection when the response was cut or the client asked to
 * close.
 */
#include "sim/http_server.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <exception>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcSimHttp, "quarrel.sim.http", QtWarningMsg)

namespace sim {

namespace {

bool hasToken(QByteArrayView value, QByteArrayView token)
{
    // Example: "keep-alive, Close" splits into two parts, and the trimmed "Close" matches the
    // token "close" ignoring case; an empty value gives one empty part and no match.
    const QList<QByteArray> parts = value.toByteArray().split(',');
    for (const QByteArray &part : parts) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The module parses the request; the handlers see it in the simulator's own terms.
HttpRequest toRequest(const QHttpServerRequest &request)
{
    HttpRequest result;
    const QMetaEnum methods = QMetaEnum::fromType<QHttpServerRequest::Method>();
    // The method's enum key is upper-cased, so Post becomes "POST", the form the handlers compare
    // against.
    result.method = QByteArray(methods.valueToKey(int(request.method()))).toUpper();
    const QUrl url = request.url();
    // Kept percent-encoded so target reads as on the request line; path() decodes it later. An
    // empty path becomes "/".
    result.target = url.path(QUrl::FullyEncoded).toUtf8();
    if (result.target.isEmpty())
        result.target = "/";
    if (url.hasQuery())
        result.target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    result.headers = request.headers();
    result.body = request.body();
    return result;
}

QByteArray serialize(const HttpResponse &response, bool closeAfter)
{
    // Example: status 404 gives "HTTP/1.1 404 Not Found". Content-Length always names the whole
    // body, even when answer later chops it, so the client sees a truncated download.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                      + "\r\nServer: exchange-sim\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    return head + "\r\n" + response.body;
}

} // namespace

// Hands each parsed request to the owner. The answer is written to the socket by the owner
// itself: the module's responder cannot outlive the request, and a late answer must.
class HttpServer::Engine : public QAbstractHttpServer
{
public:
    explicit Engine(HttpServer &owner) : m_owner(owner) { }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // Returning true marks the request as dealt with; the empty missingHandler is then never
        // needed, as every request already went to the owner.
        m_owner.answer(toRequest(request), socket);
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

private:
    HttpServer &m_owner;
};

QByteArray HttpRequest::header(QByteArrayView name) const
{
    // Linear scan that returns the first match, so a repeated header yields only its first value.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpRequest::path() const
{
    // Example: the target "/a%20b?x=1" gives "/a b", because path() decodes fully and leaves out
    // the query.
    return QUrl::fromEncoded(target, QUrl::StrictMode).path();
}

HttpServer::HttpServer(Handler handler, NetworkBehaviour behaviour, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_behaviour(behaviour), m_engine(std::make_unique<Engine>(*this))
{
}

HttpServer::~HttpServer() = default;

void HttpServer::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

bool HttpServer::listen(quint16 port)
{
    // The listener is built locally, so a failed listen destroys it and leaves m_listener null,
    // and port() then reports 0.
    std::unique_ptr<QTcpServer> listener;
    if (m_tls) {
        // The handshake is done before the module sees the connection.
        auto tlsListener = std::make_unique<QSslServer>();
        tlsListener->setSslConfiguration(*m_tls);
        listener = std::move(tlsListener);
    } else {
        listener = std::make_unique<QTcpServer>();
    }
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        m_error = listener->errorString();
        return false;
    }
    m_listener = listener.release();
    // From here the engine's QObject tree owns the listener, and bind makes the module accept its
    // connections.
    m_listener->setParent(m_engine.get());
    m_engine->bind(m_listener);
    return true;
}

quint16 HttpServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString HttpServer::errorString() const
{
    return m_error;
}

void HttpServer::answer(const HttpRequest &request, QTcpSocket *socket)
{
    // The request has been read and parsed already; the client gets no bytes at all.
    if (m_behaviour.dropConnections) {
        qCDebug(lcSimHttp) << "dropping" << request.target;
        // Queued: the module is still inside its read handler for this socket.
        QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
        return;
    }
    HttpResponse response;
    try {
        response = m_handler(request);
    } catch (const std::exception &error) {
        qCWarning(lcSimHttp) << "handler failed:" << error.what();
        // A std::exception from the handler becomes a plain 500 whose body is the reason phrase.
        response = {500, "text/plain; charset=utf-8", reasonPhrase(500)};
    }
    // Example: a 25-byte body with cutAfterBytes 10 gives cut true; 15 bytes are chopped off the
    // end of the serialized reply and the connection is closed. A value of 25 or more sends the
    // whole body.
    const bool cut = response.cutAfterBytes >= 0 && response.cutAfterBytes < response.body.size();
    const bool closeAfter = cut || hasToken(request.header("Connection"), "close");
    QByteArray bytes = serialize(response, closeAfter);
    if (cut)
        bytes.chop(response.body.size() - response.cutAfterBytes);
    // QPointer turns a socket deleted before the lambda runs into null instead of a dangling
    // pointer.
    const auto send = [socket = QPointer<QTcpSocket>(socket), bytes, closeAfter] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return; // the client gave up meanwhile
        socket->write(bytes);
        if (closeAfter)
            socket->disconnectFromHost(); // flushes what is queued first
    };
    if (m_behaviour.delayMs > 0) {
        // Bound to the socket: a connection closed meanwhile takes the answer with it.
        QTimer::singleShot(m_behaviour.delayMs, Qt::PreciseTimer, socket, send);
        return;
    }
    send();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Unknown codes get a generated phrase, e.g. 418 gives "Status 418".
    default: return "Status " + QByteArray::number(status);
    }
}

} // namespace sim
