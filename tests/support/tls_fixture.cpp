/*
 * Builds a throwaway TLS identity for tests: a fresh EC P-256 key and an X.509 v3 certificate
 * signed with that same key, both turned into Qt objects through PEM text in memory BIOs. Each
 * OpenSSL object is held by a unique_ptr with OpenSslDeleter, so every early return frees what was
 * made. The steps run in a fixed order: key, serial and validity, names and public key,
 * extensions, signature, export. Any failing step returns an identity whose members are both null.
 */
#include "support/tls_fixture.h"

#include "signature/openssl_util.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace testsupport {

namespace {

using signature::OpenSslDeleter;

using PKeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION_free>>;

constexpr long kOneHour = 60 * 60;
// With these, notBefore is now − 3600 and notAfter is now + 86400 − 3600 = now + 82800, so the
// certificate spans exactly 86400 seconds.
constexpr long kOneDay = 24 * kOneHour;

// Builds one extension from its config-string form and appends it at the end (-1). The context
// names the certificate as both issuer and subject, and "hash" reads the public key, so call this
// only after X509_set_pubkey.
bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// BIO_get_mem_data only points into the BIO's own buffer, so the bytes are copied into the
// QByteArray; a length of zero or less gives an empty array.
QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

} // namespace

SelfSignedIdentity makeSelfSignedIdentity(const QString &commonName)
{
    // EVP_EC_gen returns null on failure, which the check below catches along with the other
    // allocations.
    const PKeyPtr key(EVP_EC_gen("P-256"));
    const X509Ptr certificate(X509_new());
    const BignumPtr serial(BN_new());
    if (!key || !certificate || !serial)
        return SelfSignedIdentity();

    X509 *x = certificate.get();
    // A random serial: clients that cache certificates by issuer and serial must not mix up
    // two identities made in one run.
    if (X509_set_version(x, X509_VERSION_3) != 1
        || BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x)))
        return SelfSignedIdentity();
    // Starts an hour back so that a clock a little behind still accepts it.
    if (!X509_gmtime_adj(X509_getm_notBefore(x), -kOneHour)
        || !X509_gmtime_adj(X509_getm_notAfter(x), kOneDay - kOneHour))
        return SelfSignedIdentity();

    // The UTF-8 bytes are kept in a named local so they live until X509_NAME_add_entry_by_txt has
    // stored the entry.
    const QByteArray name = commonName.toUtf8();
    X509_NAME *subject = X509_get_subject_name(x);
    // The issuer is set from the subject, which makes the certificate self-issued.
    if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(name.constData()),
                                   int(name.size()), -1, 0) != 1
        || X509_set_issuer_name(x, subject) != 1 || X509_set_pubkey(x, key.get()) != 1)
        return SelfSignedIdentity();

    if (!addExtension(x, NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(x, NID_key_usage, "critical,digitalSignature")
        || !addExtension(x, NID_ext_key_usage, "serverAuth")
        || !addExtension(x, NID_subject_key_identifier, "hash")
        || !addExtension(x, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"))
        return SelfSignedIdentity();
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(x, key.get(), EVP_sha256()) <= 0)
        return SelfSignedIdentity();

    const BioPtr certificatePem(BIO_new(BIO_s_mem()));
    const BioPtr keyPem(BIO_new(BIO_s_mem()));
    // The key is written without a cipher or passphrase, so QSslKey reads it with no password.
    if (!certificatePem || !keyPem || PEM_write_bio_X509(certificatePem.get(), x) != 1
        || PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                    nullptr) != 1)
        return SelfSignedIdentity();

    SelfSignedIdentity identity{QSslCertificate(drain(certificatePem.get()), QSsl::Pem),
                                QSslKey(drain(keyPem.get()), QSsl::Ec, QSsl::Pem)};
    // A Qt parse failure also gives the all-null identity, so callers have one rule to check.
    if (identity.certificate.isNull() || identity.key.isNull())
        return SelfSignedIdentity();
    return identity;
}

} // namespace testsupport
