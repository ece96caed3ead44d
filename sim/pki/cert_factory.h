#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <openssl/types.h>

#include <memory>
#include <utility>

namespace pki {

// Certificates, keys and revocation lists made at run time, so that no key sits in the
// repository: exchange-sim's certification authority and traders' certificates, and the
// signature tests' own. Every call returns null members when OpenSSL fails; callers check
// `isNull()` right after making what they need.

// One attribute of a distinguished name: a dotted OID or an OpenSSL short name ("CN", "O",
// "SN", "GN"), and its text, encoded as UTF8String.
struct NameAttribute
{
    QString type;
    QString value;
};

enum class KeyKind { EcP256, Rsa2048 };

struct CertificateRequest
{
    // In encoding order; empty gives a single "CN=Test".
    QList<NameAttribute> subject;
    // The serial number's content bytes, most significant first; empty gives 16 random bytes.
    QByteArray serial;
    // UTC; null gives an hour ago and a year later.
    QDateTime notBefore;
    QDateTime notAfter;
    KeyKind keyKind = KeyKind::EcP256;
    bool isCa = false;
    // OpenSSL configuration texts; empty leaves the extension out. A CA gets
    // "critical,keyCertSign,cRLSign" when keyUsage is empty.
    QString keyUsage = QStringLiteral("critical,digitalSignature,nonRepudiation");
    QString extendedKeyUsage;
    QString crlDistributionPoint; // an URI, e.g. "file:///tmp/x.crl"
    // Further extensions holding one string value: OID → text (encoded as UTF8String).
    QList<std::pair<QString, QString>> textExtensions;
    // Further extensions with ready DER contents: OID → the extnValue's bytes.
    QList<std::pair<QString, QByteArray>> rawExtensions;
};

// A certificate with its private key.
class IssuedCertificate
{
public:
    IssuedCertificate() = default;
    IssuedCertificate(std::shared_ptr<X509> certificate, std::shared_ptr<EVP_PKEY> key);

    bool isNull() const { return !m_certificate || !m_key; }
    X509 *x509() const { return m_certificate.get(); }
    EVP_PKEY *key() const { return m_key.get(); }

    QByteArray der() const;
    QByteArray pem() const;
    // The private key as unencrypted PKCS#8 PEM.
    QByteArray keyPem() const;
    // The private key as encrypted PKCS#8 PEM (AES-256, key derived from `password`).
    QByteArray encryptedKeyPem(const QString &password) const;
    // The certificate and key read back from pem() and keyPem(); null when either is unreadable
    // or they do not belong together.
    static IssuedCertificate fromPem(const QByteArray &certificatePem, const QByteArray &keyPem);

    // A PKCS#12 file with the key, this certificate and `chain` (issuers), AES-256 protected
    // with `password`. The certificates are encrypted too unless `certificatesReadable`: a
    // key container's certificate is public, and the signer lists containers by it before
    // any password is given.
    enum class Certificates { Encrypted, Readable };
    QByteArray pkcs12(const QString &password, const QString &friendlyName,
                      const QList<IssuedCertificate> &chain = {},
                      Certificates certificates = Certificates::Encrypted) const;

private:
    std::shared_ptr<X509> m_certificate;
    std::shared_ptr<EVP_PKEY> m_key;
};

// The key of encryptedKeyPem(), opened with `password`; null when the password is wrong or
// the text is no encrypted PKCS#8 key (an unencrypted key is refused, so that no password
// opens it). Never asks for a password on the terminal.
std::shared_ptr<EVP_PKEY> openEncryptedKey(const QByteArray &pem, const QString &password);

// Made by `issuer`, or self-signed when `issuer` is null.
IssuedCertificate makeCertificate(const CertificateRequest &request, const IssuedCertificate &issuer = {});

// A CA certificate with the given common name (self-signed when `issuer` is null).
IssuedCertificate makeCa(const QString &commonName, const IssuedCertificate &issuer = {});

struct RevokedEntry
{
    QByteArray serial; // content bytes, most significant first
    QDateTime revokedAt; // UTC
    int reason = -1;     // CRL reason code, or -1 for no reason extension
};

// A DER CRL signed by `ca`, valid from `thisUpdate` to `nextUpdate` (UTC; null gives an hour
// ago and a week later).
QByteArray makeCrl(const IssuedCertificate &ca, const QList<RevokedEntry> &revoked,
                   const QDateTime &thisUpdate = {}, const QDateTime &nextUpdate = {});

} // namespace pki
