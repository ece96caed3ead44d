/*
 * Holds an opened private key, its certificate and a session handle, and frees them; keeps the key
 * providers in a list and finds one by type; and turns a catalogue code into an ECryptoError. An
 * OpenedKey move hands over the raw pointers and nulls them in the source, so only one object
 * frees them. The session is a shared pointer, so it ends only when its last holder lets go.
 */
#include "signature/key_provider.h"

#include "signature/Wcrypt2Errors.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace signature {

OpenedKey::OpenedKey(std::shared_ptr<void> session, EVP_PKEY *key, X509 *certificate)
    : m_session(std::move(session)), m_key(key), m_certificate(certificate)
{
}

OpenedKey::OpenedKey(OpenedKey &&other) noexcept
    : m_session(std::move(other.m_session)), m_key(other.m_key), m_certificate(other.m_certificate)
{
    // The moved-from object's destructor then finds nothing to free, so the key and certificate
    // are freed once.
    other.m_key = nullptr;
    other.m_certificate = nullptr;
}

OpenedKey &OpenedKey::operator=(OpenedKey &&other) noexcept
{
    if (this != &other) {
        // What this object held is freed before the other's pointers replace it; otherwise it
        // would be lost.
        release();
        m_session = std::move(other.m_session);
        m_key = other.m_key;
        m_certificate = other.m_certificate;
        other.m_key = nullptr;
        other.m_certificate = nullptr;
    }
    return *this;
}

OpenedKey::~OpenedKey()
{
    release();
}

void OpenedKey::setCertificate(X509 *certificate)
{
    // X509_free does nothing with null, so setting a certificate on a key that had none works.
    X509_free(m_certificate);
    m_certificate = certificate;
}

void OpenedKey::release()
{
    // A token's key works through its session: the key goes first, the session last.
    EVP_PKEY_free(m_key);
    X509_free(m_certificate);
    m_key = nullptr;
    m_certificate = nullptr;
    m_session.reset();
}

void KeyProviderRegistry::add(std::unique_ptr<KeyProvider> provider)
{
    m_providers.push_back(std::move(provider));
}

KeyProvider *KeyProviderRegistry::providerOfType(std::uint32_t type) const
{
    // The scan follows the order of add(), so of two providers of one type the one added first is
    // returned.
    for (const auto &provider : m_providers) {
        if (provider->type() == type)
            return provider.get();
    }
    return nullptr;
}

void raiseCryptoError(std::uint32_t code)
{
    SetLastCryptoError(code);
    CheckCryptoCall(false);
    // This throw keeps the [[noreturn]] promise whatever CheckCryptoCall does.
    throw ECryptoError(CryptoErrorText(code), code, CryptoErrorName(code)); // not reached
}

} // namespace signature
