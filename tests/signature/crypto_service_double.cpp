/*
 * Runs a loopback TCP server on its own QThread that reads one framed request per connection,
 * records it, and answers with whatever reply the test's handler returns. The constructor moves a
 * Listener onto that thread and blocks until it has a port. For each socket, the Listener gathers
 * bytes until a whole frame with a 5-byte header is in. It then records the request and copies the
 * handler under the shared State mutex, and calls the handler outside the lock. Replies go out
 * piece by piece through timers on the same thread, so pauses never block reading. The destructor
 * deletes the Listener on its own thread before stopping that thread.
 */
#include "crypto_service_double.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace cstest {

namespace {

// One type byte followed by a little-endian 32-bit length of the XML that comes after it.
constexpr int HeaderSize = 5;

// Writes the pieces of a reply one by one on the double's thread.
void writePieces(QPointer<QTcpSocket> socket, ServiceReply reply, int next)
{
    // The QPointer becomes null once the socket is deleted, for example after the peer disconnects
    // partway through a reply, and that ends the chain of timers.
    if (!socket)
        return;
    // Past the last piece, the connection is closed only when closeAfter is set. A frame() reply
    // therefore leaves the connection open, while a raw() reply closes it.
    if (next >= reply.pieces.size()) {
        if (reply.closeAfter)
            socket->disconnectFromHost();
        return;
    }
    socket->write(reply.pieces[next]);
    socket->flush();
    const int pause = reply.pauseMs;
    // Each step schedules the next with the socket as the timer's context, so pending steps die
    // with the socket. The pause applies only between pieces. For 3 pieces with pauseMs 50, writes
    // happen at about 0, 50 and 100 ms, and the closing check runs right after the last one.
    QTimer::singleShot(next + 1 < reply.pieces.size() ? pause : 0, socket,
                       [socket, reply = std::move(reply), next] { writePieces(socket, reply, next + 1); });
}

// Listens, gathers each connection's request frame and answers it.
class Listener : public QObject
{
public:
    explicit Listener(CryptoServiceDouble::State &state) : m_state(state) {}

    // Binds to a free port on the loopback address and returns 0 if listening fails. It runs on
    // the listener's thread, so the server and its sockets live there.
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

private:
    void serve(QTcpSocket *socket)
    {
        // Parenting to the listener means sockets still open, such as those given silent replies,
        // are deleted together with it.
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Per-connection buffer and flag, kept alive by the lambda's copies for as long as the
        // connection is.
        auto received = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received, answered] {
            *received += socket->readAll();
            // Only the first complete frame on a connection is answered. Bytes that arrive later
            // are still appended but never looked at.
            if (*answered || received->size() < HeaderSize)
                return;
            // The length sits in bytes 1 to 4. For example, a header of 01 0A 00 00 00 means type
            // 1 with 10 bytes of XML, so the frame is complete once 15 bytes have arrived.
            const quint32 length = qFromLittleEndian<quint32>(received->constData() + 1);
            // The sum is computed in 64 bits so that a very large length cannot wrap around and
            // pass the check early.
            if (quint64(received->size()) < HeaderSize + quint64(length))
                return;
            *answered = true;
            // Any bytes past the frame's end are dropped.
            const ServiceRequest request{quint8((*received)[0]), received->mid(HeaderSize, length)};
            ServiceHandler handler;
            {
                // The request is recorded even when no handler is set. The handler is copied so
                // that it runs without holding the mutex, which lets setHandler and requests() go
                // ahead from the test's thread in the meantime.
                QMutexLocker lock(&m_state.mutex);
                m_state.requests << request;
                handler = m_state.handler;
            }
            // With no handler the request is still logged, but the connection stays open with no
            // answer.
            if (!handler)
                return;
            ServiceReply reply = handler(request);
            if (!reply.silent)
                writePieces(QPointer<QTcpSocket>(socket), std::move(reply), 0);
        });
    }

    CryptoServiceDouble::State &m_state;
    QTcpServer *m_server = nullptr;
};

} // namespace

QByteArray framed(quint8 type, const QByteArray &xml)
{
    QByteArray header(HeaderSize, '\0');
    header[0] = char(type);
    qToLittleEndian<quint32>(quint32(xml.size()), header.data() + 1);
    return header + xml;
}

ServiceReply ServiceReply::frame(quint8 type, const QByteArray &xml)
{
    ServiceReply reply;
    reply.pieces << framed(type, xml);
    return reply;
}

ServiceReply ServiceReply::raw(const QByteArray &bytes)
{
    ServiceReply reply;
    reply.pieces << bytes;
    reply.closeAfter = true;
    return reply;
}

ServiceReply ServiceReply::inPieces(const QByteArray &bytes, int pieceSize, int pauseMs)
{
    ServiceReply reply;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        reply.pieces << bytes.mid(at, pieceSize);
    reply.pauseMs = pauseMs;
    return reply;
}

CryptoServiceDouble::CryptoServiceDouble()
{
    // The listener is created without a parent so it can be moved to m_thread. listen() must run
    // on that thread, so it is called with a blocking queued connection, and m_port is set before
    // the constructor returns.
    auto *listener = new Listener(m_state);
    listener->moveToThread(&m_thread);
    m_listener = listener;
    m_thread.start();
    QMetaObject::invokeMethod(listener, [listener] { return listener->listen(); }, Qt::BlockingQueuedConnection,
                              &m_port);
}

CryptoServiceDouble::~CryptoServiceDouble()
{
    QObject *listener = m_listener;
    // Deleting the listener on its own thread destroys the server and its sockets where they live,
    // and this has to finish before the thread is told to quit.
    QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void CryptoServiceDouble::setHandler(ServiceHandler handler)
{
    // Guarded because the listener's thread reads the handler under the same mutex.
    QMutexLocker lock(&m_state.mutex);
    m_state.handler = std::move(handler);
}

QList<ServiceRequest> CryptoServiceDouble::requests() const
{
    QMutexLocker lock(&m_state.mutex);
    // Hands back a copy, so the caller never sees the list change under it.
    return m_state.requests;
}

} // namespace cstest
