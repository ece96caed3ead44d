#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <openssl/x509_vfy.h>

#include <memory>

namespace signature {

// The user's personal certificate store: the certificate files of a folder (*.cer, *.crt,
// *.der, *.pem; DER or PEM, several PEM certificates to a file allowed), read in file-name
// order. A missing folder is an empty store.
QList<QByteArray> readStoreCertificates(const QString &folder);

// The same certificates, each with the base name of the file it was read from.
struct StoreCertificate
{
    QString fileBaseName;
    QByteArray der;
};
QList<StoreCertificate> readStoreCertificateFiles(const QString &folder);

struct X509StoreDeleter
{
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, X509StoreDeleter>;

// Trusted roots and intermediate certificates for chain building: those of the trust
// folder only (the system's CA bundle is for TLS, never a trust anchor for signatures).
// Intermediates only help build chains; a chain is trusted when it ends at a self-signed
// certificate of the store.
TrustStore loadTrustStore(const QString &trustFolder);

} // namespace signature
