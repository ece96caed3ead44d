#pragma once

#include "sim/fault_injection.h"
#include "sim/update_package.h"
#include "sim/update_service.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sim {

// The ports of the trader's local services that the client tries by default; exchange-sim
// takes them when they are free.
constexpr quint16 DefaultCryptoPort = 49018;
constexpr quint16 DefaultIdCardPort = 8084;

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
    // With an outdated answer: what the download link serves, and the install tree packed
    // into it (empty: a small stand-in tree).
    UpdatePackageVariant updatePackage = UpdatePackageVariant::Good;
    QString updateTree;
    QString updateFile; // a package file (.deb or .tar.gz) served instead of a made archive
    // The local crypto service (TCP) and the identity-card service (HTTP): the port given,
    // or when none is given the default one if free, else a free one.
    std::optional<quint16> cryptoPort;
    std::optional<quint16> idCardPort;
    // The card service answers {"error": status} instead of signing.
    std::optional<int> idCardStatus;
    int idCardHttpStatus = 0; // 0: the usual HTTP status
    // The exchange's services (not the trader's local ones) over HTTPS, with a certificate
    // from the simulator's own TLS CA.
    bool tls = false;
    // Where the process dies on purpose, as a crashed server would.
    DeathPoint dieIn = DeathPoint::None;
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
