#pragma once

#include "server/dataset.h"
#include "server/packed_params.h"

#include <QString>
#include <QVariant>

namespace cli {

// One value as diagnostic text: the same table prints the same whether it came as a
// binary or an XML packet. Null is empty; "." is the decimal separator and numbers take
// their shortest exact form; dates yyyy-MM-dd, times HH:mm:ss.zzz, date-times
// yyyy-MM-ddTHH:mm:ss.zzz; booleans true/false; binary blobs base64, text blobs text.
QString valueText(const QVariant &value, server::FieldType type);
// Tab, line feed, carriage return and backslash written as \t, \n, \r and \\.
QString escapeField(const QString &text);

// The output parameters as "param NAME=VALUE" lines (cursors left out).
QString outputParamsText(const server::Params &params);
// A header line of field names, then the records from the current one on, tab-separated.
QString recordsText(server::DataSet &data);

} // namespace cli
