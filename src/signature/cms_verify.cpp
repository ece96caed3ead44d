#include "signature/cms_verify.h"

#include "platform/user_error.h"
#include "signature/Wcrypt2Errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace signature {

namespace {


// Certificates and CRLs in a file larger than this are not ours to read.
constexpr qint64 MaxTrustFileSize = 16 * 1024 * 1024;

[[noreturn]] void fail(std::uint32_t code)
{
    ERR_clear_error();
    throw ECryptoError(CryptoErrorText(code), code, CryptoErrorName(code));
}

QDateTime fieldsOf(const ASN1_TIME *time)
{
    std::tm fields{};
    if (!time || ASN1_TIME_to_tm(time, &fields) != 1)
        return QDateTime();
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

// A date-time as the fields it shows, for comparison with ASN.1 times.
time_t asTimeT(const QDateTime &fields)
{
    return time_t(QDateTime(fields.date(), fields.time(), Qt::UTC).toSecsSinceEpoch());
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (file.size() > MaxTrustFileSize || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Every certificate and CRL of a PEM file, or the one of a DER file.
struct TrustFileContents
{
    std::vector<cms::X509Ptr> certificates;
    std::vector<cms::X509CrlPtr> crls;
};

TrustFileContents readTrustFile(const QByteArray &bytes)
{
    TrustFileContents contents;
    if (bytes.contains("-----BEGIN")) {
        const cms::BioPtr bio = cms::readOnlyBio(bytes);
        STACK_OF(X509_INFO) *infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
        for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
            X509_INFO *item = sk_X509_INFO_value(infos, i);
            if (item->x509) {
                contents.certificates.emplace_back(item->x509);
                item->x509 = nullptr;
            }
            if (item->crl) {
                contents.crls.emplace_back(item->crl);
                item->crl = nullptr;
            }
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    } else {
        auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
        if (X509 *certificate = d2i_X509(nullptr, &data, long(bytes.size())))
            contents.certificates.emplace_back(certificate);
        data = reinterpret_cast<const unsigned char *>(bytes.constData());
        if (X509_CRL *crl = d2i_X509_CRL(nullptr, &data, long(bytes.size())))
            contents.crls.emplace_back(crl);
    }
    ERR_clear_error();
    return contents;
}

// The certificates of the trust folder's files go into the store; its CRLs are returned.
std::vector<cms::X509CrlPtr> addTrustFolder(X509_STORE *store, const QString &folder)
{
    std::vector<cms::X509CrlPtr> crls;
    if (folder.isEmpty())
        return crls;
    QDirIterator files(folder, QDir::Files | QDir::Readable);
    while (files.hasNext()) {
        TrustFileContents contents = readTrustFile(readSmallFile(files.next()));
        for (const auto &certificate : contents.certificates)
            X509_STORE_add_cert(store, certificate.get());
        for (auto &crl : contents.crls)
            crls.push_back(std::move(crl));
    }
    ERR_clear_error();
    return crls;
}

// The CRLs of every "*.crl" file under the folder, sub-folders included.
std::vector<cms::X509CrlPtr> crlFilesUnder(const QString &folder)
{
    std::vector<cms::X509CrlPtr> crls;
    if (folder.isEmpty())
        return crls;
    QDirIterator files(folder, {QStringLiteral("*.crl")}, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        for (auto &crl : readTrustFile(readSmallFile(files.next())).crls)
            crls.push_back(std::move(crl));
    }
    return crls;
}

bool crlInForce(X509_CRL *crl, time_t at)
{
    const ASN1_TIME *thisUpdate = X509_CRL_get0_lastUpdate(crl);
    const ASN1_TIME *nextUpdate = X509_CRL_get0_nextUpdate(crl);
    return thisUpdate && nextUpdate && ASN1_TIME_cmp_time_t(thisUpdate, at) <= 0
        && ASN1_TIME_cmp_time_t(nextUpdate, at) >= 0;
}

// Whether the CRL was issued, and signed, by the certificate's issuer.
bool crlOfIssuer(X509_CRL *crl, X509 *issuer)
{
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    const bool result = key && X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) == 0
        && (X509_get_key_usage(issuer) & KU_CRL_SIGN) != 0 && X509_CRL_verify(crl, key) == 1;
    ERR_clear_error();
    return result;
}

// The revocation bits of a built chain. OpenSSL judges CRLs and certificates at one time;
// here they are apart: the chain is built at the signing time, and a CRL counts when it is in
// force at `crlTime` (now), so a CRL published after a signature still vouches for it. An
// entry revokes whatever its date: the signing time is the signer's own claim, and a key
// revoked for compromise could sign with any date it likes. A self-signed root has no one to
// revoke it and is not looked up. `endListedElsewhere` leaves the end certificate's entry to
// CheckRevocationByCRLFiles (its "no CRL" still counts).
std::uint32_t chainRevocationStatus(STACK_OF(X509) *chain, const std::vector<cms::X509CrlPtr> &crls,
                                    time_t crlTime, bool endListedElsewhere)
{
    std::uint32_t status = 0;
    const int length = sk_X509_num(chain);
    for (int i = 0; i < length; ++i) {
        X509 *certificate = sk_X509_value(chain, i);
        if (X509_self_signed(certificate, 0) == 1)
            continue;
        X509 *issuer = i + 1 < length ? sk_X509_value(chain, i + 1) : nullptr;
        bool covered = false;
        bool revoked = false;
        for (const auto &crl : crls) {
            if (!issuer || !crlInForce(crl.get(), crlTime) || !crlOfIssuer(crl.get(), issuer))
                continue;
            covered = true;
            X509_REVOKED *entry = nullptr;
            if (X509_CRL_get0_by_cert(crl.get(), &entry, certificate) == 1 && entry
                && ASN1_TIME_cmp_time_t(X509_REVOKED_get0_revocationDate(entry), crlTime) <= 0)
                revoked = true;
        }
        if (!covered)
            status |= trust_error::CERT_TRUST_REVOCATION_STATUS_UNKNOWN | trust_error::CERT_TRUST_IS_OFFLINE_REVOCATION;
        else if (revoked && !(i == 0 && endListedElsewhere))
            status |= trust_error::CERT_TRUST_IS_REVOKED;
    }
    ERR_clear_error();
    return status;
}

std::uint32_t trustErrorBit(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return trust_error::CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_REVOKED:
        return trust_error::CERT_TRUST_IS_REVOKED;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return trust_error::CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return trust_error::CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return trust_error::CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return trust_error::CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
        return trust_error::CERT_TRUST_REVOCATION_STATUS_UNKNOWN | trust_error::CERT_TRUST_IS_OFFLINE_REVOCATION;
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
        return trust_error::CERT_TRUST_REVOCATION_STATUS_UNKNOWN;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
        return trust_error::CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
        return trust_error::CERT_TRUST_INVALID_POLICY_CONSTRAINTS;
    case X509_V_ERR_NO_EXPLICIT_POLICY:
        return trust_error::CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
        return trust_error::CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
    case X509_V_ERR_PERMITTED_VIOLATION:
        return trust_error::CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT;
    case X509_V_ERR_EXCLUDED_VIOLATION:
        return trust_error::CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT;
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return trust_error::CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT;
    case X509_V_ERR_SUBTREE_MINMAX:
        return trust_error::CERT_TRUST_INVALID_NAME_CONSTRAINTS;
    default:
        // Any other objection to a certificate of the chain.
        return trust_error::CERT_TRUST_INVALID_EXTENSION;
    }
}

struct ChainCollector
{
    std::uint32_t errorStatus = 0;
};

int collectingIndex()
{
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Notes every objection and lets the chain be built to its end, so that all of them are
// reported together, as a chain status is.
int collectTrustErrors(int ok, X509_STORE_CTX *context)
{
    if (ok == 1)
        return 1;
    auto *collector = static_cast<ChainCollector *>(X509_STORE_CTX_get_ex_data(context, collectingIndex()));
    collector->errorStatus |= trustErrorBit(X509_STORE_CTX_get_error(context));
    return 1;
}

std::uint32_t issuerMatch(X509 *certificate, X509 *issuer)
{
    if (X509_check_issued(issuer, certificate) != X509_V_OK)
        return 0;
    auto *keyIdentifier = static_cast<AUTHORITY_KEYID *>(
        X509_get_ext_d2i(certificate, NID_authority_key_identifier, nullptr, nullptr));
    std::uint32_t match = trust_info::CERT_TRUST_HAS_NAME_MATCH_ISSUER;
    if (keyIdentifier && keyIdentifier->issuer && keyIdentifier->serial)
        match = trust_info::CERT_TRUST_HAS_EXACT_MATCH_ISSUER;
    else if (keyIdentifier && keyIdentifier->keyid)
        match = trust_info::CERT_TRUST_HAS_KEY_MATCH_ISSUER;
    AUTHORITY_KEYID_free(keyIdentifier);
    return match;
}

// The certificate's own info bits (how its issuer was found, whether it signs itself) and
// the chain's: complete up to a self-signed root, and ending at a trusted one.
std::uint32_t chainInfoStatus(STACK_OF(X509) *chain, std::uint32_t errorStatus)
{
    const int length = sk_X509_num(chain);
    if (length == 0)
        return 0;
    X509 *certificate = sk_X509_value(chain, 0);
    std::uint32_t info = 0;
    if (X509_self_signed(certificate, 0) == 1)
        info |= trust_info::CERT_TRUST_IS_SELF_SIGNED | issuerMatch(certificate, certificate);
    else if (length > 1)
        info |= issuerMatch(certificate, sk_X509_value(chain, 1));
    if (X509_self_signed(sk_X509_value(chain, length - 1), 0) == 1) {
        info |= trust_info::CERT_TRUST_IS_COMPLEX_CHAIN;
        if ((errorStatus & (trust_error::CERT_TRUST_IS_UNTRUSTED_ROOT | trust_error::CERT_TRUST_IS_PARTIAL_CHAIN)) == 0)
            info |= trust_info::CERT_TRUST_HAS_PREFERRED_ISSUER;
    }
    return info;
}

QString revocationTimeText(const QDateTime &time)
{
    return time.time() == QTime(0, 0) ? time.toString(u"dd.MM.yyyy") : time.toString(u"dd.MM.yyyy HH:mm:ss");
}

} // namespace

ChainStatus certificateChainStatus(X509 *certificate, STACK_OF(X509) *intermediates,
                                   const ChainPolicy &policy)
{
    const cms::X509StorePtr store(X509_STORE_new());
    if (!store)
        fail(codes::NTE_FAIL);
    // The trust folder is the only source of trust anchors: no default paths here.
    std::vector<cms::X509CrlPtr> crls = addTrustFolder(store.get(), policy.trustFolder);
    const bool crlFiles = !policy.crlFolder.isEmpty();
    if (crlFiles)
        crls = crlFilesUnder(policy.crlFolder);
    ERR_clear_error();

    const cms::X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), certificate, intermediates) != 1)
        fail(codes::NTE_FAIL);

    ChainCollector collector;
    X509_STORE_CTX_set_ex_data(context.get(), collectingIndex(), &collector);
    X509_STORE_CTX_set_verify_cb(context.get(), collectTrustErrors);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const time_t signingTime = time_t((policy.validationTime.isValid() ? policy.validationTime : now).toSecsSinceEpoch());
    const time_t crlTime = time_t((policy.revocationTime.isValid() ? policy.revocationTime : now).toSecsSinceEpoch());
    // The chain at the signing time, without CRLs: revocation is judged below, at its own times.
    X509_STORE_CTX_set_time(context.get(), 0, signingTime);

    const int verified = X509_verify_cert(context.get());
    if (verified != 1 && collector.errorStatus == 0) {
        // Refused without a word to the callback: a chain that cannot be called trusted.
        const int error = X509_STORE_CTX_get_error(context.get());
        if (verified < 0 || error == X509_V_OK)
            fail(codes::NTE_FAIL);
        collector.errorStatus |= trustErrorBit(error);
    }
    ERR_clear_error();
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(context.get());
    ChainStatus status;
    status.errorStatus = collector.errorStatus | chainRevocationStatus(chain, crls, crlTime, crlFiles);
    status.infoStatus = chainInfoStatus(chain, status.errorStatus);
    return status;
}

