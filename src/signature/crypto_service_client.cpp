#include "signature/crypto_service_client.h"

#include "signature/ctcCryptoINTF.h"

namespace signature {

bool CryptoServiceClient::SignStream(const CryptoServiceEndpoint &endpoint, const QString &certificateId,
                                     const QByteArray &ansiPassword, const QByteArray &data,
                                     const QDateTime &signingTime, QByteArray &signature,
                                     TCertificateInfo &certificate, QString &errorText)
{
    return CryptoServiceSignStream(certificateId, ansiPassword, data, signingTime, signature, certificate, errorText,
                                   endpoint.address, endpoint.port, endpoint.sendTimeOut, endpoint.reciveTimeOut);
}

bool CryptoServiceClient::VerifySignature(const CryptoServiceEndpoint &endpoint, const QByteArray &data,
                                          const QByteArray &signature, TCertificateInfo &certificate,
                                          TVerifyInfo &verifyInfo, QString &errorText)
{
    return CryptoServiceVerifySignature(data, signature, verifyInfo, certificate, errorText, endpoint.address,
                                        endpoint.port, endpoint.sendTimeOut, endpoint.reciveTimeOut);
}

bool CryptoServiceClient::GetCertificateList(const CryptoServiceEndpoint &endpoint, QString &errorText)
{
    TArrayCertificateInfo certificates;
    return CryptoServiceGetCertificateList(certificates, errorText, endpoint.address, endpoint.port,
                                           endpoint.sendTimeOut, endpoint.reciveTimeOut);
}

bool CryptoServiceClient::CreateIAPFromStream(const CryptoServiceEndpoint &endpoint, const QByteArray &subscriberInfo,
                                              QByteArray &certificateRequest, QByteArray &signPublicKey,
                                              QByteArray &crptPublicKey, QString &errorText)
{
    return CryptoServiceCreateIAPFromStream(subscriberInfo, certificateRequest, signPublicKey, crptPublicKey, errorText,
                                            endpoint.address, endpoint.port, endpoint.sendTimeOut,
                                            endpoint.reciveTimeOut);
}

bool listCryptoServiceCertificates(const TSimpleSignVerify &signer,
                                   QList<TSimpleSignVerify::CryptoServiceListEntry> &entries, QString &errorText)
{
    TArrayCertificateInfo certificates;
    if (!CryptoServiceGetCertificateList(certificates, errorText, signer.CryptoServer(), signer.CryptoPort(),
                                         signer.CryptoSendTimeOut(), signer.CryptoReciveTimeOut()))
        return false;
    for (const TCertificateInfo &certificate : certificates)
        entries.append({certificate.CertSubjectName(), certificate.IDCertificate});
    return true;
}

} // namespace signature
