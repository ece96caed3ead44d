// Any text must either read as a dataset or fail with a UserError, and what was read must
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
