/*
 * Writes a DataSet as a binary or an XML data packet. For binary, planField first derives each
 * field's encoding, value size or length-prefix width, type word and WIDTH, DECIMALS and SUBTYPE
 * properties, scanning the column where the definition leaves them open. The writer then emits the
 * header, the field descriptors and an LCID property, patches the metadata length into the header,
 * and writes each record as a state byte, a null bitmap and the values of its non-null fields. For
 * XML, it settles unique attribute names, writes one FIELD element per field, and writes one ROW
 * per record with nulls left out.
 */
#include "server/datapacket_writer.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "server/datapacket_format.h"

#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace server {

using detail::Column;
using detail::TextEncoding;

namespace {

constexpr int Lcid = 1049; // Russian

// Text of a string or memo column in the encoding a packet wants.
QByteArray ansiAt(const Column &c, qsizetype row)
{
    // ANSI-stored text is already in packet form and is copied out unchanged; other text is
    // converted with platform::toAnsi.
    if (c.encoding() == TextEncoding::Ansi)
        return c.bytesAt(row).toByteArray();
    return platform::toAnsi(c.textAt(row));
}

QByteArray utf16LeAt(const Column &c, qsizetype row)
{
    // UTF-16 storage on a little-endian host already has the packet's byte order. Any other case
    // is rebuilt from the text, one little-endian unit at a time.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian && c.encoding() == TextEncoding::Utf16)
        return c.bytesAt(row).toByteArray();
    const QString text = c.textAt(row);
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data());
    return out;
}

bool isWideMemo(const FieldDef &def)
{
    return def.type == FieldType::Memo && def.subtype.compare(u"WideText", Qt::CaseInsensitive) == 0;
}

// Largest length a column's text takes in the packet (an upper bound for converted text).
qsizetype maxLength(const Column &c, bool wide)
{
    qsizetype longest = 0;
    // For example, a 10-byte ANSI cell bounds a wide value at 20 bytes, and a 10-byte UTF-16 cell
    // bounds an ANSI value at 5.
    const bool sameUnits = (c.encoding() == TextEncoding::Utf16) == wide;
    for (qsizetype row = 0; row < c.size(); ++row) {
        if (c.isNull(row))
            continue;
        const qsizetype bytes = c.bytesAt(row).size();
        // Windows-1251 has one byte per UTF-16 unit at most, and UTF-16 two per ANSI byte.
        longest = std::max(longest, sameUnits ? bytes : (wide ? bytes * 2 : bytes / 2));
    }
    return longest;
}

// The declared width of a small integer when every value fits its signed range, else 4.
int integerWidth(const Column &c, int preferred)
{
    // Only a preferred width of 1 or 2 can shrink the field. A value of 200 with preferred width 1
    // gives 4, while -128 still fits, because the lower limit is -limit - 1.
    if (preferred != 1 && preferred != 2)
        return 4;
    const qint32 limit = preferred == 1 ? 127 : 32767;
    for (qsizetype row = 0; row < c.size(); ++row) {
        if (!c.isNull(row) && (c.int32At(row) > limit || c.int32At(row) < -limit - 1))
            return 4;
    }
    return preferred;
}

// Digits of a decimal's text and how many of them are after the point.
struct DecimalDigits
{
    QByteArray digits;
    int places = 0;
    bool negative = false;
};

// For example, "-0.05" gives digits "05", 2 places and negative; "12.30" gives "1230" with 2
// places. A lone whole "0" is dropped, but fraction zeros are kept.
DecimalDigits decimalDigits(QByteArrayView text)
{
    DecimalDigits d;
    d.negative = text.startsWith('-');
    if (d.negative)
        text = text.sliced(1);
    const qsizetype point = text.indexOf('.');
    QByteArrayView whole = point >= 0 ? text.first(point) : text;
    const QByteArrayView fraction = point >= 0 ? text.sliced(point + 1) : QByteArrayView();
    if (whole == "0")
        whole = {};
    d.digits = whole.toByteArray() + fraction.toByteArray();
    d.places = int(fraction.size());
    return d;
}

// ---------------------------------------------------------------------------------------
// Binary packets.

using namespace packet;
// Two header bytes plus 32 bytes of two digits each hold the 64 digits that MaxBcdDigits allows.
constexpr int BcdSize = 34;
constexpr int MaxBcdDigits = 64;

