/*
 * Implements an in-memory table in which each field of a DataSet is a Column. A Column keeps its
 * values in one typed vector chosen from the field type, tracks nulls in a bit set, and stores
 * text, decimal and binary values as offset-and-length spans into its byte buffer. Values enter as
 * QVariants through setValue, which converts and checks them by field type and throws UserError on
 * anything that does not fit; value, valueText and the as* readers convert them back. A
 * Delphi-style cursor (first, next, last, setRecNo, locate, append) picks the current record that
 * the by-name accessors read and write, and DataSetAccess::adopt installs columns built elsewhere.
 */
#include "server/dataset.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "soap/server_number.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace server {

namespace detail {

// Maps a field type to the vector that holds its cells: dates and times of day fit in 32 bits,
// date-times in 64, and every text, decimal, binary or unknown type falls through to byte spans.
Storage storageOf(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
    case FieldType::Date:
    case FieldType::Time:
        return Storage::Int32;
    case FieldType::LargeInt:
    case FieldType::DateTime:
        return Storage::Int64;
    case FieldType::Float:
    case FieldType::Currency:
        return Storage::Double;
    case FieldType::Boolean:
        return Storage::Bool;
    case FieldType::Unknown:
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Bcd:
    case FieldType::Blob:
    case FieldType::Memo:
        break;
    }
    return Storage::Bytes;
}

// The storage kind is fixed here from the type, so every later switch on m_storage picks the same
// vector for the life of the column.
Column::Column(FieldType type, TextEncoding encoding)
    : m_type(type), m_storage(storageOf(type)), m_encoding(encoding)
{
}

void Column::reserve(qsizetype rows)
{
    // One 64-bit null word covers 64 rows, rounded up; 100 rows reserve (100 + 63) / 64 = 2 words.
    m_nulls.reserve(size_t(rows + 63) / 64);
    switch (m_storage) {
    case Storage::Int32:
        m_i32.reserve(size_t(rows));
        break;
    case Storage::Int64:
        m_i64.reserve(size_t(rows));
        break;
    case Storage::Double:
        m_f64.reserve(size_t(rows));
        break;
    case Storage::Bool:
        m_u8.reserve(size_t(rows));
        break;
    case Storage::Bytes:
        m_spans.reserve(size_t(rows));
        break;
    }
}

void Column::squeeze()
{
    // Dropping dead bytes first lets the byte-buffer check below judge only live data.
    if (m_garbage > 0)
        compact();
    m_nulls.shrink_to_fit();
    m_i32.shrink_to_fit();
    m_i64.shrink_to_fit();
    m_f64.shrink_to_fit();
    m_u8.shrink_to_fit();
    m_spans.shrink_to_fit();
    // Copying the text of a large column costs more than a little spare room.
    if (m_bytes.capacity() - m_bytes.size() > m_bytes.size() / 4 + 4096)
        m_bytes.shrink_to_fit();
}

qsizetype Column::memoryUsage() const
{
    // Sums reserved capacity, not used size, so the figure reflects what is allocated; the shared
    // packet is left out here and counted once per data set in DataSet::memoryUsage.
    return qsizetype(sizeof(Column) + m_nulls.capacity() * sizeof(quint64) + m_i32.capacity() * sizeof(qint32)
                     + m_i64.capacity() * sizeof(qint64) + m_f64.capacity() * sizeof(double) + m_u8.capacity()
                     + m_bytes.capacity() + m_spans.capacity() * sizeof(Span));
}

void Column::appendNull()
{
    // A null row still takes a zeroed slot in its vector (an empty span for bytes), so row numbers
    // index every vector directly.
    switch (m_storage) {
    case Storage::Int32:
        m_i32.push_back(0);
        break;
    case Storage::Int64:
        m_i64.push_back(0);
        break;
    case Storage::Double:
        m_f64.push_back(0);
        break;
    case Storage::Bool:
        m_u8.push_back(0);
        break;
    case Storage::Bytes:
        m_spans.push_back({0, 0});
        break;
    }
    appendPresent();
    // appendPresent accounts for the new row, after which the null bit is set on the last row,
    // m_size - 1.
    setNullBit(m_size - 1, true);
}

void Column::appendFrom(const Column &other, qsizetype row)
{
    // Both columns must share a storage kind, because the switch below reads the source with this
    // column's accessor; appending from itself is excluded.
    Q_ASSERT(&other != this && other.m_storage == m_storage);
    if (other.isNull(row)) {
        appendNull();
        return;
    }
    switch (m_storage) {
    case Storage::Int32:
        appendInt32(other.int32At(row));
        break;
    case Storage::Int64:
        appendInt64(other.int64At(row));
        break;
    case Storage::Double:
        appendDouble(other.doubleAt(row));
        break;
    case Storage::Bool:
        appendBool(other.boolAt(row));
        break;
    case Storage::Bytes: {
        const QByteArrayView bytes = other.bytesAt(row);
        appendBytes(bytes.data(), bytes.size());
        break;
    }
    }
}

