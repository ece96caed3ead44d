#include "sim/fault_injection.h"

#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

// One process, one simulated server: a single switch read by the hooks on the request path.
DeathPoint chosenPoint = DeathPoint::None;

} // namespace

std::optional<DeathPoint> parseDeathPoint(const QString &text)
{
    if (text == u"WriteLot:before-commit")
        return DeathPoint::WriteLotBeforeCommit;
    if (text == u"WriteLot:after-commit")
        return DeathPoint::WriteLotAfterCommit;
    return std::nullopt;
}

void setDeathPoint(DeathPoint point)
{
    chosenPoint = point;
}

void dieIfAt(DeathPoint point)
{
    if (point == DeathPoint::None || point != chosenPoint)
        return;
    std::fputs("exchange-sim: dying on purpose (--die-in)\n", stderr);
    // No destructors, no rollback, no answer: the kernel closes the sockets and SQLite
    // sorts out an open transaction at the next start, as after a real crash.
    std::_Exit(3);
}

} // namespace sim
