#pragma once

#include <QString>

namespace platform {

// The application identifier the discovery, login, update and notices services know this
// client by: a GUID in registry form. exchange-sim's seed answers for the same value.
inline const QString SoftwareID = QStringLiteral("{4BAC3897-F208-4080-B672-3BC2A2CD0938}");

} // namespace platform
