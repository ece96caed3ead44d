#pragma once

#include <QString>

#include <cstdint>

namespace signature {

// Where the signer finds keys, certificates and the Avest companion library. One value is
// handed to each TSimpleSignVerify; nothing reads these from a global.
struct SignatureSettings
{
    // Software key containers: PKCS#12 files, the file's password being the container's.
    QString containersFolder;
    // The PKCS#11 module of the key tokens; empty means no token provider.
    QString pkcs11ModulePath;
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

    // The per-user folders under the desktop's data location ("~/.local/share/ZELM/..."),
    // the Debian SoftHSM2 module path left empty: a token module is chosen by the user.
    static SignatureSettings defaults();
};

} // namespace signature
