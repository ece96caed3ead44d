#pragma once

#include <QString>
#include <QTextStream>

#include <cstdio>

namespace cli {

// Whether the stream is a terminal someone types at (not a pipe or a file).
bool isTerminal(std::FILE *stream);

// Reads one line of secret input (a password) from `in`, without its line end. When `in`
// reads a terminal, echo is off while the line is typed, so the secret never shows.
QString readSecretLine(QTextStream &in, std::FILE *terminal = nullptr);

} // namespace cli