QString Column::textAt(qsizetype row) const
{
    // ANSI columns decode through the platform codec; UTF-16 columns hold raw code units, two
    // bytes per character, so an odd trailing byte is dropped by the division.
    const QByteArrayView bytes = bytesAt(row);
    if (m_encoding == TextEncoding::Ansi)
        return platform::fromAnsi(bytes);
    QString text(bytes.size() / 2, Qt::Uninitialized);
    if (!text.isEmpty())
        std::memcpy(text.data(), bytes.data(), size_t(text.size()) * 2);
    return text;
}

void Column::setNullBit(qsizetype row, bool null)
{
    // Row 70 lands in word 70 >> 6 = 1 at bit 70 & 63 = 6.
    const quint64 bit = quint64(1) << (row & 63);
    quint64 &word = m_nulls[size_t(row) >> 6];
    word = null ? (word | bit) : (word & ~bit);
}

void Column::setNull(qsizetype row)
{
    // Clearing an owned span counts its bytes as garbage for a later compact; the span is reset to
    // empty so a null cell reads as zero bytes.
    if (m_storage == Storage::Bytes) {
        Span &s = m_spans[size_t(row)];
        if (isOwned(s))
            m_garbage += s.length;
        s = {0, 0};
    }
    setNullBit(row, true);
}

// The set* methods overwrite an existing row and clear its null bit; they never grow the column,
// so the row must already exist.
void Column::setInt32(qsizetype row, qint32 value)
{
    m_i32[size_t(row)] = value;
    setNullBit(row, false);
}

void Column::setInt64(qsizetype row, qint64 value)
{
    m_i64[size_t(row)] = value;
    setNullBit(row, false);
}

void Column::setDouble(qsizetype row, double value)
{
    m_f64[size_t(row)] = value;
    setNullBit(row, false);
}

void Column::setBool(qsizetype row, bool value)
{
    m_u8[size_t(row)] = value ? 1 : 0;
    setNullBit(row, false);
}

void Column::setBytes(qsizetype row, QByteArrayView bytes)
{
    Span &s = m_spans[size_t(row)];
    // Reusing the old span avoids growing the buffer; writing 3 bytes over a 10-byte value keeps
    // the offset, sets the length to 3 and adds 7 to the garbage count.
    if (isOwned(s) && bytes.size() <= qsizetype(s.length)) {
        // Fits where the old value was.
        if (!bytes.isEmpty())
            std::memmove(m_bytes.data() + s.offset, bytes.data(), size_t(bytes.size()));
        m_garbage += s.length - bytes.size();
        s.length = quint32(bytes.size());
    } else {
        // When the old value ends the buffer, the buffer is cut back to its start so storeBytes
        // writes the new value at the same offset instead of leaving the old bytes behind as
        // garbage.
        if (isOwned(s) && s.offset + s.length == m_bytes.size() && s.length > 0) {
            // The last value written: grow it in place.
            m_bytes.resize(s.offset);
        } else if (isOwned(s)) {
            // Any other owned value is abandoned in place and its length counted as garbage.
            m_garbage += s.length;
        }
        // Values that do not fit, and values held outside this buffer, are appended to the end of
        // the buffer and the span is pointed there.
        const quint32 offset = storeBytes(bytes.data(), bytes.size());
        m_spans[size_t(row)] = {offset, quint32(bytes.size())};
    }
    setNullBit(row, false);
    // Repeated edits in the middle must not let the buffer grow without bound.
    if (m_garbage > 65536 && m_garbage > qsizetype(m_bytes.size()) / 2)
        compact();
}

// Copies one cell from a column of the same storage kind, keeping the target's null bit in step
// with the source; a null source frees the target's owned bytes through setNull.
void Column::copyCell(qsizetype row, const Column &from, qsizetype fromRow)
{
    if (from.isNull(fromRow)) {
        setNull(row);
        return;
    }
    switch (m_storage) {
    case Storage::Int32:
        setInt32(row, from.int32At(fromRow));
        break;
    case Storage::Int64:
        setInt64(row, from.int64At(fromRow));
        break;
    case Storage::Double:
        setDouble(row, from.doubleAt(fromRow));
        break;
    case Storage::Bool:
        setBool(row, from.boolAt(fromRow));
        break;
    case Storage::Bytes:
        // Copied first: the source may lie in this very buffer, which may move.
        setBytes(row, from.bytesAt(fromRow).toByteArray());
        break;
    }
}

quint32 Column::storeBytes(const char *data, qsizetype size)
{
    // Appends raw bytes and returns their offset; the check runs before insert, so a failed store
    // leaves the buffer unchanged.
    const size_t offset = m_bytes.size();
    // Offsets and lengths are 32-bit (one bit telling the buffer) to keep the per-record
    // overhead small.
    if (offset + size_t(size) >= InPacket)
        throw platform::UserError(u"Слишком большой объём данных в одном поле набора данных"_s);
    m_bytes.insert(m_bytes.end(), data, data + size);
    return quint32(offset);
}

