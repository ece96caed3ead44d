#pragma once

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace signature {

// A date-time text of the crypto service that does not read as one.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The time texts of the crypto service's messages. Date-times are wall-clock values: their
// fields are written and read as they stand, with no zone conversion. A null QDateTime is
// the zero date-time (30 December 1899, midnight).
class TTimeManager
{
public:
    // "2024-3-5T9:7:3Z": no leading zeros; years before 2000 are sent as the first second of
    // 2000 and years after 2127 as the last second of 2127, the range the service takes.
    static QString FormattedTimeForCS(const QDateTime &dataTime);
    // The same text with "_" for ":" and no range limits (fit for a file name).
    static QString ConvertWithoutColon(const QDateTime &dataTime);
    // Reads "<date>[T<h:m[:s]>][Z]" with the date in the order of ADateFormat ("yyyy-mm-dd"
    // or "dd-mm-yyyy", "-" between the fields). Empty text gives a null date-time; a text
    // that does not read raises EConvertError.
    static QDateTime ConvertDateTimeStringToTDateTime(const QString &strDateTime, const QString &ADateFormat);

    // Whether the value stands for no date: null, or the zero date-time itself.
    static bool isZeroDateTime(const QDateTime &value);
};

} // namespace signature
