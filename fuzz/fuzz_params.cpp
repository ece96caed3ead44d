// Output parameters as a server packs them: any answer either reads as a parameter list
// or fails with a UserError.
#include "server/packed_params.h"
#include "soap/envelope_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const soap::SoapResponse response = soap::readEnvelope(xml);
        for (const soap::SoapValue &part : response.parts) {
            const server::Params params = server::unpackParams(part);
            for (const server::Param &p : params.list())
                (void)p.value.toString();
        }
    } catch (const platform::UserError &) {
    }
    return 0;
}
