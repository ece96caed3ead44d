#pragma once

#include <QString>
#include <QTextStream>

namespace cli {

// quarrel-cli verify: checks the detached signature in `signatureFile` (DER or base64 text)
// over the bytes of `file` as the signer component does on its CryptoAPI route, with the
// default signer's trust folder; with `crlFolder`, the CRL files of that folder (SiteCRL
// scFile). Prints the verification record's fields and the signer, one "name value" line
// each, texts escaped. Returns 0 only when the signature and the certificate are both valid,
// else 1; a signature that cannot be read or does not match raises platform::UserError.
int runVerify(const QString &file, const QString &signatureFile, const QString &crlFolder, QTextStream &out);

} // namespace cli
