/*
 * Converts between QDateTime values and the date-time texts the crypto service uses. Outgoing
 * times are written as year-month-day, 'T', hour, minute and second, then 'Z', with unpadded
 * numbers. Incoming texts are split into a dash-separated date, read in the field order a format
 * string gives, and an optional colon-separated time. Invalid text raises EConvertError and empty
 * text gives a null QDateTime. A fixed zero date-time stands in for null values, and
 * isZeroDateTime treats it like one.
 */
#include "signature/ctcTimeManager.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

// The range of signing times the service accepts.
constexpr int FirstServiceYear = 2000;
constexpr int LastServiceYear = 2127;
// Enough digits for any field of a date or a time; longer runs are not numbers we read.
constexpr int MaxFieldDigits = 4;

QDateTime zeroDateTime()
{
    // fieldsOf substitutes this value for a null input, so formatting a null time writes the zero
    // date's fields.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

// The wall-clock fields of the value; the zero date-time for a null one.
QDateTime fieldsOf(const QDateTime &value)
{
    return value.isValid() ? value : zeroDateTime();
}

QString serviceTimeText(const QDateTime &value, QChar timeSeparator)
{
    const QDate date = value.date();
    const QTime time = value.time();
    // Fields are not zero-padded; month 3 is written as "3", not "03".
    return QString::number(date.year()) + u'-' + QString::number(date.month()) + u'-' + QString::number(date.day())
           + u'T' + QString::number(time.hour()) + timeSeparator + QString::number(time.minute()) + timeSeparator
           + QString::number(time.second()) + u'Z';
}

[[noreturn]] void notADateTime(const QString &text)
{
    throw EConvertError(u"'%1' is not a valid date and time"_s.arg(text).toStdString());
}

// A field of one to four decimal digits; -1 otherwise.
int fieldValue(QStringView field)
{
    // At most four digits, so values stay within 0 to 9999 and cannot overflow an int.
    if (field.isEmpty() || field.size() > MaxFieldDigits)
        return -1;
    int value = 0;
    for (QChar c : field) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Where year, month and day stand among the three fields of the date format.
struct DateOrder
{
    // The defaults mean year, month, day order. They stay as they are when the format does not
    // have exactly three dash-separated fields.
    int year = 0;
    int month = 1;
    int day = 2;
};

DateOrder dateOrderOf(const QString &format)
{
    const QStringList fields = format.toLower().split(u'-');
    DateOrder order;
    if (fields.size() != 3)
        return order;
    for (int i = 0; i < 3; ++i) {
        // Only the first letter of each format field counts, in any case. "dd-mm-yyyy" gives day
        // 0, month 1, year 2. A field with another letter leaves the default positions in place.
        if (fields[i].startsWith(u'y'))
            order.year = i;
        else if (fields[i].startsWith(u'm'))
            order.month = i;
        else if (fields[i].startsWith(u'd'))
            order.day = i;
    }
    return order;
}

QDate readDate(QStringView text, const DateOrder &order)
{
    const QList<QStringView> fields = text.split(u'-');
    if (fields.size() != 3)
        return {};
    int values[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = fieldValue(fields[i]);
        if (values[i] < 0)
            return {};
    }
    // Year 0 is refused here. An out-of-range month or day yields an invalid QDate, which the
    // caller rejects.
    if (values[order.year] < 1)
        return {};
    return QDate(values[order.year], values[order.month], values[order.day]);
}

// "h:m" or "h:m:s", each field one or two digits; an invalid QTime otherwise.
QTime readTime(QStringView text)
{
    const QList<QStringView> fields = text.split(u':');
    if (fields.size() < 2 || fields.size() > 3)
        return {};
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // Each time field takes one or two digits; out-of-range values such as 25 or 61 make QTime
        // invalid.
        if (fields[i].size() > 2)
            return {};
        values[i] = fieldValue(fields[i]);
        if (values[i] < 0)
            return {};
    }
    return QTime(values[0], values[1], values[2]);
}

} // namespace

QString TTimeManager::FormattedTimeForCS(const QDateTime &dataTime)
{
    QDateTime value = fieldsOf(dataTime);
    // Years below FirstServiceYear become the first moment of that year, and years above
    // LastServiceYear the last second of that year. Values within the range are used unchanged.
    if (value.date().year() < FirstServiceYear)
        value = QDateTime(QDate(FirstServiceYear, 1, 1), QTime(0, 0), Qt::UTC);
    else if (value.date().year() > LastServiceYear)
        value = QDateTime(QDate(LastServiceYear, 12, 31), QTime(23, 59, 59), Qt::UTC);
    return serviceTimeText(value, u':');
}

QString TTimeManager::ConvertWithoutColon(const QDateTime &dataTime)
{
    // This writes the same text with '_' between the time fields, and without clamping to the
    // service years.
    return serviceTimeText(fieldsOf(dataTime), u'_');
}

QDateTime TTimeManager::ConvertDateTimeStringToTDateTime(const QString &strDateTime, const QString &ADateFormat)
{
    if (strDateTime.isEmpty())
        return {};
    QString text = strDateTime;
    // Only the first 'T' becomes a blank and only one trailing 'Z' is dropped, so a text of the
    // form date 'T' time 'Z' reads as a date and a time.
    const qsizetype t = text.indexOf(u'T');
    if (t >= 0)
        text[t] = u' ';
    if (text.endsWith(u'Z'))
        text.chop(1);

    const QStringView trimmed = QStringView(text).trimmed();
    // The date is everything up to the first blank. The rest, trimmed, is the time, and when there
    // is none the time is midnight.
    const qsizetype blank = trimmed.indexOf(u' ');
    const QStringView datePart = blank < 0 ? trimmed : trimmed.left(blank);
    const QStringView timePart = blank < 0 ? QStringView() : trimmed.mid(blank + 1).trimmed();

    const QDate date = readDate(datePart, dateOrderOf(ADateFormat));
    if (!date.isValid())
        notADateTime(strDateTime);
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        time = readTime(timePart);
        if (!time.isValid())
            notADateTime(strDateTime);
    }
    // The result is always in UTC, whatever zone the text meant.
    return QDateTime(date, time, Qt::UTC);
}

bool TTimeManager::isZeroDateTime(const QDateTime &value)
{
    // A null or invalid value counts as zero as well.
    return !value.isValid() || value == zeroDateTime();
}

} // namespace signature
