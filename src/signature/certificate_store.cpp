/*
 * Reads the certificate folders. readStoreCertificateFiles lists a folder's certificate files by
 * extension, in case-insensitive name order. certificatesOfFile turns each file into zero or more
 * DER certificates. readStoreCertificates drops the file names, and loadTrustStore parses those
 * bytes again into an OpenSSL store. Nothing is kept between calls, so every call reads the folder
 * anew.
 */
#include "signature/certificate_store.h"

#include "signature/openssl_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace signature {

namespace {

// A certificate file is small; a larger file is not read.
constexpr qint64 kMaxCertificateFileSize = 4 << 20;

QList<QByteArray> certificatesOfFile(const QString &path)
{
    QFile file(path);
    // A file that is too large or cannot be opened contributes no certificates.
    if (file.size() > kMaxCertificateFileSize || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Bytes that certificateFromDer accepts are kept exactly as read; anything else is tried as
    // PEM.
    if (const X509Handle der = certificateFromDer(bytes))
        return {bytes};

    QList<QByteArray> certificates;
    const std::unique_ptr<BIO, OpenSslDeleter<BIO_free>> bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    // PEM blocks are read in turn until the first one that does not parse, and each certificate is
    // re-encoded to DER. A null BIO gives an empty list.
    while (bio) {
        const X509Handle certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate)
            break;
        certificates.append(certificateDer(certificate.get()));
    }
    // The read that ends the loop leaves an error on OpenSSL's queue, and it is cleared here so
    // that it does not show up in later calls.
    ERR_clear_error();
    return certificates;
}

} // namespace

QList<StoreCertificate> readStoreCertificateFiles(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.cer"), QStringLiteral("*.crt"),
                                             QStringLiteral("*.der"), QStringLiteral("*.pem")},
                                            QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    QList<StoreCertificate> certificates;
    for (const QString &file : files) {
        // Only the last suffix is dropped, so "a.b.cer" gives "a.b".
        const QString baseName = QFileInfo(file).completeBaseName();
        for (const QByteArray &der : certificatesOfFile(dir.filePath(file)))
            certificates.append({baseName, der});
    }
    return certificates;
}

QList<QByteArray> readStoreCertificates(const QString &folder)
{
    QList<QByteArray> certificates;
    for (const StoreCertificate &stored : readStoreCertificateFiles(folder))
        certificates.append(stored.der);
    return certificates;
}

TrustStore loadTrustStore(const QString &trustFolder)
{
    TrustStore store(X509_STORE_new());
    if (!store)
        return store;
    for (const QByteArray &der : readStoreCertificates(trustFolder)) {
        // Bytes that do not parse are skipped. X509_STORE_add_cert takes its own reference, so
        // freeing the handle after each pass leaves the store's copy in place.
        if (const X509Handle certificate = certificateFromDer(der))
            X509_STORE_add_cert(store.get(), certificate.get());
    }
    ERR_clear_error();
    return store;
}

} // namespace signature