class ByteWriter
{
public:
    // Exposes the buffer so that writeBinaryPacket can patch header words in place and append the
    // null bitmap directly.
    QByteArray &bytes() { return m_out; }
    void u8(quint8 v) { m_out.append(char(v)); }
    void u16(quint16 v) { put(v); }
    void u32(quint32 v) { put(v); }
    void i64(qint64 v) { put(v); }
    void f64(double v) { put(v); }
    void raw(QByteArrayView bytes) { m_out.append(bytes); }
    // Writes only the low bytes of value that fit the prefix width; planField picks that width
    // from the longest value.
    void length(quint32 value, int prefixSize)
    {
        if (prefixSize == 1)
            u8(quint8(value));
        else if (prefixSize == 2)
            u16(quint16(value));
        else
            u32(value);
    }
    // Names are ANSI bytes behind a one-byte length, with no terminator. Anything over 255 bytes
    // throws instead of being truncated.
    void name(const QString &text)
    {
        const QByteArray bytes = platform::toAnsi(text);
        if (bytes.size() > 255)
            throw platform::UserError(u"Имя «%1» длиннее 255 знаков"_s.arg(text));
        u8(quint8(bytes.size()));
        raw(bytes);
    }
    // Properties: name, type word, value.
    void unsignedProperty(const QString &propertyName, quint32 value)
    {
        name(propertyName);
        if (value <= 0xFFFF) {
            u16(2);
            u16(PtUInt);
            u16(quint16(value));
        } else {
            u16(4);
            u16(PtUInt);
            u32(value);
        }
    }
    void textProperty(const QString &propertyName, const QString &value)
    {
        name(propertyName);
        const QByteArray text = platform::toAnsi(value) + '\0'; // stored with its terminating zero
        if (text.size() > 0xFFFF)
            throw platform::UserError(u"Свойство «%1» длиннее 65535 знаков"_s.arg(propertyName));
        u16(2);
        u16(PtZString | VaryingFlag);
        u16(quint16(text.size()));
        raw(text);
    }

private:
    // Appends the value in little-endian order whatever the host's byte order.
    template <typename T>
    void put(T value)
    {
        const qsizetype at = m_out.size();
        m_out.resize(at + qsizetype(sizeof(T)));
        qToLittleEndian(value, m_out.data() + at);
    }

    QByteArray m_out;
};

// How a column's values are written into the records; planField chooses one per field.
enum class Encode : quint8 {
    Int8,
    Int16,
    Int32,
    Int64,
    Bool,
    Float64,
    Bcd,
    Date,
    Time,
    Timestamp,
    Ansi,
    Wide,
    Bytes,
};

struct FieldPlan
{
    Encode encode = Encode::Int32;
    quint16 size = 0; // value bytes, or the length prefix of varying values
    quint16 type = 0;
    int width = 0;    // WIDTH property, 0 = none
    // -1 means no DECIMALS property is written.
    int decimals = -1;
    QString subtype;
};

// For example, 200 gives a 1-byte prefix, 300 gives 2, and 70000 gives 4.
int prefixFor(qsizetype longest)
{
    return longest <= 0xFF ? 1 : (longest <= 0xFFFF ? 2 : 4);
}

