#pragma once

#include "drafts/draft_snapshot.h"

#include <QByteArray>
#include <QString>

namespace drafts {

// A bid file: the lots of one editor written out by the trader, to be opened later, on
// another machine or in another session. It names the editor by what stays the same across
// exchanges and sessions (the goods group and the market type), carries the template's
// columns and the lots, and nothing that belongs to a login. docs/bid-file.md describes it.
struct BidFile
{
    int goodsGroup = -1;     // the goods-group key, which is the editor's bid type
    QString goodsGroupName;  // for messages; empty when unknown
    int typeMarket = 0;
    // Columns and lots. localLotId is not written: it means something only in the process
    // that issued it, and opening gives every lot a new one.
    DraftSnapshot snapshot;

    friend bool operator==(const BidFile &, const BidFile &) = default;
};

inline constexpr char16_t BidFileFormatName[] = u"quarrel-bid-file";
inline constexpr int BidFileVersion = 1;
// Larger files are refused before they are read: 2,000 lots of a wide template take a few
// megabytes.
inline constexpr qsizetype MaxBidFileSize = 64 * 1024 * 1024;
// The format nests five levels deep; a file nesting deeper than this is refused unparsed.
inline constexpr int MaxBidFileNesting = 32;

// UTF-8 JSON, indented. Throws platform::UserError for a payment-terms value whose type the
// format does not carry (or a number that is not finite).
QByteArray writeBidFile(const BidFile &file);

// Reads a whole file or nothing: throws platform::UserError with the Russian text for the
// trader when the bytes are not JSON, not a bid file, of another version, or hold a value
// of the wrong kind. Cells of lots must belong to the listed columns.
BidFile readBidFile(const QByteArray &bytes);

} // namespace drafts
