#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace cli {

// quarrel-cli draft list|show|export: reads the per-user draft store for support. The
// arguments are those after "draft". Answers go to `out`; errors, in Russian, to `err`.
// Returns 0 on success, 1 when the store or the draft cannot be read or written out, 2 for
// a mistake in the command line (printed with draftUsage()).
//
// Only the store's known fields are printed, and any column, payment-terms or delivery-period
// field whose name says it is a password, PIN, session key or token is left out of show and
// export. export writes a bid file (drafts::writeBidFile), which names no exchange, trader or
// session.
int runDraft(const QStringList &arguments, QTextStream &out, QTextStream &err);

// The lines of the usage text that describe the draft commands.
QString draftUsage();

// Whether a field of that name is never printed: one that holds a login's secret.
bool isSecretFieldName(const QString &name);

} // namespace cli
