/*
 * Parses an XML data packet into a DataSet. readXmlPacket trims the leading bytes and hands the
 * view to XmlPacketReader. Its read walks DATAPACKET and builds one FieldDef, Column, attribute
 * key and XmlValue kind for each FIELD in METADATA, then turns each ROW's attributes into one cell
 * per field. The per-field lists grow in step in addField and are indexed by the same field number
 * in readRows and appendValue. Values are checked as they are read; malformed values, structure or
 * XML go to corrupt, and the gathered Load is finally passed to settle.
 */
#include "server/datapacket_reader.h"

#include "server/datapacket_load.h"
#include "soap/server_number.h"

#include <QXmlStreamReader>

#include <optional>

using namespace Qt::Literals::StringLiterals;

// XML data packets: DATAPACKET with the field list in METADATA and one ROW per record.
namespace server {

using detail::Column;
using detail::TextEncoding;
using namespace packet;

namespace {

// How appendValue parses a field's attribute text. It is chosen once per field in addField from
// the field's FieldType.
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

// Used for the FIELD flags: "TRUE", "True" and "1" count, while an absent attribute gives an empty
// view and so false.
bool isTrue(QStringView text)
{
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
}

// Fixed-width decimal digits at pos.
bool digitsAt(QStringView s, qsizetype pos, qsizetype count, int &out)
{
    // Rejects a run that reaches past the end, so callers may probe fixed positions on short text;
    // callers read at most four digits, so value stays well inside int.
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
    // QDate rejects a 13th month or day 30 in February, and years before 1 are refused as well.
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
    // The size check comes before s[2] and s[5] are read, because digitsAt at position 0 only
    // guarantees two characters.
    if (!digitsAt(s, 0, 2, h) || s.size() < 8 || s[2] != u':' || !digitsAt(s, 3, 2, m) || s[5] != u':'
        || !digitsAt(s, 6, 2, sec))
        return false;
    const QStringView rest = s.sliced(8);
    // The empty branches only accept a suffix, either three bare millisecond digits or a dot and
    // three digits; with no suffix, ms stays 0.
    if (rest.size() == 3 && digitsAt(rest, 0, 3, ms)) {
    } else if (rest.size() == 4 && rest[0] == u'.' && digitsAt(rest, 1, 3, ms)) {
    } else if (!rest.isEmpty()) {
        return false;
    }
    if (h > 23 || m > 59 || sec > 59)
        return false;
    // E.g. "13:05:07250" gives h 13, m 5, sec 7 and ms 250, so ((13*60+5)*60+7)*1000+250 =
    // 47107250.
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
        // The search begins after the eight characters of HH:MM:SS, so the milliseconds stay.
        // Everything from the first '+', '-' or 'Z' on is dropped without being applied.
        for (qsizetype i = 8; i < t.size(); ++i) {
            if (t[i] == u'+' || t[i] == u'-' || t[i] == u'Z') {
                t.truncate(i);
                break;
            }
        }
        if (!parseTime(t, time))
            return false;
    }
    // A date-only value means midnight of that day, since time stays 0.
    msecs = days * detail::MsecsPerDay + time;
    return true;
}

// Far more values than any real packet has for its size, nulls included.
constexpr qint64 MaxCellsPerByte = 8;
// E.g. a 1000-byte packet allows 1000*8 + 1048576 = 1056576 cells, checked in readRows as rows
// times fields; the fixed floor lets small packets with many empty rows still load.
constexpr qint64 MinCellLimit = 1 << 20;

// Struct fields in struct fields: far deeper than any real table, far shallower than what
// would exhaust the stack.
constexpr int MaxStructDepth = 64;

// One reader serves one packet: the stream position and m_load accumulate, so read is meant to run
// once.
class XmlPacketReader
{
public:
    // fromRawData wraps the caller's bytes without copying, so they must outlive the reader, as
    // they do inside readXmlPacket.
    explicit XmlPacketReader(QByteArrayView bytes)
        : m_xml(QByteArray::fromRawData(bytes.data(), bytes.size())),
          m_cellLimit(qint64(bytes.size()) * MaxCellsPerByte + MinCellLimit)
    {
    }

