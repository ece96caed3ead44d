#pragma once

#include <QString>

namespace updater {

// Reads one line of UTF-8 from the file descriptor (the proxy password the client writes to
// the updater's standard input), without its "\n" or "\r\n", at most `maxBytes` bytes; the
// read buffer is wiped. Throws platform::UserError when the line is longer or not UTF-8.
QString readSecretLine(int fd, int maxBytes = 4096);

} // namespace updater
