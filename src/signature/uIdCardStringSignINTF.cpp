/*
 * Thin entry points over TIDCardOperation: one operation is made per call, and IdCardServiceClient
 * returns the signature instead of filling an out parameter.
 */
#include "signature/uIdCardStringSignINTF.h"

#include "signature/uIdCardStringSignIMPL.h"

namespace signature {

void IdCardSignString(const QString &aData, const QString &aIdCardReaderUrl, QString &aSignature)
{
    TIDCardOperation operation(aIdCardReaderUrl);
    operation.SignStringIdCard(aData, aSignature);
}

QString IdCardServiceClient::SignBase64(const QString &base64Data, const QString &serviceUrl)
{
    QString signature;
    IdCardSignString(base64Data, serviceUrl, signature);
    return signature;
}

} // namespace signature
