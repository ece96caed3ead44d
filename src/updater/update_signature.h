#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace updater {

// The trust folders an update's signer must chain to, in the order they are tried: the
// user's, then the machine's (the same trust as the signatures of the exchange).
QStringList defaultTrustFolders();

// Checks that `signature` (a detached CMS signature, DER or PEM/base64) was made over the
// file's bytes by a certificate that chains to one of `trustFolders`. Returns the signer's
// name. Throws platform::UserError with the Russian reason: a signature that does not match
// (the file was changed), one that cannot be read, or a signer trusted by no folder.
QString verifyUpdateSignature(const QString &filePath, const QByteArray &signatureBytes, const QStringList &trustFolders);

} // namespace updater
