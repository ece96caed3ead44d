/*
 * Picks the binary or the XML reader by the packet's first bytes. The four magic bytes mean
 * binary. Otherwise, after an optional UTF-8 byte-order mark and whitespace, a '<' (or a UTF-16
 * byte-order mark at the very start) means XML, and anything else is reported as corrupt. The
 * QByteArray overload tests for binary itself, so that the binary reader receives the owning
 * buffer.
 */
#include "server/datapacket_reader.h"

#include "server/datapacket_format.h"
#include "server/datapacket_load.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace server {

using namespace packet;

namespace {

bool isBinaryPacket(QByteArrayView bytes)
{
    // The size test comes first so that std::equal never reads past a short input.
    return bytes.size() >= qsizetype(Magic.size())
           && std::equal(Magic.begin(), Magic.end(), reinterpret_cast<const uchar *>(bytes.data()));
}

} // namespace

DataSet readDataPacket(const QByteArray &bytes)
{
    if (isBinaryPacket(bytes))
        return readBinaryPacket(bytes);
    // XML, empty and unknown input go through the view overload, which repeats the magic test.
    return readDataPacket(QByteArrayView(bytes));
}

DataSet readDataPacket(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        corrupt(u"пустой пакет"_s);
    if (isBinaryPacket(bytes))
        return readBinaryPacket(bytes);
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // A UTF-16 byte-order mark is only recognised at byte 0, not after skipped whitespace.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (utf16 || (i < bytes.size() && bytes[i] == '<'))
        return readXmlPacket(bytes);
    corrupt(u"неизвестный формат пакета"_s);
}

} // namespace server
