#pragma once

#include "signature/cms_handles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/evp.h>

namespace signingtest {

using signature::cms::X509CrlPtr;
using signature::cms::X509Ptr;
using PKeyPtr = std::unique_ptr<EVP_PKEY, signature::OpenSslDeleter<EVP_PKEY_free>>;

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
// A software key container: the key encrypted with the password, the certificate readable.
QByteArray pkcs12(const Identity &identity, const QString &password);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace signingtest

#include "signature/signing_services.h"

#include <QStringList>

namespace signingtest {

// Stands in for the local crypto service, whose client is not part of the signer: records
// the calls and answers with signatures made from the item bytes.
class RecordingCryptoService : public signature::CryptoServiceCalls
{
public:
    QStringList calls;
    QList<signature::CryptoServiceEndpoint> endpoints;
    signature::TVerifyInfo verdict;
    QString failure; // when set, every call fails with it

    bool SignStream(const signature::CryptoServiceEndpoint &endpoint, const QString &certificateId,
                    const QByteArray &ansiPassword, const QByteArray &data, const QDateTime &,
                    QByteArray &signature, signature::TCertificateInfo &certificate, QString &errorText) override
    {
        endpoints << endpoint;
        calls << QStringLiteral("sign ") + QString::fromLatin1(data);
        if (!failure.isEmpty()) {
            errorText = failure;
            return false;
        }
        signature = "signed:" + data + "/" + ansiPassword;
        certificate.SubjectCommonName = certificateId + QStringLiteral(" #") + QString::number(calls.size());
        return true;
    }
    bool VerifySignature(const signature::CryptoServiceEndpoint &endpoint, const QByteArray &, const QByteArray &,
                         signature::TCertificateInfo &certificate, signature::TVerifyInfo &answer,
                         QString &errorText) override
    {
        endpoints << endpoint;
        calls << QStringLiteral("verify");
        errorText = failure;
        certificate.SubjectCommonName = QStringLiteral("Сертификат сервиса");
        answer = verdict;
        return failure.isEmpty();
    }
    bool GetCertificateList(const signature::CryptoServiceEndpoint &endpoint, QString &errorText) override
    {
        endpoints << endpoint;
        calls << QStringLiteral("list");
        errorText = failure;
        return failure.isEmpty();
    }
    bool CreateIAPFromStream(const signature::CryptoServiceEndpoint &, const QByteArray &, QByteArray &,
                             QByteArray &, QByteArray &, QString &errorText) override
    {
        errorText = failure;
        return failure.isEmpty();
    }
};

} // namespace signingtest
