#include "soap/inflate_response.h"

#include "platform/user_error.h"

#include <zlib.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace soap {

namespace {

[[noreturn]] void failInflate(const QString &reason)
{
    throw platform::UserError(u"Не удалось распаковать ответ сервера: %1"_s.arg(reason));
}

// Releases the zlib stream on every way out of inflateZlib, exceptions included.
class InflateStream
{
public:
    InflateStream()
    {
        if (inflateInit(&m_stream) != Z_OK)
            failInflate(QString::fromLatin1(m_stream.msg ? m_stream.msg : "inflateInit failed"));
    }
    ~InflateStream() { inflateEnd(&m_stream); }
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;

    z_stream *get() { return &m_stream; }

private:
    z_stream m_stream {};
};

} // namespace

QByteArray deflateZlib(QByteArrayView plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(plain.data()),
                  uLong(plain.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        throw platform::UserError(u"Не удалось сжать данные (zlib)"_s);
    packed.truncate(qsizetype(size));
    return packed;
}

QByteArray inflateZlib(QByteArrayView compressed, qint64 limit)
{
    QByteArray output;
    if (compressed.isEmpty())
        return output;

    InflateStream stream;
    z_stream *z = stream.get();
    z->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));

    // Typical responses compress 5 to 10 times; start there, bounded by the limit.
    constexpr qint64 Chunk = 256 * 1024;
    output.resize(std::min<qint64>(std::max<qint64>(compressed.size() * 6, Chunk), std::max<qint64>(limit, 1)));
    qint64 produced = 0;
    qint64 remainingInput = compressed.size();

    for (;;) {
        if (produced == output.size()) {
            if (produced >= limit) {
                failInflate(u"размер распакованных данных превышает %1 МБ"_s.arg(limit / (1024 * 1024)));
            }
            output.resize(std::min<qint64>(limit, std::max<qint64>(output.size() * 2, Chunk)));
        }
        const uInt feed = uInt(std::min<qint64>(remainingInput, std::numeric_limits<uInt>::max()));
        z->avail_in = feed;
        const uInt room = uInt(std::min<qint64>(output.size() - produced, std::numeric_limits<uInt>::max()));
        z->next_out = reinterpret_cast<Bytef *>(output.data() + produced);
        z->avail_out = room;

        const int rc = inflate(z, Z_NO_FLUSH);
        remainingInput -= feed - z->avail_in;
        produced += room - z->avail_out;

        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_NEED_DICT)
            failInflate(u"требуется словарь"_s);
        if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
            failInflate(QString::fromLatin1(z->msg ? z->msg : zError(rc)));
        if (rc == Z_BUF_ERROR && remainingInput == 0 && z->avail_out > 0)
            failInflate(u"неожиданный конец сжатых данных"_s);
        if (remainingInput == 0 && z->avail_out > 0 && rc == Z_OK) {
            // All input consumed and room left, yet no end marker: the stream is cut short.
            failInflate(u"неожиданный конец сжатых данных"_s);
        }
    }
    output.truncate(produced);
    if (output.capacity() - produced > produced / 4)
        output.squeeze();
    return output;
}

bool isXmlBody(QByteArrayView body)
{
    if (body.size() >= 5 && body.sliced(1, 4) == "?xml")
        return true;
    // No zlib stream can begin with "<", a UTF-8 byte order mark or white space (their
    // low four bits name no compression method), so such a body is XML as well — an
    // answer without an XML declaration, or a plain error page.
    if (body.isEmpty())
        return false;
    const auto first = static_cast<unsigned char>(body.front());
    return first == '<' || first == 0xEF || first == ' ' || first == '\t' || first == '\r' || first == '\n';
}

void InflateResponse(QByteArray &response, qint64 limit)
{
    if (response.isEmpty() || isXmlBody(response))
        return;
    response = inflateZlib(response, limit);
}

} // namespace soap
