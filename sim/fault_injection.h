#pragma once

#include <QString>

#include <optional>

namespace sim {

// Points at which exchange-sim can be told to die the way a crashed server does: at once,
// without answering, without closing its database.
enum class DeathPoint {
    None,
    WriteLotBeforeCommit, // the lot's rows are written but the transaction is still open
    WriteLotAfterCommit,  // the lot is stored; its answer has not been sent
};

// "WriteLot:before-commit" or "WriteLot:after-commit"; nothing for any other text.
std::optional<DeathPoint> parseDeathPoint(const QString &text);

// Chosen once at start-up, from the command line.
void setDeathPoint(DeathPoint point);

// Ends the process at once when `point` is the one chosen; otherwise does nothing.
void dieIfAt(DeathPoint point);

} // namespace sim
