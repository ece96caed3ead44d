#pragma once

#include "signature/cms_handles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/evp.h>

namespace signingtest {

using signature::cms::X509CrlPtr;
using signature::cms::X509Ptr;
using PKeyPtr = std::unique_ptr<EVP_PKEY, signature::cms::OpenSslFree<EVP_PKEY_free>>;

// A key and its certificate, made at run time so that no key sits in the repository.
struct Identity
{
    PKeyPtr key;
    X509Ptr certificate;
};

struct CertificateSpec
{
    QString commonName;
    bool ca = false;
    qint64 notBeforeOffset = -3600; // seconds from now
    qint64 notAfterOffset = 30 * 24 * 3600;
    long serial = 1;
    const EVP_MD *digest = nullptr; // SHA-256 when null
    bool rsa = false;               // EC P-256 otherwise
};

// A certificate signed by `issuer`, or self-signed when `issuer` is null. Fails the test
// (QVERIFY in the caller's stead) by returning an empty identity when OpenSSL fails.
Identity makeIdentity(const CertificateSpec &spec, const Identity *issuer = nullptr);

struct CrlEntry
{
    long serial = 1;
    QDateTime revoked;  // UTC
    int reason = -1;    // no reason-code extension when negative
};

X509CrlPtr makeCrl(const Identity &issuer, const QList<CrlEntry> &entries, qint64 thisUpdateOffset = -3600,
                   qint64 nextUpdateOffset = 7 * 24 * 3600);

QByteArray certificatePem(X509 *certificate);
QByteArray crlDer(X509_CRL *crl);
QByteArray pkcs12(const Identity &identity, const QString &password);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace signingtest
