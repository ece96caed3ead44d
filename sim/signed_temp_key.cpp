#include "sim/signed_temp_key.h"

#include "signature/openssl_util.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

using signature::OpenSslDeleter;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslDeleter<CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, OpenSslDeleter<X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, OpenSslDeleter<X509_STORE_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
struct SignerStackDeleter
{
    // The stack borrows the certificates of the CMS structure.
    void operator()(STACK_OF(X509) *stack) const { sk_X509_free(stack); }
};
using SignerStackPtr = std::unique_ptr<STACK_OF(X509), SignerStackDeleter>;
struct CertStackDeleter
{
    void operator()(STACK_OF(X509) *stack) const { sk_X509_pop_free(stack, X509_free); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackDeleter>;

// A signature's text is small; anything far larger is not one.
constexpr qsizetype MaxSignatureText = 64 * 1024;

BioPtr memoryBio(const QByteArray &bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QDateTime utcTime(const ASN1_TIME *time)
{
    std::tm parts {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QList<std::pair<QString, QString>> nameParts(const X509_NAME *name)
{
    QList<std::pair<QString, QString>> parts;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        char oid[128] = {};
        OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
        unsigned char *utf8 = nullptr;
        const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        parts.append({QString::fromLatin1(oid), size >= 0 ? QString::fromUtf8(reinterpret_cast<char *>(utf8), size)
                                                          : QString()});
        OPENSSL_free(utf8);
    }
    return parts;
}

SignerCertificate describe(X509 *certificate)
{
    SignerCertificate out;
    out.der = signature::certificateDer(certificate);
    const BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
    if (serial) {
        char *hex = BN_bn2hex(serial.get());
        out.serialNumber = QString::fromLatin1(hex);
        OPENSSL_free(hex);
    }
    out.publicKey = QString::fromLatin1(signature::certificatePublicKeyInfo(certificate).toHex().toUpper());
    out.validFrom = utcTime(X509_get0_notBefore(certificate));
    out.validTo = utcTime(X509_get0_notAfter(certificate));
    out.subject = nameParts(X509_get_subject_name(certificate));
    out.issuer = nameParts(X509_get_issuer_name(certificate));
    return out;
}

// The chain from the signer to the authority, lifetimes aside (judged by the caller).
bool issuedBy(X509 *signer, X509 *authority, STACK_OF(X509) *untrusted)
{
    const StorePtr store(X509_STORE_new());
    const StoreContextPtr context(X509_STORE_CTX_new());
    if (!store || !context || X509_STORE_add_cert(store.get(), authority) != 1
        || X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME) != 1
        || X509_STORE_CTX_init(context.get(), store.get(), signer, untrusted) != 1
        || X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SMIME_SIGN) != 1)
        return false;
    return X509_verify_cert(context.get()) == 1;
}

} // namespace

SignatureCheck checkTempKeySignature(const QString &signatureText, const QByteArray &content, X509 *authority)
{
    SignatureCheck check;
    if (signatureText.size() > MaxSignatureText)
        return check;
    const qsizetype separator = signatureText.indexOf(u"!!!");
    bool isNumber = false;
    check.providerType = signatureText.left(separator).toInt(&isNumber);
    if (separator <= 0 || !isNumber)
        return check;
    const auto decoded = QByteArray::fromBase64Encoding(signatureText.mid(separator + 3).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return check;

    const BioPtr der = memoryBio(decoded.decoded);
    const CmsPtr cms(der ? d2i_CMS_bio(der.get(), nullptr) : nullptr);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1
        || sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return check;

    // First the signature alone, then whose it is.
    const BioPtr data = memoryBio(content);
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
    check.signer = describe(signer);
    const CertStackPtr included(CMS_get1_certs(cms.get()));
    check.verdict = issuedBy(signer, authority, included.get()) ? SignatureVerdict::Good : SignatureVerdict::UntrustedSigner;
    return check;
}

} // namespace sim
