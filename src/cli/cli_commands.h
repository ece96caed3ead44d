#pragma once

#include <QStringList>
#include <QTextStream>

namespace cli {

// Runs one quarrel-cli command line (arguments without the program name). Answers go to
// `out`, errors to `err`; returns the process exit status (0 success, 1 failure, 2 usage).
int runCli(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace cli
