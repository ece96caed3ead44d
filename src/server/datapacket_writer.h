#pragma once

#include "server/dataset.h"

#include <QByteArray>

namespace server {

// Packets a Delphi client reads, with all records of the dataset as unchanged rows.

// Binary: the layout of a stock provider's packet (WIDTH on strings, LCID 1049), strings in
// Windows-1251 (characters it lacks become '?'), wide strings and wide memos in UTF-16.
QByteArray writeBinaryPacket(const DataSet &data);

// XML DATAPACKET 2.0 in UTF-8, declared as such. XML 1.0 cannot carry control characters
// other than tab, line feed and carriage return; those become '?'.
QByteArray writeXmlPacket(const DataSet &data);

} // namespace server
