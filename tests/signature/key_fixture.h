#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace keyfixture {

template <auto Free>
struct Deleter
{
    template <typename T>
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;

// Keys and certificates made at run time, so that no secret sits in the repository.
Key makeRsaKey();
struct Identity
{
    Key key;
    Certificate certificate;
};
Identity makeCa(const QString &commonName);
// An end-entity certificate for `key`, issued by `ca`, with the subject's common name,
// surname, given name and organisation.
Certificate issue(const Identity &ca, EVP_PKEY *key, const QString &commonName, const QString &organisation = {});

QByteArray der(X509 *certificate);
bool writeFile(const QString &path, const QByteArray &bytes);
bool writePkcs8Pem(const QString &path, EVP_PKEY *key);
// A PKCS#12 file; `readableCertificate` keeps the certificate outside the encryption.
bool writePkcs12(const QString &path, EVP_PKEY *key, X509 *certificate, const QString &password,
                 bool readableCertificate);

// A SoftHSM2 token in a folder of its own (SOFTHSM2_CONF is set for the process).
class SoftHsmToken
{
public:
    static QString modulePath();
    // Creates the configuration and an initialised token with the user PIN.
    bool create(const QString &folder, const QString &label, const QString &pin);
    // Imports a key pair under the id (hex) and label, and the certificate when given.
    bool importKey(EVP_PKEY *key, const QString &idHex, const QString &keyLabel, X509 *certificate);
    QString lastError() const { return m_lastError; }

private:
    bool run(const QString &program, const QStringList &arguments);

    QString m_folder;
    QString m_label;
    QString m_pin;
    QString m_lastError;
    int m_files = 0;
};

} // namespace keyfixture
