// Damaged or hostile zlib bodies must fail cleanly and never grow past the cap.
#include "soap/inflate_response.h"

#include "platform/user_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 Limit = 1 << 20;
    QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        soap::InflateResponse(body, Limit);
        if (body.size() > Limit)
            std::abort();
    } catch (const platform::UserError &) {
    }
    return 0;
}
