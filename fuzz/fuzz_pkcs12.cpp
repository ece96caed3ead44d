// Any bytes handed in as a key file are read or refused with the catalogue's errors: the
// outline without a password and the opening with one never crash or leak, leave nothing in
// OpenSSL's error queue, and hand out only certificates that read back and keys that work.
#include "signature/Wcrypt2Errors.h"
#include "signature/openssl_util.h"
#include "signature/pkcs12_file.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// The seeds are written with this password, so that opening reaches the keys.
const QString kPassword = QStringLiteral("fuzz-password");
// Enough for the seeds; more only slows the search down.
constexpr long long kMaxIterations = 4096;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkCertificate(const X509 *certificate)
{
    check(certificate != nullptr);
    const QByteArray der = signature::certificateDer(certificate);
    check(!der.isEmpty() && signature::certificateFromDer(der) != nullptr);
}

bool isCatalogueRefusal(const signature::ECryptoError &error)
{
    return error.ErrorCode() == signature::codes::NTE_KEYSET_ENTRY_BAD
           || error.ErrorCode() == signature::codes::SCARD_E_INVALID_CHV;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<signature::Pkcs12File> file;
    try {
        file.emplace(bytes, kMaxIterations);
    } catch (const signature::ECryptoError &error) {
        check(error.ErrorCode() == signature::codes::NTE_KEYSET_ENTRY_BAD);
        check(ERR_peek_error() == 0);
        return 0;
    }

    const signature::Pkcs12Outline outline = file->outline();
    check(ERR_peek_error() == 0);
    for (const signature::Pkcs12Certificate &certificate : outline.certificates)
        checkCertificate(certificate.certificate.get());
    // The certificate chosen for the listing is one of those read.
    const QByteArray chosen = outline.endEntityCertificate();
    if (!chosen.isEmpty()) {
        bool found = false;
        for (const signature::Pkcs12Certificate &certificate : outline.certificates)
            found = found || signature::certificateDer(certificate.certificate.get()) == chosen;
        check(found);
    }

    for (const QString &password : {kPassword, QString()}) {
        try {
            const signature::Pkcs12Contents contents = file->open(password);
            // What the password opens includes at least what the outline showed.
            check(contents.certificates.size() >= outline.certificates.size());
            for (const signature::Pkcs12Certificate &certificate : contents.certificates)
                checkCertificate(certificate.certificate.get());
            for (const signature::Pkcs12Key &key : contents.keys) {
                check(key.key != nullptr);
                check(!signature::publicKeyInfoDer(key.key.get()).isEmpty());
            }
            if (!contents.keys.empty()) {
                if (const X509 *paired = contents.certificateOf(contents.keys.front().key.get()))
                    check(signature::certificatePublicKeyInfo(paired)
                          == signature::publicKeyInfoDer(contents.keys.front().key.get()));
            }
        } catch (const signature::ECryptoError &error) {
            check(isCatalogueRefusal(error));
        }
        check(ERR_peek_error() == 0);
    }
    ERR_clear_error();
    return 0;
}
