/*
 * Turns a binary data packet into a DataSet in one forward pass over a bounds-checked reader. The
 * header is checked first. Each field descriptor becomes a FieldDef plus a Slot saying how its
 * value is laid out. Dataset properties supply the change log and default order. Each record's
 * state byte, null bitmap and values are then appended to per-field columns, which settle
 * finishes. Given an owning QByteArray, text and byte values are stored as offsets into that
 * shared packet instead of copies. An overrun or impossible value ends the read through corrupt or
 * unsupported.
 */
#include "server/datapacket_reader.h"

#include "platform/ansi_codec.h"
#include "server/datapacket_format.h"
#include "server/datapacket_load.h"

#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

// Binary data packets: a header, field descriptors with properties, then the records.
namespace server {

using detail::Column;
using detail::TextEncoding;
using namespace packet;

namespace {

// One name-length byte plus four 2-byte words, so 100 descriptors need at least 900 bytes after
// the header.
constexpr qsizetype MinDescriptorSize = 9; // name length, size, type, attributes, property count

// Bits of a descriptor's attribute word, copied into the field's hidden, readOnly and required
// flags.
enum FieldAttribute : quint16 {
    AttrHidden = 1,
    AttrReadOnly = 2,
    AttrRequired = 4,
};

// Set in a 4-byte length prefix of a varying byte value; such a value is stored as null.
constexpr quint32 DelayedBlobBit = 0x80000000u; // a blob left on the server
// A precision byte, a sign-and-places byte and 32 bytes of packed digits: room for the 64 digits
// bcdText accepts.
constexpr qsizetype BcdSize = 34;

// How one record value is read from the bytes; slotFor chooses it once per descriptor.
enum class Decode : quint8 {
    Skip, // ADT: a slot in the null bitmap, no bytes
    Int8,
    Int16,
    Int32,
    UInt8,
    UInt16,
    UInt32,
    Int64,
    Bool,
    Float64,
    Float32,
    Bcd,
    Date,
    Time,
    Timestamp,
    SqlTimestamp,
    AnsiVarying,
    AnsiFixed,
    WideVarying,
    WideFixed,
    BytesVarying,
    BytesFixed,
};

// One per descriptor; column stays -1 for Skip slots, which have a bitmap position but no column.
struct Slot
{
    Decode decode = Decode::Skip;
    quint16 size = 0; // value bytes, or length-prefix bytes of a varying value
    int column = -1;
};

// A cursor over the packet that never reads past its end: every read goes through take, which
// checks the count before advancing.
class ByteReader
{
public:
    explicit ByteReader(QByteArrayView bytes)
        : m_begin(reinterpret_cast<const uchar *>(bytes.data())), m_p(m_begin), m_end(m_begin + bytes.size())
    {
    }

    qsizetype remaining() const { return m_end - m_p; }
    qsizetype offset() const { return m_p - m_begin; }

