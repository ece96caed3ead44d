/*
 * Turns the module setting's text into a PKCS#11 module choice and builds the installed defaults:
 * three folders under the user's generic data location, plus the system registry of token modules.
 */
#include "signature/signature_settings.h"

#include <QDir>
#include <QStandardPaths>

namespace signature {

Pkcs11Modules Pkcs11Modules::fromSetting(const QString &text)
{
    const QString value = text.trimmed();
    // Trimming first means a whitespace-only setting also selects the registry.
    if (value.isEmpty())
        return systemRegistry();
    if (value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return none();
    return moduleFile(value);
}

SignatureSettings SignatureSettings::defaults()
{
    SignatureSettings settings;
    const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QStringLiteral("ZELM"));
    settings.containersFolder = QDir(base).filePath(QStringLiteral("containers"));
    settings.storeFolder = QDir(base).filePath(QStringLiteral("certificates"));
    settings.trustFolder = QDir(base).filePath(QStringLiteral("trust"));
    settings.pkcs11Modules = Pkcs11Modules::systemRegistry();
    return settings;
}

} // namespace signature
