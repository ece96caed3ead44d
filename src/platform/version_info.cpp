#include "platform/version_info.h"

namespace platform {

QString fileVersion()
{
    // Set by the build from the project version, so the two cannot drift apart.
    return QStringLiteral(QUARREL_FILE_VERSION);
}

QString internalName()
{
    return QStringLiteral("Quarrel");
}

} // namespace platform
