/*
 * Serves scripted HTTP/1.1 answers on the loopback interface for tests. A Listener hands each
 * accepted descriptor to a callback, which wraps it in a plain or TLS socket and a Connection.
 * Each Connection buffers its input and parses one request at a time. It asks
 * ScriptedHttpServer::answer for the response, which comes from the handler, then the queue, then
 * the default. It streams that response back in bounded pieces before parsing the next request.
 * The queue, default, handler, recorded requests, port and TLS settings sit behind one mutex, so
 * tests can script from any thread, while sockets stay on the server's thread as children of the
 * listener.
 */
#include "support/scripted_http_server.h"

#include "soap/inflate_response.h"

#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>


#include <utility>

namespace testsupport {

namespace {

// A head larger than this is not a request a client of ours would send.
constexpr qsizetype kMaxHeadSize = 64 * 1024;
// Longest chunk-size line, extensions included, that is waited for; a size line still lacking its
// CRLF after this many bytes makes the request malformed.
constexpr qsizetype kMaxChunkLine = 1024;
// The socket is topped up in pieces of kWriteChunk until kHighWater bytes wait in its
// buffers, so serving a body of hundreds of megabytes never duplicates it in memory.
constexpr qint64 kWriteChunk = 256 * 1024;
// Example: a 50 MiB body starts with four 256 KiB writes, which with the head put just over 1 MiB
// in the queue; after that it is topped up whenever a write signal finds less than 1 MiB waiting.
constexpr qint64 kHighWater = 1024 * 1024;

// Phrase for the status line when the script gives none; a status not listed here, such as 418,
// goes out as "418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Returns the first header whose name matches in any letter case, or null; with duplicate names
// the later ones are never seen. The pointer points into headers, so it is only usable while that
// list is unchanged.
const QByteArray *findHeader(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    }
    return nullptr;
}

// Comma-separated header values such as "keep-alive, Upgrade" or "gzip, chunked".
bool hasToken(const QByteArray *value, QByteArrayView token)
{
    // A missing header counts as lacking the token, so callers pass findHeader's result straight
    // in; each part is trimmed and compared whole, so "chunked" matches "gzip, Chunked" but not
    // "xchunked".
    if (!value)
        return false;
    const QList<QByteArray> parts = value->split(',');
    for (const QByteArray &part : parts) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

using Responder = std::function<ScriptedResponse(RecordedRequest)>;

// Accepts sockets itself so that TLS sockets can be set up before the handshake starts.
class Listener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr)> onIncoming;

protected:
    // The descriptor goes straight to onIncoming instead of the base class's pending-connection
    // queue, so nextPendingConnection never has anything.
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// One client connection: parses requests in order and answers each in turn, so that a
// delayed answer is never overtaken by the next one on the same connection.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, int index, Responder responder, QObject *parent)
        : QObject(parent)
        , m_socket(socket)
        , m_index(index)
        , m_responder(std::move(responder))
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        // bytesWritten brings control back to pump(), which refills the socket as the system takes
        // data.
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // A failed TLS handshake or a reset by the client ends the connection too.
        connect(m_socket, &QTcpSocket::errorOccurred, this, &QObject::deleteLater);
        if (auto *ssl = qobject_cast<QSslSocket *>(m_socket)) {
            // Encryption moves plain text into a second buffer; drain that one as well.
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, &Connection::pump);
        }
    }

