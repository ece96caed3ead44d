#pragma once

#include "signature/cert_info.h"

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

namespace sim {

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
// checked here: the caller tells an expired certificate from a bad signature.
SignatureCheck checkTempKeySignature(const QString &signatureText, const QByteArray &content, X509 *authority);

} // namespace sim
