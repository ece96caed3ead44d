// Any bytes a server sends must either read as an answer or fail with a UserError.
#include "soap/envelope_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const soap::SoapResponse response = soap::readEnvelope(xml);
        for (const soap::SoapValue &part : response.parts) {
            (void)part.toStringList();
            try {
                (void)part.toDouble();
            } catch (const platform::UserError &) {
            }
        }
    } catch (const platform::UserError &) {
    }
    return 0;
}
