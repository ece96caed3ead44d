#include "server/datapacket_reader.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "server/datapacket_format.h"

#include <QCollator>
#include <QLocale>
#include <QSysInfo>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace server {

using detail::Column;
using detail::TextEncoding;

namespace {

[[noreturn]] void corrupt(const QString &what)
{
    throw platform::UserError(u"Повреждённый пакет данных: %1"_s.arg(what));
}

[[noreturn]] void unsupported(const QString &field, const QString &type)
{
    throw platform::UserError(u"Пакет данных содержит поле «%1» неподдерживаемого типа %2"_s.arg(field, type));
}

// ---------------------------------------------------------------------------------------
// Shared by both formats: row states, the change log and the default order.

// Row state bits of records that a client dataset does not show.
constexpr quint8 RowOriginal = 1; // the before-image of a modified record
constexpr quint8 RowDeleted = 2;

struct ChangeLink
{
    qint64 record;   // 1-based
    qint64 original; // the record it replaced, 0 for none
};

struct Load
{
    QList<FieldDef> fields;
    std::vector<Column> columns;
    qsizetype rows = 0;
    std::vector<quint8> states; // one per row
    std::vector<ChangeLink> changes;
    std::vector<std::pair<qsizetype, int>> unchanged; // (row, field) repeating the original's value
    std::vector<int> defaultOrder;                    // field indexes
};

bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
}

// Cells of one column that are not text, nulls first.
int compareCells(const Column &c, qsizetype a, qsizetype b)
{
    const bool nullA = c.isNull(a);
    const bool nullB = c.isNull(b);
    if (nullA || nullB)
        return int(nullB) - int(nullA);
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (c.storage()) {
    case detail::Storage::Int32:
        return cmp(c.int32At(a), c.int32At(b));
    case detail::Storage::Int64:
        return cmp(c.int64At(a), c.int64At(b));
    case detail::Storage::Double:
        return cmp(c.doubleAt(a), c.doubleAt(b));
    case detail::Storage::Bool:
        return cmp(int(c.boolAt(a)), int(c.boolAt(b)));
    case detail::Storage::Bytes:
        break;
    }
    if (c.type() == FieldType::Bcd)
        return cmp(c.bytesAt(a).toByteArray().toDouble(), c.bytesAt(b).toByteArray().toDouble());
    return c.bytesAt(a).compare(c.bytesAt(b));
}

// The rows in the order of the packet's default index, as the client shows them: nulls
// first, text in dictionary order as the Windows program that shows these rows sorts it.
void sortByDefaultOrder(std::vector<qint32> &rows, const Load &load)
{
    const QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    // Text keys decoded once rather than at every comparison.
    std::vector<std::vector<QString>> texts(load.defaultOrder.size());
    for (size_t k = 0; k < load.defaultOrder.size(); ++k) {
        const Column &c = load.columns[size_t(load.defaultOrder[k])];
        if (!isText(c.type()))
            continue;
        texts[k].resize(size_t(load.rows));
        for (const qint32 row : rows) {
            if (!c.isNull(row))
                texts[k][size_t(row)] = c.textAt(row);
        }
    }
    const auto less = [&](qint32 a, qint32 b) {
        for (size_t k = 0; k < load.defaultOrder.size(); ++k) {
            const Column &c = load.columns[size_t(load.defaultOrder[k])];
            int order = 0;
            if (texts[k].empty()) {
                order = compareCells(c, a, b);
            } else if (c.isNull(a) || c.isNull(b)) {
                order = int(c.isNull(b)) - int(c.isNull(a));
            } else {
                order = collator.compare(texts[k][size_t(a)], texts[k][size_t(b)]);
            }
            if (order != 0)
                return order < 0;
        }
        return false;
    };
    // Packets usually come in this order already.
    if (!std::is_sorted(rows.begin(), rows.end(), less))
        std::stable_sort(rows.begin(), rows.end(), less);
}

