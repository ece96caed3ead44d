#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace update {

// Starts `program` with `arguments` (no shell reads them) in a session of its own, so that it
// outlives this process, and hands it `standardInput` on its standard input through a pipe:
// how a secret reaches it without standing on a command line that every local user can read.
// The input is written before the program starts and must fit a pipe's buffer (4 KiB here).
// False when the program cannot be started.
bool startDetachedWithInput(const QString &program, const QStringList &arguments, const QByteArray &standardInput);

} // namespace update
