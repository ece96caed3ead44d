/*
 * Checks a provider-prefixed, Base64-wrapped, detached CMS signature over given bytes and sorts
 * the outcome into a verdict. checkTempKeySignature removes the text's layers in turn: the
 * provider number, the Base64, and for the crypto service a second Base64 through
 * cryptoServiceSignatureDer. It then parses the DER as CMS and verifies the signature alone. After
 * that it calls issuedBy twice: first with lifetimes ignored, to tell an untrusted signer apart,
 * then at the time signingTimeOf reads, or at now, to tell an expired chain apart. Each early
 * return hands back the SignatureCheck filled so far.
 */
#include "sim/signed_temp_key.h"

#include "signature/cms_handles.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

using namespace signature::cms;
// Used for the result of CMS_get0_signers. The stack must go before the CMS it borrows from, which
// the declaration order in checkTempKeySignature (cms, then signers) gives.
struct SignerStackDeleter
{
    // The stack borrows the certificates of the CMS structure.
    void operator()(STACK_OF(X509) *stack) const { sk_X509_free(stack); }
};
using SignerStackPtr = std::unique_ptr<STACK_OF(X509), SignerStackDeleter>;

// A signature's text is small; anything far larger is not one.
constexpr qsizetype MaxSignatureText = 64 * 1024;

// The crypto service's text form of a signature is itself base64; the client encodes it
// once more before it prefixes the provider type.
QByteArray cryptoServiceSignatureDer(const QByteArray &textForm)
{
    // AbortOnBase64DecodingErrors fails on any non-Base64 character instead of skipping it; a
    // failed decode yields an empty array, which the caller treats as malformed.
    const auto decoded = QByteArray::fromBase64Encoding(textForm, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

// The signing time among the signer's signed attributes, as its fields are written (UTC);
// null when there is none.
QDateTime signingTimeOf(CMS_SignerInfo *signer)
{
    // Passing -1 as the last position searches from the first attribute. A null signer or a
    // missing attribute gives -1, and every later step falls through to null.
    const int index = signer ? CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1) : -1;
    X509_ATTRIBUTE *attribute = index >= 0 ? CMS_signed_get_attr(signer, index) : nullptr;
    const ASN1_TYPE *value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    tm fields {};
    // Only UTCTime and GeneralizedTime are accepted. The tm counts years from 1900 and months from
    // 0, hence the offsets below.
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME)
        || ASN1_TIME_to_tm(value->value.utctime, &fields) != 1)
        return {};
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

} // namespace

// Builds a store whose only trusted certificate is authority, so a chain ending at any other root
// fails. The SMIME_SIGN purpose makes the certificates' key usages count.
bool issuedBy(X509 *signer, X509 *authority, STACK_OF(X509) *untrusted, const QDateTime &at)
{
    const X509StorePtr store(X509_STORE_new());
    const X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!store || !context || X509_STORE_add_cert(store.get(), authority) != 1
        || (!at.isValid() && X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME) != 1)
        || X509_STORE_CTX_init(context.get(), store.get(), signer, untrusted) != 1
        || X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SMIME_SIGN) != 1)
        return false;
    // The time is set on the context after init, because init takes its parameters from the store.
    if (at.isValid())
        X509_STORE_CTX_set_time(context.get(), 0, time_t(at.toSecsSinceEpoch()));
    const bool verified = X509_verify_cert(context.get()) == 1;
    // A failed verification can leave entries on the thread's OpenSSL error queue; clearing it
    // keeps them out of later, unrelated error reports.
    ERR_clear_error();
    return verified;
}

SignatureCheck checkTempKeySignature(const QString &signatureText, const QByteArray &content, X509 *authority,
                                     const QDateTime &now)
{
    SignatureCheck check;
    if (signatureText.size() > MaxSignatureText)
        return check;
    // For example, "424!!!MIIB…" gives separator 3, providerType 424, and Base64 from index 6.
    // Without "!!!", separator is -1, left(-1) takes the whole text, and the check below rejects
    // it. A text starting with "!!!" gives 0 and is rejected too. providerType is recorded even
    // then.
    const qsizetype separator = signatureText.indexOf(u"!!!");
    bool isNumber = false;
    check.providerType = signatureText.left(separator).toInt(&isNumber);
    if (separator <= 0 || !isNumber)
        return check;
    const auto decoded = QByteArray::fromBase64Encoding(signatureText.mid(separator + 3).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return check;
    const QByteArray cmsDer = check.providerType == CryptoServiceProviderType
        ? cryptoServiceSignatureDer(decoded.decoded)
        : decoded.decoded;
    if (cmsDer.isEmpty())
        return check;

    const BioPtr der = readOnlyBio(cmsDer);
    const CmsPtr cms(der ? d2i_CMS_bio(der.get(), nullptr) : nullptr);
    // Only signed data with detached content and exactly one SignerInfo gets past this point.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1
        || sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return check;

    // First the signature alone, then whose it is.
    const BioPtr data = readOnlyBio(content);
    // CMS_NO_SIGNER_CERT_VERIFY limits this call to the signature over content, made with the
    // included signer certificate. The chain is left to issuedBy below, which is what separates
    // WrongSignature from UntrustedSigner.
    if (!data || CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        check.verdict = SignatureVerdict::WrongSignature;
        return check;
    }
    const SignerStackPtr signers(CMS_get0_signers(cms.get()));
    X509 *signer = signers && sk_X509_num(signers.get()) == 1 ? sk_X509_value(signers.get(), 0) : nullptr;
    if (!signer) {
        check.verdict = SignatureVerdict::WrongSignature;
        return check;
    }
    // Filled before the chain check, so UntrustedSigner results carry the signer too.
    check.signerDer = signature::certificateDer(signer);
    signature::GetCertificateInfoFromContext(signer, check.signer);
    const X509StackPtr included(CMS_get1_certs(cms.get()));
    // Lifetimes are ignored here, so a failure means there is no chain to authority, not an
    // expired one.
    if (!issuedBy(signer, authority, included.get())) {
        check.verdict = SignatureVerdict::UntrustedSigner;
        return check;
    }
    // This is the single SignerInfo already checked. Without a signing-time attribute signedAt is
    // null, and now is used instead.
    const QDateTime signedAt = signingTimeOf(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0));
    check.verdict = issuedBy(signer, authority, included.get(), signedAt.isValid() ? signedAt : now)
        ? SignatureVerdict::Good
        : SignatureVerdict::OutsideLifetime;
    return check;
}

} // namespace sim
