// The frame reader of the crypto-service client fed arbitrary bytes in pieces of arbitrary
// size: a frame it accepts is exactly what the header announced, within the cap, of an
// accepted type; a frame it refuses leaves nothing behind.
#include "signature/ctcWinsockNetworkManager.h"

#include <QtEndian>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Three bytes of set-up: the read size, the expected type, the cap; the rest is the stream.
    if (size < 3)
        return 0;
    const qint64 pieceSize = 1 + data[0] % 97;
    const std::uint8_t expected = data[1];
    const std::uint32_t cap = data[2] == 0xFF ? signature::TWinsockNetworkManager::StandardMaxFrameLength
                                              : std::uint32_t(data[2]) * 64;
    const QByteArray stream(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));

    qint64 position = 0;
    const signature::CsByteSource source = [&](char *into, qint64 maximum) -> qint64 {
        if (maximum <= 0)
            std::abort();
        const qint64 count = std::min({maximum, pieceSize, qint64(stream.size()) - position});
        std::copy_n(stream.constData() + position, count, into);
        position += count;
        return count;
    };

    QByteArray xml;
    const bool read = signature::ReadCsFrame(source, expected, cap, xml);
    if (!read) {
        if (!xml.isEmpty())
            std::abort();
        return 0;
    }
    if (stream.size() < 5)
        std::abort();
    const auto type = std::uint8_t(stream[0]);
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(stream.constData() + 1);
    if ((type != expected && type != 96) || length == 0 || length > cap || xml != stream.mid(5, length)
        || position != 5 + qint64(length))
        std::abort();
    return 0;
}
