#pragma once

#include <QString>
#include <QStringList>

namespace sim {

// Splits a script of SQL statements at the semicolons that end them; semicolons inside
// quotes or comments stay. Comments are kept with their statement; blank statements are
// dropped. Scripts may not hold triggers (their bodies contain semicolons).
QStringList splitSqlScript(QStringView script);

} // namespace sim