namespace {

CMS_ContentInfo *cmsFromDer(QByteArrayView der)
{
    auto *data = reinterpret_cast<const unsigned char *>(der.data());
    return d2i_CMS_ContentInfo(nullptr, &data, long(der.size()));
}

// The DER under a base64 text: PEM armour dropped, blanks and line breaks skipped; empty
// when it is no base64.
QByteArray derFromBase64Text(QByteArrayView text)
{
    QByteArrayView body = text;
    const qsizetype begin = body.indexOf("-----BEGIN");
    if (begin >= 0) {
        const qsizetype lineEnd = body.indexOf('\n', begin);
        body = lineEnd < 0 ? QByteArrayView() : body.sliced(lineEnd + 1);
        const qsizetype end = body.indexOf("-----END");
        if (end >= 0)
            body = body.first(end);
    }
    QByteArray compact;
    compact.reserve(body.size());
    for (const char c : body) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.append(c);
    }
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace

DetachedSignature::DetachedSignature(QByteArrayView derOrBase64)
{
    cms::requireIntLength(derOrBase64.size());
    m_message.reset(cmsFromDer(derOrBase64));
    if (!m_message) {
        const QByteArray der = derFromBase64Text(derOrBase64);
        if (!der.isEmpty())
            m_message.reset(cmsFromDer(der));
    }
    ERR_clear_error();
}

int DetachedSignature::signerCount() const
{
    if (!m_message || OBJ_obj2nid(CMS_get0_type(m_message.get())) != NID_pkcs7_signed)
        return -1;
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(m_message.get());
    return signers ? sk_CMS_SignerInfo_num(signers) : 0;
}

QDateTime DetachedSignature::signingTime() const
{
    if (signerCount() <= 0)
        return QDateTime();
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(m_message.get()), 0);
    QDateTime time;
    const int count = CMS_signed_get_attr_count(signer);
    for (int i = 0; i < count; ++i) {
        X509_ATTRIBUTE *attribute = CMS_signed_get_attr(signer, i);
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_pkcs9_signingTime
            || X509_ATTRIBUTE_count(attribute) < 1)
            continue;
        const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)) {
            const QDateTime decoded = fieldsOf(value->value.utctime);
            if (decoded.isValid())
                time = decoded; // the last one wins
        }
    }
    ERR_clear_error();
    return time;
}