FieldPlan planField(const FieldDef &def, const Column &c)
{
    FieldPlan plan;
    plan.subtype = def.subtype;
    switch (def.type) {
    case FieldType::String: {
        const qsizetype longest = maxLength(c, false);
        plan.encode = Encode::Ansi;
        // WIDTH comes from the definition or, failing that, from the longest value (at least 1).
        // The prefix covers the larger of WIDTH and the longest value, so width 20 with a 300-byte
        // bound gets a 2-byte prefix.
        plan.width = def.size > 0 ? def.size : int(std::max<qsizetype>(1, longest));
        plan.size = quint16(prefixFor(std::max<qsizetype>(plan.width, longest)));
        plan.type = PtZString | VaryingFlag;
        break;
    }
    case FieldType::WideString: {
        const qsizetype longest = maxLength(c, true);
        plan.encode = Encode::Wide;
        // Wide widths count characters, which is half the UTF-16 byte bound. The prefix is 2 or 4
        // bytes, never 1.
        plan.width = def.size > 0 ? def.size : int(std::max<qsizetype>(1, longest / 2));
        plan.size = longest <= 0xFFFF ? 2 : 4;
        plan.type = PtUnicode | VaryingFlag;
        break;
    }
    case FieldType::Integer: {
        const int width = integerWidth(c, def.size);
        plan.encode = width == 1 ? Encode::Int8 : (width == 2 ? Encode::Int16 : Encode::Int32);
        plan.size = quint16(width);
        plan.type = PtInt;
        break;
    }
    case FieldType::LargeInt:
        plan.encode = Encode::Int64;
        plan.size = 8;
        plan.type = PtInt;
        break;
    case FieldType::Boolean:
        plan.encode = Encode::Bool;
        // Booleans are 2-byte words, written as 0xFFFF or 0.
        plan.size = 2;
        plan.type = PtBool;
        break;
    case FieldType::Float:
    case FieldType::Currency:
        plan.encode = Encode::Float64;
        plan.size = 8;
        plan.type = PtFloat;
        // Currency is written as a float carrying the Money subtype, which normalSubtype treats as
        // implied by Currency.
        if (def.type == FieldType::Currency)
            plan.subtype = u"Money"_s;
        break;
    case FieldType::Bcd: {
        plan.encode = Encode::Bcd;
        plan.size = BcdSize;
        plan.type = PtBcd;
        // Without a declared size, WIDTH is the largest digit count among the non-null values, and
        // at least 1.
        int digits = 1;
        for (qsizetype row = 0; row < c.size(); ++row) {
            if (!c.isNull(row))
                digits = std::max(digits, int(decimalDigits(c.bytesAt(row)).digits.size()));
        }
        plan.width = def.size > 0 ? def.size : digits;
        plan.decimals = def.decimals;
        break;
    }
    case FieldType::Date:
    case FieldType::Time:
        plan.encode = def.type == FieldType::Date ? Encode::Date : Encode::Time;
        plan.size = 4;
        plan.type = def.type == FieldType::Date ? PtDate : PtTime;
        break;
    case FieldType::DateTime:
        plan.encode = Encode::Timestamp;
        plan.size = 8;
        plan.type = PtTimestamp;
        break;
    case FieldType::Memo:
    case FieldType::Blob: {
        // Memo and blob values take a 4-byte length prefix. An empty subtype is replaced by the
        // one the type implies.
        const bool wide = isWideMemo(def);
        plan.encode = def.type == FieldType::Blob ? Encode::Bytes : (wide ? Encode::Wide : Encode::Ansi);
        plan.size = 4;
        plan.type = PtBytes | VaryingFlag;
        plan.width = def.size;
        if (plan.subtype.isEmpty())
            plan.subtype = def.type == FieldType::Blob ? u"Binary"_s : (wide ? u"WideText"_s : u"Text"_s);
        break;
    }
    case FieldType::Unknown:
        break;
    }
    return plan;
}

// Byte 0 holds the digit count, byte 1 the decimal places with 0x80 set for negatives, then two
// digits per byte with the high nibble first. For example, "-12.5" gives 03 81 12 50 followed by
// zeros up to 34 bytes.
QByteArray bcdBytes(QByteArrayView text, const FieldDef &def)
{
    const DecimalDigits d = decimalDigits(text);
    if (d.digits.size() > MaxBcdDigits || d.places > 63)
        throw platform::UserError(
            u"Значение %1 поля «%2» не помещается в десятичное поле"_s.arg(QString::fromLatin1(text), def.name));
    QByteArray bcd(BcdSize, '\0');
    bcd[0] = char(d.digits.size());
    bcd[1] = char(d.places | (d.negative ? 0x80 : 0));
    for (qsizetype i = 0; i < d.digits.size(); ++i) {
        const int digit = d.digits[i] - '0';
        bcd[2 + i / 2] = char(bcd[2 + i / 2] | (i % 2 == 0 ? digit << 4 : digit));
    }
    return bcd;
}

} // namespace

