// Any text must either read as a dataset or fail with a UserError, and what was read must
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
    const QByteArrayView bytes(data, qsizetype(size));
    server::DataSet read;
    try {
        read = server::readXmlPacket(bytes);
    } catch (const platform::UserError &) {
        return 0;
    }
    requireSameValues(read, server::readXmlPacket(server::writeXmlPacket(read)));
    return 0;
}
