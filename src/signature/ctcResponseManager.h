#pragma once

#include "signature/ctcCryptoClassesZELM.h"

#include <QByteArray>
#include <QString>

namespace signature {

// Reads the crypto service's answers. Every reader takes the first sizeXmlBuffer bytes of
// the buffer as a UTF-8 XML document and returns false with the text for the user when the
// answer is an error report or lacks what the operation needs; nothing raises out of here.
// The objects to fill are the caller's.
class TResponseManager
{
public:
    // The certificates of a list answer, at most as many as its ValidAmount announces.
    bool XmlBufWithCertificatesToCertificateList(const QByteArray &xmlBufferWithCertificates, int sizeXmlBuffer,
                                                 TArrayCertificateInfo &ACetificateList, QString &AErrorMessage) const;
    // The signature, in the service's own text form (as 8-bit bytes), and its certificate.
    bool GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer,
                                                   QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                                                   QString &AErrorMessage) const;
    // The enveloped data, still base64 text; a null stream is an internal error.
    bool GetSoapFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer, QByteArray *ASoap,
                            QString &AErrorMessage) const;
    // The certificate request, still base64 text, and the public keys.
    bool GetIapFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer, QByteArray *AIap,
                           QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey, QString &AErrorMessage) const;
    bool GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer,
                                                    TVerifyInfo &AVerifyInfo, TCertificateInfo &ACertificateInfo,
                                                    QString &AErrorMessage) const;
};

} // namespace signature
