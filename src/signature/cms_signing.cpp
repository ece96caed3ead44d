/*
 * Produces detached CMS signatures with OpenSSL. signDetached checks the key against the
 * certificate and builds a partial SignedData. It adds the signing-time attribute before CMS_final
 * hashes the data and signs, then writes the message out as DER. The four-argument form picks the
 * digest with digestPairedWithCertificate. Every failure goes through failSigning, which clears
 * OpenSSL's error queue and throws ECryptoError.
 */
#include "signature/cms_signing.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/cms_handles.h"

#include <openssl/err.h>
#include <openssl/objects.h>

namespace signature {

namespace {


[[noreturn]] void failSigning(std::uint32_t code)
{
    ERR_clear_error();
    throw ECryptoError(CryptoErrorText(code), code, CryptoErrorName(code));
}

} // namespace

QDateTime signingTimeAttributeFields(const QDateTime &signingTime)
{
    // An invalid time falls back to the local clock. Its fields are then stamped UTC unchanged, so
    // 14:30:15.750 local becomes 14:30:15 UTC.
    const QDateTime wallClock = signingTime.isValid() ? signingTime : QDateTime::currentDateTime();
    const QTime time = wallClock.time();
    // The attribute has whole seconds.
    return QDateTime(wallClock.date(), QTime(time.hour(), time.minute(), time.second()), Qt::UTC);
}

const EVP_MD *digestPairedWithCertificate(const X509 *certificate)
{
    int digestNid = NID_undef;
    int keyNid = NID_undef;
    // The lookup fails for an unknown signature algorithm. A digest of NID_undef means the
    // algorithm names no separate hash; both cases give null.
    if (!OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &digestNid, &keyNid)
        || digestNid == NID_undef)
        return nullptr;
    return EVP_get_digestbynid(digestNid);
}

QByteArray signDetached(EVP_PKEY *key, X509 *certificate, QByteArrayView data,
                        const QDateTime &signingTime)
{
    return signDetached(key, certificate, data, signingTime, digestPairedWithCertificate(certificate));
}

QByteArray signDetached(EVP_PKEY *key, X509 *certificate, QByteArrayView data,
                        const QDateTime &signingTime, const EVP_MD *digest)
{
    Q_ASSERT(key && certificate);
    cms::requireIntLength(data.size());
    // Returns 1 only when the private key belongs to the certificate's public key.
    if (X509_check_private_key(certificate, key) != 1)
        failSigning(codes::NTE_BAD_KEY);

    // Partial, so that our signing time is in place before the signer signs; without
    // S/MIME capabilities, the attribute OpenSSL would add on its own.
    constexpr unsigned int flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    const cms::CmsPtr message(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!message)
        failSigning(codes::NTE_FAIL);
    CMS_SignerInfo *signer = CMS_add1_signer(message.get(), certificate, key, digest, flags);
    if (!signer)
        failSigning(codes::NTE_FAIL);

    const QDateTime fields = signingTimeAttributeFields(signingTime);
    // toSecsSinceEpoch reads the UTC-stamped fields, so the encoded time shows them unchanged.
    // ASN1_TIME_set picks UTCTime or GeneralizedTime by year, and time->type passes that choice
    // on.
    const cms::AsnTimePtr time(ASN1_TIME_set(nullptr, time_t(fields.toSecsSinceEpoch())));
    if (!time
        || CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, time->type, time.get(), -1) != 1)
        failSigning(codes::NTE_FAIL);

    const cms::BioPtr content = cms::readOnlyBio(data);
    if (!content || CMS_final(message.get(), content.get(), nullptr, flags) != 1)
        failSigning(codes::NTE_FAIL);

    // The first call only measures the encoding. The second writes into the buffer and must
    // produce exactly that many bytes.
    const int size = i2d_CMS_ContentInfo(message.get(), nullptr);
    if (size <= 0)
        failSigning(codes::NTE_FAIL);
    QByteArray der(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_CMS_ContentInfo(message.get(), &out) != size)
        failSigning(codes::NTE_FAIL);
    return der;
}

} // namespace signature
