#pragma once

#include <QString>

namespace signature {

// The identity-card service's status for "signature made" (0x9000).
constexpr int kIdCardStatusSuccess = 36864;
// The status taken when the answer carries none.
constexpr int kIdCardStatusMissing = -99;

// What the user reads for a failure status of the identity-card service; a status the
// service does not document gives "Неизвестная ошибка, код " and the number.
QString IdCardStatusText(int status);

// The signature in the service's JSON answer (the body of the HTTP answer, empty when
// there was none to keep). Raises platform::UserError with the user's text for a refusal,
// a failure status or an answer that cannot be read.
QString IdCardSignatureFromAnswer(const QString &answer);

// Signs base64 text with the identity card through the service at the given address.
class TIDCardOperation
{
public:
    explicit TIDCardOperation(QString aIdCardReaderUrl);

    // Raises platform::UserError with the text for the user when no signature comes back.
    void SignStringIdCard(const QString &aData, QString &aSignature);

private:
    QString fIdCardReaderUrl;
};

} // namespace signature