// Rebuilds the buffer with only the bytes live spans still use, in span order; spans not held in
// this buffer are skipped and keep their offsets.
void Column::compact()
{
    std::vector<char> bytes;
    bytes.reserve(m_bytes.size() - size_t(m_garbage));
    // Records whether any span still points outside this buffer; if none does, the shared packet
    // reference can be released after the loop.
    bool packetUsed = false;
    for (Span &s : m_spans) {
        if (!isOwned(s)) {
            packetUsed = true;
            continue;
        }
        const quint32 offset = quint32(bytes.size());
        bytes.insert(bytes.end(), m_bytes.data() + s.offset, m_bytes.data() + s.offset + s.length);
        // Empty spans are given offset 0 so they never point past the end of the new buffer.
        s.offset = s.length > 0 ? offset : 0;
    }
    m_bytes = std::move(bytes);
    m_garbage = 0;
    if (!packetUsed)
        m_packet.clear();
}

// Plain notation for zero and for magnitudes from 1e-5 up to but not including 1e15, scientific
// otherwise, both with the shortest digits that read back exactly: 0.5 gives "0.5" and 1e20 gives
// "1e+20".
QString formatDouble(double value)
{
    const double magnitude = std::fabs(value);
    const bool plain = value == 0 || (magnitude >= 1e-5 && magnitude < 1e15);
    return QString::number(value, plain ? 'f' : 'g', QLocale::FloatingPointShortest);
}

// Accepts optional surrounding spaces, one sign, digits, and an optional '.' or ',' followed by
// digits, with at least one digit in total; it writes a canonical form with '.' as the separator
// and returns false on anything else, leaving out untouched.
bool normalizeDecimal(QByteArrayView text, QByteArray &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    qsizetype end = n;
    while (end > i && text[end - 1] == ' ')
        --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const qsizetype intStart = i;
    while (i < end && text[i] >= '0' && text[i] <= '9')
        ++i;
    const qsizetype intEnd = i;
    qsizetype fracStart = i;
    qsizetype fracEnd = i;
    if (i < end && (text[i] == '.' || text[i] == ',')) {
        fracStart = ++i;
        while (i < end && text[i] >= '0' && text[i] <= '9')
            ++i;
        fracEnd = i;
    }
    // Rejects trailing characters such as "1.2x" and text with no digits at all, such as "-" or
    // ",".
    if (i != end || (intEnd == intStart && fracEnd == fracStart))
        return false;

    // Strips leading zeros but keeps the last integer digit, so "007" becomes "7" and "000"
    // becomes "0".
    qsizetype firstDigit = intStart;
    while (firstDigit < intEnd - 1 && text[firstDigit] == '0')
        ++firstDigit;
    // Scans integer and fraction digits together; the separator is accepted so it does not stop
    // the scan, and a value of zero never keeps a minus sign.
    bool zero = true;
    for (qsizetype k = intStart; k < fracEnd && zero; ++k)
        zero = text[k] == '0' || text[k] == '.' || text[k] == ',';

    out.clear();
    out.reserve(fracEnd - intStart + 2);
    if (negative && !zero)
        out += '-';
    // A missing integer part gets a "0", so ".5" becomes "0.5"; a separator with no fraction
    // digits is dropped, so "5." becomes "5". Tracing " -007,50 " gives "-7.50", and "-0,0" gives
    // "0.0".
    if (intEnd == intStart)
        out += '0';
    else
        out.append(text.sliced(firstDigit, intEnd - firstDigit));
    if (fracEnd > fracStart) {
        out += '.';
        out.append(text.sliced(fracStart, fracEnd - fracStart));
    }
    return true;
}

// Gives other code in this namespace direct access to a DataSet's columns, bypassing the per-value
// conversion and checks of setValue.
std::vector<Column> &DataSetAccess::columns(DataSet &data)
{
    return data.m_columns;
}

const std::vector<Column> &DataSetAccess::columns(const DataSet &data)
{
    return data.m_columns;
}

// Installs columns built elsewhere: field and column counts and every column's row count must
// agree. Each column is squeezed to drop garbage and spare room, and the cursor is reset to the
// first record.
void DataSetAccess::adopt(DataSet &data, QList<FieldDef> fields, std::vector<Column> columns, qsizetype recordCount)
{
    Q_ASSERT(fields.size() == qsizetype(columns.size()));
    for (Column &column : columns) {
        Q_ASSERT(column.size() == recordCount);
        column.squeeze();
    }
    data.m_fields = std::move(fields);
    data.m_columns = std::move(columns);
    data.m_recordCount = recordCount;
    data.first();
}

} // namespace detail

using detail::Column;
using detail::Storage;
using detail::TextEncoding;

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw platform::UserError(message);
}