QByteArray writeBinaryPacket(const DataSet &data)
{
    const QList<FieldDef> &fields = data.fields();
    const std::vector<Column> &columns = detail::DataSetAccess::columns(data);
    const qsizetype rows = data.recordCount();
    // The record count must fit qint32 and the field count the 16-bit header word.
    if (rows > std::numeric_limits<qint32>::max() || fields.size() > 0xFFFF)
        throw platform::UserError(u"Слишком большой набор данных для пакета"_s);

    std::vector<FieldPlan> plans;
    plans.reserve(size_t(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i)
        plans.push_back(planField(fields[i], columns[size_t(i)]));

    ByteWriter out;
    // The header is 24 bytes: magic at 0, version words at 4 and 6, header size at 8, field count
    // at 12, record count at 14, flags at 18 and metadata length at 22.
    out.raw(QByteArrayView(Magic.data(), Magic.size()));
    out.u16(1); // version 1.0
    out.u16(0);
    out.u32(HeaderSize);
    out.u16(quint16(fields.size()));
    out.u32(quint32(rows));
    out.u32(MetadataIncluded | MetadataLengthGiven);
    out.u16(0); // the metadata length, filled in below

    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDef &def = fields[i];
        const FieldPlan &plan = plans[size_t(i)];
        out.name(def.name);
        out.u16(plan.size);
        out.u16(plan.type);
        // Field attribute bits: 1 hidden, 2 read-only, 4 required.
        out.u16(quint16((def.hidden ? 1 : 0) | (def.readOnly ? 2 : 0) | (def.required ? 4 : 0)));
        // The count written here has to match the properties written just after it.
        const int propertyCount = (plan.width > 0 ? 1 : 0) + (plan.decimals >= 0 ? 1 : 0) + (plan.subtype.isEmpty() ? 0 : 1);
        out.u16(quint16(propertyCount));
        if (!plan.subtype.isEmpty())
            out.textProperty(u"SUBTYPE"_s, plan.subtype);
        if (plan.decimals >= 0)
            out.unsignedProperty(u"DECIMALS"_s, quint32(plan.decimals));
        if (plan.width > 0)
            out.unsignedProperty(u"WIDTH"_s, quint32(plan.width));
    }
    out.u16(1); // dataset properties
    out.name(u"LCID"_s);
    out.u16(4);
    out.u16(PtInt);
    out.u32(Lcid);

    QByteArray &bytes = out.bytes();
    // Readers find the first record by this length when it is given; it has 16 bits.
    if (bytes.size() <= 0xFFFF) {
        qToLittleEndian<quint16>(quint16(bytes.size()), bytes.data() + 22);
    } else {
        qToLittleEndian<quint32>(MetadataIncluded, bytes.data() + 18);
    }

    // The bitmap has two bits per field, four fields per byte, and a null sets the low bit of its
    // pair; field 5, for example, sets bit 2 of byte 1. Null fields write no value.
    const qsizetype bitmapBytes = (fields.size() + 3) / 4;
    for (qsizetype row = 0; row < rows; ++row) {
        out.u8(0); // unchanged
        // bytes refers to the writer's own buffer, so the bitmap reserved here sits before the
        // values the out calls append after it.
        const qsizetype bitmapAt = bytes.size();
        bytes.append(bitmapBytes, '\0');
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const Column &c = columns[size_t(i)];
            if (c.isNull(row)) {
                bytes[bitmapAt + i / 4] = char(bytes[bitmapAt + i / 4] | (1 << ((i % 4) * 2)));
                continue;
            }
            const FieldPlan &plan = plans[size_t(i)];
            switch (plan.encode) {
            case Encode::Int8:
                out.u8(quint8(c.int32At(row)));
                break;
            case Encode::Int16:
                out.u16(quint16(c.int32At(row)));
                break;
            case Encode::Int32:
            case Encode::Date:
            case Encode::Time:
                out.u32(quint32(c.int32At(row)));
                break;
            case Encode::Int64:
                out.i64(c.int64At(row));
                break;
            case Encode::Bool:
                out.u16(c.boolAt(row) ? 0xFFFF : 0); // WordBool
                break;
            case Encode::Float64:
                out.f64(c.doubleAt(row));
                break;
            case Encode::Timestamp:
                // Timestamps are stored as int64 values and written as their double.
                out.f64(double(c.int64At(row)));
                break;
            case Encode::Bcd:
                out.raw(bcdBytes(c.bytesAt(row), fields[i]));
                break;
            case Encode::Ansi: {
                if (c.encoding() == TextEncoding::Ansi) {
                    const QByteArrayView text = c.bytesAt(row);
                    out.length(quint32(text.size()), plan.size);
                    out.raw(text);
                } else {
                    const QByteArray text = ansiAt(c, row);
                    out.length(quint32(text.size()), plan.size);
                    out.raw(text);
                }
                break;
            }
            case Encode::Wide: {
                const QByteArray text = utf16LeAt(c, row);
                out.length(quint32(text.size()), plan.size);
                out.raw(text);
                break;
            }
            case Encode::Bytes: {
                const QByteArrayView blob = c.bytesAt(row);
                out.length(quint32(blob.size()), plan.size);
                out.raw(blob);
                break;
            }
            }
        }
    }
    // The caller may keep the result, and a dataset read from it shares its buffer.
    bytes.squeeze(); // the caller may keep it: a dataset read from it shares its buffer
    return bytes;
}

// ---------------------------------------------------------------------------------------
// XML packets.