X509 *DetachedSignature::verifyFirstSigner(QByteArrayView content)
{
    cms::requireIntLength(content.size());
    const int signers = signerCount();
    if (signers < 0)
        fail(m_message ? codes::CRYPT_E_UNEXPECTED_MSG_TYPE : codes::CRYPT_E_BAD_ENCODE);
    if (signers == 0)
        fail(codes::CRYPT_E_SIGNER_NOT_FOUND);
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(m_message.get()), 0);
    CMS_set1_signers_certs(m_message.get(), nullptr, 0);
    X509 *certificate = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, &certificate, nullptr, nullptr);
    if (!certificate)
        fail(codes::CRYPT_E_SIGNER_NOT_FOUND);

    if (CMS_signed_get_attr_count(signer) >= 0 && CMS_SignerInfo_verify(signer) != 1)
        fail(codes::NTE_BAD_SIGNATURE);

    // The digests of the content are computed by the BIOs that CMS_dataInit puts in front of
    // it; reading through them to the end feeds them.
    cms::BioPtr contentBio = cms::readOnlyBio(content);
    if (!contentBio)
        fail(codes::NTE_FAIL);
    BIO *chain = CMS_dataInit(m_message.get(), contentBio.get());
    if (!chain)
        fail(codes::NTE_BAD_SIGNATURE);
    contentBio.release(); // now the end of the chain
    const cms::BioPtr owner(chain);
    char buffer[4096];
    while (BIO_read(chain, buffer, int(sizeof buffer)) > 0) {
    }
    if (CMS_SignerInfo_verify_content(signer, chain) != 1)
        fail(codes::NTE_BAD_SIGNATURE);
    ERR_clear_error();
    return certificate;
}

