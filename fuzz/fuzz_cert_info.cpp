// Any bytes handed in as a certificate are either described or refused with the catalogue's
// error; the description never crashes, and its texts stay within what the input can carry.
#include "signature/Wcrypt2Errors.h"
#include "signature/cert_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    signature::TCertInfo info;
    try {
        signature::GetCertificateInfoFromStream(bytes, info);
    } catch (const signature::ECryptoError &error) {
        if (error.ErrorCode() != signature::codes::CRYPT_E_BAD_ENCODE)
            std::abort();
        return 0;
    }
    if (info.CertRawData() != bytes || info.PublicKeySHA1.size() != 40)
        std::abort();
    // Every line of the texts is "name=value".
    for (const QStringList *lines : {&info.SubjectOIDLines(), &info.SubjectX500Lines(), &info.IssuerOIDLines(),
                                     &info.IssuerX500Lines(), &info.ExtensionsOIDLines()}) {
        for (const QString &line : *lines) {
            if (!line.contains(u'='))
                std::abort();
        }
    }
    (void)signature::CertName(info);
    return 0;
}
