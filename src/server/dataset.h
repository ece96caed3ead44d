#pragma once

#include "server/field_def.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <vector>

namespace server {

class DataSet;

namespace detail {

// How the text of a string or memo column is held: the bytes of the packet it came from,
// decoded only when a value is asked for.
enum class TextEncoding : quint8 {
    Ansi,  // Windows-1251
    Utf16, // UTF-16, host byte order
};

// Which typed vector a field type uses. Dates and times keep the numbers of the binary
// packet: days counted so that 0001-01-01 is day 1, milliseconds of the day, and for a
// date-time day * MsecsPerDay + milliseconds.
enum class Storage : quint8 {
    Int32,  // Integer, Date, Time
    Int64,  // LargeInt, DateTime
    Double, // Float, Currency
    Bool,
    Bytes,  // String, WideString, Memo, Blob; Bcd as its decimal text
};

constexpr qint64 MsecsPerDay = 86'400'000;
constexpr qint64 JulianDayOfDayZero = 1'721'425; // 0000-12-31, proleptic Gregorian

inline qint64 daysFromDate(QDate date) { return date.toJulianDay() - JulianDayOfDayZero; }
inline QDate dateFromDays(qint64 days) { return QDate::fromJulianDay(days + JulianDayOfDayZero); }

Storage storageOf(FieldType type);

// The values of one field: a typed vector, a null bitmap, and for variable-length values
// an (offset, length) pair per record into the column's own byte buffer or, for values read
// from a packet held in a QByteArray, into that packet, shared by all its columns instead of
// copied. A value replaced in the middle leaves its old bytes behind until the buffer is
// compacted.
class Column
{
public:
    Column(FieldType type, TextEncoding encoding);

    FieldType type() const { return m_type; }
    Storage storage() const { return m_storage; }
    TextEncoding encoding() const { return m_encoding; }
    qsizetype size() const { return m_size; }

    bool isNull(qsizetype row) const { return (m_nulls[size_t(row) >> 6] >> (row & 63)) & 1; }

    void reserve(qsizetype rows);
    // Room for variable-length values: the bytes held so far and more to come.
    qsizetype byteCount() const { return qsizetype(m_bytes.size()); }
    void reserveBytes(qsizetype bytes) { m_bytes.reserve(size_t(bytes)); }
    void squeeze();
    qsizetype memoryUsage() const;

    // One append per record, in record order.
    void appendNull();
    void appendInt32(qint32 value)
    {
        m_i32.push_back(value);
        appendPresent();
    }
    void appendInt64(qint64 value)
    {
        m_i64.push_back(value);
        appendPresent();
    }
    void appendDouble(double value)
    {
        m_f64.push_back(value);
        appendPresent();
    }
    void appendBool(bool value)
    {
        m_u8.push_back(value ? 1 : 0);
        appendPresent();
    }
    void appendBytes(const char *data, qsizetype size)
    {
        m_spans.push_back({storeBytes(data, size), quint32(size)});
        appendPresent();
    }
    void appendFrom(const Column &other, qsizetype row);
    // A value that stays where it is in the packet given to sharePacket().
    void sharePacket(const QByteArray &packet) { m_packet = packet; }
    const QByteArray &packet() const { return m_packet; }
    void appendPacketBytes(qsizetype offset, qsizetype size)
    {
        m_spans.push_back({quint32(offset) | InPacket, quint32(size)});
        appendPresent();
    }

    qint32 int32At(qsizetype row) const { return m_i32[size_t(row)]; }
    qint64 int64At(qsizetype row) const { return m_i64[size_t(row)]; }
    double doubleAt(qsizetype row) const { return m_f64[size_t(row)]; }
    bool boolAt(qsizetype row) const { return m_u8[size_t(row)] != 0; }
    QByteArrayView bytesAt(qsizetype row) const
    {
        const Span s = m_spans[size_t(row)];
        const char *base = (s.offset & InPacket) ? m_packet.constData() : m_bytes.data();
        return {base + (s.offset & ~InPacket), qsizetype(s.length)};
    }
    QString textAt(qsizetype row) const;

    void setNull(qsizetype row);
    void setInt32(qsizetype row, qint32 value);
    void setInt64(qsizetype row, qint64 value);
    void setDouble(qsizetype row, double value);
    void setBool(qsizetype row, bool value);
    void setBytes(qsizetype row, QByteArrayView bytes);
    void copyCell(qsizetype row, const Column &from, qsizetype fromRow);

private:
    struct Span
    {
        quint32 offset; // with InPacket: into m_packet, else into m_bytes
        quint32 length;
    };
    static constexpr quint32 InPacket = 0x8000'0000u;
    static bool isOwned(const Span &s) { return !(s.offset & InPacket); }

