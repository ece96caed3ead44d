// Output parameters as a server packs them: any part of an answer either reads as a
// parameter list or fails with a UserError, and a list that reads packs and reads back the
// same, since the client sends returned values back with its next call.
#include "server/packed_params.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stops the run, naming the check that failed.
void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

server::Params packedAndReadBack(const server::Params &params)
{
    const QByteArray xml = soap::writeEnvelope(
        {u"urn:fuzz"_s, u"AnswerResponse"_s, QString(), {server::packParams(u"Params"_s, params)}});
    return server::unpackParams(soap::readEnvelope(xml).parts.constFirst());
}

void checkRoundTrip(const server::Params &params)
{
    const server::Params again = packedAndReadBack(params);
    check(again.count() == params.count());
    for (qsizetype i = 0; i < params.count(); ++i) {
        const server::Param &a = params.at(i);
        const server::Param &b = again.at(i);
        check(a.name == b.name && a.dataType == b.dataType && a.paramType == b.paramType && a.size == b.size
              && a.precision == b.precision && a.numericScale == b.numericScale);
        check(a.value.isNull() == b.value.isNull() && a.value.toString() == b.value.toString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    soap::SoapResponse response;
    try {
        response = soap::readEnvelope(xml);
    } catch (const platform::UserError &) {
        return 0;
    }
    // An answer holds other parts besides the parameters (the packet, RecsOut, OwnerData).
    for (const soap::SoapValue &part : std::as_const(response.parts)) {
        server::Params params;
        try {
            params = server::unpackParams(part);
        } catch (const platform::UserError &) {
            continue;
        }
        checkRoundTrip(params);
    }
    return 0;
}
