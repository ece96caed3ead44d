#pragma once

#include <QString>

namespace platform {

// What the Windows build carried in its version resource; the update check and the login
// send it to the servers.
QString fileVersion();
QString internalName();

} // namespace platform
