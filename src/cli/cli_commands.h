#pragma once

#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace cli {

// Runs one quarrel-cli command line (arguments without the program name). Answers go to
// `out`, errors to `err`; secrets a command asks for are read from `in` (with echo off when
// `terminal` is the terminal it reads). Returns the process exit status (0 success,
// 1 failure, 2 usage).
int runCli(const QStringList &arguments, QTextStream &out, QTextStream &err, QTextStream *in = nullptr,
           std::FILE *terminal = nullptr);

} // namespace cli
