#pragma once

#include "sim/update_service.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sim {

// WriteLot and odpDelLot accept this key for the demo trader, beside the keys its logins
// open, when no other key is given on the command line.
inline const QString DefaultSessionKey = QStringLiteral("sim-session-key");

struct SimOptions
{
    quint16 port = 0;
    QString dataDir;
    bool reset = false;
    QString sessionKey = DefaultSessionKey;
    bool compress = false;
    int failStatus = 0; // 0: answer normally
    int delayMs = 0;
    bool drop = false;
    // How the update service answers.
    UpdateAnswer update = UpdateAnswer::Current;
};

struct ParsedOptions
{
    std::optional<SimOptions> options;
    QString message; // the error, or the help text when options is empty and this is no error
    bool helpRequested = false;
};

// Reads the command line (arguments[0] is the program).
ParsedOptions parseOptions(const QStringList &arguments);

} // namespace sim
