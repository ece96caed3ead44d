#include "sim/http_server.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcSimHttp, "quarrel.sim.http", QtWarningMsg)

namespace sim {

namespace {

// No client of ours sends a head this large; a body limit keeps a stray upload from
// eating the simulator's memory.
constexpr qsizetype MaxHeadSize = 64 * 1024;
constexpr qsizetype MaxBodySize = 64 * 1024 * 1024;

bool hasToken(QByteArrayView value, QByteArrayView token)
{
    const QList<QByteArray> parts = value.toByteArray().split(',');
    for (const QByteArray &part : parts) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// One client connection. Requests are answered strictly in order: the next one is not
// parsed before the answer to the previous one (possibly delayed) has been written.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, HttpServer::Handler handler, NetworkBehaviour behaviour, QObject *parent)
        : QObject(parent), m_socket(socket), m_handler(std::move(handler)), m_behaviour(behaviour)
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readInput);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &QObject::deleteLater);
    }

private:
    enum class Parse { Incomplete, Complete, Malformed, TooLarge, NoLength };

    void readInput()
    {
        m_input.append(m_socket->readAll());
        processInput();
    }

    void processInput()
    {
        while (!m_busy && !m_closing) {
            HttpRequest request;
            bool keepAlive = true;
            switch (parse(request, keepAlive)) {
            case Parse::Incomplete:
                return;
            case Parse::Malformed:
                fail(400);
                return;
            case Parse::TooLarge:
                fail(413);
                return;
            case Parse::NoLength:
                fail(411);
                return;
            case Parse::Complete:
                break;
            }
            if (m_behaviour.dropConnections) {
                qCDebug(lcSimHttp) << "dropping" << request.target;
                m_closing = true;
                m_socket->abort();
                deleteLater();
                return;
            }
            respond(m_handler(request), !keepAlive);
        }
    }

    Parse parse(HttpRequest &request, bool &keepAlive)
    {
        const qsizetype headEnd = m_input.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return m_input.size() > MaxHeadSize ? Parse::TooLarge : Parse::Incomplete;
        if (headEnd > MaxHeadSize)
            return Parse::TooLarge;

        const QList<QByteArray> lines = m_input.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/')
            || !requestLine[2].startsWith("HTTP/1."))
            return Parse::Malformed;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return Parse::Malformed;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        request.method = requestLine[0];
        request.target = requestLine[1];

        if (!request.header("Transfer-Encoding").isEmpty())
            return Parse::NoLength; // our clients always send a length
        qint64 length = 0;
        if (const QByteArray value = request.header("Content-Length"); !value.isEmpty()) {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                return Parse::Malformed;
            if (length > MaxBodySize)
                return Parse::TooLarge;
        } else if (request.method == "POST") {
            return Parse::NoLength;
        }
        const qsizetype bodyStart = headEnd + 4;
        if (m_input.size() - bodyStart < length)
            return Parse::Incomplete;
        request.body = m_input.mid(bodyStart, length);
        m_input.remove(0, bodyStart + length);

        const QByteArray connection = request.header("Connection");
        keepAlive = requestLine[2] == "HTTP/1.0" ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
        return Parse::Complete;
    }

    void fail(int status)
    {
        respond({status, "text/plain; charset=utf-8", reasonPhrase(status)}, true);
    }

    void respond(HttpResponse response, bool closeAfter)
    {
        m_busy = true;
        if (m_behaviour.delayMs > 0) {
            QTimer::singleShot(m_behaviour.delayMs, Qt::PreciseTimer, this,
                               [this, response = std::move(response), closeAfter] { send(response, closeAfter); });
            return;
        }
        send(response, closeAfter);
    }

    void send(const HttpResponse &response, bool closeAfter)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                          + "\r\nServer: exchange-sim\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        m_socket->write(response.body);
        m_busy = false;
        if (closeAfter) {
            m_closing = true;
            m_socket->disconnectFromHost(); // flushes what is queued first
            return;
        }
        processInput(); // a pipelined request may already wait
    }

    QTcpSocket *m_socket;
    const HttpServer::Handler m_handler;
    const NetworkBehaviour m_behaviour;
    QByteArray m_input;
    bool m_busy = false;
    bool m_closing = false;
};

} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpRequest::path() const
{
    return QUrl::fromEncoded(target, QUrl::StrictMode).path();
}

HttpServer::HttpServer(Handler handler, NetworkBehaviour behaviour, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_behaviour(behaviour), m_listener(std::make_unique<QTcpServer>())
{
    connect(m_listener.get(), &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(quint16 port)
{
    return m_listener->listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_listener->serverPort();
}

QString HttpServer::errorString() const
{
    return m_listener->errorString();
}

void HttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection())
        new Connection(socket, m_handler, m_behaviour, this);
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
    default: return "Status " + QByteArray::number(status);
    }
}

} // namespace sim