private:
    enum class Parse { Incomplete, Complete, Malformed };

    // Bytes are appended even while a response is pending, so pipelined requests wait in m_in
    // until the current answer has gone out.
    void onReadyRead()
    {
        m_in.append(m_socket->readAll());
        processInput();
    }

    // Loops while the connection is idle, so a buffer holding several pipelined requests is
    // answered one after another. m_inProcess stops re-entry: an answer sent at once ends in
    // pump(), which calls processInput() again; that nested call returns at once and the outer
    // loop takes the next request, instead of recursing once per request.
    void processInput()
    {
        if (m_inProcess)
            return;
        m_inProcess = true;
        while (!m_busy && !m_closing) {
            RecordedRequest request;
            bool keepAlive = true;
            const Parse result = parseRequest(request, keepAlive);
            if (result == Parse::Incomplete)
                break;
            // The 400 goes out with closeAfter set, which sets m_closing once it is written, so
            // nothing after the bad bytes is parsed; the responder never sees a malformed request.
            if (result == Parse::Malformed) {
                ScriptedResponse bad;
                bad.status = 400;
                startResponse(bad, false, true);
                break;
            }
            // Reset only when a request is complete, so each request gets at most one interim 100
            // Continue.
            m_continueSent = false;
            request.connection = m_index;
            // A HEAD answer keeps the scripted head, Content-Length included, but sends no body.
            const bool headOnly = request.method == "HEAD";
            startResponse(m_responder(std::move(request)), headOnly, !keepAlive);
        }
        m_inProcess = false;
    }

    // Parses the head again from the start of m_in on every call, since a partial request leaves
    // m_in untouched. Only a Complete result consumes bytes, exactly up to the end of the body, so
    // a pipelined request that follows stays at the front of m_in; keepAlive is set only then.
    Parse parseRequest(RecordedRequest &request, bool &keepAlive)
    {
        // The first CRLFCRLF ends the head; blank lines inside a body come after it and are never
        // found first.
        const qsizetype headEnd = m_in.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return m_in.size() > kMaxHeadSize ? Parse::Malformed : Parse::Incomplete;
        if (headEnd > kMaxHeadSize)
            return Parse::Malformed;

        // Splitting on LF and trimming drops the CR too, so each header line may end in LF alone,
        // though the head as a whole must still end with CRLFCRLF.
        const QList<QByteArray> lines = m_in.left(headEnd).split('\n');
        // Parts are split on single spaces: "GET /  HTTP/1.1" with two spaces gives four parts,
        // one empty, and is malformed.
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty()
            || !requestLine[2].startsWith("HTTP/1."))
            return Parse::Malformed;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A colon at 0 is an empty name and -1 no colon; both are malformed. Duplicate header
            // names are all kept, in order.
            if (colon <= 0)
                return Parse::Malformed;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        const qsizetype bodyStart = headEnd + 4;
        qsizetype end = bodyStart;
        // Chunked framing wins when both are given; with neither, the body is empty and the
        // request ends right after the head.
        if (hasToken(findHeader(request.headers, "Transfer-Encoding"), "chunked")) {
            const Parse chunked = parseChunkedBody(bodyStart, request.body, end);
            if (chunked != Parse::Complete) {
                if (chunked == Parse::Incomplete)
                    sendContinueIfAsked(request.headers);
                return chunked;
            }
        } else if (const QByteArray *length = findHeader(request.headers, "Content-Length")) {
            bool ok = false;
            const qint64 size = length->toLongLong(&ok);
            if (!ok || size < 0)
                return Parse::Malformed;
            // Example: Content-Length 11 with only "hello" buffered leaves 6 bytes missing, so the
            // head is parsed again on the next read.
            if (m_in.size() - bodyStart < size) {
                sendContinueIfAsked(request.headers);
                return Parse::Incomplete;
            }
            request.body = m_in.mid(bodyStart, size);
            end = bodyStart + size;
        }

        request.method = requestLine[0];
        request.target = requestLine[1];
        const QByteArray *connection = findHeader(request.headers, "Connection");
        // HTTP/1.0 closes unless it asks for keep-alive; any other 1.x version stays open unless
        // it asks for close.
        keepAlive = requestLine[2] == "HTTP/1.0" ? hasToken(connection, "keep-alive")
                                                 : !hasToken(connection, "close");
        m_in.remove(0, end);
        return Parse::Complete;
    }

    // Scans the whole chunked body before copying anything, so a body that arrives in many
    // reads is copied once.
    Parse parseChunkedBody(qsizetype start, QByteArray &body, qsizetype &end) const
    {
        // Offset and length of each chunk's data in m_in; nothing is copied until the zero chunk
        // and the trailer's blank line have been seen.
        QList<QPair<qsizetype, qsizetype>> pieces;
        qsizetype total = 0;
        qsizetype pos = start;
        for (;;) {
            const qsizetype lineEnd = m_in.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return m_in.size() - pos > kMaxChunkLine ? Parse::Malformed : Parse::Incomplete;
            QByteArray sizeField = m_in.mid(pos, lineEnd - pos);
            if (const qsizetype semicolon = sizeField.indexOf(';'); semicolon >= 0)
                sizeField.truncate(semicolon); // chunk extensions carry nothing we need
            bool ok = false;
            // Sizes are hex: "10" is 16 bytes, and "6;note=x" becomes 6 once the extension is cut
            // off.
            const qint64 size = sizeField.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return Parse::Malformed;
            pos = lineEnd + 2;
            if (size == 0)
                break;
            // The data and its trailing CRLF must both be buffered: for size 5, seven bytes after
            // the size line.
            if (m_in.size() - pos < size + 2)
                return Parse::Incomplete;
            if (m_in.at(pos + size) != '\r' || m_in.at(pos + size + 1) != '\n')
                return Parse::Malformed;
            pieces.append({pos, size});
            total += size;
            pos += size + 2;
        }
        // Trailer fields, ended by an empty line.
        for (;;) {
            // Trailer fields are skipped, not added to request.headers; the empty line ending them
            // ends the request, and pos then points at any pipelined request.
            const qsizetype lineEnd = m_in.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return m_in.size() - pos > kMaxHeadSize ? Parse::Malformed : Parse::Incomplete;
            const bool last = lineEnd == pos;
            pos = lineEnd + 2;
            if (last)
                break;
        }
        body.reserve(total);
        for (const auto &[offset, size] : std::as_const(pieces))
            body.append(m_in.constData() + offset, size);
        end = pos;
        return Parse::Complete;
    }

    void sendContinueIfAsked(const HeaderList &headers)
    {
        // The head is parsed again on every read of a partial body, so m_continueSent keeps the
        // interim 100 to one per request; a body already complete on arrival gets none.
        if (m_continueSent || !hasToken(findHeader(headers, "Expect"), "100-continue"))
            return;
        m_continueSent = true;
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    void startResponse(const ScriptedResponse &response, bool headOnly, bool closeAfter)
    {
        // Set before any delay, so requests arriving meanwhile stay buffered and cannot be
        // answered ahead of this one.
        m_busy = true;
        // With this Connection as the timer's context, a connection deleted before the delay ends
        // is never called back; the response is captured by value because the caller's copy is
        // gone by then.
        if (response.delayMs > 0) {
            // A precise timer never fires early, so a test may rely on the delay as a minimum.
            QTimer::singleShot(response.delayMs, Qt::PreciseTimer, this,
                               [this, response, headOnly, closeAfter] {
                                   send(response, headOnly, closeAfter);
                               });
            return;
        }
        send(response, headOnly, closeAfter);
    }

    void send(const ScriptedResponse &response, bool headOnly, bool closeAfter)
    {
        // No response bytes are written; abort() drops anything queued, and m_closing stops
        // processInput from parsing what is still buffered.
        if (response.dropConnection) {
            m_closing = true;
            m_socket->abort();
            deleteLater();
            return;
        }

        // Example: status 299 with reason "Odd Reason" gives "HTTP/1.1 299 Odd Reason"; an empty
        // reason falls back to reasonPhrase.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason)
            + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        // A scripted Content-Length is kept as is, so a test can send a wrong one.
        if (!findHeader(response.headers, "Content-Length")
            && !findHeader(response.headers, "Transfer-Encoding"))
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        // A scripted Connection close forces closing after the body; otherwise, when the request
        // or a parse error asked to close, "Connection: close" is added only if no Connection
        // header was scripted.
        const QByteArray *connection = findHeader(response.headers, "Connection");
        if (hasToken(connection, "close"))
            closeAfter = true;
        else if (closeAfter && !connection)
            head += "Connection: close\r\n";
        head += "\r\n";

        m_socket->write(head);
        m_outBody = headOnly ? QByteArray() : response.body;
        m_outOffset = 0;
        m_closeAfter = closeAfter;
        m_sending = true;
        pump();
    }

    // Counts the plain write buffer and, for TLS, the encrypted bytes still unsent, so the
    // high-water mark bounds both buffers together.
    qint64 pendingBytes() const
    {
        qint64 pending = m_socket->bytesToWrite();
        if (const auto *ssl = qobject_cast<const QSslSocket *>(m_socket))
            pending += ssl->encryptedBytesToWrite();
        return pending;
    }

    // Does nothing unless a body is being sent. A response counts as done once the whole body is
    // handed to the socket, not when the client has it.
    void pump()
    {
        if (!m_sending)
            return;
        while (m_outOffset < m_outBody.size() && pendingBytes() < kHighWater) {
            const qint64 size = qMin(kWriteChunk, qint64(m_outBody.size() - m_outOffset));
            const qint64 written = m_socket->write(m_outBody.constData() + m_outOffset, size);
            if (written <= 0)
                return; // the socket failed; errorOccurred ends the connection
            m_outOffset += written;
        }
        if (m_outOffset < m_outBody.size())
            return;

        // Clearing m_busy only here, after the last byte, is what keeps pipelined answers in
        // order.
        m_sending = false;
        m_busy = false;
        m_outBody.clear();
        if (m_closeAfter) {
            m_closing = true;
            m_socket->disconnectFromHost(); // flushes what is queued first
            return;
        }
        processInput(); // a pipelined request may already be buffered
    }

    QTcpSocket *m_socket;
    // 1-based number of the accepted connection, copied into every request it carries.
    const int m_index;
    const Responder m_responder;
    QByteArray m_in;
    QByteArray m_outBody;
    qint64 m_outOffset = 0;
    // Set from the start of a response, delay included, until its body is fully handed over.
    bool m_busy = false;
    // Set only while a body is being written, so write signals outside a response do nothing.
    bool m_sending = false;
    bool m_closing = false;
    bool m_closeAfter = false;
    bool m_inProcess = false;
    bool m_continueSent = false;
};

} // namespace

