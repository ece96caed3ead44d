#pragma once

#include "signature/cert_info.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/types.h>
#include <openssl/x509.h>

namespace sim {

// The pseudo provider types of signatures made by the local crypto service and by the
// identity card.
constexpr int CryptoServiceProviderType = 99999;
constexpr int IdCardProviderType = 424;

enum class SignatureVerdict {
    Malformed,       // not "<provider>!!!<Base64 of a detached CMS SignedData>" with one signer
    WrongSignature,  // does not sign these bytes
    UntrustedSigner, // signs them, with a certificate the authority did not issue
    OutsideLifetime, // signs them, issued by the authority, but a certificate of the chain
                     // (the signer's, an intermediate's or the root's) was not in force at
                     // the signing time
    Good,
};

struct SignatureCheck
{
    SignatureVerdict verdict = SignatureVerdict::Malformed;
    int providerType = 0;
    // The signer's certificate, for UntrustedSigner and Good (DER empty otherwise).
    QByteArray signerDer;
    signature::TCertInfo signer;
};

// Whether `signer` chains up to `authority` (with `untrusted` as intermediates): with every
// certificate of the chain in force at `at`, or lifetimes aside when `at` is null.
bool issuedBy(X509 *signer, X509 *authority, STACK_OF(X509) *untrusted, const QDateTime &at = QDateTime());

// Checks `signatureText` ("<provider type>!!!<Base64 DER CMS SignedData, detached>") over
// `content` with `authority` as the only trust anchor, every certificate of the chain at the
// signing time the signature carries (at `now` when it carries none). For the crypto
// service (99999) the Base64 after "!!!" encodes the service's own text form of the
// signature, which is the Base64 of the DER; the identity card's (424) is the DER's Base64
// as the card service returns it, as for any key container.
SignatureCheck checkTempKeySignature(const QString &signatureText, const QByteArray &content, X509 *authority,
                                     const QDateTime &now);

} // namespace sim
