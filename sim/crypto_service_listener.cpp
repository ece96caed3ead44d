#include "sim/crypto_service_listener.h"

#include "sim/crypto_messages.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

// A client sends its whole request at once; one that stops half-way is not coming back.
constexpr int StalledRequestMs = 30'000;
// After the answer, how long the peer may take to close its side before we drop the line.
constexpr int LingerMs = 5'000;

// One connection: read one frame, answer it, close.
class FrameConnection : public QObject
{
public:
    FrameConnection(QTcpSocket *socket, const CryptoServiceListener::Handler &handler, QObject *parent)
        : QObject(parent), m_socket(socket), m_handler(handler)
    {
        m_socket->setParent(this);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &FrameConnection::timedOut);
        connect(m_socket, &QTcpSocket::readyRead, this, &FrameConnection::readInput);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &FrameConnection::closeWhenSent);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_timer.start(StalledRequestMs);
        readInput();
    }

private:
    void readInput()
    {
        if (m_answered) {
            // Whatever else the peer sends is read and dropped, so that closing our side
            // does not reset the line before the peer has read the answer.
            m_socket->readAll();
            return;
        }
        m_input += m_socket->readAll();
        if (m_input.isEmpty())
            return;
        const quint8 type = quint8(m_input.at(0));
        CryptoMessageType known {};
        if (!requestTypeFromByte(type, known))
            return respond(cryptoErrorFrame(u"Некорректный запрос: неизвестный тип сообщения %1"_s.arg(type)));
        if (m_input.size() < CryptoFrameHeaderSize)
            return;
        const quint32 length = qFromLittleEndian<quint32>(m_input.constData() + 1);
        if (length == 0 || length > MaxCryptoRequestSize)
            return respond(cryptoErrorFrame(
                u"Некорректный запрос: длина сообщения %1 байт (допускается от 1 до %2)"_s.arg(length).arg(
                    MaxCryptoRequestSize)));
        if (quint64(m_input.size()) < CryptoFrameHeaderSize + quint64(length))
            return;
        respond(m_handler(type, m_input.mid(CryptoFrameHeaderSize, length)));
    }

    void respond(const QByteArray &frame)
    {
        m_answered = true;
        m_input.clear();
        m_socket->write(frame);
        m_timer.start(LingerMs);
        closeWhenSent();
    }

    void closeWhenSent()
    {
        if (!m_answered || m_halfClosed)
            return;
        m_socket->flush();
        if (m_socket->bytesToWrite() > 0)
            return; // bytesWritten brings us back
        m_halfClosed = true;
        // The peer sees the end of the answer; the line closes once it closes its side.
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }

    void timedOut()
    {
        if (!m_answered)
            return respond(cryptoErrorFrame(u"Некорректный запрос: сообщение не получено целиком"_s));
        m_socket->abort();
        deleteLater();
    }

    QTcpSocket *m_socket;
    const CryptoServiceListener::Handler &m_handler;
    QByteArray m_input;
    QTimer m_timer;
    bool m_answered = false;
    bool m_halfClosed = false;
};

} // namespace

CryptoServiceListener::CryptoServiceListener(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_listener(std::make_unique<QTcpServer>())
{
    connect(m_listener.get(), &QTcpServer::newConnection, this, &CryptoServiceListener::acceptConnections);
}

CryptoServiceListener::~CryptoServiceListener() = default;

bool CryptoServiceListener::listen(quint16 port)
{
    return m_listener->listen(QHostAddress::LocalHost, port);
}

quint16 CryptoServiceListener::port() const
{
    return m_listener->serverPort();
}

QString CryptoServiceListener::errorString() const
{
    return m_listener->errorString();
}

void CryptoServiceListener::acceptConnections()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection())
        new FrameConnection(socket, m_handler, this);
}

} // namespace sim