// An absent header gives a null QByteArray, which callers can tell apart with isNull().
QByteArray RecordedRequest::header(QByteArrayView name) const
{
    const QByteArray *value = findHeader(headers, name);
    return value ? *value : QByteArray();
}

ScriptedResponse ScriptedResponse::xml(QByteArray body, int status)
{
    ScriptedResponse response;
    response.status = status;
    response.headers.emplaceBack("Content-Type", "text/xml; charset=\"utf-8\"");
    response.body = std::move(body);
    return response;
}

// The body is the stream as soap::deflateZlib returns it, with no Content-Encoding, so the client
// must inflate it itself.
ScriptedResponse ScriptedResponse::zlib(const QByteArray &plain, int status)
{
    QByteArray packed = soap::deflateZlib(plain);
    ScriptedResponse response;
    response.status = status;
    response.headers.emplaceBack("Content-Type", "text/xml");
    response.body = std::move(packed);
    return response;
}

ScriptedResponse ScriptedResponse::drop()
{
    ScriptedResponse response;
    response.dropConnection = true;
    return response;
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QObject(parent)
{
    // A fresh server answers anything not scripted with 404 and an empty body.
    m_default.status = 404;
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

bool ScriptedHttpServer::listen()
{
    {
        QMutexLocker lock(&m_mutex);
        m_tls = false;
    }
    return startListening();
}

// Fails without touching any state when the certificate or key is null or Qt has no TLS support;
// the stored certificate and key are read again for each new connection.
bool ScriptedHttpServer::listenTls(const QSslCertificate &certificate, const QSslKey &key)
{
    if (certificate.isNull() || key.isNull() || !QSslSocket::supportsSsl())
        return false;
    {
        QMutexLocker lock(&m_mutex);
        m_tls = true;
        m_certificate = certificate;
        m_key = key;
    }
    return startListening();
}

bool ScriptedHttpServer::startListening()
{
    // Deleting the old listener also deletes its open connections, since each Connection is its
    // child.
    m_listener.reset(); // a second listen() starts afresh
    {
        QMutexLocker lock(&m_mutex);
        m_port = 0;
    }

    // Child as well as owned, so that moveToThread() takes it along.
    auto *listener = new Listener(this);
    m_listener.reset(listener);
    listener->onIncoming = [this, listener](qintptr descriptor) {
        QSslConfiguration tls;
        bool useTls = false;
        int index = 0;
        {
            // TLS settings are copied under the lock so a concurrent listenTls cannot change them
            // halfway; the counter starts at 0, so the first connection is numbered 1.
            QMutexLocker lock(&m_mutex);
            useTls = m_tls;
            if (useTls) {
                tls = QSslConfiguration::defaultConfiguration();
                tls.setLocalCertificate(m_certificate);
                tls.setPrivateKey(m_key);
                // The server never asks the client for a certificate.
                tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            }
            index = ++m_connectionCount;
        }

        QTcpSocket *socket = useTls ? new QSslSocket : new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The Connection is made before encryption starts, so its errorOccurred and disconnected
        // handlers are in place should the handshake fail; being the listener's child, it goes
        // away with a new listen() or with the server.
        new Connection(
            socket, index,
            [this](RecordedRequest request) { return answer(std::move(request)); }, listener);
        if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
            ssl->setSslConfiguration(tls);
            ssl->startServerEncryption();
        }
    };

    // Port 0 lets the system pick a free port, read back from serverPort(); on failure the
    // listener is dropped and port() stays 0.
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        m_listener.reset();
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_port = listener->serverPort();
    return true;
}

quint16 ScriptedHttpServer::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    const QString slash = path.startsWith(u'/') ? QString() : QStringLiteral("/");
    // Built as text so that a path may carry a query.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3%4")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(slash, path));
}