// An invalid QVariant and a null one both count as a database null.
bool isNullVariant(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Bool is counted as an integer type, so every helper that tests for integers also accepts
// booleans as 0 or 1.
bool isIntegerVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isNumberVariant(const QVariant &value)
{
    const int id = value.typeId();
    return isIntegerVariant(value) || id == QMetaType::Double || id == QMetaType::Float;
}

bool isTextVariant(const QVariant &value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

// Numbers typed by a user or sent as text, read as the servers write them.
bool parseDouble(const QString &text, double &out)
{
    const std::optional<double> number = soap::readServerNumber(text);
    out = number.value_or(0.0);
    return number.has_value();
}

// Tries a plain integer first, then a number text whose value is whole and below 9.2e18 in
// magnitude, which keeps the cast within qint64; "2.5" is rejected.
bool parseInteger(const QString &text, qint64 &out)
{
    bool ok = false;
    out = text.trimmed().toLongLong(&ok);
    if (ok)
        return true;
    double d = 0;
    if (!parseDouble(text, d) || d != std::floor(d) || std::fabs(d) >= 9.2e18)
        return false;
    out = qint64(d);
    return true;
}

QString notNumber(const QString &text, const FieldDef &def)
{
    return u"Значение «%1» поля «%2» не является числом"_s.arg(text, def.name);
}

// Unsigned 64-bit values above the qint64 maximum are rejected rather than wrapped.
qint64 integerFrom(const QVariant &value, const FieldDef &def)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            fail(u"Значение %1 не помещается в поле «%2»"_s.arg(value.toULongLong()).arg(def.name));
        return qint64(value.toULongLong());
    }
    if (isIntegerVariant(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Floating values must be finite and below 9.2e18 in magnitude before rounding; llround
        // rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            fail(u"Значение %1 не помещается в поле «%2»"_s.arg(d).arg(def.name));
        return std::llround(d);
    }
    const QString text = value.toString();
    qint64 result = 0;
    if (!parseInteger(text, result))
        fail(notNumber(text, def));
    return result;
}

// Any numeric variant, booleans included, converts directly; anything else is read as number text
// and fails with a message naming the field.
double floatFrom(const QVariant &value, const FieldDef &def)
{
    if (isNumberVariant(value))
        return value.toDouble();
    const QString text = value.toString();
    double result = 0;
    if (!parseDouble(text, result))
        fail(notNumber(text, def));
    return result;
}

// Matches after trimming and ignoring case, so " YES " is true and "Нет" is false; any other text
// returns false and leaves out unchanged.
bool boolFromText(QStringView text, bool &out)
{
    text = text.trimmed();
    for (const auto yes : {u"true", u"1", u"t", u"yes", u"да"}) {
        if (text.compare(yes, Qt::CaseInsensitive) == 0) {
            out = true;
            return true;
        }
    }
    for (const auto no : {u"false", u"0", u"f", u"no", u"нет"}) {
        if (text.compare(no, Qt::CaseInsensitive) == 0) {
            out = false;
            return true;
        }
    }
    return false;
}

// A number is true when it is non-zero; text must be one of the words boolFromText knows.
bool boolFrom(const QVariant &value, const FieldDef &def)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumberVariant(value))
        return value.toDouble() != 0;
    bool result = false;
    if (!boolFromText(value.toString(), result))
        fail(u"Значение «%1» поля «%2» не является логическим"_s.arg(value.toString(), def.name));
    return result;
}

// Builds decimal text for a Bcd cell from any variant, then normalizes it so the stored bytes
// always use '.' and carry no leading zeros.
QByteArray decimalFrom(const QVariant &value, const FieldDef &def)
{
    QByteArray text;
    if (isIntegerVariant(value) && value.typeId() != QMetaType::Bool) {
        text = value.toByteArray();
    } else if (isNumberVariant(value)) {
        // Infinities and NaN have no decimal form and are refused; finite values print in plain
        // notation with the shortest exact digits.
        const double d = value.toDouble();
        if (!std::isfinite(d))
            fail(notNumber(value.toString(), def));
        text = QByteArray::number(d, 'f', QLocale::FloatingPointShortest);
    } else if (value.typeId() == QMetaType::Bool) {
        text = value.toBool() ? "1" : "0";
    } else {
        // Text is taken as Latin-1, so a comma separator passes through to normalizeDecimal
        // unchanged.
        text = value.toString().toLatin1();
    }
    QByteArray normal;
    if (!detail::normalizeDecimal(text, normal))
        fail(notNumber(value.toString(), def));
    return normal;
}

QDate dateFromText(const QString &text)
{
    const QString t = text.trimmed();
    // Formats are tried in order and the first valid parse wins, day-first before ISO.
    for (const auto format : {u"dd.MM.yyyy", u"d.M.yyyy", u"yyyy-MM-dd"}) {
        const QDate date = QDate::fromString(t, format);
        if (date.isValid())
            return date;
    }
    return {};
}

