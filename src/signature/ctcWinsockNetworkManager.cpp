#include "signature/ctcWinsockNetworkManager.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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

// What errno says after a blocking call that SO_SNDTIMEO or SO_RCVTIMEO cut short.
bool isTimeOut(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == ETIMEDOUT;
}

// A TCP socket closed when it goes out of scope, its receiving side shut down first.
class ClientSocket
{
public:
    ClientSocket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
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

    bool setTimeout(int option, std::uint32_t milliseconds)
    {
        timeval value{};
        value.tv_sec = time_t(milliseconds / 1000);
        value.tv_usec = suseconds_t((milliseconds % 1000) * 1000);
        return ::setsockopt(m_fd, SOL_SOCKET, option, &value, sizeof value) == 0;
    }

    bool connectTo(const QString &host, int port)
    {
        if (port < 0 || port > 65535)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
            return false;
        int result;
        do {
            result = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        if (result != 0)
            noteFailure();
        return result == 0;
    }

    bool sendAll(const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0) {
                noteFailure();
                return false;
            }
            data += sent;
            size -= sent;
        }
        return true;
    }

    qint64 receiveSome(char *into, qint64 maximum)
    {
        ssize_t got;
        do {
            got = ::recv(m_fd, into, size_t(maximum), 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            noteFailure();
        return got;
    }

private:
    void noteFailure()
    {
        if (isTimeOut(errno))
            m_timedOut = true;
    }

    int m_fd = -1;
    bool m_timedOut = false;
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

    ClientSocket socket;
    // The send time-out also bounds the connection attempt, so that an address where
    // nothing answers cannot hold the caller for minutes.
    if (!socket.isOpen() || !socket.setTimeout(SO_SNDTIMEO, m_dwSendTimeout) || !socket.connectTo(m_host, m_port)) {
        AErrorMessage = connectFailureText();
        m_timedOut = socket.timedOut();
        return false;
    }
    const qint64 toSend = std::clamp<qint64>(sizeBufForSend, 0, bufForSend.size());
    if (!socket.sendAll(bufForSend.constData(), toSend)) {
        AErrorMessage = sendFailureText();
        m_timedOut = socket.timedOut();
        return false;
    }
    if (!socket.setTimeout(SO_RCVTIMEO, m_dwReciveTimeout)) {
        AErrorMessage = receiveFailureText();
        return false;
    }
    const CsByteSource source = [&socket](char *into, qint64 maximum) { return socket.receiveSome(into, maximum); };
    QByteArray xml;
    if (!ReadCsFrame(source, bExpectedPackage, m_maxFrameLength, xml)) {
        AErrorMessage = receiveFailureText();
        m_timedOut = socket.timedOut();
        return false;
    }
    m_recivXmlBuffer = std::move(xml);
    m_sizeRecivXmlBuffer = int(m_recivXmlBuffer.size());
    return true;
}

} // namespace signature
