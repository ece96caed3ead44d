#pragma once

#include "signature/Wcrypt2Errors.h"
#include "signature/openssl_util.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QByteArrayView>

#include <climits>
#include <memory>

namespace signature::cms {

// Owners of the OpenSSL objects the signing and verification code handles, so that every
// path out of a function (an exception included) frees them.
using signature::OpenSslDeleter;

using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslDeleter<CMS_ContentInfo_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using X509CrlPtr = std::unique_ptr<X509_CRL, OpenSslDeleter<X509_CRL_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslDeleter<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslDeleter<X509_STORE_CTX_free>>;
using AsnTimePtr = std::unique_ptr<ASN1_TIME, OpenSslDeleter<ASN1_TIME_free>>;

struct X509StackFree
{
    void operator()(STACK_OF(X509) *stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// OpenSSL's lengths, and the crypto service's frame length, are int: a larger size would be
// cut to a prefix (or wrap), so it is refused before any byte of it is looked at.
inline void requireIntLength(qsizetype size)
{
    if (size < 0 || size > INT_MAX)
        throw ECryptoError(CryptoErrorText(codes::NTE_BAD_LEN), codes::NTE_BAD_LEN, CryptoErrorName(codes::NTE_BAD_LEN));
}

// A read-only memory BIO over bytes that outlive it.
inline BioPtr readOnlyBio(QByteArrayView bytes)
{
    requireIntLength(bytes.size());
    return BioPtr(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
}

} // namespace signature::cms
