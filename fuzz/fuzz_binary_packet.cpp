// Any bytes must either read as a dataset or fail with a UserError, and what was read must
// write and read back to the same values.
#include "platform/user_error.h"
#include "server/datapacket_reader.h"
#include "server/datapacket_writer.h"
#include "same_values.h"

#include <cstddef>
#include <cstdint>

using fuzzing::requireSameValues;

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
