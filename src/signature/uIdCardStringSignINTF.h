#pragma once

#include "signature/signing_services.h"

#include <QString>

namespace signature {

// Signs `aData` (base64 text) with the identity card through the service at
// `aIdCardReaderUrl`; the signature is the service's base64 text. Raises
// platform::UserError with the text for the user.
void IdCardSignString(const QString &aData, const QString &aIdCardReaderUrl, QString &aSignature);

// The signer's way to the identity-card service when no other is installed.
class IdCardServiceClient final : public IdCardSigning
{
public:
    QString SignBase64(const QString &base64Data, const QString &serviceUrl) override;
};

} // namespace signature
