/*
 * Converts certificates and keys between OpenSSL objects and DER bytes. Each encoder has OpenSSL
 * allocate the buffer, copies it into a QByteArray and frees it with OPENSSL_free. A null input or
 * a failed encoding gives an empty array.
 */
#include "signature/openssl_util.h"

namespace signature {

QByteArray certificateDer(const X509 *certificate)
{
    unsigned char *der = nullptr;
    // The -1 for a null certificate joins the encoding-failure path below.
    const int size = certificate ? i2d_X509(certificate, &der) : -1;
    if (size <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return bytes;
}

X509Handle certificateFromDer(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i_X509 moves p past the bytes it read. For a 1200-byte input whose certificate ends at
    // byte 1100, p stops 100 bytes short of the end and the handle is reset to null.
    X509Handle certificate(d2i_X509(nullptr, &p, long(der.size())));
    // Trailing bytes after the certificate mean these are not the bytes of one certificate.
    if (certificate && p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        certificate.reset();
    return certificate;
}

QByteArray publicKeyInfoDer(const EVP_PKEY *key)
{
    unsigned char *der = nullptr;
    const int size = key ? i2d_PUBKEY(key, &der) : -1;
    if (size <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return bytes;
}

QByteArray certificatePublicKeyInfo(const X509 *certificate)
{
    // This takes the certificate's key structure as it is, so no EVP_PKEY is built.
    const X509_PUBKEY *key = certificate ? X509_get_X509_PUBKEY(certificate) : nullptr;
    unsigned char *der = nullptr;
    const int size = key ? i2d_X509_PUBKEY(key, &der) : -1;
    if (size <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return bytes;
}

} // namespace signature