    DataSet read()
    {
        // Comments, processing instructions and whitespace before the root are passed over; the
        // loop stops at the first element.
        while (!m_xml.atEnd() && m_xml.readNext() != QXmlStreamReader::StartElement) {
            // A DTD could declare entities that expand without bound; packets have none.
            if (m_xml.tokenType() == QXmlStreamReader::DTD)
                corrupt(u"объявление DTD не допускается"_s);
        }
        if (!m_xml.isStartElement() || m_xml.name() != u"DATAPACKET") {
            // An XML syntax error is reported first, so a malformed document is not described
            // merely as lacking DATAPACKET.
            checkXml();
            corrupt(u"нет элемента DATAPACKET"_s);
        }
        bool sawMetadata = false;
        bool sawRows = false;
        // Children are taken in document order. A ROWDATA met before any METADATA is skipped
        // unread, and a second METADATA before the rows adds more fields to those already
        // declared.
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"METADATA") {
                // Fields declared after records would have no values in them.
                if (sawRows)
                    corrupt(u"описание полей (METADATA) после записей (ROWDATA)"_s);
                readMetadata();
                sawMetadata = true;
            } else if (m_xml.name() == u"ROWDATA" && sawMetadata) {
                readRows();
                sawRows = true;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        checkXml();
        if (!sawMetadata)
            corrupt(u"нет описания полей (METADATA)"_s);
        // settle receives everything gathered in m_load.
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
                readFields(0);
            } else if (m_xml.name() == u"PARAMS") {
                // PARAMS carries its values in attributes, so they are read while the stream is
                // still on the start tag, and only then is the element's content skipped.
                readParams();
                m_xml.skipCurrentElement();
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    // depth: how many struct fields enclose these; each level is a call of its own.
    void readFields(int depth)
    {
        // The top level is depth 0, so struct nesting up to 64 levels is read and one more level
        // is refused.
        if (depth > MaxStructDepth)
            corrupt(u"поля-структуры вложены глубже %1 уровней"_s.arg(MaxStructDepth));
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
            // ROW attributes are matched against the key, not the display name, so a field without
            // attrname could never receive values.
            if (key.isEmpty())
                corrupt(u"у поля нет имени (attrname)"_s);
            const QStringView type = a.value(u"fieldtype"_s);
            def.subtype = a.value(u"SUBTYPE"_s).toString();
            def.size = a.value(u"WIDTH"_s).toInt();
            def.decimals = a.value(u"DECIMALS"_s).toInt();
            def.required = isTrue(a.value(u"required"_s));
            def.readOnly = isTrue(a.value(u"readonly"_s));
            def.hidden = isTrue(a.value(u"hidden"_s));
            // A struct FIELD yields no column itself. The inner loop consumes everything up to the
            // FIELD's end tag, which is why continue bypasses the skipCurrentElement below.
            if (type.compare(u"struct", Qt::CaseInsensitive) == 0) {
                // The parts of an ADT become fields of their own.
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == u"FIELDS")
                        readFields(depth + 1);
                    else
                        m_xml.skipCurrentElement();
                }
                continue;
            }
            addField(std::move(def), type, key);
            // Moves past the FIELD's content and end tag so the next readNextStartElement sees the
            // following sibling.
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
            // i1 and ui1 get width 1 and i2 and ui2 get width 2, while plain i4 keeps 0; this
            // width later replaces whatever WIDTH said.
            size = type.endsWith(u'1') ? 1 : 2;
        } else if (is(u"i8") || is(u"ui4") || is(u"ui8")) {
            // ui4 goes with the 64-bit types because its upper range does not fit a signed 32-bit
            // integer.
            def.type = FieldType::LargeInt;
        } else if (is(u"r8") || is(u"r4") || is(u"r10")) {
            // Only the Money subtype turns a float into Currency; both kinds are read as doubles.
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
        // Types with no case here keep XmlValue::Text, as String and WideString do.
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
        // WIDTH survives only on the types listed here, and DECIMALS only on BCD, so stray
        // attributes on other types leave no trace.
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
        // CHANGE_LOG is read in groups of three, of which only the first two numbers are kept, and
        // a trailing short group is dropped. E.g. "1 0 4 2 1 8 5" yields {1,0} and {2,1}.
        const std::vector<qint64> log = numbers(a.value(u"CHANGE_LOG"_s));
        for (size_t i = 0; i + 2 < log.size(); i += 3)
            m_load.changes.push_back({log[i], log[i + 1]});
        // DEFAULT_ORDER holds 1-based field positions. Positions beyond the fields declared so far
        // are dropped, so a PARAMS placed before FIELDS keeps none.
        for (const qint64 number : numbers(a.value(u"DEFAULT_ORDER"_s))) {
            if (number >= 1 && number <= m_load.fields.size())
                m_load.defaultOrder.push_back(int(number - 1));
        }
    }

