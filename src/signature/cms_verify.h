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

// Where revocation is looked up while a chain is built.
enum class ChainRevocation {
    TrustedStore, // CRLs kept with the trusted certificates; none kept for a CA is no error
    None,         // left to CheckRevocationByCRLFiles afterwards
};

// What a chain is built against: the certificates (and CRLs) of a trust folder, the
// system's CA bundle, and the certificates the signature carries as intermediates.
struct ChainPolicy
{
    QString trustFolder;
    bool systemCaBundle = true;
    QDateTime validationTime; // null: now
    ChainRevocation revocation = ChainRevocation::TrustedStore;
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

// A detached CMS signature read from DER bytes; bytes that are no CMS message give a
// signer count of -1.
class DetachedSignature
{
public:
    explicit DetachedSignature(QByteArrayView der);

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

// The verification of a detached signature over `content`: signer count, signing time,
// signature, chain at the signing time and, when `crlFolder` is given, the CRL files.
// Raises "Нет ни одного подписчика" for a message without signers and ECryptoError for a
// message that cannot be read or a signature that does not match; an untrusted chain is
// reported in the result.
DetachedVerification verifyDetachedSignature(QByteArrayView content, QByteArrayView signature,
                                             ChainPolicy policy, const QString &crlFolder);

} // namespace signature
