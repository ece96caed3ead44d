/*
 * OpenSSL helpers that make keys, certificates, CRLs and PKCS#12 bundles at run time for signing
 * tests, and serialise them to PEM or DER. Chains are built by calling makeIdentity with no issuer
 * for a root and then passing that Identity as the issuer of each leaf; makeCrl signs with the
 * issuer's key. OpenSSL failures give empty results rather than exceptions, so callers check for
 * null.
 */
#include "signing_fixture.h"

#include <QFile>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

namespace signingtest {

namespace {

// The context carries both issuer and subject, so "hash" and "keyid:always" can be computed. This
// is why makeIdentity sets the public key before adding extensions. The extension is freed after
// X509_add_ext, which stores its own copy.
bool addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Copies the memory BIO's contents out; the BIO keeps ownership of its buffer, and an empty or
// failed BIO gives an empty array.
QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

} // namespace

Identity makeIdentity(const CertificateSpec &spec, const Identity *issuer)
{
    Identity identity;
    // EC P-256 unless spec.rsa asks for RSA-2048; a failed key generation is caught on the next
    // check.
    identity.key.reset(spec.rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
    identity.certificate.reset(X509_new());
    X509 *x = identity.certificate.get();
    if (!identity.key || !x)
        return Identity();
    X509_set_version(x, X509_VERSION_3);
    // Offsets are seconds from now, so the defaults give a validity from one hour ago to 30 days
    // ahead.
    ASN1_INTEGER_set(X509_get_serialNumber(x), spec.serial);
    X509_gmtime_adj(X509_getm_notBefore(x), long(spec.notBeforeOffset));
    X509_gmtime_adj(X509_getm_notAfter(x), long(spec.notAfterOffset));
    const QByteArray name = spec.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(name.constData()), int(name.size()), -1, 0);
    // With no issuer, the certificate signs itself with its own key, so its issuer name equals its
    // subject name.
    X509 *issuerCertificate = issuer ? issuer->certificate.get() : x;
    EVP_PKEY *issuerKey = issuer ? issuer->key.get() : identity.key.get();
    X509_set_issuer_name(x, X509_get_subject_name(issuerCertificate));
    X509_set_pubkey(x, identity.key.get());
    const bool extended = addExtension(x, issuerCertificate, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE")
        && addExtension(x, issuerCertificate, NID_key_usage,
                        spec.ca ? "critical,keyCertSign,cRLSign,digitalSignature" : "critical,digitalSignature,nonRepudiation")
        && addExtension(x, issuerCertificate, NID_subject_key_identifier, "hash")
        && addExtension(x, issuerCertificate, NID_authority_key_identifier, "keyid:always");
    // A failed extension or signature gives an empty Identity; digest falls back to SHA-256 when
    // the spec leaves it null.
    if (!extended || X509_sign(x, issuerKey, spec.digest ? spec.digest : EVP_sha256()) <= 0)
        return Identity();
    return identity;
}

X509CrlPtr makeCrl(const Identity &issuer, const QList<CrlEntry> &entries, qint64 thisUpdateOffset,
                   qint64 nextUpdateOffset)
{
    X509CrlPtr crl(X509_CRL_new());
    // Version value 1 marks a v2 CRL, needed for the reason-code entry extensions.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.certificate.get()));
    const signature::cms::AsnTimePtr thisUpdate(X509_gmtime_adj(nullptr, long(thisUpdateOffset)));
    const signature::cms::AsnTimePtr nextUpdate(X509_gmtime_adj(nullptr, long(nextUpdateOffset)));
    // The set1 calls copy the times, so the AsnTimePtr holders can free their own copies at scope
    // end.
    X509_CRL_set1_lastUpdate(crl.get(), thisUpdate.get());
    X509_CRL_set1_nextUpdate(crl.get(), nextUpdate.get());
    for (const CrlEntry &entry : entries) {
        X509_REVOKED *revoked = X509_REVOKED_new();
        ASN1_INTEGER *serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, entry.serial);
        X509_REVOKED_set_serialNumber(revoked, serial);
        ASN1_INTEGER_free(serial);
        const signature::cms::AsnTimePtr when(ASN1_TIME_set(nullptr, time_t(entry.revoked.toSecsSinceEpoch())));
        X509_REVOKED_set_revocationDate(revoked, when.get());
        // A negative reason adds no reason-code extension to the entry.
        if (entry.reason >= 0) {
            ASN1_ENUMERATED *reason = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(reason, entry.reason);
            X509_REVOKED_add1_ext_i2d(revoked, NID_crl_reason, reason, 0, 0);
            ASN1_ENUMERATED_free(reason);
        }
        X509_CRL_add0_revoked(crl.get(), revoked);
    }
    // Entries are sorted before signing, so the order of entries does not affect the signed list.
    X509_CRL_sort(crl.get());
    if (X509_CRL_sign(crl.get(), issuer.key.get(), EVP_sha256()) <= 0)
        return X509CrlPtr();
    return crl;
}

QByteArray certificatePem(X509 *certificate)
{
    const signature::cms::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    return drain(bio.get());
}

QByteArray crlDer(X509_CRL *crl)
{
    // Two-pass encoding: the first call only measures, and the second writes through a copy of the
    // pointer, because i2d advances it.
    const int size = i2d_X509_CRL(crl, nullptr);
    QByteArray der(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509_CRL(crl, &out);
    return der;
}

QByteArray pkcs12(const Identity &identity, const QString &password)
{
    // The same PKCS#12 layout as writeReadablePkcs12, under the friendly name "key" and encoded
    // through a memory BIO.
    const QByteArray secret = password.toUtf8();
    // The certificate bag stays unencrypted, so that the container lists with its
    // certificate before the password is given.
    PKCS12 *bundle = PKCS12_create(secret.constData(), "key", identity.key.get(), identity.certificate.get(),
                                   nullptr, 0, -1, 0, 0, 0);
    if (!bundle)
        return QByteArray();
    const signature::cms::BioPtr bio(BIO_new(BIO_s_mem()));
    i2d_PKCS12_bio(bio.get(), bundle);
    PKCS12_free(bundle);
    return drain(bio.get());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace signingtest
