#include "signature/ctcWinsockNetworkManager.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

constexpr std::uint8_t ErrorReportType = 96;
constexpr qint64 ReadChunk = 64 * 1024;

std::atomic<std::uint32_t> g_defaultMaxFrameLength{TWinsockNetworkManager::StandardMaxFrameLength};

QString connectFailureText() { return u"Winsock НЕ удалось установить связь с CryptoServise"_s; }
QString sendFailureText() { return u"НЕ удалось передать пакет CryptoServise"_s; }
QString receiveFailureText() { return u"НЕ удалось получить пакет от CryptoServise"_s; }

std::uint32_t millisecondsOf(std::uint32_t seconds)
{
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(seconds) * 1000, std::numeric_limits<std::uint32_t>::max()));
}

// Reads exactly `count` bytes, appending them to `into` as they come.
bool readExactly(const CsByteSource &source, qint64 count, QByteArray &into)
{
    while (count > 0) {
        const qsizetype before = into.size();
        const qint64 wanted = std::min(count, ReadChunk);
        into.resize(before + wanted);
        const qint64 got = source(into.data() + before, wanted);
        if (got <= 0 || got > wanted) {
            into.resize(before);
            return false;
        }
        into.resize(before + got);
        count -= got;
    }
    return true;
}

// A wait on the socket looks this often whether its thread has been asked to stop, so that
// a worker being stopped does not sit out a time-out of minutes.
constexpr qint64 StopCheckMs = 100;

QDeadlineTimer deadlineAfter(std::uint32_t milliseconds)
{
    return milliseconds == 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(qint64(milliseconds));
}

// A non-blocking TCP socket used as a blocking one: each connect, send and receive waits
// until it can go on, its time-out runs out or the calling thread is asked to stop. Closed
// when it goes out of scope, its receiving side shut down first.
class ClientSocket
{
public:
    ClientSocket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~ClientSocket()
    {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RD);
            ::close(m_fd);
        }
    }
    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // A connect, send or receive failed for want of time rather than for an error.
    bool timedOut() const { return m_timedOut; }
    // A wait ended because the thread was asked to stop.
    bool interrupted() const { return m_interrupted; }

    bool connectTo(const QString &host, int port, std::uint32_t timeoutMs)
    {
        if (port < 0 || port > 65535)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
            return false;
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return true;
        if (errno != EINPROGRESS && errno != EINTR)
            return false;
        if (!waitUntilReady(POLLOUT, deadlineAfter(timeoutMs)))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    bool sendAll(const char *data, qint64 size, std::uint32_t timeoutMs)
    {
        while (size > 0) {
            const ssize_t sent = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
            if (sent > 0) {
                data += sent;
                size -= sent;
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitUntilReady(POLLOUT, deadlineAfter(timeoutMs)))
                    return false;
                continue;
            }
            return false;
        }
        return true;
    }

    // Reads what has come, waiting for it up to the time-out: the count read, 0 when the
    // peer closed the connection, below 0 on an error, a time-out or a stop.
    qint64 receiveSome(char *into, qint64 maximum, std::uint32_t timeoutMs)
    {
        for (;;) {
            const ssize_t got = ::recv(m_fd, into, size_t(maximum), 0);
            if (got >= 0)
                return got;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            if (!waitUntilReady(POLLIN, deadlineAfter(timeoutMs)))
                return -1;
        }
    }

private:
    // Waits in slices of StopCheckMs for the socket to be ready for `events` (or to report
    // an error, which the next call then meets). False when the deadline passes or the
    // thread is asked to stop first.
    bool waitUntilReady(short events, const QDeadlineTimer &deadline)
    {
        for (;;) {
            if (QThread::currentThread()->isInterruptionRequested()) {
                m_interrupted = true;
                return false;
            }
            const qint64 left = deadline.remainingTime();
            if (left == 0) {
                m_timedOut = true;
                return false;
            }
            const int slice = int(left < 0 ? StopCheckMs : std::min(left, StopCheckMs));
            pollfd watched{m_fd, events, 0};
            const int ready = ::poll(&watched, 1, slice);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    int m_fd = -1;
    bool m_timedOut = false;
    bool m_interrupted = false;
};

} // namespace

bool ReadCsFrame(const CsByteSource &source, std::uint8_t expectedType, std::uint32_t maxLength, QByteArray &xml)
{
    xml.clear();
    QByteArray header;
    if (!readExactly(source, 1, header))
        return false;
    const auto type = std::uint8_t(header[0]);
    if (type != expectedType && type != ErrorReportType)
        return false;
    header.clear();
    if (!readExactly(source, 4, header))
        return false;
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(header.constData());
    if (length == 0 || length > maxLength)
        return false;
    if (!readExactly(source, length, xml)) {
        xml.clear();
        return false;
    }
    return true;
}

TWinsockNetworkManager::TWinsockNetworkManager(const QString &host, int port, std::uint32_t timeoutForSendInSec,
                                               std::uint32_t timeoutForReciveInSec)
    : m_host(host),
      m_port(port),
      m_dwSendTimeout(millisecondsOf(timeoutForSendInSec)),
      m_dwReciveTimeout(millisecondsOf(timeoutForReciveInSec)),
      m_maxFrameLength(defaultMaxFrameLength())
{
}

void TWinsockNetworkManager::setDefaultMaxFrameLength(std::uint32_t length)
{
    g_defaultMaxFrameLength = length;
}

std::uint32_t TWinsockNetworkManager::defaultMaxFrameLength()
{
    return g_defaultMaxFrameLength;
}

bool TWinsockNetworkManager::SendRequstAndReciveResponse(std::uint8_t bExpectedPackage, const QByteArray &bufForSend,
                                                         int sizeBufForSend, QString &AErrorMessage)
{
    AErrorMessage.clear();
    m_recivXmlBuffer.clear();
    m_sizeRecivXmlBuffer = 0;
    m_timedOut = false;
    m_interrupted = false;

    ClientSocket socket;
    const auto noteHowItFailed = [&] {
        m_timedOut = socket.timedOut();
        m_interrupted = socket.interrupted();
    };
    // The send time-out also bounds the connection attempt, so that an address where
    // nothing answers cannot hold the caller for minutes.
    if (!socket.isOpen() || !socket.connectTo(m_host, m_port, m_dwSendTimeout)) {
        AErrorMessage = connectFailureText();
        noteHowItFailed();
        return false;
    }
    const qint64 toSend = std::clamp<qint64>(sizeBufForSend, 0, bufForSend.size());
    if (!socket.sendAll(bufForSend.constData(), toSend, m_dwSendTimeout)) {
        AErrorMessage = sendFailureText();
        noteHowItFailed();
        return false;
    }
    const CsByteSource source = [&socket, timeout = m_dwReciveTimeout](char *into, qint64 maximum) {
        return socket.receiveSome(into, maximum, timeout);
    };
    QByteArray xml;
    if (!ReadCsFrame(source, bExpectedPackage, m_maxFrameLength, xml)) {
        AErrorMessage = receiveFailureText();
        noteHowItFailed();
        return false;
    }
    m_recivXmlBuffer = std::move(xml);
    m_sizeRecivXmlBuffer = int(m_recivXmlBuffer.size());
    return true;
}

} // namespace signature