QTime timeFromText(const QString &text)
{
    const QString t = text.trimmed();
    // Millisecond and minute-only forms are tried as fallbacks when the full seconds form fails.
    for (const auto format : {u"HH:mm:ss", u"H:mm:ss", u"HH:mm:ss.zzz", u"H:mm", u"HH:mm"}) {
        const QTime time = QTime::fromString(t, format);
        if (time.isValid())
            return time;
    }
    return {};
}

QDateTime dateTimeFromText(const QString &text)
{
    const QString t = text.trimmed();
    // Day-first and ISO date-time forms are tried in order; failing all of them, a bare date is
    // taken as midnight of that day.
    for (const auto format : {u"dd.MM.yyyy HH:mm:ss", u"dd.MM.yyyy H:mm:ss", u"dd.MM.yyyy HH:mm", u"dd.MM.yyyy H:mm",
                              u"dd.MM.yyyy HH:mm:ss.zzz", u"yyyy-MM-ddTHH:mm:ss", u"yyyy-MM-ddTHH:mm:ss.zzz",
                              u"yyyy-MM-dd HH:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(t, format);
        if (dt.isValid())
            return dt;
    }
    const QDate date = dateFromText(t);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

[[noreturn]] void notADate(const QVariant &value, const FieldDef &def)
{
    fail(u"Значение «%1» поля «%2» не является датой или временем"_s.arg(value.toString(), def.name));
}

// Any variant that is neither a date, a date-time nor text leaves the date invalid and fails;
// valid dates must map to a day count from 1 up to the qint32 maximum.
qint32 daysFrom(const QVariant &value, const FieldDef &def)
{
    QDate date;
    if (value.typeId() == QMetaType::QDate)
        date = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime().date();
    else if (isTextVariant(value))
        date = dateFromText(value.toString());
    const qint64 days = date.isValid() ? detail::daysFromDate(date) : 0;
    if (days < 1 || days > std::numeric_limits<qint32>::max())
        notADate(value, def);
    return qint32(days);
}

// Stores the time of day as milliseconds since midnight; a date-time contributes only its time,
// and text is parsed with timeFromText.
qint32 msecsOfDayFrom(const QVariant &value, const FieldDef &def)
{
    QTime time;
    if (value.typeId() == QMetaType::QTime)
        time = value.toTime();
    else if (value.typeId() == QMetaType::QDateTime)
        time = value.toDateTime().time();
    else if (isTextVariant(value))
        time = timeFromText(value.toString());
    if (!time.isValid())
        notADate(value, def);
    return time.msecsSinceStartOfDay();
}

// A bare date counts as midnight, and the result is the day count times MsecsPerDay plus the
// milliseconds into that day.
qint64 timestampFrom(const QVariant &value, const FieldDef &def)
{
    QDateTime dt;
    if (value.typeId() == QMetaType::QDateTime)
        dt = value.toDateTime();
    else if (value.typeId() == QMetaType::QDate)
        dt = QDateTime(value.toDate(), QTime(0, 0));
    else if (isTextVariant(value))
        dt = dateTimeFromText(value.toString());
    if (!dt.isValid())
        notADate(value, def);
    // The wall-clock date and time as given, whatever zone the value was made in.
    const qint64 days = detail::daysFromDate(dt.date());
    if (days < 1)
        notADate(value, def);
    return days * detail::MsecsPerDay + dt.time().msecsSinceStartOfDay();
}

// UTF-16 text is stored as its raw code units in host byte order, two bytes per character, which
// textAt reverses.
QByteArray encodeText(TextEncoding encoding, const QString &text)
{
    if (encoding == TextEncoding::Ansi)
        return platform::toAnsi(text);
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Splits milliseconds into whole days and the remainder, flooring for negatives: -1 gives day -1
// with MsecsPerDay - 1 milliseconds, the last moment of the day before.
QDateTime dateTimeFromMsecs(qint64 msecs)
{
    qint64 days = msecs / detail::MsecsPerDay;
    qint64 rest = msecs % detail::MsecsPerDay;
    if (rest < 0) {
        rest += detail::MsecsPerDay;
        --days;
    }
    return QDateTime(detail::dateFromDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

// Amounts are shown and typed with the process's decimal separator, ",".
QString withDecimalComma(QString number)
{
    number.replace(u'.', u',');
    return number;
}

// Dates print day-first with two-digit day and month, the same form dateFromText tries first.
QString dateText(QDate date)
{
    return date.toString(u"dd.MM.yyyy");
}

// Milliseconds are shown only when non-zero, so 09:05:00.000 prints as "09:05:00".
QString timeText(QTime time)
{
    return time.toString(time.msec() != 0 ? u"HH:mm:ss.zzz" : u"HH:mm:ss");
}

// TDateTime: days since 1899-12-30 with the time of day as the fraction.
constexpr qint64 DayOfDelphiEpoch = 693'594;

// Shifts the day count by DayOfDelphiEpoch and keeps the time of day as the fraction; a value one
// and a half days past that epoch day gives 1.5.
double delphiDateTime(qint64 msecs)
{
    return double(msecs) / double(detail::MsecsPerDay) - double(DayOfDelphiEpoch);
}

} // namespace

// Builds every column before touching the data set, so an untyped field throws and leaves the
// current fields and records untouched.
void DataSet::setFields(const QList<FieldDef> &fields)
{
    std::vector<Column> columns;
    columns.reserve(size_t(fields.size()));
    for (const FieldDef &def : fields) {
        if (def.type == FieldType::Unknown)
            fail(u"Поле «%1»: не задан тип"_s.arg(def.name));
        // Wide strings, and memos whose subtype is "WideText" in any case, hold UTF-16; all other
        // text and binary fields use ANSI.
        const bool wide = def.type == FieldType::WideString
                          || (def.type == FieldType::Memo && def.subtype.compare(u"WideText", Qt::CaseInsensitive) == 0);
        columns.emplace_back(def.type, wide ? TextEncoding::Utf16 : TextEncoding::Ansi);
    }
    m_fields = fields;
    m_columns = std::move(columns);
    m_recordCount = 0;
    first();
}

// Linear, case-insensitive search returning the first match, or -1 when none matches.
int DataSet::fieldIndex(QStringView name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int DataSet::requireField(QStringView name) const
{
    const int index = fieldIndex(name);
    if (index < 0)
        fail(u"Поле «%1» не найдено"_s.arg(name));
    return index;
}

// Every indexed accessor calls this first, so bad indexes become UserError instead of out-of-range
// vector access.
void DataSet::checkCell(qsizetype record, int field) const
{
    if (field < 0 || field >= fieldCount())
        fail(u"Нет поля с номером %1 в наборе данных"_s.arg(field));
    if (record < 0 || record >= m_recordCount)
        fail(u"Нет записи с номером %1 в наборе данных"_s.arg(record));
}

bool DataSet::isNull(qsizetype record, int field) const
{
    checkCell(record, field);
    return m_columns[size_t(field)].isNull(record);
}

// A null cell gives an invalid QVariant; otherwise each field type maps to its natural Qt type,
// and a Bcd cell is read as a double from its normalized text.
QVariant DataSet::value(qsizetype record, int field) const
{
    checkCell(record, field);
    const Column &c = m_columns[size_t(field)];
    if (c.isNull(record))
        return {};
    switch (m_fields[field].type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return c.textAt(record);
    case FieldType::Integer:
        return int(c.int32At(record));
    case FieldType::LargeInt:
        return c.int64At(record);
    case FieldType::Boolean:
        return c.boolAt(record);
    case FieldType::Float:
    case FieldType::Currency:
        return c.doubleAt(record);
    case FieldType::Bcd:
        return c.bytesAt(record).toByteArray().toDouble();
    case FieldType::Date:
        return detail::dateFromDays(c.int32At(record));
    case FieldType::Time:
        return QTime::fromMSecsSinceStartOfDay(c.int32At(record));
    case FieldType::DateTime:
        return dateTimeFromMsecs(c.int64At(record));
    case FieldType::Blob:
        return c.bytesAt(record).toByteArray();
    case FieldType::Unknown:
        break;
    }
    return {};
}

// Formats for display: a null cell gives an empty string, amounts use a decimal comma, booleans
// print "True" or "False", and a Blob is decoded as ANSI text.
QString DataSet::valueText(qsizetype record, int field) const
{
    checkCell(record, field);
    const Column &c = m_columns[size_t(field)];
    if (c.isNull(record))
        return QString();
    switch (m_fields[field].type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return c.textAt(record);
    case FieldType::Integer:
        return QString::number(c.int32At(record));
    case FieldType::LargeInt:
        return QString::number(c.int64At(record));
    case FieldType::Boolean:
        return c.boolAt(record) ? u"True"_s : u"False"_s;
    case FieldType::Float:
    case FieldType::Currency:
        return withDecimalComma(detail::formatDouble(c.doubleAt(record)));
    case FieldType::Bcd:
        return withDecimalComma(QString::fromLatin1(c.bytesAt(record)));
    case FieldType::Date:
        return dateText(detail::dateFromDays(c.int32At(record)));
    case FieldType::Time:
        return timeText(QTime::fromMSecsSinceStartOfDay(c.int32At(record)));
    case FieldType::DateTime: {
        const QDateTime dt = dateTimeFromMsecs(c.int64At(record));
        // As Delphi shows a date-time: the time only when there is one.
        if (dt.time() == QTime(0, 0))
            return dateText(dt.date());
        return dateText(dt.date()) + u' ' + timeText(dt.time());
    }
    case FieldType::Blob:
        return platform::fromAnsi(c.bytesAt(record));
    case FieldType::Unknown:
        break;
    }
    return QString();
}

// Adds a row that is null in every column and returns its index; if the cursor had no record, it
// moves to the new record at index 0.
qsizetype DataSet::appendRecord()
{
    for (Column &column : m_columns)
        column.appendNull();
    if (m_recNo < 0) {
        m_recNo = 0;
        m_eof = false;
    }
    return m_recordCount++;
}

// Converts the variant to the field's type and stores it; conversion failures throw UserError and
// leave the cell unchanged, and a null or invalid variant makes the cell null.
void DataSet::setValue(qsizetype record, int field, const QVariant &value)
{
    checkCell(record, field);
    Column &c = m_columns[size_t(field)];
    if (isNullVariant(value)) {
        c.setNull(record);
        return;
    }
    const FieldDef &def = m_fields[field];
    switch (def.type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        c.setBytes(record, encodeText(c.encoding(), value.toString()));
        break;
    case FieldType::Integer: {
        const qint64 v = integerFrom(value, def);
        // Values are converted to 64 bits first so an out-of-range value is reported instead of
        // truncated to 32 bits.
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            fail(u"Значение %1 не помещается в поле «%2»"_s.arg(v).arg(def.name));
        c.setInt32(record, qint32(v));
        break;
    }
    case FieldType::LargeInt:
        c.setInt64(record, integerFrom(value, def));
        break;
    case FieldType::Boolean:
        c.setBool(record, boolFrom(value, def));
        break;
    case FieldType::Float:
    case FieldType::Currency:
        c.setDouble(record, floatFrom(value, def));
        break;
    case FieldType::Bcd:
        c.setBytes(record, decimalFrom(value, def));
        break;
    case FieldType::Date:
        c.setInt32(record, daysFrom(value, def));
        break;
    case FieldType::Time:
        c.setInt32(record, msecsOfDayFrom(value, def));
        break;
    case FieldType::DateTime:
        c.setInt64(record, timestampFrom(value, def));
        break;
    case FieldType::Blob:
        c.setBytes(record, value.toByteArray());
        break;
    case FieldType::Unknown:
        break;
    }
}

// Removes fields as well as records, so setFields must be called again before new records are
// added.
void DataSet::clear()
{
    m_fields.clear();
    m_columns.clear();
    m_recordCount = 0;
    first();
}

qsizetype DataSet::memoryUsage() const
{
    // Counts each name and subtype at two bytes per character on top of each FieldDef.
    qsizetype bytes = sizeof(DataSet);
    for (const FieldDef &def : m_fields)
        bytes += qsizetype(sizeof(FieldDef)) + (def.name.size() + def.subtype.size()) * 2;
    // Columns may share one packet buffer, so packets are counted once each, keyed by their data
    // pointer.
    QList<const char *> packets; // shared by columns, counted once
    for (const Column &column : m_columns) {
        bytes += column.memoryUsage();
        if (!column.packet().isNull() && !packets.contains(column.packet().constData())) {
            packets.append(column.packet().constData());
            bytes += column.packet().capacity();
        }
    }
    return bytes;
}

// An empty set has no current record (-1) and is at both ends at once.
void DataSet::first()
{
    m_recNo = isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = isEmpty();
}

// Moving past the last record leaves the cursor on it and only sets Eof.
void DataSet::next()
{
    if (m_recNo + 1 < m_recordCount) {
        ++m_recNo;
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

// On an empty set the cursor becomes -1, with Eof and Bof both true.
void DataSet::last()
{
    // As a Delphi dataset: after Last, Eof is already true.
    m_recNo = m_recordCount - 1;
    m_eof = true;
    m_bof = isEmpty();
}

// Out-of-range positions are ignored without error and leave the cursor and flags as they were.
void DataSet::setRecNo(qsizetype recNo)
{
    if (recNo < 0 || recNo >= m_recordCount)
        return;
    m_recNo = recNo;
    m_bof = false;
    m_eof = false;
}

// Compares one cell with a variant converted to the field's type; conversion helpers may throw
// UserError, which locate handles. A null variant matches only null cells, and a null cell matches
// nothing else.
bool DataSet::cellMatches(qsizetype record, int field, const QVariant &value) const
{
    const Column &c = m_columns[size_t(field)];
    if (isNullVariant(value))
        return c.isNull(record);
    if (c.isNull(record))
        return false;
    const FieldDef &def = m_fields[field];
    switch (def.type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        // Text compares without regard to case.
        return c.textAt(record).compare(value.toString(), Qt::CaseInsensitive) == 0;
    case FieldType::Integer:
    case FieldType::LargeInt: {
        const qint64 cell = def.type == FieldType::Integer ? c.int32At(record) : c.int64At(record);
        // Integer variants compare exactly; unsigned 64-bit values and non-integers go through
        // doubles, so 3.0 matches a cell holding 3.
        if (isIntegerVariant(value) && value.typeId() != QMetaType::ULongLong)
            return cell == value.toLongLong();
        return double(cell) == floatFrom(value, def);
    }
    case FieldType::Float:
    case FieldType::Currency:
        return c.doubleAt(record) == floatFrom(value, def);
    case FieldType::Bcd:
        // Decimal cells compare as doubles rather than as their stored text.
        return c.bytesAt(record).toByteArray().toDouble() == floatFrom(value, def);
    case FieldType::Boolean:
        return c.boolAt(record) == boolFrom(value, def);
    case FieldType::Date:
        return c.int32At(record) == daysFrom(value, def);
    case FieldType::Time:
        return c.int32At(record) == msecsOfDayFrom(value, def);
    case FieldType::DateTime:
        return c.int64At(record) == timestampFrom(value, def);
    case FieldType::Blob:
        return c.bytesAt(record) == value.toByteArray();
    case FieldType::Unknown:
        break;
    }
    return false;
}

// Searches from the first record, not the cursor, and moves the cursor to the first match; with no
// match the cursor stays where it was. Throws if the field name is unknown.
bool DataSet::locate(QStringView fieldName, const QVariant &value)
{
    const int field = requireField(fieldName);
    for (qsizetype record = 0; record < m_recordCount; ++record) {
        bool match = false;
        try {
            match = cellMatches(record, field, value);
        } catch (const platform::UserError &) {
            // A value that cannot be of this field's type equals none of its values.
            return false;
        }
        if (match) {
            setRecNo(record);
            return true;
        }
    }
    return false;
}

// Throws unless the cursor sits on an existing record, so the by-name accessors fail on an empty
// set.
qsizetype DataSet::currentRecord() const
{
    if (m_recNo < 0 || m_recNo >= m_recordCount)
        fail(u"В наборе данных нет текущей записи"_s);
    return m_recNo;
}

QVariant DataSet::fieldValue(QStringView name) const
{
    const int field = requireField(name);
    return value(currentRecord(), field);
}

QString DataSet::asString(QStringView name) const
{
    const int field = requireField(name);
    return valueText(currentRecord(), field);
}

// A null cell reads as 0; float, decimal and text fields go through integerFrom, so 2.5 rounds to
// 3. Date, time and binary fields throw.
qint64 DataSet::asInteger(QStringView name) const
{
    const int field = requireField(name);
    const qsizetype record = currentRecord();
    const Column &c = m_columns[size_t(field)];
    if (c.isNull(record))
        return 0;
    const FieldDef &def = m_fields[field];
    switch (def.type) {
    case FieldType::Integer:
        return c.int32At(record);
    case FieldType::LargeInt:
        return c.int64At(record);
    case FieldType::Boolean:
        return c.boolAt(record) ? 1 : 0;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return integerFrom(value(record, field), def);
    default:
        break;
    }
    fail(u"Значение поля «%1» нельзя прочитать как целое число"_s.arg(def.name));
}

// A null cell reads as 0; dates and date-times become Delphi day numbers, and a time becomes a
// fraction of a day, so 12:00 gives 0.5.
double DataSet::asFloat(QStringView name) const
{
    const int field = requireField(name);
    const qsizetype record = currentRecord();
    const Column &c = m_columns[size_t(field)];
    if (c.isNull(record))
        return 0;
    const FieldDef &def = m_fields[field];
    switch (def.type) {
    case FieldType::Integer:
        return c.int32At(record);
    case FieldType::LargeInt:
        return double(c.int64At(record));
    case FieldType::Boolean:
        return c.boolAt(record) ? 1 : 0;
    case FieldType::Float:
    case FieldType::Currency:
        return c.doubleAt(record);
    case FieldType::Date:
        return delphiDateTime(qint64(c.int32At(record)) * detail::MsecsPerDay);
    case FieldType::Time:
        return double(c.int32At(record)) / double(detail::MsecsPerDay);
    case FieldType::DateTime:
        return delphiDateTime(c.int64At(record));
    case FieldType::Bcd:
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return floatFrom(value(record, field), def);
    default:
        break;
    }
    fail(u"Значение поля «%1» нельзя прочитать как число"_s.arg(def.name));
}

// A null cell reads as false; numbers are true when non-zero, text must be a known yes or no word,
// and date, time and binary fields throw.
bool DataSet::asBoolean(QStringView name) const
{
    const int field = requireField(name);
    const qsizetype record = currentRecord();
    const Column &c = m_columns[size_t(field)];
    if (c.isNull(record))
        return false;
    const FieldDef &def = m_fields[field];
    switch (def.type) {
    case FieldType::Boolean:
        return c.boolAt(record);
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return boolFrom(value(record, field), def);
    default:
        break;
    }
    fail(u"Значение поля «%1» нельзя прочитать как логическое"_s.arg(def.name));
}

// Writes to the cursor's record with the same conversion as setValue.
void DataSet::setFieldValue(QStringView name, const QVariant &value)
{
    const int field = requireField(name);
    setValue(currentRecord(), field, value);
}

// Unlike appendRecord alone, this always moves the cursor to the new record and clears both end
// flags.
void DataSet::append()
{
    m_recNo = appendRecord();
    m_bof = false;
    m_eof = false;
}

} // namespace server
