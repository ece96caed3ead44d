#pragma once

#include "signature/signature_settings.h"

#include <QString>

namespace signature {

// A key file taken into the user's containers folder.
struct ImportedKey
{
    QString containerFile;   // the copy's absolute path
    QString fqcn;            // the container's name as the signer lists it
    QString certificateName; // the display name of its certificate
};

// Takes a PKCS#12 key file into the containers folder (mode 0600, a new name when the wanted
// one is taken) and its certificate into the store folder, after checking with the password
// that it holds exactly one private key and the certificate that belongs to it.
// `requestedName` is the container's name without extension; empty: the file's own.
// Every refusal raises platform::UserError with a Russian text and copies nothing.
ImportedKey importKeyFile(const SignatureSettings &settings, const QString &sourcePath, const QString &password,
                          const QString &requestedName = {});

} // namespace signature