namespace {

// Escapes the markup characters and the double quote, and writes tab, newline and carriage return
// as character references. Other control characters below 0x20 become '?'. The result is appended
// as UTF-8.
void appendEscaped(QByteArray &out, QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        case u'"':
            escaped += u"&quot;";
            break;
        // Written as references so that the parser does not turn them into spaces.
        case u'\t':
            escaped += u"&#9;";
            break;
        case u'\n':
            escaped += u"&#10;";
            break;
        case u'\r':
            escaped += u"&#13;";
            break;
        default:
            escaped += ch.unicode() < 0x20 ? QChar(u'?') : ch;
            break;
        }
    }
    out += escaped.toUtf8();
}

void appendAttribute(QByteArray &out, QByteArrayView name, QStringView value)
{
    out += ' ';
    out.append(name);
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

// An attribute name has to start with a letter or '_' and continue with letters, digits, '.', '-'
// or '_'. "RowState", in any case, is refused as well.
bool isXmlName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool start = c.isLetter() || c == u'_';
        const bool inner = start || c.isDigit() || c == u'.' || c == u'-';
        if (!(i == 0 ? start : inner))
            return false;
    }
    return name.compare(u"RowState", Qt::CaseInsensitive) != 0;
}

void appendNumber(QByteArray &out, int width, qint64 value)
{
    out += QByteArray::number(value).rightJustified(width, '0');
}

void appendDate(QByteArray &out, QDate date)
{
    appendNumber(out, 4, date.year());
    appendNumber(out, 2, date.month());
    appendNumber(out, 2, date.day());
}

// For example, 3723456 ms gives "01:02:03456": the last field is the milliseconds within the
// minute, padded to 5 digits. Hours are not wrapped at 24.
void appendTime(QByteArray &out, qint64 msecs)
{
    const qint64 seconds = msecs / 1000;
    appendNumber(out, 2, seconds / 3600);
    out += ':';
    appendNumber(out, 2, seconds / 60 % 60);
    out += ':';
    appendNumber(out, 5, msecs % 60000); // seconds and milliseconds as one number
}

// Integers are narrowed exactly as in the binary writer. Memo, Blob and Unknown all fall through
// to bin.hex.
QByteArrayView xmlType(const FieldDef &def, const Column &c)
{
    switch (def.type) {
    case FieldType::String:
        return "string";
    case FieldType::WideString:
        return "string.uni";
    case FieldType::Integer: {
        const int width = integerWidth(c, def.size);
        return width == 1 ? "i1" : (width == 2 ? "i2" : "i4");
    }
    case FieldType::LargeInt:
        return "i8";
    case FieldType::Boolean:
        return "boolean";
    case FieldType::Float:
    case FieldType::Currency:
        return "r8";
    case FieldType::Bcd:
        return "fixed";
    case FieldType::Date:
        return "date";
    case FieldType::Time:
        return "time";
    case FieldType::DateTime:
        return "dateTime";
    case FieldType::Blob:
    case FieldType::Memo:
    case FieldType::Unknown:
        break;
    }
    return "bin.hex";
}

} // namespace

