#pragma once

#include <QString>

#include <cstdint>

namespace signature {

// Which PKCS#11 modules the token provider opens: every module registered with the system's
// module registry (p11-kit; OpenSC and SoftHSM2 register themselves), one module file, or
// none at all (no token provider).
class Pkcs11Modules
{
public:
    enum class Source { SystemRegistry, ModuleFile, None };

    static Pkcs11Modules systemRegistry() { return Pkcs11Modules(Source::SystemRegistry, {}); }
    static Pkcs11Modules moduleFile(const QString &path) { return Pkcs11Modules(Source::ModuleFile, path); }
    static Pkcs11Modules none() { return Pkcs11Modules(Source::None, {}); }
    // The settings file's text: empty (or only blanks) is the registry, "none" (any case)
    // switches tokens off, anything else is a module file's path.
    static Pkcs11Modules fromSetting(const QString &text);

    Source source() const { return m_source; }
    // The module file; empty unless the source is ModuleFile.
    QString path() const { return m_path; }

    bool operator==(const Pkcs11Modules &other) const = default;

private:
    Pkcs11Modules(Source source, QString path) : m_source(source), m_path(std::move(path)) {}

    Source m_source;
    QString m_path;
};

// Where the signer finds keys, certificates and the Avest companion library. One value is
// handed to each TSimpleSignVerify; nothing reads these from a global. A value made by its
// default constructor finds nothing of this machine (no folders, no tokens); defaults() is
// the desk as installed.
struct SignatureSettings
{
    // Software key containers: PKCS#12 files, the file's password being the container's.
    QString containersFolder;
    // The modules of the key tokens.
    Pkcs11Modules pkcs11Modules = Pkcs11Modules::none();
    // The personal certificate store: a folder of certificate files (DER or PEM).
    QString storeFolder;
    // Trusted roots, intermediate certificates and CRLs for verifying signatures (the
    // system's CA bundle is for TLS only): the user's, and the machine's.
    QString trustFolder;
    QString machineTrustFolder = QStringLiteral("/etc/quarrel/trust");
    // The Avest companion library; empty or missing means no Avest route.
    QString avestLibraryPath;
    // The attribute of an Avest attribute certificate that carries the trade permission.
    QString tradePermissionOid = QStringLiteral("1.3.6.1.4.1.55443.1");

    std::uint32_t pkcs12ProviderType = 75;
    QString pkcs12ProviderName = QStringLiteral("ZELM PKCS#12 Provider");
    std::uint32_t pkcs11ProviderType = 76;
    QString pkcs11ProviderName = QStringLiteral("ZELM PKCS#11 Token Provider");

    // The per-user folders under the desktop's data location ("~/.local/share/ZELM/...") and
    // the tokens of every module the system's registry knows.
    static SignatureSettings defaults();
};

} // namespace signature