    // Returns a pointer into the packet and advances by n; an n beyond what remains goes to
    // pastEnd without moving.
    const uchar *take(qsizetype n)
    {
        if (n > remaining())
            pastEnd();
        const uchar *p = m_p;
        m_p += n;
        return p;
    }
    quint8 u8() { return *take(1); }
    quint16 u16() { return qFromLittleEndian<quint16>(take(2)); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    // A length prefix of 1, 2 or 4 bytes.
    quint32 length(int prefixSize)
    {
        // Any size other than 1 or 2 reads 4 bytes; callers check isPrefixSize first.
        switch (prefixSize) {
        case 1:
            return u8();
        case 2:
            return u16();
        default:
            return u32();
        }
    }

private:
    [[noreturn]] void pastEnd() const
    {
        // The offset is where the failed read started, since take checks before it advances.
        corrupt(u"данные выходят за конец пакета (смещение %1)"_s.arg(offset()));
    }

    const uchar *m_begin;
    const uchar *m_p;
    const uchar *m_end;
};

bool isPrefixSize(quint16 size)
{
    return size == 1 || size == 2 || size == 4;
}

// Names are ANSI in packets of older programs and UTF-8 in newer ones. Windows-1251 text
// is practically never valid UTF-8, so a valid UTF-8 name is taken as such.
QString nameFrom(QByteArrayView bytes)
{
    // Pure ASCII names skip the UTF-8 test and go straight to fromAnsi.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii && bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return platform::fromAnsi(bytes);
}

// data views the packet bytes and stays valid only while they do.
struct Property
{
    QString name;
    quint16 size = 0;
    quint16 type = 0;
    QByteArrayView data;
};

// Layout: name length, name, size word, type word, then the value. A fixed value is size bytes. An
// array is a 4-byte count times size, so a count of 3 with size 4 gives 12 bytes. A varying value
// is a length prefix of size bytes, then that many bytes.
Property readProperty(ByteReader &in)
{
    Property p;
    const quint8 nameLength = in.u8();
    p.name = nameFrom(QByteArrayView(in.take(nameLength), nameLength));
    p.size = in.u16();
    p.type = in.u16();
    qsizetype length = p.size;
    if (p.type & ArrayFlag) {
        // Computed in 64 bits and checked against what remains, so a huge count cannot overflow or
        // reach take.
        const qint64 bytes = qint64(in.u32()) * p.size;
        if (bytes > in.remaining())
            corrupt(u"свойство «%1» выходит за конец пакета"_s.arg(p.name));
        length = qsizetype(bytes);
    } else if (p.type & VaryingFlag) {
        if (!isPrefixSize(p.size))
            corrupt(u"свойство «%1» с длиной размером %2 байт"_s.arg(p.name).arg(p.size));
        length = in.length(p.size);
    }
    p.data = QByteArrayView(in.take(length), length);
    return p;
}

// Reads a little-endian integer of 1, 2, 4 or 8 bytes, sign-extended when isSigned; any other size
// gives 0.
qint64 integerAt(const uchar *p, int size, bool isSigned)
{
    switch (size) {
    case 1:
        return isSigned ? qint64(qint8(*p)) : qint64(*p);
    case 2:
        return isSigned ? qint64(qFromLittleEndian<qint16>(p)) : qint64(qFromLittleEndian<quint16>(p));
    case 4:
        return isSigned ? qint64(qFromLittleEndian<qint32>(p)) : qint64(qFromLittleEndian<quint32>(p));
    case 8:
        return qFromLittleEndian<qint64>(p);
    default:
        return 0;
    }
}

qint64 propertyInteger(const Property &p)
{
    // Only a fixed scalar whose data is exactly size bytes has a value; anything else reads as 0.
    if ((p.type & (ArrayFlag | VaryingFlag)) || p.data.size() != p.size)
        return 0;
    return integerAt(reinterpret_cast<const uchar *>(p.data.data()), p.size, (p.type & TypeMask) == PtInt);
}

std::vector<qint64> propertyArray(const Property &p)
{
    std::vector<qint64> values;
    if (!(p.type & ArrayFlag) || !(p.size == 1 || p.size == 2 || p.size == 4 || p.size == 8))
        return values;
    const auto *data = reinterpret_cast<const uchar *>(p.data.data());
    values.reserve(size_t(p.data.size() / p.size));
    // A trailing partial element is dropped: 10 bytes of 4-byte elements give two values.
    for (qsizetype i = 0; i + p.size <= p.data.size(); i += p.size)
        values.push_back(integerAt(data + i, p.size, (p.type & TypeMask) == PtInt));
    return values;
}

QString propertyText(const Property &p)
{
    QByteArrayView text = p.data;
    const qsizetype end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    return platform::fromAnsi(text);
}

// The field and the way its values are read, from a descriptor's type word and properties.
Slot slotFor(FieldDef &def, quint16 size, quint16 typeWord)
{
    // Fills def.type, and def.size for integers, and returns the slot. Array flags and array,
    // nested-table or unknown types go to unsupported; sizes that do not fit the type go to
    // corrupt.
    const quint16 type = typeWord & TypeMask;
    const bool varying = typeWord & VaryingFlag;
    const auto badSize = [&]() {
        corrupt(u"поле «%1» типа %2 размером %3 байт"_s.arg(def.name).arg(type).arg(size));
    };
    if (typeWord & ArrayFlag)
        unsupported(def.name, u"«массив»"_s);
    // ADT descriptors are exempt because they carry no bytes in a record.
    if (varying && !isPrefixSize(size) && type != PtAdt)
        badSize();

    Slot slot;
    slot.size = size;
    switch (type) {
    case PtInt:
    case PtUInt: {
        const bool isSigned = type == PtInt;
        def.type = FieldType::Integer;
        // Integer keeps its byte size except 4, which becomes 0, so sizes 1 and 2 stay as given.
        def.size = size == 4 ? 0 : size;
        if (size == 1)
            slot.decode = isSigned ? Decode::Int8 : Decode::UInt8;
        else if (size == 2)
            slot.decode = isSigned ? Decode::Int16 : Decode::UInt16;
        else if (size == 4 && isSigned)
            slot.decode = Decode::Int32;
        else if (size == 4)
            slot.decode = Decode::UInt32;
        else if (size == 8)
            slot.decode = Decode::Int64; // an unsigned 64-bit value past the signed range wraps
        else
            badSize();
        // Unsigned 32-bit values can reach 4294967295, past int32, so they and 64-bit values
        // become LargeInt.
        if (slot.decode == Decode::UInt32 || slot.decode == Decode::Int64) {
            def.type = FieldType::LargeInt;
            def.size = 0;
        }
        break;
    }
    case PtBool:
        if (size != 1 && size != 2 && size != 4)
            badSize();
        def.type = FieldType::Boolean;
        slot.decode = Decode::Bool;
        break;
    case PtFloat:
    case PtSingle:
        if (size == 8)
            slot.decode = Decode::Float64;
        else if (size == 4)
            slot.decode = Decode::Float32;
        else
            badSize();
        // Only the subtype decides between Currency and Float; the byte size does not.
        def.type = def.subtype.compare(u"Money", Qt::CaseInsensitive) == 0 ? FieldType::Currency : FieldType::Float;
        break;
    case PtBcd:
    case PtFmtBcd:
        if (size != BcdSize)
            badSize();
        def.type = FieldType::Bcd;
        slot.decode = Decode::Bcd;
        break;
    case PtDate:
    case PtTime:
        if (size != 4)
            badSize();
        def.type = type == PtDate ? FieldType::Date : FieldType::Time;
        slot.decode = type == PtDate ? Decode::Date : Decode::Time;
        break;
    case PtTimestamp:
        if (size != 8)
            badSize();
        def.type = FieldType::DateTime;
        slot.decode = Decode::Timestamp;
        break;
    // sqlTimestamp reads the first 16 bytes; a larger size, as with the offset form, is consumed
    // and its extra bytes ignored.
    case PtSqlTimestamp:
    case PtSqlTimestampOffset:
        // The zone of the offset form is dropped: values are wall-clock times.
        if (size < 16)
            badSize();
        def.type = FieldType::DateTime;
        slot.decode = Decode::SqlTimestamp;
        break;
    case PtZString:
        def.type = FieldType::String;
        slot.decode = varying ? Decode::AnsiVarying : Decode::AnsiFixed;
        break;
    case PtUnicode:
        def.type = FieldType::WideString;
        slot.decode = varying ? Decode::WideVarying : Decode::WideFixed;
        break;
    case PtBytes:
        // The subtype picks the blob type: wide text is read as UTF-16, memo as ANSI text, and
        // every other blob as raw bytes.
        def.type = blobType(def.subtype);
        if (isWideText(def))
            slot.decode = varying ? Decode::WideVarying : Decode::WideFixed;
        else if (def.type == FieldType::Memo)
            slot.decode = varying ? Decode::AnsiVarying : Decode::AnsiFixed;
        else
            slot.decode = varying ? Decode::BytesVarying : Decode::BytesFixed;
        break;
    case PtAdt:
        // ADT fields keep a bitmap slot but get no column and consume no value bytes.
        slot.decode = Decode::Skip;
        break;
    case PtArray:
        unsupported(def.name, u"«массив»"_s);
    case PtEmbeddedTable:
        unsupported(def.name, u"«вложенный набор данных»"_s);
    default:
        unsupported(def.name, QString::number(type));
    }
    return slot;
}

// Byte 0 is the digit count and byte 1 holds the decimal places in its low 6 bits and the sign in
// bit 7. Digits follow two per byte, high nibble first. Precision 5, places 2 and digits 0,0,1,2,3
// give "1.23", since leading integer zeros are dropped down to one digit. Returns false for a
// nibble above 9 or places beyond precision.
bool bcdText(const uchar *bcd, QByteArray &out)
{
    const int precision = bcd[0];
    const int places = bcd[1] & 0x3F;
    const bool negative = bcd[1] & 0x80;
    if (precision > 64 || places > precision)
        return false;
    char digits[64];
    bool zero = true;
    for (int i = 0; i < precision; ++i) {
        const uchar byte = bcd[2 + i / 2];
        const int digit = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
        if (digit > 9)
            return false;
        digits[i] = char('0' + digit);
        zero = zero && digit == 0;
    }
    const int intDigits = precision - places;
    int first = 0;
    while (first < intDigits - 1 && digits[first] == '0')
        ++first;
    out.clear();
    // A negative zero prints without its minus sign.
    if (negative && !zero)
        out += '-';
    // With every digit after the point, as with precision 2, places 2 and digits 0,5, the text is
    // "0.05".
    if (intDigits == 0)
        out += '0';
    else
        out.append(digits + first, intDigits - first);
    if (places > 0) {
        out += '.';
        out.append(digits + intDigits, places);
    }
    return true;
}

// Number of rows read before reserveText sizes the text buffers from what they used.
constexpr qint32 SampleRows = 1024;

// TIMESTAMP values are milliseconds as a double; beyond this they are not a date.
constexpr double MaxTimestamp = 3.0e17;

// Holds the parse state of one packet: the reader, the packet kept when values can point into it,
// the Load of fields and columns being filled, and the slots that map bitmap positions to columns.
class BinaryPacketReader
{
public:
    // With the packet as a QByteArray, text and blobs stay in it rather than being copied.
    BinaryPacketReader(QByteArrayView bytes, const QByteArray *packet)
        : m_in(bytes), m_begin(reinterpret_cast<const uchar *>(bytes.data())), m_size(bytes.size())
    {
        // Raw data (capacity 0) may go away with its owner; offsets have 31 bits.
        if (packet && packet->capacity() > 0 && packet->size() < qsizetype(0x7FFF'FFFF))
            m_packet = *packet;
    }

    // Header: signature, header size as an int32 at byte 8, descriptor count as a uint16 at 12 and
    // row count as an int32 at 14. Header bytes past HeaderSize are skipped, and each count is
    // checked against the bytes left before anything is reserved.
    DataSet read()
    {
        if (m_size < HeaderSize)
            corrupt(u"заголовок короче %1 байт"_s.arg(HeaderSize));
        const uchar *header = m_in.take(HeaderSize);
        if (!std::equal(Magic.begin(), Magic.end(), header))
            corrupt(u"неверная сигнатура"_s);
        const qint32 headerSize = qFromLittleEndian<qint32>(header + 8);
        const quint16 descriptorCount = qFromLittleEndian<quint16>(header + 12);
        const qint32 rowCount = qFromLittleEndian<qint32>(header + 14);
        if (headerSize < HeaderSize || headerSize > m_size)
            corrupt(u"неверный размер заголовка %1"_s.arg(headerSize));
        m_in.take(headerSize - HeaderSize);
        if (qint64(descriptorCount) * MinDescriptorSize > m_in.remaining())
            corrupt(u"число полей %1 не соответствует размеру пакета"_s.arg(descriptorCount));
        if (rowCount < 0)
            corrupt(u"отрицательное число записей"_s);

        readDescriptors(descriptorCount);
        readDatasetProperties();

        // Two bits per slot, ADT ones included, rounded up to bytes: 9 slots need 3 bytes.
        const qsizetype bitmapBytes = (qsizetype(m_slots.size()) + 3) / 4;
        // Every record takes at least its state byte and null bitmap.
        if (qint64(rowCount) > m_in.remaining() / (1 + bitmapBytes))
            corrupt(u"число записей %1 не соответствует размеру пакета"_s.arg(rowCount));
        for (Column &column : m_load.columns)
            column.reserve(rowCount);
        m_load.states.reserve(size_t(rowCount));
        for (qint32 row = 0; row < rowCount; ++row) {
            // Done once, after 1024 rows, and only when more than 2048 rows are due and values are
            // copied rather than shared.
            if (row == SampleRows && rowCount > 2 * SampleRows && m_packet.isNull())
                reserveText(rowCount);
            readRecord(row, bitmapBytes);
        }
        m_load.rows = rowCount;
        return settle(m_load);
    }

private:
    // Descriptor: name length, name, size, type word, attributes and property count, then the
    // properties; only WIDTH, DECIMALS and SUBTYPE are used, and the others are read past.
    void readDescriptors(int count)
    {
        for (int i = 0; i < count; ++i) {
            FieldDef def;
            const quint8 nameLength = m_in.u8();
            def.name = nameFrom(QByteArrayView(m_in.take(nameLength), nameLength));
            const quint16 size = m_in.u16();
            const quint16 typeWord = m_in.u16();
            const quint16 attributes = m_in.u16();
            const quint16 propertyCount = m_in.u16();
            for (int k = 0; k < propertyCount; ++k) {
                const Property p = readProperty(m_in);
                if (p.name == u"WIDTH")
                    def.size = int(propertyInteger(p));
                else if (p.name == u"DECIMALS")
                    def.decimals = int(propertyInteger(p));
                else if (p.name == u"SUBTYPE")
                    def.subtype = propertyText(p);
            }
            def.hidden = attributes & AttrHidden;
            def.readOnly = attributes & AttrReadOnly;
            def.required = attributes & AttrRequired;
            // Saved because slotFor overwrites def.size. It is restored for BCD, text and blob
            // fields; other non-integer types get 0, and integers keep slotFor's size.
            const int width = def.size;
            Slot slot = slotFor(def, size, typeWord);
            if (slot.decode != Decode::Skip) {
                if (def.type == FieldType::Bcd || def.type == FieldType::String || def.type == FieldType::WideString
                    || def.type == FieldType::Blob || def.type == FieldType::Memo)
                    def.size = width;
                else if (def.type != FieldType::Integer)
                    def.size = 0;
                def.subtype = normalSubtype(def.type, def.subtype);
                slot.column = int(m_load.fields.size());
                const bool wide = def.type == FieldType::WideString || isWideText(def);
                Column &column = m_load.columns.emplace_back(def.type, wide ? TextEncoding::Utf16 : TextEncoding::Ansi);
                // Byte columns of a shared packet store offsets into it instead of copies.
                if (!m_packet.isNull() && column.storage() == detail::Storage::Bytes)
                    column.sharePacket(m_packet);
                m_load.fields.append(std::move(def));
            }
            m_slots.push_back(slot);
        }
    }

    void readDatasetProperties()
    {
        const quint16 count = m_in.u16();
        for (int k = 0; k < count; ++k) {
            const Property p = readProperty(m_in);
            // Entries come in triples, of which the first two values are kept; a trailing
            // incomplete triple, as in 7 values, is dropped.
            if (p.name == u"CHANGE_LOG") {
                const std::vector<qint64> log = propertyArray(p);
                for (size_t i = 0; i + 2 < log.size(); i += 3)
                    m_load.changes.push_back({log[i], log[i + 1]});
            } else if (p.name == u"DEFAULT_ORDER") {
                // Numbers of descriptors, counting the ADT ones.
                for (const qint64 number : propertyArray(p)) {
                    // Numbers are 1-based. With descriptors A, ADT, B, the number 3 maps to column
                    // 1; numbers out of range or naming an ADT descriptor are ignored.
                    if (number >= 1 && number <= qint64(m_slots.size()) && m_slots[size_t(number - 1)].column >= 0)
                        m_load.defaultOrder.push_back(m_slots[size_t(number - 1)].column);
                }
            }
        }
    }

    // Text columns sized from the first records, so that large packets do not copy their
    // text again and again while the buffers grow; never beyond what the packet still holds.
    void reserveText(qint32 rowCount)
    {
        for (Column &c : m_load.columns) {
            if (c.storage() != detail::Storage::Bytes)
                continue;
            // Suppose the first 1024 rows used 51200 bytes, or 50 a row. For 10000 rows that
            // reserves 50 × 10000 × 1.1 + 64 = 550064 bytes, capped at the bytes so far plus the
            // rest of the packet.
            const double perRow = double(c.byteCount()) / SampleRows;
            const double expected = perRow * rowCount * 1.1 + 64;
            c.reserveBytes(qsizetype(std::min(expected, double(c.byteCount() + m_in.remaining()))));
        }
    }

    void readRecord(qint32 row, qsizetype bitmapBytes)
    {
        m_load.states.push_back(m_in.u8());
        const uchar *bitmap = m_in.take(bitmapBytes);
        const size_t slotCount = m_slots.size();
        for (size_t k = 0; k < slotCount; ++k) {
            const Slot &slot = m_slots[k];
            if (slot.decode == Decode::Skip)
                continue;
            Column &c = m_load.columns[size_t(slot.column)];
            // Two bits per slot, lowest first: 1 = null, 2 = same as in the original record.
            const unsigned blank = (bitmap[k >> 2] >> ((k & 3) * 2)) & 3;
            // Value 3 is also stored as null but not recorded as unchanged; a blank value has no
            // bytes in the record.
            if (blank != 0) {
                c.appendNull();
                if (blank == 2)
                    m_load.unchanged.emplace_back(row, slot.column);
                continue;
            }
            readValue(slot, c);
        }
    }

    // Integer slots up to 16 bits and Int32 go in 32-bit storage, and UInt32 and Int64 in 64-bit
    // storage. A Float32 is widened to double, and BCD is stored as its decimal text.
    void readValue(const Slot &slot, Column &c)
    {
        switch (slot.decode) {
        case Decode::Skip:
            break;
        case Decode::Int8:
            c.appendInt32(qint8(m_in.u8()));
            break;
        case Decode::UInt8:
            c.appendInt32(m_in.u8());
            break;
        case Decode::Int16:
            c.appendInt32(qint16(m_in.u16()));
            break;
        case Decode::UInt16:
            c.appendInt32(m_in.u16());
            break;
        case Decode::Int32:
            c.appendInt32(qint32(m_in.u32()));
            break;
        case Decode::UInt32:
            c.appendInt64(m_in.u32());
            break;
        case Decode::Int64:
            c.appendInt64(qFromLittleEndian<qint64>(m_in.take(8)));
            break;
        case Decode::Bool: {
            const uchar *p = m_in.take(slot.size);
            // A boolean of 1, 2 or 4 bytes is true when any of its bytes is non-zero.
            c.appendBool(std::any_of(p, p + slot.size, [](uchar b) { return b != 0; }));
            break;
        }
        case Decode::Float64:
            c.appendDouble(qFromLittleEndian<double>(m_in.take(8)));
            break;
        case Decode::Float32:
            c.appendDouble(qFromLittleEndian<float>(m_in.take(4)));
            break;
        case Decode::Bcd: {
            QByteArray text;
            if (!bcdText(m_in.take(BcdSize), text))
                corrupt(u"недопустимое десятичное значение"_s);
            c.appendBytes(text.constData(), text.size());
            break;
        }
        case Decode::Date:
            c.appendInt32(qint32(m_in.u32()));
            break;
        case Decode::Time: {
            const auto msecs = qint32(m_in.u32());
            // The value must lie in [0, MsecsPerDay).
            if (msecs < 0 || msecs >= detail::MsecsPerDay)
                corrupt(u"недопустимое время %1 мс"_s.arg(msecs));
            c.appendInt32(msecs);
            break;
        }
        case Decode::Timestamp: {
            const double msecs = qFromLittleEndian<double>(m_in.take(8));
            // Written as !(… < …) so that NaN, for which every comparison is false, is rejected as
            // well.
            if (!(std::fabs(msecs) < MaxTimestamp))
                corrupt(u"недопустимая дата и время"_s);
            c.appendInt64(std::llround(msecs));
            break;
        }
        case Decode::SqlTimestamp:
            c.appendInt64(sqlTimestamp(m_in.take(slot.size)));
            break;
        case Decode::AnsiVarying:
        case Decode::BytesVarying: {
            const quint32 length = m_in.length(slot.size);
            // Only a byte value with a 4-byte prefix can carry the delayed bit; it is stored as
            // null, and none of its bytes are taken.
            if (slot.decode == Decode::BytesVarying && slot.size == 4 && (length & DelayedBlobBit)) {
                c.appendNull(); // not fetched with the packet
                break;
            }
            appendBytes(c, m_in.take(length), length, slot.decode == Decode::AnsiVarying);
            break;
        }
        case Decode::AnsiFixed:
            appendBytes(c, m_in.take(slot.size), slot.size, true);
            break;
        case Decode::BytesFixed:
            appendBytes(c, m_in.take(slot.size), slot.size, false);
            break;
        case Decode::WideVarying: {
            const quint32 length = m_in.length(slot.size);
            appendWide(c, m_in.take(length), length);
            break;
        }
        case Decode::WideFixed:
            appendWide(c, m_in.take(slot.size), slot.size);
            break;
        }
    }

    // data - m_begin is the offset from the start of the bytes being read, which are the shared
    // packet's own bytes when one is kept; raw bytes keep every zero.
    void appendBytes(Column &c, const uchar *data, qsizetype length, bool zeroTerminated)
    {
        const char *text = reinterpret_cast<const char *>(data);
        // Text ends at a zero byte, as the Delphi client reads it.
        if (zeroTerminated && length > 0) {
            if (const void *zero = std::memchr(text, 0, size_t(length)))
                length = static_cast<const char *>(zero) - text;
        }
        if (m_packet.isNull())
            c.appendBytes(text, length);
        else
            c.appendPacketBytes(data - m_begin, length);
    }

    void appendWide(Column &c, const uchar *data, qsizetype length)
    {
        // An odd trailing byte is ignored, and the text stops at the first all-zero code unit.
        qsizetype chars = length / 2;
        for (qsizetype i = 0; i < chars; ++i) {
            if (data[2 * i] == 0 && data[2 * i + 1] == 0) {
                chars = i;
                break;
            }
        }
        // On little-endian hosts the UTF-16LE bytes are stored or referenced as they are;
        // otherwise each unit is byte-swapped into a QString and always copied.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            if (m_packet.isNull())
                c.appendBytes(reinterpret_cast<const char *>(data), chars * 2);
            else
                c.appendPacketBytes(data - m_begin, chars * 2);
        } else {
            QString text(chars, Qt::Uninitialized);
            qFromLittleEndian<char16_t>(data, chars, text.data());
            c.appendBytes(reinterpret_cast<const char *>(text.constData()), chars * 2);
        }
    }

    // Layout: a signed 16-bit year; month, day, hour, minute and second as 16-bit words; then
    // milliseconds as a 32-bit word at byte 12. A time of 10:30:15.250 adds ((10 × 60 + 30) × 60 +
    // 15) × 1000 + 250 = 37815250 ms to the day's start.
    static qint64 sqlTimestamp(const uchar *p)
    {
        const int year = qFromLittleEndian<qint16>(p);
        const int month = qFromLittleEndian<quint16>(p + 2);
        const int day = qFromLittleEndian<quint16>(p + 4);
        const int hour = qFromLittleEndian<quint16>(p + 6);
        const int minute = qFromLittleEndian<quint16>(p + 8);
        const int second = qFromLittleEndian<quint16>(p + 10);
        const quint32 msec = qFromLittleEndian<quint32>(p + 12);
        const QDate date(year, month, day);
        if (!date.isValid() || year < 1 || hour > 23 || minute > 59 || second > 59 || msec > 999)
            corrupt(u"недопустимая дата и время"_s);
        return detail::daysFromDate(date) * detail::MsecsPerDay
               + ((hour * 60 + minute) * 60 + second) * 1000 + qint64(msec);
    }

    ByteReader m_in;
    const uchar *m_begin;
    qsizetype m_size;
    QByteArray m_packet; // null when values are copied
    Load m_load;
    std::vector<Slot> m_slots; // one per descriptor, in bitmap order
};

} // namespace

// A view has no owner to share, so every text and byte value is copied.
DataSet readBinaryPacket(QByteArrayView bytes)
{
    return BinaryPacketReader(bytes, nullptr).read();
}

DataSet readBinaryPacket(const QByteArray &bytes)
{
    // Passing the array itself lets the reader keep it and store offsets, when it owns its data
    // and is small enough.
    return BinaryPacketReader(bytes, &bytes).read();
}

} // namespace server
