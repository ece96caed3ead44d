#pragma once

#include <QtGlobal>

#include <array>

// The layout words of binary data packets, shared by their reader and their writer.
namespace server::packet {

inline constexpr std::array<uchar, 4> Magic = {0x96, 0x19, 0xE0, 0xBD};
inline constexpr qsizetype HeaderSize = 24;

// Header flags: the field descriptors are in the packet, and their length is given.
inline constexpr quint32 MetadataIncluded = 1;
inline constexpr quint32 MetadataLengthGiven = 2;

// Field and property type words: the type in the low six bits, then two flags.
inline constexpr quint16 TypeMask = 0x3F;
inline constexpr quint16 VaryingFlag = 0x40;
inline constexpr quint16 ArrayFlag = 0x80;

enum PacketType : quint16 {
    PtInt = 1,
    PtUInt = 2,
    PtBool = 3,
    PtFloat = 4,
    PtBcd = 5,
    PtDate = 6,
    PtTime = 7,
    PtTimestamp = 8,
    PtZString = 9,
    PtUnicode = 10,
    PtBytes = 11,
    PtAdt = 12,
    PtArray = 13,
    PtEmbeddedTable = 14,
    PtReference = 15,
    PtSqlTimestamp = 17,
    PtFmtBcd = 18,
    PtSingle = 27,
    PtSqlTimestampOffset = 36,
};

} // namespace server::packet
