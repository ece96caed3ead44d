/*
 * Builds test X.509 material with OpenSSL: keys, certificates signed by a given issuer or by
 * themselves, revocation lists, and their PEM, DER and PKCS#12 encodings. makeCertificate fills a
 * new certificate from a CertificateRequest, with default validity, subject and serial when they
 * are unset, adds the extensions and signs it. makeCa and makeCrl build on the same helpers.
 * IssuedCertificate holds a certificate and its private key through shared pointers. A failing
 * step gives an empty result instead of throwing, and OpenSSL objects sit in unique pointers with
 * matching free functions, so every early return releases them.
 */
#include "sim/pki/cert_factory.h"

#include "signature/openssl_util.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pki {

namespace {

using signature::OpenSslDeleter;

using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, OpenSslDeleter<ASN1_OBJECT_free>>;
using OctetPtr = std::unique_ptr<ASN1_OCTET_STRING, OpenSslDeleter<ASN1_OCTET_STRING_free>>;
using StringPtr = std::unique_ptr<ASN1_STRING, OpenSslDeleter<ASN1_STRING_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, OpenSslDeleter<ASN1_INTEGER_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, OpenSslDeleter<ASN1_TIME_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, OpenSslDeleter<X509_CRL_free>>;
using RevokedPtr = std::unique_ptr<X509_REVOKED, OpenSslDeleter<X509_REVOKED_free>>;
using EnumeratedPtr = std::unique_ptr<ASN1_ENUMERATED, OpenSslDeleter<ASN1_ENUMERATED_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslDeleter<PKCS12_free>>;
// The stack only borrows the certificates pushed onto it.
struct CertStackDeleter
{
    // sk_X509_free releases only the stack array, unlike sk_X509_pop_free, which would also free
    // each certificate on it.
    void operator()(STACK_OF(X509) *stack) const { sk_X509_free(stack); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackDeleter>;

// The default backdating for notBefore, thisUpdate and revocation dates: each starts one hour
// before now.
constexpr qint64 kOneHour = 60 * 60;

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied out before the BIO is
// freed. An empty BIO gives an empty array.
QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

// The content bytes of a DER INTEGER as given, so a test can ask for a leading zero or a
// negative serial just as a foreign issuer might write it.
IntegerPtr integerFromContent(const QByteArray &content)
{
    // Content of 1 to 126 bytes keeps the DER length in its one-byte short form, so the header is
    // only the tag and one length byte. Empty or longer content gives null.
    if (content.isEmpty() || content.size() > 126)
        return nullptr;
    QByteArray der;
    // Tag, length and content are laid out in that order, so content 01 00 becomes 02 02 01 00,
    // which d2i parses back into an ASN1_INTEGER. Content that d2i rejects gives null.
    der.append(char(V_ASN1_INTEGER)).append(char(content.size())).append(content);
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    return IntegerPtr(d2i_ASN1_INTEGER(nullptr, &p, long(der.size())));
}

// A requested serial is used byte for byte. Otherwise 16 random bytes are drawn, and a failure of
// the random source gives null.
IntegerPtr serialFor(const QByteArray &requested)
{
    if (!requested.isEmpty())
        return integerFromContent(requested);
    QByteArray random(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), int(random.size())) != 1)
        return nullptr;
    // Clearing the top bit keeps the integer positive, and setting 0x10 makes the first byte
    // nonzero, so the 16 bytes are already minimal DER; a first byte of 0x83, for example, becomes
    // 0x13.
    random[0] = char((random[0] & 0x7F) | 0x10); // positive, no leading zero needed
    return integerFromContent(random);
}

bool setTime(ASN1_TIME *target, const QDateTime &when)
{
    // Only whole seconds since the epoch are kept. ASN1_TIME_set picks UTCTime or GeneralizedTime
    // from the year.
    return ASN1_TIME_set(target, time_t(when.toSecsSinceEpoch())) != nullptr;
}

// Flag 0 lets OBJ_txt2obj accept a short or long name such as CN as well as a dotted OID. Text it
// does not know gives null.
ObjectPtr objectFor(const QString &type)
{
    const QByteArray text = type.toLatin1();
    return ObjectPtr(OBJ_txt2obj(text.constData(), 0));
}

// Attributes are added in list order, each as a UTF8String in a new RDN appended at the end. The
// first unknown type or failed add returns false, and the entries already added stay in the name.
bool addName(X509_NAME *name, const QList<NameAttribute> &attributes)
{
    for (const NameAttribute &attribute : attributes) {
        const ObjectPtr object = objectFor(attribute.type);
        const QByteArray value = attribute.value.toUtf8();
        if (!object
            || X509_NAME_add_entry_by_OBJ(name, object.get(), V_ASN1_UTF8STRING,
                                          reinterpret_cast<const unsigned char *>(value.constData()),
                                          int(value.size()), -1, 0) != 1)
            return false;
    }
    return true;
}

// An empty value leaves the extension out and counts as success. The context names issuer and
// subject so that values such as hash and keyid:always can be computed; no configuration database
// is attached, so a value cannot refer to config sections.
bool addConfigured(X509 *certificate, X509 *issuer, int nid, const QString &value)
{
    if (value.isEmpty())
        return true;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const QByteArray text = value.toLatin1();
    const ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, text.constData()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Adds a non-critical extension whose value is the given DER bytes as they stand, without going
// through the configuration syntax. An unknown OID gives false.
bool addRaw(X509 *certificate, const QString &oid, const QByteArray &contents)
{
    const ObjectPtr object = objectFor(oid);
    const OctetPtr octets(ASN1_OCTET_STRING_new());
    if (!object || !octets
        || ASN1_OCTET_STRING_set(octets.get(), reinterpret_cast<const unsigned char *>(contents.constData()),
                                 int(contents.size())) != 1)
        return false;
    const ExtensionPtr extension(X509_EXTENSION_create_by_OBJ(nullptr, object.get(), 0, octets.get()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Gives the DER of a UTF8String holding the text (tag, length, UTF-8 bytes), or empty bytes on
// failure, which makeCertificate treats as a failed certificate. An empty text still gives a
// two-byte encoding.
QByteArray utf8StringDer(const QString &text)
{
    const StringPtr string(ASN1_UTF8STRING_new());
    const QByteArray utf8 = text.toUtf8();
    if (!string || ASN1_STRING_set(string.get(), utf8.constData(), int(utf8.size())) != 1)
        return {};
    unsigned char *der = nullptr;
    const int size = i2d_ASN1_UTF8STRING(string.get(), &der);
    if (size <= 0)
        return {};
    QByteArray result(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return result;
}

// Rsa2048 gives an RSA key of 2048 bits; any other kind gives an EC key on P-256. A failed
// generation gives a null pointer, which makeCertificate checks.
std::shared_ptr<EVP_PKEY> newKey(KeyKind kind)
{
    EVP_PKEY *key = kind == KeyKind::Rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

} // namespace

IssuedCertificate::IssuedCertificate(std::shared_ptr<X509> certificate, std::shared_ptr<EVP_PKEY> key)
    : m_certificate(std::move(certificate)), m_key(std::move(key))
{
}

// With a null output pointer, i2d_X509 allocates the buffer itself, so the bytes are copied out
// and the buffer is released with OPENSSL_free. A null certificate or an encoding failure gives
// empty bytes.
QByteArray IssuedCertificate::der() const
{
    if (isNull())
        return {};
    unsigned char *der = nullptr;
    const int size = i2d_X509(m_certificate.get(), &der);
    if (size <= 0)
        return {};
    QByteArray result(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return result;
}

QByteArray IssuedCertificate::pem() const
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (isNull() || !bio || PEM_write_bio_X509(bio.get(), m_certificate.get()) != 1)
        return {};
    return drain(bio.get());
}

// Writes the private key without encryption, in PKCS#8 PEM form.
QByteArray IssuedCertificate::keyPem() const
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (isNull() || !bio
        || PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return drain(bio.get());
}

// An empty password gives empty bytes, never an unencrypted key. Otherwise the key is written as
// PKCS#8 encrypted with AES-256-CBC under the password's UTF-8 bytes.
QByteArray IssuedCertificate::encryptedKeyPem(const QString &password) const
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    QByteArray pass = password.toUtf8();
    if (isNull() || !bio || pass.isEmpty()
        || PEM_write_bio_PKCS8PrivateKey(bio.get(), m_key.get(), EVP_aes_256_cbc(), pass.data(), int(pass.size()),
                                         nullptr, nullptr)
            != 1)
        return {};
    return drain(bio.get());
}

std::shared_ptr<EVP_PKEY> openEncryptedKey(const QByteArray &pem, const QString &password)
{
    const BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // Read as the encrypted structure itself: no callback is involved, so nothing prompts.
    const std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG_free>> encrypted(
        bio ? PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    const QByteArray pass = password.toUtf8();
    // An empty password, or text that holds no encrypted PKCS#8 block, gives null.
    if (!encrypted || pass.isEmpty())
        return {};
    const std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>> info(
        PKCS8_decrypt(encrypted.get(), pass.constData(), int(pass.size())));
    EVP_PKEY *key = info ? EVP_PKCS82PKEY(info.get()) : nullptr;
    // A wrong password leaves entries on OpenSSL's thread error queue; clearing the queue keeps
    // them out of later, unrelated error reports.
    ERR_clear_error();
    return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

// Both the certificate and the key must parse, and the key must match the certificate's public
// key; otherwise the result is null.
IssuedCertificate IssuedCertificate::fromPem(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    const BioPtr certificateBio(BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
    const BioPtr keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    if (!certificateBio || !keyBio)
        return {};
    std::shared_ptr<X509> certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr), X509_free);
    std::shared_ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!certificate || !key || X509_check_private_key(certificate.get(), key.get()) != 1)
        return {};
    return IssuedCertificate(std::move(certificate), std::move(key));
}

// Builds a PKCS#12 file holding this key and certificate plus the chain certificates, and a null
// chain member gives empty bytes. The key is always encrypted with AES-256-CBC; the certificates
// are encrypted the same way unless Readable is asked for, where -1 leaves them unencrypted. Zero
// iteration and MAC counts take OpenSSL's defaults.
QByteArray IssuedCertificate::pkcs12(const QString &password, const QString &friendlyName,
                                   const QList<IssuedCertificate> &chain, Certificates certificates) const
{
    const CertStackPtr others(sk_X509_new_null());
    if (isNull() || !others)
        return {};
    for (const IssuedCertificate &issuer : chain) {
        if (issuer.isNull() || sk_X509_push(others.get(), issuer.x509()) <= 0)
            return {};
    }
    const QByteArray pass = password.toUtf8();
    const QByteArray name = friendlyName.toUtf8();
    const Pkcs12Ptr p12(PKCS12_create(pass.constData(), name.constData(), m_key.get(), m_certificate.get(),
                                      others.get(), NID_aes_256_cbc,
                                      certificates == Certificates::Readable ? -1 : NID_aes_256_cbc, 0, 0, 0));
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!p12 || !bio || i2d_PKCS12_bio(bio.get(), p12.get()) != 1)
        return {};
    return drain(bio.get());
}

IssuedCertificate makeCertificate(const CertificateRequest &request, const IssuedCertificate &issuer)
{
    const std::shared_ptr<EVP_PKEY> key = newKey(request.keyKind);
    const std::shared_ptr<X509> certificate(X509_new(), X509_free);
    const IntegerPtr serial = serialFor(request.serial);
    if (!key || !certificate || !serial)
        return {};
    X509 *x = certificate.get();
    // With a null issuer the certificate is self-signed: it names its own subject as issuer and
    // signs with its own new key.
    X509 *issuerX509 = issuer.isNull() ? x : issuer.x509();
    EVP_PKEY *signingKey = issuer.isNull() ? key.get() : issuer.key();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Unset times default to one hour ago through one year from now, and an empty subject becomes
    // CN=Test.
    const QDateTime notBefore = request.notBefore.isValid() ? request.notBefore : now.addSecs(-kOneHour);
    const QDateTime notAfter = request.notAfter.isValid() ? request.notAfter : now.addYears(1);
    const QList<NameAttribute> subject =
        request.subject.isEmpty() ? QList<NameAttribute>{{QStringLiteral("CN"), QStringLiteral("Test")}}
                                  : request.subject;
    // The public key is set before the extensions below because the subject key identifier value
    // hash is computed from it.
    if (X509_set_version(x, X509_VERSION_3) != 1 || X509_set_serialNumber(x, serial.get()) != 1
        || !setTime(X509_getm_notBefore(x), notBefore) || !setTime(X509_getm_notAfter(x), notAfter)
        || !addName(X509_get_subject_name(x), subject)
        || X509_set_issuer_name(x, X509_get_subject_name(issuerX509)) != 1
        || X509_set_pubkey(x, key.get()) != 1)
        return {};

    // A CA request that kept the default key usage gets certificate and CRL signing instead. A key
    // usage the request sets itself is used as given, for CAs too; makeCa leaves it untouched, so
    // its CAs get critical keyCertSign and cRLSign.
    const QString keyUsage = request.isCa && request.keyUsage == CertificateRequest().keyUsage
        ? QStringLiteral("critical,keyCertSign,cRLSign")
        : request.keyUsage;
    // Basic constraints are always written and marked critical. The authority key identifier is
    // added only when there is an issuer, and keyid:always makes it fail when the issuer has no
    // key identifier of its own.
    if (!addConfigured(x, issuerX509, NID_basic_constraints,
                       request.isCa ? QStringLiteral("critical,CA:TRUE") : QStringLiteral("critical,CA:FALSE"))
        || !addConfigured(x, issuerX509, NID_key_usage, keyUsage)
        || !addConfigured(x, issuerX509, NID_ext_key_usage, request.extendedKeyUsage)
        || !addConfigured(x, issuerX509, NID_subject_key_identifier, QStringLiteral("hash"))
        || (!issuer.isNull()
            && !addConfigured(x, issuerX509, NID_authority_key_identifier, QStringLiteral("keyid:always")))
        || (!request.crlDistributionPoint.isEmpty()
            && !addConfigured(x, issuerX509, NID_crl_distribution_points,
                              QStringLiteral("URI:") + request.crlDistributionPoint)))
        return {};
    // Text extensions are wrapped as UTF8String DER first, while raw extensions go in byte for
    // byte. Both kinds come after the configured extensions.
    for (const auto &[oid, text] : request.textExtensions) {
        const QByteArray der = utf8StringDer(text);
        if (der.isEmpty() || !addRaw(x, oid, der))
            return {};
    }
    for (const auto &[oid, contents] : request.rawExtensions) {
        if (!addRaw(x, oid, contents))
            return {};
    }
    // Signing uses SHA-256 and comes after every field and extension is set, because any later
    // change would invalidate the signature.
    if (X509_sign(x, signingKey, EVP_sha256()) <= 0)
        return {};
    return IssuedCertificate(certificate, key);
}

// Creates a CA valid from one day ago for five years, with both CN and O set to the common name. A
// null issuer makes it a self-signed root.
IssuedCertificate makeCa(const QString &commonName, const IssuedCertificate &issuer)
{
    CertificateRequest request;
    request.subject = {{QStringLiteral("CN"), commonName}, {QStringLiteral("O"), commonName}};
    request.isCa = true;
    request.notBefore = QDateTime::currentDateTimeUtc().addDays(-1);
    request.notAfter = QDateTime::currentDateTimeUtc().addYears(5);
    return makeCertificate(request, issuer);
}

QByteArray makeCrl(const IssuedCertificate &ca, const QList<RevokedEntry> &revoked,
                   const QDateTime &thisUpdate, const QDateTime &nextUpdate)
{
    const CrlPtr crl(X509_CRL_new());
    const TimePtr last(ASN1_TIME_new());
    const TimePtr next(ASN1_TIME_new());
    if (ca.isNull() || !crl || !last || !next)
        return {};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Version value 1 means a v2 CRL, which the extensions below need. Unset update times default
    // to one hour ago and seven days from now.
    if (X509_CRL_set_version(crl.get(), 1) != 1
        || X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.x509())) != 1
        || !setTime(last.get(), thisUpdate.isValid() ? thisUpdate : now.addSecs(-kOneHour))
        || !setTime(next.get(), nextUpdate.isValid() ? nextUpdate : now.addDays(7))
        || X509_CRL_set1_lastUpdate(crl.get(), last.get()) != 1
        || X509_CRL_set1_nextUpdate(crl.get(), next.get()) != 1)
        return {};
    // Each serial is raw INTEGER content, read the same way as a requested certificate serial, so
    // the same size limits apply. An invalid revocation time becomes one hour ago.
    for (const RevokedEntry &entry : revoked) {
        RevokedPtr item(X509_REVOKED_new());
        const IntegerPtr serial = integerFromContent(entry.serial);
        const TimePtr when(ASN1_TIME_new());
        if (!item || !serial || !when
            || !setTime(when.get(), entry.revokedAt.isValid() ? entry.revokedAt : now.addSecs(-kOneHour))
            || X509_REVOKED_set_serialNumber(item.get(), serial.get()) != 1
            || X509_REVOKED_set_revocationDate(item.get(), when.get()) != 1)
            return {};
        // A negative reason leaves out the reason-code extension.
        if (entry.reason >= 0) {
            const EnumeratedPtr reason(ASN1_ENUMERATED_new());
            if (!reason || ASN1_ENUMERATED_set(reason.get(), entry.reason) != 1
                || X509_REVOKED_add1_ext_i2d(item.get(), NID_crl_reason, reason.get(), 0, 0) != 1)
                return {};
        }
        // add0 takes ownership only when it succeeds, so the pointer is released only afterwards;
        // when it fails, the unique pointer still frees the entry.
        if (X509_CRL_add0_revoked(crl.get(), item.get()) != 1)
            return {};
        item.release(); // the CRL owns it now
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context sets the CA as issuer and points at this CRL, so keyid:always copies the CA's
    // subject key identifier into the CRL.
    X509V3_set_ctx(&context, ca.x509(), nullptr, nullptr, crl.get(), 0);
    const ExtensionPtr authorityKey(X509V3_EXT_conf_nid(nullptr, &context, NID_authority_key_identifier,
                                                        "keyid:always"));
    if (!authorityKey || X509_CRL_add_ext(crl.get(), authorityKey.get(), -1) != 1)
        return {};
    // Entries are sorted by serial before signing, because sorting changes the content that gets
    // signed.
    if (X509_CRL_sort(crl.get()) != 1 || X509_CRL_sign(crl.get(), ca.key(), EVP_sha256()) <= 0)
        return {};
    unsigned char *der = nullptr;
    const int size = i2d_X509_CRL(crl.get(), &der);
    if (size <= 0)
        return {};
    QByteArray result(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return result;
}

} // namespace pki
