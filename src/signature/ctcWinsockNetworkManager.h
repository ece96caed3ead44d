#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace signature {

// Reads up to `maximum` bytes into `into`: the count read, 0 when the peer closed the
// connection, below 0 on an error or a time-out.
using CsByteSource = std::function<qint64(char *into, qint64 maximum)>;

// Reads one frame of the crypto service from the source: a type byte that must be the
// expected code or 96 (an error report), a 4-byte little-endian length L with 0 < L <=
// maxLength, and L bytes of XML, each part gathered over as many reads as it takes. Memory
// grows only as the bytes arrive, so a length announced by the peer allocates nothing by
// itself. False when the frame is not read whole.
bool ReadCsFrame(const CsByteSource &source, std::uint8_t expectedType, std::uint32_t maxLength, QByteArray &xml);

// One exchange with the crypto service over a fresh TCP connection: send the framed
// request, read the framed answer, close. Blocks the calling thread for at most the send
// and receive time-outs per socket operation, and ends within a tenth of a second once the
// calling thread is asked to stop (QThread::requestInterruption).
class TWinsockNetworkManager
{
public:
    // host is a dotted IPv4 address (no name lookup); time-outs in seconds, 0 waits forever.
    TWinsockNetworkManager(const QString &host, int port, std::uint32_t timeoutForSendInSec,
                           std::uint32_t timeoutForReciveInSec);

    // False with the text for the user when the service cannot be reached or its answer is
    // not a whole frame of the expected type.
    bool SendRequstAndReciveResponse(std::uint8_t bExpectedPackage, const QByteArray &bufForSend, int sizeBufForSend,
                                     QString &AErrorMessage);
    // The XML of the last answer.
    QByteArray XmlBufferFromCS() const { return m_recivXmlBuffer; }
    int SizeXmlBufferFromCS() const { return m_sizeRecivXmlBuffer; }
    // Whether the last exchange failed because a time-out ran out (the service accepted
    // but did not answer in time), as opposed to a refusal or a broken answer.
    bool timedOut() const { return m_timedOut; }
    // Whether the last exchange was given up because its thread was asked to stop.
    bool interrupted() const { return m_interrupted; }

    // The longest XML part an answer may announce (64 MiB unless changed); longer frames
    // fail before anything is read or allocated for them.
    static constexpr std::uint32_t StandardMaxFrameLength = 64u * 1024 * 1024;
    void setMaxFrameLength(std::uint32_t length) { m_maxFrameLength = length; }
    // For every manager made from now on in this process (tests lower it).
    static void setDefaultMaxFrameLength(std::uint32_t length);
    static std::uint32_t defaultMaxFrameLength();

private:
    QString m_host;
    int m_port = 0;
    std::uint32_t m_dwSendTimeout = 0;
    std::uint32_t m_dwReciveTimeout = 0;
    QByteArray m_recivXmlBuffer;
    int m_sizeRecivXmlBuffer = 0;
    std::uint32_t m_maxFrameLength = StandardMaxFrameLength;
    bool m_timedOut = false;
    bool m_interrupted = false;
};

} // namespace signature
