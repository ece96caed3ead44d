#pragma once

#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace cli {

// quarrel-cli import-key FILE [--name NAME]: takes a PKCS#12 key file into the user's
// containers (signature::importKeyFile), its password read from `in`. Prints the container
// name and its certificate's name. Returns the exit status; refusals raise
// platform::UserError with the Russian text.
int runImportKey(const QString &file, const QString &name, QTextStream &out, QTextStream &err, QTextStream *in,
                 std::FILE *terminal);

// quarrel-cli containers: every container the signer finds, one line each: provider type,
// container name and certificate name, tab-separated; a container without a certificate
// (one the login dialog does not offer) has "-" for the name and the mark
// "[без сертификата]" after it.
int runContainers(QTextStream &out);

} // namespace cli
