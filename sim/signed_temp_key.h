#pragma once

#include "signature/cert_info.h"

#include <QByteArray>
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

// Checks `signatureText` ("<provider type>!!!<Base64 DER CMS SignedData, detached>") over
// `content` with `authority` as the only trust anchor. Certificate lifetimes are not
// checked here: the caller tells an expired certificate from a bad signature. For the
// crypto service (99999) the Base64 after "!!!" encodes the service's own text form of the
// signature, which is the Base64 of the DER; the identity card's (424) is the DER's Base64
// as the card service returns it, as for any key container.
// Whether `signer` chains up to `authority` (with `untrusted` as intermediates), lifetimes
// aside.
bool issuedBy(X509 *signer, X509 *authority, STACK_OF(X509) *untrusted);

SignatureCheck checkTempKeySignature(const QString &signatureText, const QByteArray &content, X509 *authority);

} // namespace sim