QByteArray writeXmlPacket(const DataSet &data)
{
    const QList<FieldDef> &fields = data.fields();
    const std::vector<Column> &columns = detail::DataSetAccess::columns(data);
    QByteArray out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  <DATAPACKET Version="2.0">)"
                     "<METADATA><FIELDS>";
    // A name that cannot be an attribute gets a made-up one, with the real name beside it.
    QStringList attributeNames;
    // The first pass keeps each valid name not already taken and leaves an empty slot for any
    // invalid or repeated one.
    for (const FieldDef &def : fields)
        attributeNames.append(isXmlName(def.name) && !attributeNames.contains(def.name) ? def.name : QString());
    // The second pass fills empty slots with F1, F2, … and skips names already used; n runs across
    // all fields. With fields "1a", "Name" and "F1", the first field gets F2.
    for (qsizetype i = 0, n = 1; i < fields.size(); ++i) {
        while (attributeNames[i].isEmpty()) {
            const QString candidate = u"F%1"_s.arg(n++);
            if (!attributeNames.contains(candidate))
                attributeNames[i] = candidate;
        }
    }
    QList<QByteArray> keys; // attribute names in ROW, ending in '="'
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDef &def = fields[i];
        const Column &c = columns[size_t(i)];
        const QString &key = attributeNames[i];
        // When the attribute name was made up, the real name goes in fieldname.
        const bool plainName = key == def.name;
        keys.append(' ' + key.toUtf8() + "=\"");
        out += "<FIELD";
        appendAttribute(out, "attrname", key);
        if (!plainName)
            appendAttribute(out, "fieldname", def.name);
        out += " fieldtype=\"";
        out.append(xmlType(def, c));
        out += '"';
        if (def.readOnly)
            out += R"( readonly="true")";
        if (def.hidden)
            out += R"( hidden="true")";
        if (def.required)
            out += R"( required="true")";
        QString subtype = def.subtype;
        if (subtype.isEmpty()) {
            if (def.type == FieldType::Currency)
                subtype = u"Money"_s;
            else if (def.type == FieldType::Blob)
                subtype = u"Binary"_s;
            else if (def.type == FieldType::Memo)
                subtype = u"Text"_s;
        }
        if (!subtype.isEmpty())
            appendAttribute(out, "SUBTYPE", subtype);
        // Bcd fields always get DECIMALS and a WIDTH, measured from their values when there is no
        // size. Other sized fields, except integers, get their size. Unsized strings and wide
        // strings get their measured width, at least 1.
        if (def.type == FieldType::Bcd) {
            out += " DECIMALS=\"" + QByteArray::number(def.decimals) + '"';
            int digits = 1;
            for (qsizetype row = 0; row < c.size(); ++row) {
                if (!c.isNull(row))
                    digits = std::max(digits, int(decimalDigits(c.bytesAt(row)).digits.size()));
            }
            out += " WIDTH=\"" + QByteArray::number(def.size > 0 ? def.size : digits) + '"';
        } else if (def.size > 0 && def.type != FieldType::Integer) {
            out += " WIDTH=\"" + QByteArray::number(def.size) + '"';
        } else if (def.type == FieldType::String || def.type == FieldType::WideString) {
            const qsizetype longest = maxLength(c, def.type == FieldType::WideString);
            const qsizetype width = def.type == FieldType::WideString ? longest / 2 : longest;
            out += " WIDTH=\"" + QByteArray::number(std::max<qsizetype>(1, width)) + '"';
        }
        out += "/>";
    }
    out += "</FIELDS><PARAMS LCID=\"" + QByteArray::number(Lcid) + "\"/></METADATA><ROWDATA>";

    for (qsizetype row = 0; row < data.recordCount(); ++row) {
        out += "<ROW";
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const Column &c = columns[size_t(i)];
            if (c.isNull(row))
                continue; // a null is an omitted attribute
            // keys[i] already ends in '="', so only the value and the closing quote follow.
            out += keys[i];
            switch (fields[i].type) {
            case FieldType::String:
            case FieldType::WideString:
            case FieldType::Memo:
                appendEscaped(out, c.textAt(row));
                break;
            case FieldType::Integer:
                out += QByteArray::number(c.int32At(row));
                break;
            case FieldType::LargeInt:
                out += QByteArray::number(c.int64At(row));
                break;
            case FieldType::Boolean:
                out += c.boolAt(row) ? "TRUE" : "FALSE";
                break;
            case FieldType::Float:
            case FieldType::Currency:
                out += detail::formatDouble(c.doubleAt(row)).toLatin1();
                break;
            case FieldType::Bcd:
                // Bcd values are written as the decimal text they are stored as.
                out.append(c.bytesAt(row));
                break;
            case FieldType::Date:
                appendDate(out, detail::dateFromDays(c.int32At(row)));
                break;
            case FieldType::Time:
                appendTime(out, c.int32At(row));
                break;
            case FieldType::DateTime: {
                const qint64 msecs = c.int64At(row);
                // Splits msecs with floor semantics, so a moment before day 0 falls on day -1 with
                // a non-negative time of day.
                qint64 days = msecs / detail::MsecsPerDay;
                qint64 time = msecs % detail::MsecsPerDay;
                if (time < 0) {
                    time += detail::MsecsPerDay;
                    --days;
                }
                appendDate(out, detail::dateFromDays(days));
                // A value at midnight is written as a bare date.
                if (time != 0) {
                    out += 'T';
                    appendTime(out, time);
                }
                break;
            }
            case FieldType::Blob:
                // Blobs are written in Base64; Memo text is written escaped in the text case
                // above.
                out += c.bytesAt(row).toByteArray().toBase64();
                break;
            case FieldType::Unknown:
                break;
            }
            out += '"';
        }
        out += "/>";
    }
    out += "</ROWDATA></DATAPACKET>";
    out.squeeze();
    return out;
}

} // namespace server
