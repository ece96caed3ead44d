#pragma once

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace signature {

// Owning handles for the OpenSSL objects the key providers pass around.
template <auto Free>
struct OpenSslDeleter
{
    template <typename T>
    void operator()(T *p) const { Free(p); }
};
using PkeyHandle = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using X509Handle = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;

// DER of a certificate, or empty.
QByteArray certificateDer(const X509 *certificate);
// The certificate read from DER, or null.
X509Handle certificateFromDer(const QByteArray &der);
// DER SubjectPublicKeyInfo of a key or of a certificate's key, or empty.
QByteArray publicKeyInfoDer(const EVP_PKEY *key);
QByteArray certificatePublicKeyInfo(const X509 *certificate);

} // namespace signature