STACK_OF(X509) *DetachedSignature::certificates()
{
    if (!m_certificates && m_message)
        m_certificates.reset(CMS_get1_certs(m_message.get()));
    return m_certificates.get();
}

void CheckRevocationByCRLFiles(X509 *certificate, const QString &folder, TEDInfo &info)
{
    // The CRL's times are compared with the local wall clock, as the signing time is written.
    const time_t now = asTimeT(QDateTime::currentDateTime());
    for (const auto &crl : crlFilesUnder(folder)) {
        if (!crlInForce(crl.get(), now))
            continue;
        // Serial number and issuer name both: a CRL of another CA says nothing of ours.
        X509_REVOKED *entry = nullptr;
        if (X509_CRL_get0_by_cert(crl.get(), &entry, certificate) != 1 || !entry)
            continue;
        const ASN1_TIME *revoked = X509_REVOKED_get0_revocationDate(entry);
        if (ASN1_TIME_cmp_time_t(revoked, now) > 0)
            continue;
        int reason = 0; // an entry without a reason code is "unspecified"
        if (auto *code = static_cast<ASN1_ENUMERATED *>(
                X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr))) {
            reason = int(ASN1_ENUMERATED_get(code));
            ASN1_ENUMERATED_free(code);
        }
        info.CertValid = false;
        info.CertTrustStatusInfoDescription += QStringLiteral("\r\n") + CRLReasonText(reason)
            + QStringLiteral("\r\nВремя : ") + revocationTimeText(fieldsOf(revoked)) + QStringLiteral(" (UTC)");
    }
    ERR_clear_error();
}

