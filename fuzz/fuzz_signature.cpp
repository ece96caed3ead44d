// Reading a detached signature: the DER bytes of a CMS message go through what verification
// does before and after the signature check (signer count, signing time, the signer's
// certificate, its chain); nothing may crash or leak, and failures are exceptions.
#include "platform/user_error.h"
#include "signature/cms_verify.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView signature(reinterpret_cast<const char *>(data), qsizetype(size));
    signature::DetachedSignature message(signature);
    if (message.signerCount() > 0)
        (void)message.signingTime();
    (void)message.certificates();

    const signature::ChainPolicy policy;
    try {
        (void)signature::verifyDetachedSignature(QByteArrayLiteral("content"), signature, policy);
    } catch (const platform::UserError &) {
    }
    return 0;
}
