#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <openssl/types.h>

#include <optional>
#include <utility>

namespace sim {

// What the login service tells about the certificate that signed a temporary key.
struct SignerCertificate
{
    QByteArray der;
    QString serialNumber; // upper-case hex
    QString publicKey;    // DER SubjectPublicKeyInfo, upper-case hex
    QDateTime validFrom;  // UTC
    QDateTime validTo;
    // (dotted OID, text) pairs in the order of the name
    QList<std::pair<QString, QString>> subject;
    QList<std::pair<QString, QString>> issuer;
};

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
    std::optional<SignerCertificate> signer; // set for UntrustedSigner and Good
};

// Checks `signatureText` ("<provider type>!!!<Base64 DER CMS SignedData, detached>") over
// `content` with `authority` as the only trust anchor. Certificate lifetimes are not
// checked here: the caller tells an expired certificate from a bad signature.
SignatureCheck checkTempKeySignature(const QString &signatureText, const QByteArray &content, X509 *authority);

} // namespace sim
