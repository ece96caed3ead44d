#pragma once

#include "signature/key_provider.h"

#include <memory>

namespace signature {

class Pkcs11Module;

// Key tokens behind one PKCS#11 module: one container per key id of a token (a private key
// object, a public key standing for a private key the token hides until login, or a
// certificate the token shows before login), the token's user PIN being the container's
// password. Containers are named "\\.\<token label>\<token serial number>\<key id in hex>",
// the label and the serial number with "%" and "\" written as "%25" and "%5C"; the serial
// number tells apart tokens of one model that share a label. The slots are read again on
// every listing, so a token inserted later appears on the next one.
class Pkcs11Provider : public KeyProvider
{
public:
    // `modulePath` names the module; with `optional` a module that cannot be loaded is a
    // provider without tokens instead of a failure (the registry's module, which the user
    // never chose).
    Pkcs11Provider(std::uint32_t type, QString name, QString modulePath, bool optional = false);
    ~Pkcs11Provider() override;

    // The module through which every module registered with the system's registry (p11-kit)
    // is reached: p11-kit's proxy module.
    static QString registryModulePath();

    std::uint32_t type() const override { return m_type; }
    QString name() const override { return m_name; }
    QList<QString> containerNames() override;
    ContainerDescription describeContainer(const QString &name) override;
    // Logs in once with the PIN (with none on a reader with its own PIN pad); a refused PIN
    // is never tried again. A locked PIN raises SCARD_W_CHV_BLOCKED without a try.
    OpenedKey openContainer(const QString &name, const QString &password) override;
    // The token's PIN flags as the token reports them now.
    PinStatus pinStatus(const QString &name) override;

private:
    // The module, loaded on first use and shared with every provider of the same path: a
    // module is initialised once per process. Raises NTE_PROVIDER_DLL_FAIL, or gives null
    // for an optional module.
    std::shared_ptr<Pkcs11Module> module();

    std::uint32_t m_type;
    QString m_name;
    QString m_modulePath;
    bool m_optional;
    std::shared_ptr<Pkcs11Module> m_module;
};

} // namespace signature
