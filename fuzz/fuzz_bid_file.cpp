// Bid files as a trader may hand them over: any bytes either read as a bid file or are
// refused with a UserError, and a file that reads writes back to bytes that read the same,
// so that saving an opened file never changes what it holds.
#include "drafts/bid_file.h"
#include "platform/user_error.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace drafts;

namespace {

// Stops the run, naming the check that failed.
void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

void checkCellsBelongToColumns(const BidFile &file)
{
    QSet<QString> names;
    for (const ColumnCaption &column : file.snapshot.columns) {
        check(!column.name.isEmpty());
        check(!names.contains(column.name.toCaseFolded()));
        names.insert(column.name.toCaseFolded());
    }
    const auto within = [&](const CellMap &cells) {
        for (auto it = cells.cbegin(); it != cells.cend(); ++it)
            check(names.contains(it.key().toCaseFolded()));
    };
    for (const LotSnapshot &lot : file.snapshot.lots) {
        check(lot.localLotId == 0);
        within(lot.cells);
        for (const CellMap &sub : lot.subLots)
            within(sub);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    BidFile file;
    try {
        file = readBidFile(bytes);
    } catch (const platform::UserError &error) {
        check(!error.message().isEmpty());
        return 0;
    }
    checkCellsBelongToColumns(file);
    // What was read is written without a refusal and reads back as the same file and the
    // same bytes.
    const QByteArray written = writeBidFile(file);
    const BidFile again = readBidFile(written);
    check(again == file);
    check(writeBidFile(again) == written);
    return 0;
}