void ScriptedHttpServer::enqueue(ScriptedResponse response)
{
    QMutexLocker lock(&m_mutex);
    m_queue.enqueue(std::move(response));
}

void ScriptedHttpServer::setDefaultResponse(ScriptedResponse response)
{
    QMutexLocker lock(&m_mutex);
    m_default = std::move(response);
}

void ScriptedHttpServer::setHandler(RequestHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

QList<RecordedRequest> ScriptedHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Called on the server's thread once per parsed request. The request is recorded before it is
// answered, so a handler or a slot on requestReceived already finds it in requests().
ScriptedResponse ScriptedHttpServer::answer(RecordedRequest request)
{
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
    }
    // Emitted before the answer is chosen, so a directly connected slot may still script it.
    emit requestReceived();

    RequestHandler handler;
    {
        QMutexLocker lock(&m_mutex);
        // Without a handler the next queued answer is taken, or else a copy of the default, which
        // stays for later requests; the handler is copied under the lock so a concurrent
        // setHandler cannot change it mid-call.
        if (!m_handler)
            return m_queue.isEmpty() ? m_default : m_queue.dequeue();
        handler = m_handler;
    }
    // Called unlocked: the handler may look at requests() or script further answers.
    return handler(request);
}

// Only the Basic scheme counts, in any letter case; an empty or space-free value, another scheme
// or invalid base64 gives an empty result. Example: "  bAsIc   dXNlcjpzZWNyZXQ=  " is trimmed,
// split at the first space after "bAsIc", and the trimmed rest decodes to "user:secret".
QByteArray decodeBasicCredentials(const QByteArray &headerValue)
{
    const QByteArray value = headerValue.trimmed();
    const qsizetype space = value.indexOf(' ');
    if (space <= 0 || value.left(space).compare("Basic", Qt::CaseInsensitive) != 0)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(
        value.mid(space + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace testsupport
