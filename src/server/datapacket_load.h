#pragma once

#include "server/dataset.h"

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

// What the binary and the XML packet readers share: their errors, the records as read, and
// how those records become the rows a client dataset shows.
namespace server::packet {

// Damaged or unreadable packets are the user's problem, not ours: both throw UserError.
[[noreturn]] void corrupt(const QString &what);
[[noreturn]] void unsupported(const QString &field, const QString &type);

// Row state bits of records that a client dataset does not show.
inline constexpr quint8 RowOriginal = 1; // the before-image of a modified record
inline constexpr quint8 RowDeleted = 2;
inline constexpr quint8 RowUnused = 0x20; // a slot the saving program left empty

struct ChangeLink
{
    qint64 record;   // 1-based
    qint64 original; // the record it replaced, 0 for none
};

// The records of a packet as read, one column per field, before they are settled.
struct Load
{
    QList<FieldDef> fields;
    std::vector<detail::Column> columns;
    qsizetype rows = 0;
    std::vector<quint8> states; // one per row
    std::vector<ChangeLink> changes;
    std::vector<std::pair<qsizetype, int>> unchanged; // (row, field) repeating the original's value
    std::vector<int> defaultOrder;                    // field indexes
};

// Turns the records of a packet into what the client shows: before-images, deleted and unused
// records dropped, each modified record in the place of the one it replaced, sorted by
// the packet's default order when it names one.
DataSet settle(Load &load);

// The subtype that only restates the type is dropped, so that a packet written from a
// dataset reads back with the same field list.
QString normalSubtype(FieldType type, const QString &subtype);

// BYTES (binary) and bin.hex (XML) fields by their subtype.
FieldType blobType(QStringView subtype);
bool isWideText(const FieldDef &def);

} // namespace server::packet
