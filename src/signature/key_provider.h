#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

using EVP_PKEY = struct evp_pkey_st;
using X509 = struct x509_st;

namespace signature {

// What a provider tells about one of its containers without the password.
struct ContainerDescription
{
    QString containerName;     // the short name shown to the user
    QString fqcn;              // the name the container is opened with
    std::uint32_t keySpec = 2; // the key's kind: 1 exchange, 2 signature (AT_SIGNATURE)
    QByteArray certificate;    // DER, empty when the container holds none (or hides it)
    QByteArray publicKeyInfo;  // DER SubjectPublicKeyInfo, empty when unknown
    // A key file's PKCS#12 local key id (usually the SHA-1 of its certificate) and base
    // name: a store certificate is matched by either. Empty for containers of no file.
    QByteArray localKeyId;
    QString fileBaseName;
};

// A container's private key opened with its password, with its certificate. Owns both and
// whatever keeps the key usable (a token session), and frees them in the right order.
class OpenedKey
{
public:
    OpenedKey() = default;
    OpenedKey(std::shared_ptr<void> session, EVP_PKEY *key, X509 *certificate);
    OpenedKey(OpenedKey &&other) noexcept;
    OpenedKey &operator=(OpenedKey &&other) noexcept;
    OpenedKey(const OpenedKey &) = delete;
    OpenedKey &operator=(const OpenedKey &) = delete;
    ~OpenedKey();

    EVP_PKEY *key() const { return m_key; }
    // May be null when the container holds no certificate.
    X509 *certificate() const { return m_certificate; }
    // Sets the certificate (taking ownership), freeing the previous one.
    void setCertificate(X509 *certificate);

private:
    void release();

    std::shared_ptr<void> m_session;
    EVP_PKEY *m_key = nullptr;
    X509 *m_certificate = nullptr;
};

// What a token says of its user PIN before it is asked for one. Software containers have
// none of these.
struct PinStatus
{
    // The reader has its own PIN pad: the PIN is typed there, never in our window.
    bool protectedAuthenticationPath = false;
    bool countLow = false; // a wrong PIN has been entered since the last good one
    bool finalTry = false; // one more wrong PIN locks the PIN
    bool locked = false;   // the PIN is locked
};

// A source of key containers standing for one registered cryptographic provider.
// Failures raise ECryptoError with a catalogue code.
class KeyProvider
{
public:
    virtual ~KeyProvider() = default;

    virtual std::uint32_t type() const = 0;
    virtual QString name() const = 0;

    // The fully qualified names of the containers, in a stable order.
    virtual QList<QString> containerNames() = 0;
    // Describes a container by its fully qualified or short name, without its password;
    // a missing container raises NTE_BAD_KEYSET.
    virtual ContainerDescription describeContainer(const QString &name) = 0;
    // Opens the container's private key with its password.
    virtual OpenedKey openContainer(const QString &name, const QString &password) = 0;
    // The state of the PIN guarding the container; a provider without PINs reports none.
    virtual PinStatus pinStatus(const QString &name)
    {
        Q_UNUSED(name);
        return {};
    }
};

// The providers registered on this machine, in registration order.
class KeyProviderRegistry
{
public:
    void add(std::unique_ptr<KeyProvider> provider);
    const std::vector<std::unique_ptr<KeyProvider>> &providers() const { return m_providers; }
    // The first provider of the type (the type's default provider), or null.
    KeyProvider *providerOfType(std::uint32_t type) const;

private:
    std::vector<std::unique_ptr<KeyProvider>> m_providers;
};

// Sets the calling thread's last crypto error to `code` and raises it as ECryptoError.
[[noreturn]] void raiseCryptoError(std::uint32_t code);

} // namespace signature
