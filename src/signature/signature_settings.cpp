#include "signature/signature_settings.h"

#include <QDir>
#include <QStandardPaths>

namespace signature {

SignatureSettings SignatureSettings::defaults()
{
    SignatureSettings settings;
    const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QStringLiteral("ZELM"));
    settings.containersFolder = QDir(base).filePath(QStringLiteral("containers"));
    settings.storeFolder = QDir(base).filePath(QStringLiteral("certificates"));
    settings.trustFolder = QDir(base).filePath(QStringLiteral("trust"));
    return settings;
}

} // namespace signature
