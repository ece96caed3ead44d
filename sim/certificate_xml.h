#pragma once

#include <QDateTime>
#include <QString>
#include <QXmlStreamWriter>

#include <openssl/types.h>

namespace sim {

// The crypto service's identifier of a certificate: its subject key identifier in
// upper-case hex, as the "2.5.29.14" extension of its description gives it.
QString cryptoServiceCertificateId(X509 *certificate);

// A time as the crypto service writes it: "2026-03-05T09:07:03Z".
QString cryptoServiceTimeText(const QDateTime &utc);

// Writes the <Certificate> element describing `certificate`: CertificateValidity, Subject
// and Issuer with one element per name attribute (attribute Oid), Extensions (attribute Oid
// on each, key identifiers in hex, the others as OpenSSL prints them, and the holder's legal
// status) and SubjectPublicKeyInfo with the DER SubjectPublicKeyInfo in hex.
void writeCertificateElement(QXmlStreamWriter &xml, X509 *certificate);

} // namespace sim
