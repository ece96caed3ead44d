#pragma once

#include "signature/cms_handles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace signature {

// The result of verifying a detached signature.
struct TEDInfo
{
    bool Valid = false; // signature and certificate both valid
    bool SignValid = false;
    bool CertValid = false;
    QString CertTrustStatusErrorDescription;
    QString CertTrustStatusInfoDescription;
    QString SignatureValue; // base64 of the signature value, filled by the Avest route only
};

// What a chain is built against: the certificates of one trust folder (the only trust
// anchors: the system's CA bundle serves TLS, never signatures) and the certificates the
// signature carries as intermediates. Revocation is checked for every certificate of the
// chain but a self-signed root, against the CRLs of `crlFolder` ("*.crl", sub-folders
// included) when it is set, else against those kept in the trust folder.
struct ChainPolicy
{
    QString trustFolder;
    QString crlFolder;
    QDateTime validationTime; // certificate lifetimes; null: now
    QDateTime revocationTime; // the time a CRL must be in force at; null: now
};

struct ChainStatus
{
    std::uint32_t errorStatus = 0;
    std::uint32_t infoStatus = 0;
};

// Builds the certificate's chain and describes it with the trust bits. Raises ECryptoError
// when the chain cannot be built at all (not when it is untrusted).
ChainStatus certificateChainStatus(X509 *certificate, STACK_OF(X509) *intermediates,
                                   const ChainPolicy &policy);

// A detached CMS signature read from DER bytes or from their base64 text (blanks and line
// breaks allowed, PEM armour too); bytes that are no CMS message give a signer count of -1.
// A size above INT_MAX raises ECryptoError (NTE_BAD_LEN).
class DetachedSignature
{
public:
    explicit DetachedSignature(QByteArrayView derOrBase64);

    int signerCount() const;
    // The first signer's signing-time attribute, its fields taken as written (UTC spec);
    // null when there is none.
    QDateTime signingTime() const;
    // Checks the first signer's signature over `content`; raises ECryptoError
    // (NTE_BAD_SIGNATURE when it does not match). Returns the signer's certificate, owned by
    // this object.
    X509 *verifyFirstSigner(QByteArrayView content);
    // The certificates the message carries, owned by this object.
    STACK_OF(X509) *certificates();

private:
    cms::CmsPtr m_message;
    cms::X509StackPtr m_certificates;
};

// Looks the certificate up in every "*.crl" file under `folder` (sub-folders included) that
// is in force now; a CRL of the certificate's issuer that lists it makes CertValid false and
// appends the reason and the revocation time to CertTrustStatusInfoDescription. Files that
// are no CRL, and CRLs outside their validity, are passed over.
void CheckRevocationByCRLFiles(X509 *certificate, const QString &folder, TEDInfo &info);

struct DetachedVerification
{
    TEDInfo info;
    QDateTime signingTime;
    cms::X509Ptr signer;
};

// The verification of a detached signature (DER or base64 text) over `content`: signer
// count, signing time, signature, the chain at the signing time with the revocation of
// every certificate of it, and, when the policy names a CRL folder, the CRL files' text.
// Raises "Нет ни одного подписчика" for a message without signers, and ECryptoError for a
// size above INT_MAX, a message that cannot be read or a signature that does not match; an
// untrusted chain is reported in the result.
DetachedVerification verifyDetachedSignature(QByteArrayView content, QByteArrayView signature,
                                             ChainPolicy policy);

} // namespace signature