    static std::vector<qint64> numbers(QStringView text)
    {
        std::vector<qint64> values;
        // A token that is not a number becomes 0 through toLongLong.
        for (const QStringView part : text.tokenize(u' ', Qt::SkipEmptyParts))
            values.push_back(part.toLongLong());
        return values;
    }

    // Searches from the expected position to the end, then wraps to the start, and returns -1 when
    // no field has that key.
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
        // Marks the fields this ROW has already set. It is cleared for each row, so only the first
        // of repeated attributes for a field counts.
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
                // With keys ID, NAME, PRICE and attributes in the order ID, PRICE, NAME: ID
                // matches directly, and PRICE is found by findKey from 1, setting next to 3. NAME
                // then wraps round in findKey to index 1.
                const int field = next < n && m_keys[next] == name ? next : findKey(name, next);
                if (field < 0) {
                    // Attributes naming no field are ignored, except RowState, which sets the
                    // row's state only when no field uses that key.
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
                // Every field left unfilled gets a null, so each column keeps exactly one entry
                // per row.
                if (!filled[size_t(field)])
                    m_load.columns[size_t(field)].appendNull();
            }
            // states grows in step with rows, one entry per ROW.
            m_load.states.push_back(state);
            ++m_load.rows;
            m_xml.skipCurrentElement();
        }
    }

    [[noreturn]] void badValue(int field, QStringView text) const
    {
        // Long values are cut to 40 characters plus an ellipsis so the message stays readable.
        const QString shown = text.size() > 40 ? text.first(40).toString() + u'…' : text.toString();
        corrupt(u"недопустимое значение «%1» поля «%2»"_s.arg(shown, m_load.fields[field].name));
    }

    void appendValue(int field, QStringView text)
    {
        Column &c = m_load.columns[size_t(field)];
        bool ok = true;
        switch (m_kinds[size_t(field)]) {
        case XmlValue::Text:
            // Stores the raw UTF-16 code units, two bytes each in the host's byte order, matching
            // the Utf16 encoding given to every column in addField.
            c.appendBytes(reinterpret_cast<const char *>(text.data()), text.size() * 2);
            return;
        case XmlValue::Integer: {
            // toInt fails on overflow as well as on junk, so a value beyond the int range is
            // refused rather than wrapped.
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
            // Written with "," by a program running with that decimal separator.
            const std::optional<double> v = soap::readServerNumber(text);
            ok = v.has_value();
            if (ok)
                c.appendDouble(*v);
            break;
        }
        case XmlValue::Decimal: {
            QByteArray normal;
            // The text goes in as Latin-1 bytes; the returned flag decides acceptance, and normal
            // holds the form stored in the column.
            ok = detail::normalizeDecimal(text.toLatin1(), normal);
            if (ok)
                c.appendBytes(normal.constData(), normal.size());
            break;
        }
        case XmlValue::Boolean: {
            bool v = false;
            // Accepts TRUE or FALSE in any case, and 1 or 0; anything else, an empty value
            // included, is refused.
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
            // A date field also accepts a full date-time text but keeps only its first eight
            // characters, so the time part is not checked.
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
            // ok stays true here, so a Base64 value is never refused; whatever fromBase64 decodes
            // is stored.
            const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
            c.appendBytes(bytes.constData(), bytes.size());
            break;
        }
        }
        if (!ok)
            badValue(field, text);
    }

    QXmlStreamReader m_xml;
    // Upper bound on rows times fields, fixed in the constructor from the packet size.
    qint64 m_cellLimit;
    // Collects field definitions, columns, row count, row states, change log and default order for
    // settle.
    Load m_load;
    QStringList m_keys;           // the attribute name of each field in a ROW
    std::vector<XmlValue> m_kinds; // how each field's attribute is read
};

} // namespace

// Removes a leading UTF-8 byte-order mark and leading blanks before parsing; the trims only narrow
// the view, copying nothing.
DataSet readXmlPacket(QByteArrayView bytes)
{
    // Blank lines before the declaration, which strict XML refuses, are let through.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    while (!bytes.isEmpty() && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\r' || bytes[0] == '\n'))
        bytes = bytes.sliced(1);
    return XmlPacketReader(bytes).read();
}

} // namespace server