DetachedVerification verifyDetachedSignature(QByteArrayView content, QByteArrayView signature,
                                             ChainPolicy policy)
{
    cms::requireIntLength(content.size());
    DetachedSignature message(signature);
    const int signers = message.signerCount();
    if (signers < 0)
        fail(codes::CRYPT_E_BAD_ENCODE);
    if (signers == 0)
        throw platform::UserError(QStringLiteral("Нет ни одного подписчика"));

    DetachedVerification result;
    result.signingTime = message.signingTime();
    X509 *signer = message.verifyFirstSigner(content);
    result.info.SignValid = true;
    X509_up_ref(signer);
    result.signer.reset(signer);

    if (result.signingTime.isValid())
        policy.validationTime = result.signingTime;
    const ChainStatus chain = certificateChainStatus(signer, message.certificates(), policy);
    if (chain.errorStatus != 0) {
        result.info.CertValid = false;
        result.info.CertTrustStatusErrorDescription = TrustErrorStatusText(chain.errorStatus);
    } else {
        result.info.CertValid = true;
        result.info.CertTrustStatusInfoDescription += QStringLiteral("\r\n") + TrustInfoStatusText(chain.infoStatus);
        if (!policy.crlFolder.isEmpty())
            CheckRevocationByCRLFiles(signer, policy.crlFolder, result.info);
    }
    result.info.Valid = result.info.SignValid && result.info.CertValid;
    return result;
}

} // namespace signature