// Turns the records of a packet into what the client shows: before-images and deleted
// records dropped, each modified record in the place of the one it replaced, sorted by
// the packet's default order when it names one.
DataSet settle(Load &load)
{
    DataSet data;
    const qsizetype n = load.rows;
    const bool plain = load.unchanged.empty() && load.defaultOrder.empty()
                       && std::all_of(load.states.begin(), load.states.end(), [](quint8 s) { return s == 0; });
    if (plain) {
        detail::DataSetAccess::adopt(data, std::move(load.fields), std::move(load.columns), n);
        return data;
    }

    std::vector<qint32> original(static_cast<size_t>(n), -1);
    for (const ChangeLink &link : load.changes) {
        // A record can only replace one written before it; anything else is ignored.
        if (link.original >= 1 && link.original < link.record && link.record <= n)
            original[size_t(link.record - 1)] = qint32(link.original - 1);
    }
    // Rows come in order, so an original is always settled before its replacement.
    for (const auto &[row, field] : load.unchanged) {
        if (original[size_t(row)] >= 0) {
            Column &column = load.columns[size_t(field)];
            column.copyCell(row, column, original[size_t(row)]);
        }
    }

    std::vector<qint32> place(static_cast<size_t>(n));
    std::vector<qint32> live;
    for (qsizetype i = 0; i < n; ++i) {
        const qint32 o = original[size_t(i)];
        place[size_t(i)] = o >= 0 ? place[size_t(o)] : qint32(i);
        if ((load.states[size_t(i)] & (RowOriginal | RowDeleted)) == 0)
            live.push_back(qint32(i));
    }
    std::stable_sort(live.begin(), live.end(), [&](qint32 a, qint32 b) { return place[size_t(a)] < place[size_t(b)]; });
    if (!load.defaultOrder.empty())
        sortByDefaultOrder(live, load);

    bool identity = qsizetype(live.size()) == n;
    for (size_t i = 0; identity && i < live.size(); ++i)
        identity = live[i] == qint32(i);
    if (identity) {
        detail::DataSetAccess::adopt(data, std::move(load.fields), std::move(load.columns), n);
        return data;
    }
    std::vector<Column> columns;
    columns.reserve(load.columns.size());
    for (const Column &from : load.columns) {
        Column &to = columns.emplace_back(from.type(), from.encoding());
        to.reserve(qsizetype(live.size()));
        for (const qint32 row : live)
            to.appendFrom(from, row);
    }
    detail::DataSetAccess::adopt(data, std::move(load.fields), std::move(columns), qsizetype(live.size()));
    return data;
}

QString normalSubtype(FieldType type, const QString &subtype)
{
    // The subtype that only restates the type is dropped, so that a packet written from
    // a dataset reads back with the same field list.
    const auto implied = [type]() -> QStringView {
        switch (type) {
        case FieldType::Currency:
            return u"Money";
        case FieldType::Blob:
            return u"Binary";
        case FieldType::Memo:
            return u"Text";
        default:
            return {};
        }
    }();
    return subtype.compare(implied, Qt::CaseInsensitive) == 0 ? QString() : subtype;
}

// BYTES (binary) and bin.hex (XML) fields by their subtype.
FieldType blobType(QStringView subtype)
{
    for (const auto text : {u"Text", u"Memo", u"Formatted", u"WideText"}) {
        if (subtype.compare(text, Qt::CaseInsensitive) == 0)
            return FieldType::Memo;
    }
    return FieldType::Blob;
}

