// Any bytes must either read as a dataset or fail with a UserError, and what was read must
// write and read back to the same values.
#include "platform/user_error.h"
#include "server/datapacket_reader.h"
#include "server/datapacket_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void requireSameValues(const server::DataSet &a, const server::DataSet &b)
{
    if (a.fieldCount() != b.fieldCount() || a.recordCount() != b.recordCount())
        std::abort();
    const qsizetype rows = std::min<qsizetype>(a.recordCount(), 64);
    for (qsizetype r = 0; r < rows; ++r) {
        for (int f = 0; f < a.fieldCount(); ++f) {
            if (a.isNull(r, f) != b.isNull(r, f) || a.valueText(r, f) != b.valueText(r, f))
                std::abort();
            (void)a.value(r, f);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Read from a QByteArray the dataset shares the packet; from a view it copies.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    server::DataSet read;
    try {
        read = server::readBinaryPacket(bytes);
    } catch (const platform::UserError &) {
        return 0;
    }
    const QByteArray written = server::writeBinaryPacket(read);
    requireSameValues(read, server::readBinaryPacket(QByteArrayView(written)));
    return 0;
}
