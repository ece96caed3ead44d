#pragma once

#include "platform/user_error.h"

#include <QString>

#include <cstdint>

namespace signature {

// A failed key-store, certificate or signature operation: the message is the Russian
// description, ErrorCode the numeric code (an HRESULT-style value of the catalogue, or an
// operating-system errno), ErrorMessage the code's symbolic name.
class ECryptoError : public platform::UserError
{
public:
    ECryptoError(QString description, std::uint32_t errorCode, QString errorName);

    std::uint32_t ErrorCode() const { return m_errorCode; }
    const QString &ErrorMessage() const { return m_errorName; }

private:
    std::uint32_t m_errorCode;
    QString m_errorName;
};

// Reasons of the CRL reason-code extension, in their declaration order.
enum class CRLReason {
    unspecified,
    keyCompromise,
    cACompromise,
    affiliationChanged,
    superseded,
    cessationOfOperation,
    certificateHold,
    removeFromCRL,
    privilegeWithdrawn,
    aACompromise,
};

// The calling thread's last error code, which the signature layer sets right before it
// reports a failed step (the counterpart of the system's per-thread last error).
void SetLastCryptoError(std::uint32_t code);
std::uint32_t GetLastCryptoError();

// Nothing when `succeeded`; otherwise raises ECryptoError for the calling thread's last
// error code.
void CheckCryptoCall(bool succeeded);

QString CryptoErrorName(std::uint32_t code);
QString CryptoErrorText(std::uint32_t code);
QString TrustErrorStatusText(std::uint32_t errorStatus);
QString TrustInfoStatusText(std::uint32_t infoStatus);
QString CRLReasonText(int reasonCode);

} // namespace signature
