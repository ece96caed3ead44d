#pragma once

#include "signature/openssl_util.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <openssl/pkcs12.h>
#include <openssl/types.h>

#include <memory>
#include <vector>

namespace signature {

// The OpenSSL library context key files are decrypted in: the default provider and the
// legacy one (RC2, DES and the other ciphers of older files), loaded once for the process.
// The process-wide default context is left as the system configures it.
OSSL_LIB_CTX *keyFileLibraryContext();

// A certificate of a key file, with the local key id that pairs it with its key.
struct Pkcs12Certificate
{
    X509Handle certificate;
    QByteArray localKeyId;
};

// A private key of a key file. The key belongs to the default library context, so every
// part of the program (CMS signing among them) uses it as it uses any other key.
struct Pkcs12Key
{
    PkeyHandle key;
    QByteArray localKeyId;
};

// What a key file shows without its password.
struct Pkcs12Outline
{
    // Certificates of bags that are not encrypted (or encrypted with an empty password).
    std::vector<Pkcs12Certificate> certificates;
    // The local key ids of the key bags: they stand beside the encrypted keys in the clear.
    QList<QByteArray> keyIds;

    // DER of the certificate that goes with the key: the one whose local key id is the key
    // bag's, else the only one that is not a CA; empty when neither is there.
    QByteArray endEntityCertificate() const;
};

// What a key file holds, opened with its password.
struct Pkcs12Contents
{
    std::vector<Pkcs12Key> keys;
    std::vector<Pkcs12Certificate> certificates;

    // The certificate of the first key's public key, or null.
    X509 *certificateOf(const EVP_PKEY *key) const;
};

// A PKCS#12 key file (.p12, .pfx) in any of the forms in use: certificate and key bags in
// the clear or encrypted with PBES2 (PBKDF2 with AES and the like) or the PKCS#12 PBEs
// (RC2, 3DES), with or without a MAC. Failures raise ECryptoError: NTE_BAD_KEYSET when the
// file cannot be read, NTE_KEYSET_ENTRY_BAD when it is not a key file we can read (too
// large, not PKCS#12, damaged, an unknown cipher, a key derivation too costly to run), and
// SCARD_E_INVALID_CHV for a wrong password.
class Pkcs12File
{
public:
    // A key file is small; anything larger is not one.
    static constexpr qint64 kMaxFileSize = 1 << 20;
    // Key derivations beyond this many rounds are refused: a file could otherwise keep the
    // listing busy for hours. The standard tools use a few thousand.
    static constexpr long long kMaxIterations = 2'000'000;

    explicit Pkcs12File(const QByteArray &der, long long maxIterations = kMaxIterations);
    static Pkcs12File read(const QString &path);

    Pkcs12File(Pkcs12File &&) noexcept;
    Pkcs12File &operator=(Pkcs12File &&) noexcept;
    ~Pkcs12File();

    bool hasMac() const;
    Pkcs12Outline outline() const;
    // An empty password also opens a file protected with none. Wipes its copy of the password.
    Pkcs12Contents open(const QString &password) const;

private:
    struct Deleter
    {
        void operator()(PKCS12 *p12) const;
    };
    std::unique_ptr<PKCS12, Deleter> m_p12;
    long long m_maxIterations;
};

} // namespace signature
