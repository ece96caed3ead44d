#pragma once

#include "signature/ctcCryptoClassesZELM.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace signature {

// Where the local crypto service listens and how long a call may take (seconds).
struct CryptoServiceEndpoint
{
    QString address;
    int port = 0;
    int sendTimeOut = 0;
    int reciveTimeOut = 0;
};

// The calls the signer makes to the local crypto service. Each returns false with the
// service's error text instead of raising; the certificate records it fills are the
// service's own, which the signer turns into its descriptions.
class CryptoServiceCalls
{
public:
    virtual ~CryptoServiceCalls() = default;

    virtual bool SignStream(const CryptoServiceEndpoint &endpoint, const QString &certificateId,
                            const QByteArray &ansiPassword, const QByteArray &data, const QDateTime &signingTime,
                            QByteArray &signature, TCertificateInfo &certificate, QString &errorText) = 0;
    virtual bool VerifySignature(const CryptoServiceEndpoint &endpoint, const QByteArray &data,
                                 const QByteArray &signature, TCertificateInfo &certificate,
                                 TVerifyInfo &verifyInfo, QString &errorText) = 0;
    virtual bool GetCertificateList(const CryptoServiceEndpoint &endpoint, QString &errorText) = 0;
    virtual bool CreateIAPFromStream(const CryptoServiceEndpoint &endpoint, const QByteArray &subscriberInfo,
                                     QByteArray &certificateRequest, QByteArray &signPublicKey,
                                     QByteArray &crptPublicKey, QString &errorText) = 0;
};

// The identity-card signing service: signs the base64 text of the data and returns the
// encoded signature; raises platform::UserError with the service's text.
class IdCardSigning
{
public:
    virtual ~IdCardSigning() = default;
    virtual QString SignBase64(const QString &base64Data, const QString &serviceUrl) = 0;
};

// The texts given while no client of these services is installed in the signer.
QString cryptoServiceMissingText();
QString idCardServiceMissingText();

} // namespace signature
