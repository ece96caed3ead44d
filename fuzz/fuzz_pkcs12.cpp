// Any bytes handed in as a key file are read or refused with the catalogue's errors: the
// outline without a password and the opening with one never crash or leak, leave nothing in
// OpenSSL's error queue, and hand out only certificates that read back and keys that work.
#include "signature/Wcrypt2Errors.h"
#include "signature/openssl_util.h"
#include "signature/pkcs12_file.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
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

// The same file with its MAC made afresh from the password (one round), so that the search
// reaches what lies behind the MAC instead of stopping at it.
QByteArray withFreshMac(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    std::unique_ptr<PKCS12, signature::OpenSslDeleter<PKCS12_free>> p12(d2i_PKCS12(nullptr, &p, long(bytes.size())));
    const QByteArray password = kPassword.toUtf8();
    QByteArray result;
    if (p12 && PKCS12_set_mac(p12.get(), password.constData(), -1, nullptr, 0, 1, EVP_sha256()) == 1) {
        unsigned char *der = nullptr;
        const int size = i2d_PKCS12(p12.get(), &der);
        if (size > 0)
            result = QByteArray(reinterpret_cast<const char *>(der), size);
        OPENSSL_free(der);
    }
    ERR_clear_error();
    return result;
}

void checkOpened(const signature::Pkcs12Contents &contents, const signature::Pkcs12Outline &outline)
{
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
            check(signature::certificatePublicKeyInfo(paired) == signature::publicKeyInfoDer(contents.keys.front().key.get()));
    }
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
            checkOpened(file->open(password), outline);
        } catch (const signature::ECryptoError &error) {
            check(isCatalogueRefusal(error));
        }
        check(ERR_peek_error() == 0);
    }

    const QByteArray remacked = withFreshMac(bytes);
    if (!remacked.isEmpty()) {
        try {
            const signature::Pkcs12File sealed(remacked, kMaxIterations);
            check(sealed.hasMac());
            checkOpened(sealed.open(kPassword), sealed.outline());
        } catch (const signature::ECryptoError &error) {
            // Its MAC was made with this password: whatever else fails, it is not the password.
            check(error.ErrorCode() == signature::codes::NTE_KEYSET_ENTRY_BAD);
        }
        check(ERR_peek_error() == 0);
    }
    return 0;
}