bool isWideText(const FieldDef &def)
{
    return def.type == FieldType::Memo && def.subtype.compare(u"WideText", Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------
// Binary packets.

using namespace packet;
constexpr qsizetype MinDescriptorSize = 9; // name length, size, type, attributes, property count

enum FieldAttribute : quint16 {
    AttrHidden = 1,
    AttrReadOnly = 2,
    AttrRequired = 4,
};

constexpr quint32 DelayedBlobBit = 0x80000000u; // a blob left on the server
constexpr qsizetype BcdSize = 34;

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

struct Slot
{
    Decode decode = Decode::Skip;
    quint16 size = 0; // value bytes, or length-prefix bytes of a varying value
    int column = -1;
};

class ByteReader
{
public:
    explicit ByteReader(QByteArrayView bytes)
        : m_begin(reinterpret_cast<const uchar *>(bytes.data())), m_p(m_begin), m_end(m_begin + bytes.size())
    {
    }

    qsizetype remaining() const { return m_end - m_p; }
    qsizetype offset() const { return m_p - m_begin; }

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
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii && bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return platform::fromAnsi(bytes);
}

struct Property
{
    QString name;
    quint16 size = 0;
    quint16 type = 0;
    QByteArrayView data;
};

Property readProperty(ByteReader &in)
{
    Property p;
    const quint8 nameLength = in.u8();
    p.name = nameFrom(QByteArrayView(in.take(nameLength), nameLength));
    p.size = in.u16();
    p.type = in.u16();
    qsizetype length = p.size;
    if (p.type & ArrayFlag) {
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
    const quint16 type = typeWord & TypeMask;
    const bool varying = typeWord & VaryingFlag;
    const auto badSize = [&]() {
        corrupt(u"поле «%1» типа %2 размером %3 байт"_s.arg(def.name).arg(type).arg(size));
    };
    if (typeWord & ArrayFlag)
        unsupported(def.name, u"«массив»"_s);
    if (varying && !isPrefixSize(size) && type != PtAdt)
        badSize();

    Slot slot;
    slot.size = size;
    switch (type) {
    case PtInt:
    case PtUInt: {
        const bool isSigned = type == PtInt;
        def.type = FieldType::Integer;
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
        def.type = blobType(def.subtype);
        if (isWideText(def))
            slot.decode = varying ? Decode::WideVarying : Decode::WideFixed;
        else if (def.type == FieldType::Memo)
            slot.decode = varying ? Decode::AnsiVarying : Decode::AnsiFixed;
        else
            slot.decode = varying ? Decode::BytesVarying : Decode::BytesFixed;
        break;
    case PtAdt:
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
    if (negative && !zero)
        out += '-';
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

constexpr qint32 SampleRows = 1024;

// TIMESTAMP values are milliseconds as a double; beyond this they are not a date.
constexpr double MaxTimestamp = 3.0e17;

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

        const qsizetype bitmapBytes = (qsizetype(m_slots.size()) + 3) / 4;
        // Every record takes at least its state byte and null bitmap.
        if (qint64(rowCount) > m_in.remaining() / (1 + bitmapBytes))
            corrupt(u"число записей %1 не соответствует размеру пакета"_s.arg(rowCount));
        for (Column &column : m_load.columns)
            column.reserve(rowCount);
        m_load.states.reserve(size_t(rowCount));
        for (qint32 row = 0; row < rowCount; ++row) {
            if (row == SampleRows && rowCount > 2 * SampleRows && m_packet.isNull())
                reserveText(rowCount);
            readRecord(row, bitmapBytes);
        }
        m_load.rows = rowCount;
        return settle(m_load);
    }

private:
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
            if (p.name == u"CHANGE_LOG") {
                const std::vector<qint64> log = propertyArray(p);
                for (size_t i = 0; i + 2 < log.size(); i += 3)
                    m_load.changes.push_back({log[i], log[i + 1]});
            } else if (p.name == u"DEFAULT_ORDER") {
                // Numbers of descriptors, counting the ADT ones.
                for (const qint64 number : propertyArray(p)) {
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
            if (blank != 0) {
                c.appendNull();
                if (blank == 2)
                    m_load.unchanged.emplace_back(row, slot.column);
                continue;
            }
            readValue(slot, c);
        }
    }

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
            if (msecs < 0 || msecs >= detail::MsecsPerDay)
                corrupt(u"недопустимое время %1 мс"_s.arg(msecs));
            c.appendInt32(msecs);
            break;
        }
        case Decode::Timestamp: {
            const double msecs = qFromLittleEndian<double>(m_in.take(8));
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
        qsizetype chars = length / 2;
        for (qsizetype i = 0; i < chars; ++i) {
            if (data[2 * i] == 0 && data[2 * i + 1] == 0) {
                chars = i;
                break;
            }
        }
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

// ---------------------------------------------------------------------------------------
// XML packets.

enum class XmlValue : quint8 {
    Text,
    Integer,
    LargeInt,
    Float,
    Decimal,
    Boolean,
    Date,
    Time,
    DateTime,
    Base64,
};

bool isTrue(QStringView text)
{
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
}

// Fixed-width decimal digits at pos.
bool digitsAt(QStringView s, qsizetype pos, qsizetype count, int &out)
{
    if (pos + count > s.size())
        return false;
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    out = value;
    return true;
}

// YYYYMMDD
bool parseDate(QStringView s, qint64 &days)
{
    int y = 0;
    int m = 0;
    int d = 0;
    if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 4, 2, m) || !digitsAt(s, 6, 2, d))
        return false;
    const QDate date(y, m, d);
    if (!date.isValid() || y < 1)
        return false;
    days = detail::daysFromDate(date);
    return true;
}

// HH:MM:SSmmm (seconds * 1000 + ms as five digits); HH:MM:SS and HH:MM:SS.mmm also read.
bool parseTime(QStringView s, qint32 &msecs)
{
    int h = 0;
    int m = 0;
    int sec = 0;
    int ms = 0;
    if (!digitsAt(s, 0, 2, h) || s.size() < 8 || s[2] != u':' || !digitsAt(s, 3, 2, m) || s[5] != u':'
        || !digitsAt(s, 6, 2, sec))
        return false;
    const QStringView rest = s.sliced(8);
    if (rest.size() == 3 && digitsAt(rest, 0, 3, ms)) {
    } else if (rest.size() == 4 && rest[0] == u'.' && digitsAt(rest, 1, 3, ms)) {
    } else if (!rest.isEmpty()) {
        return false;
    }
    if (h > 23 || m > 59 || sec > 59)
        return false;
    msecs = ((h * 60 + m) * 60 + sec) * 1000 + ms;
    return true;
}

// YYYYMMDD or YYYYMMDDTHH:MM:SSmmm; a zone suffix is ignored.
bool parseDateTime(QStringView s, qint64 &msecs)
{
    qint64 days = 0;
    if (s.size() < 8 || !parseDate(s.first(8), days))
        return false;
    qint32 time = 0;
    if (s.size() > 8) {
        if (s[8] != u'T' && s[8] != u't')
            return false;
        QStringView t = s.sliced(9);
        for (qsizetype i = 8; i < t.size(); ++i) {
            if (t[i] == u'+' || t[i] == u'-' || t[i] == u'Z') {
                t.truncate(i);
                break;
            }
        }
        if (!parseTime(t, time))
            return false;
    }
    msecs = days * detail::MsecsPerDay + time;
    return true;
}

// Far more values than any real packet has for its size, nulls included.
constexpr qint64 MaxCellsPerByte = 8;
constexpr qint64 MinCellLimit = 1 << 20;

class XmlPacketReader
{
public:
    explicit XmlPacketReader(QByteArrayView bytes)
        : m_xml(QByteArray::fromRawData(bytes.data(), bytes.size())),
          m_cellLimit(qint64(bytes.size()) * MaxCellsPerByte + MinCellLimit)
    {
    }

    DataSet read()
    {
        while (!m_xml.atEnd() && m_xml.readNext() != QXmlStreamReader::StartElement) {
            // A DTD could declare entities that expand without bound; packets have none.
            if (m_xml.tokenType() == QXmlStreamReader::DTD)
                corrupt(u"объявление DTD не допускается"_s);
        }
        if (!m_xml.isStartElement() || m_xml.name() != u"DATAPACKET") {
            checkXml();
            corrupt(u"нет элемента DATAPACKET"_s);
        }
        bool sawMetadata = false;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"METADATA") {
                readMetadata();
                sawMetadata = true;
            } else if (m_xml.name() == u"ROWDATA" && sawMetadata) {
                readRows();
            } else {
                m_xml.skipCurrentElement();
            }
        }
        checkXml();
        if (!sawMetadata)
            corrupt(u"нет описания полей (METADATA)"_s);
        return settle(m_load);
    }

private:
    void checkXml()
    {
        if (m_xml.hasError())
            corrupt(u"ошибка XML в строке %1: %2"_s.arg(m_xml.lineNumber()).arg(m_xml.errorString()));
    }

    void readMetadata()
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"FIELDS") {
                readFields();
            } else if (m_xml.name() == u"PARAMS") {
                readParams();
                m_xml.skipCurrentElement();
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    void readFields()
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"FIELD") {
                m_xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = m_xml.attributes();
            const QString key = a.value(u"attrname"_s).toString();
            const QString fieldName = a.value(u"fieldname"_s).toString();
            FieldDef def;
            // "fieldname" carries the real name when it would not do as an attribute name.
            def.name = fieldName.isEmpty() ? key : fieldName;
            if (key.isEmpty())
                corrupt(u"у поля нет имени (attrname)"_s);
            const QStringView type = a.value(u"fieldtype"_s);
            def.subtype = a.value(u"SUBTYPE"_s).toString();
            def.size = a.value(u"WIDTH"_s).toInt();
            def.decimals = a.value(u"DECIMALS"_s).toInt();
            def.required = isTrue(a.value(u"required"_s));
            def.readOnly = isTrue(a.value(u"readonly"_s));
            def.hidden = isTrue(a.value(u"hidden"_s));
            if (type.compare(u"struct", Qt::CaseInsensitive) == 0) {
                // The parts of an ADT become fields of their own.
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == u"FIELDS")
                        readFields();
                    else
                        m_xml.skipCurrentElement();
                }
                continue;
            }
            addField(std::move(def), type, key);
            m_xml.skipCurrentElement();
        }
    }

    void addField(FieldDef def, QStringView type, const QString &key)
    {
        const auto is = [type](QStringView name) { return type.compare(name, Qt::CaseInsensitive) == 0; };
        XmlValue value = XmlValue::Text;
        int size = 0;
        if (is(u"string")) {
            def.type = FieldType::String;
        } else if (is(u"string.uni")) {
            def.type = FieldType::WideString;
        } else if (is(u"i4")) {
            def.type = FieldType::Integer;
        } else if (is(u"i1") || is(u"ui1") || is(u"i2") || is(u"ui2")) {
            def.type = FieldType::Integer;
            size = type.endsWith(u'1') ? 1 : 2;
        } else if (is(u"i8") || is(u"ui4") || is(u"ui8")) {
            def.type = FieldType::LargeInt;
        } else if (is(u"r8") || is(u"r4") || is(u"r10")) {
            def.type = def.subtype.compare(u"Money", Qt::CaseInsensitive) == 0 ? FieldType::Currency : FieldType::Float;
        } else if (is(u"fixed") || is(u"fixedFMT")) {
            def.type = FieldType::Bcd;
        } else if (is(u"boolean")) {
            def.type = FieldType::Boolean;
        } else if (is(u"date")) {
            def.type = FieldType::Date;
        } else if (is(u"time")) {
            def.type = FieldType::Time;
        } else if (is(u"dateTime") || is(u"SQLdateTime") || is(u"SQLdateTimeOffset")) {
            def.type = FieldType::DateTime;
        } else if (is(u"bin.hex")) {
            def.type = blobType(def.subtype);
        } else if (is(u"nested")) {
            unsupported(def.name, u"«вложенный набор данных»"_s);
        } else {
            unsupported(def.name, u"«%1»"_s.arg(type));
        }
        switch (def.type) {
        case FieldType::Integer:
            value = XmlValue::Integer;
            def.size = size;
            break;
        case FieldType::LargeInt:
            value = XmlValue::LargeInt;
            break;
        case FieldType::Float:
        case FieldType::Currency:
            value = XmlValue::Float;
            break;
        case FieldType::Bcd:
            value = XmlValue::Decimal;
            break;
        case FieldType::Boolean:
            value = XmlValue::Boolean;
            break;
        case FieldType::Date:
            value = XmlValue::Date;
            break;
        case FieldType::Time:
            value = XmlValue::Time;
            break;
        case FieldType::DateTime:
            value = XmlValue::DateTime;
            break;
        case FieldType::Blob:
            value = XmlValue::Base64; // bin.hex is base64 despite its name; memos are plain text
            break;
        default:
            break;
        }
        if (def.type != FieldType::Integer && def.type != FieldType::Bcd && def.type != FieldType::String
            && def.type != FieldType::WideString && def.type != FieldType::Blob && def.type != FieldType::Memo)
            def.size = 0;
        if (def.type != FieldType::Bcd)
            def.decimals = 0;
        def.subtype = normalSubtype(def.type, def.subtype);
        // The XML parser gives Unicode text; it is kept as it came, whatever the field type.
        m_load.columns.emplace_back(def.type, TextEncoding::Utf16);
        m_load.fields.append(std::move(def));
        m_keys.append(key);
        m_kinds.push_back(value);
    }

    void readParams()
    {
        const QXmlStreamAttributes a = m_xml.attributes();
        const std::vector<qint64> log = numbers(a.value(u"CHANGE_LOG"_s));
        for (size_t i = 0; i + 2 < log.size(); i += 3)
            m_load.changes.push_back({log[i], log[i + 1]});
        for (const qint64 number : numbers(a.value(u"DEFAULT_ORDER"_s))) {
            if (number >= 1 && number <= m_load.fields.size())
                m_load.defaultOrder.push_back(int(number - 1));
        }
    }

    static std::vector<qint64> numbers(QStringView text)
    {
        std::vector<qint64> values;
        for (const QStringView part : text.tokenize(u' ', Qt::SkipEmptyParts))
            values.push_back(part.toLongLong());
        return values;
    }

    int findKey(QStringView name, int from) const
    {
        const int n = int(m_keys.size());
        for (int i = from; i < n; ++i) {
            if (m_keys[i] == name)
                return i;
        }
        for (int i = 0; i < from && i < n; ++i) {
            if (m_keys[i] == name)
                return i;
        }
        return -1;
    }

    void readRows()
    {
        const int n = int(m_load.fields.size());
        std::vector<quint8> filled(static_cast<size_t>(n));
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"ROW") {
                m_xml.skipCurrentElement();
                continue;
            }
            // An omitted attribute costs no bytes but a null still takes room: a few bytes of
            // empty rows must not make us hold billions of nulls.
            if (qint64(m_load.rows + 1) * n > m_cellLimit)
                corrupt(u"слишком много значений для размера пакета"_s);
            std::fill(filled.begin(), filled.end(), 0);
            quint8 state = 0;
            const QXmlStreamAttributes attributes = m_xml.attributes();
            int next = 0; // attributes usually follow the field order
            for (const QXmlStreamAttribute &a : attributes) {
                const QStringView name = a.qualifiedName();
                const int field = next < n && m_keys[next] == name ? next : findKey(name, next);
                if (field < 0) {
                    if (name == u"RowState")
                        state = quint8(a.value().toInt());
                    continue;
                }
                next = field + 1;
                if (filled[size_t(field)])
                    continue;
                filled[size_t(field)] = 1;
                appendValue(field, a.value());
            }
            // A missing attribute is a null.
            for (int field = 0; field < n; ++field) {
                if (!filled[size_t(field)])
                    m_load.columns[size_t(field)].appendNull();
            }
            m_load.states.push_back(state);
            ++m_load.rows;
            m_xml.skipCurrentElement();
        }
    }

    [[noreturn]] void badValue(int field, QStringView text) const
    {
        const QString shown = text.size() > 40 ? text.first(40).toString() + u'…' : text.toString();
        corrupt(u"недопустимое значение «%1» поля «%2»"_s.arg(shown, m_load.fields[field].name));
    }

    void appendValue(int field, QStringView text)
    {
        Column &c = m_load.columns[size_t(field)];
        bool ok = true;
        switch (m_kinds[size_t(field)]) {
        case XmlValue::Text:
            c.appendBytes(reinterpret_cast<const char *>(text.data()), text.size() * 2);
            return;
        case XmlValue::Integer: {
            const int v = text.toInt(&ok);
            if (ok)
                c.appendInt32(v);
            break;
        }
        case XmlValue::LargeInt: {
            const qint64 v = text.toLongLong(&ok);
            if (ok)
                c.appendInt64(v);
            break;
        }
        case XmlValue::Float: {
            double v = text.toDouble(&ok);
            if (!ok) {
                // Written with a comma by a program running with such a decimal separator.
                QString copy = text.toString();
                copy.replace(u',', u'.');
                v = copy.toDouble(&ok);
            }
            if (ok)
                c.appendDouble(v);
            break;
        }
        case XmlValue::Decimal: {
            QByteArray normal;
            ok = detail::normalizeDecimal(text.toLatin1(), normal);
            if (ok)
                c.appendBytes(normal.constData(), normal.size());
            break;
        }
        case XmlValue::Boolean: {
            bool v = false;
            if (text.compare(u"TRUE", Qt::CaseInsensitive) == 0 || text == u"1")
                v = true;
            else if (!(text.compare(u"FALSE", Qt::CaseInsensitive) == 0 || text == u"0"))
                ok = false;
            if (ok)
                c.appendBool(v);
            break;
        }
        case XmlValue::Date: {
            qint64 days = 0;
            ok = (text.size() == 8 || (text.size() > 8 && (text[8] == u'T' || text[8] == u't')))
                 && parseDate(text.first(8), days);
            if (ok)
                c.appendInt32(qint32(days));
            break;
        }
        case XmlValue::Time: {
            qint32 msecs = 0;
            ok = parseTime(text, msecs);
            if (ok)
                c.appendInt32(msecs);
            break;
        }
        case XmlValue::DateTime: {
            qint64 msecs = 0;
            ok = parseDateTime(text, msecs);
            if (ok)
                c.appendInt64(msecs);
            break;
        }
        case XmlValue::Base64: {
            const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
            c.appendBytes(bytes.constData(), bytes.size());
            break;
        }
        }
        if (!ok)
            badValue(field, text);
    }

    QXmlStreamReader m_xml;
    qint64 m_cellLimit;
    Load m_load;
    QStringList m_keys;           // the attribute name of each field in a ROW
    std::vector<XmlValue> m_kinds; // how each field's attribute is read
};

} // namespace

DataSet readBinaryPacket(QByteArrayView bytes)
{
    return BinaryPacketReader(bytes, nullptr).read();
}

DataSet readBinaryPacket(const QByteArray &bytes)
{
    return BinaryPacketReader(bytes, &bytes).read();
}

DataSet readXmlPacket(QByteArrayView bytes)
{
    // Blank lines before the declaration, which strict XML refuses, are let through.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    while (!bytes.isEmpty() && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\r' || bytes[0] == '\n'))
        bytes = bytes.sliced(1);
    return XmlPacketReader(bytes).read();
}

namespace {

bool isBinaryPacket(QByteArrayView bytes)
{
    return bytes.size() >= qsizetype(Magic.size())
           && std::equal(Magic.begin(), Magic.end(), reinterpret_cast<const uchar *>(bytes.data()));
}

} // namespace

DataSet readDataPacket(const QByteArray &bytes)
{
    if (isBinaryPacket(bytes))
        return readBinaryPacket(bytes);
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
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (utf16 || (i < bytes.size() && bytes[i] == '<'))
        return readXmlPacket(bytes);
    corrupt(u"неизвестный формат пакета"_s);
}

} // namespace server
