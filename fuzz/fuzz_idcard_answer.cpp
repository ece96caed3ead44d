// Reading the identity-card service's answer: any body either yields a signature that is
// not empty or fails with a text the user can read; nothing may crash, hang or leak.
#include "platform/user_error.h"
#include "signature/uIdCardStringSignIMPL.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (signature::IdCardSignatureFromAnswer(answer).isEmpty())
            std::abort();
    } catch (const platform::UserError &error) {
        if (error.message().isEmpty())
            std::abort();
    }
    return 0;
}
