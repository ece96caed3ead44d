#pragma once

#include "signature/signature_settings.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace shell {

// What the connect sequence reads from "Quarrel.ini" before it asks the discovery service.
struct ConnectSettings
{
    enum class PathLoaderURLType { plDefault = 0, plLocal = 1, plCustom = 2 };

    QString MenuID;
    bool AllowSetProxy = true;
    PathLoaderURLType URLType = PathLoaderURLType::plDefault;
    QStringList PathLoaderURL; // only with plCustom
    QString ProxyServer;
    QString ProxyUser;
    QString ProxyPassword;
    // A PEM file of CA certificates trusted for HTTPS besides the system's, as an absolute
    // path (the key may give one relative to the settings file's folder); empty: none.
    QString CABundle;
    // "[Signature] Pkcs11Module": the PKCS#11 modules of the key tokens. Empty or missing:
    // every module of the system's module registry; "none": no tokens; anything else: the
    // module file (relative to the settings file's folder).
    signature::Pkcs11Modules Pkcs11Module = signature::Pkcs11Modules::systemRegistry();
};

// The settings file: beside the executable when it is there, else the user's.
QString settingsFilePath(const QString &executableFolder);

// Reads the settings file. With "AllowSetProxy" (true when missing) the proxy keys come from
// the update component's own settings file, whose path `updateSettingsPath` gives (empty:
// no proxy); otherwise from the settings file itself. An unknown "PathLoaderURLType" counts
// as the default; "PathLoaderURL" is read only for the custom type, as a ";"-delimited list
// with '"' quotes. "CABundle" and a "Pkcs11Module" path are resolved against the settings
// file's folder. The proxy values pass through the 8-bit code page, as they always did.
ConnectSettings ReadSettings(const QString &settingsFile, const std::function<QString()> &updateSettingsPath);

// The text shown for a failed discovery: a known HTTP status in the message (first match in
// the order 403, 404, 503, 407) gives its advice, anything else the message itself.
QString discoveryFailureText(const QString &message);

} // namespace shell
