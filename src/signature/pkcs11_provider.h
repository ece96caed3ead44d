#pragma once

#include "signature/key_provider.h"

#include <memory>

namespace signature {

class Pkcs11Module;

// Key tokens behind one PKCS#11 module: one container per key pair of a token (a private
// key object, or a public key standing for a private key the token hides until login),
// its certificate found by the key's id, the token's PIN being the container's password.
// Containers are named "\\.\<token label>\<key id in hex>".
class Pkcs11Provider : public KeyProvider
{
public:
    Pkcs11Provider(std::uint32_t type, QString name, QString modulePath);
    ~Pkcs11Provider() override;

    std::uint32_t type() const override { return m_type; }
    QString name() const override { return m_name; }
    QList<QString> containerNames() override;
    ContainerDescription describeContainer(const QString &name) override;
    OpenedKey openContainer(const QString &name, const QString &password) override;

private:
    // The module, loaded on first use and shared with every provider of the same path: a
    // module is initialised once per process. Raises NTE_PROVIDER_DLL_FAIL.
    std::shared_ptr<Pkcs11Module> module();

    std::uint32_t m_type;
    QString m_name;
    QString m_modulePath;
    std::shared_ptr<Pkcs11Module> m_module;
};

} // namespace signature
