#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace signature {

// The signing time a signature carries: the wall-clock fields of `signingTime` taken as they
// stand, or those of the local clock when it is null, written as if they were UTC. The login
// server reads the attribute that way, so no zone shift may be applied.
QDateTime signingTimeAttributeFields(const QDateTime &signingTime);

// The hash that goes with the certificate's own signature algorithm (SHA-256 for
// sha256WithRSAEncryption or ecdsa-with-SHA256, and so on); null when the algorithm names
// none, which leaves the choice to the key type.
const EVP_MD *digestPairedWithCertificate(const X509 *certificate);

// A detached CMS SignedData over `data`, DER-encoded: one signer, its certificate as the only
// certificate of the message, no CRLs, and signed attributes of content type, message digest
// and the signing time (signingTimeAttributeFields) and nothing else. Raises ECryptoError
// (NTE_BAD_LEN, before anything is read, for data above INT_MAX bytes).
QByteArray signDetached(EVP_PKEY *key, X509 *certificate, QByteArrayView data,
                        const QDateTime &signingTime, const EVP_MD *digest);
QByteArray signDetached(EVP_PKEY *key, X509 *certificate, QByteArrayView data,
                        const QDateTime &signingTime);

} // namespace signature