    void appendPresent()
    {
        if ((m_size & 63) == 0)
            m_nulls.push_back(0);
        ++m_size;
    }
    void setNullBit(qsizetype row, bool null);
    quint32 storeBytes(const char *data, qsizetype size);
    void compact();

    FieldType m_type;
    Storage m_storage;
    TextEncoding m_encoding;
    qsizetype m_size = 0;
    std::vector<quint64> m_nulls; // bit set = null
    std::vector<qint32> m_i32;
    std::vector<qint64> m_i64;
    std::vector<double> m_f64;
    std::vector<quint8> m_u8;
    std::vector<char> m_bytes;
    QByteArray m_packet;
    std::vector<Span> m_spans;
    qsizetype m_garbage = 0; // bytes no span refers to any more
};

// A double in the C locale, shortest form that reads back exactly; plain digits (no
// exponent) from 1e-5 up to 1e15, as Delphi's FloatToStr shows them.
QString formatDouble(double value);

// Exact decimal text in its stored form: optional '-', integer digits without leading
// zeros (at least one), then '.' and the fraction digits if there are any. Returns false
// when the text is not a plain decimal number. Accepts a leading '+', ',' as the point.
bool normalizeDecimal(QByteArrayView text, QByteArray &out);

// The packet readers and writers fill and read the columns directly.
struct DataSetAccess
{
    static std::vector<Column> &columns(DataSet &data);
    static const std::vector<Column> &columns(const DataSet &data);
    // Takes filled columns (their text encodings may differ from what setFields() picks),
    // trims their spare capacity and puts the cursor on the first record.
    static void adopt(DataSet &data, QList<FieldDef> fields, std::vector<Column> columns, qsizetype recordCount);
};

} // namespace detail

// Records of a remote dataset as a client dataset holds them after loading a data packet:
// fields by name, values by record, and a current record. Values are held column by column
// in the packet's own encoding and turned into QVariant or QString only when asked for.
class DataSet
{
public:
    DataSet() = default;

    // Structure. setFields drops all records.
    void setFields(const QList<FieldDef> &fields);
    const QList<FieldDef> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    int fieldIndex(QStringView name) const;   // ignoring letter case; -1 if absent
    int requireField(QStringView name) const; // throws when absent

    // Records, 0-based.
    qsizetype recordCount() const { return m_recordCount; }
    bool isEmpty() const { return m_recordCount == 0; }
    bool isNull(qsizetype record, int field) const;
    // null -> QVariant(); String/WideString/Memo -> QString, Integer -> int, LargeInt -> qint64,
    // Boolean -> bool, Float/Currency/Bcd -> double, Date -> QDate, Time -> QTime,
    // DateTime -> QDateTime (local time, no zone conversion), Blob -> QByteArray.
    QVariant value(qsizetype record, int field) const;
    // The value as text: null -> "", Float and Currency in the shortest form and Bcd with
    // the digits it holds, all with "," as the decimal separator and no digit groups; dates
    // dd.MM.yyyy, times HH:mm:ss, booleans True/False.
    QString valueText(qsizetype record, int field) const;
    qsizetype appendRecord(); // all null; returns its index
    // Converts to the field's type; QVariant() stores null. Throws when it cannot.
    void setValue(qsizetype record, int field, const QVariant &value);
    void clear(); // records and fields
    qsizetype memoryUsage() const;

    // Cursor: the current record, the first one after loading.
    void first();
    void next();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    qsizetype recNo() const { return m_recNo; } // -1 when empty
    void setRecNo(qsizetype recNo);             // out of range: stays where it is
    // Moves to the first record whose value equals (strings ignoring case, numbers by
    // value); false, cursor unchanged, when there is none.
    bool locate(QStringView fieldName, const QVariant &value);

    // Fields of the current record by name; they throw when there is no such field or no
    // current record.
    QVariant fieldValue(QStringView name) const;
    QString asString(QStringView name) const;
    qint64 asInteger(QStringView name) const; // null -> 0; a string that is no number throws
    double asFloat(QStringView name) const;   // null -> 0
    bool asBoolean(QStringView name) const;   // null -> false
    void setFieldValue(QStringView name, const QVariant &value);
    void append(); // appendRecord() and make it current

private:
    friend struct detail::DataSetAccess;

    void checkCell(qsizetype record, int field) const;
    qsizetype currentRecord() const;
    bool cellMatches(qsizetype record, int field, const QVariant &value) const;

    QList<FieldDef> m_fields;
    std::vector<detail::Column> m_columns;
    qsizetype m_recordCount = 0;
    qsizetype m_recNo = -1;
    bool m_bof = true;
    bool m_eof = true;
};

} // namespace server
