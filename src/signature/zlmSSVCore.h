#pragma once

#include "signature/cert_info.h"
#include "signature/cms_verify.h"
#include "signature/signing_services.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

namespace signature {

// The signer: finds the user's key containers and certificates, signs and verifies.
class TSimpleSignVerify : public QObject
{
    Q_OBJECT

public:
    explicit TSimpleSignVerify(QObject *parent = nullptr);
    ~TSimpleSignVerify() override;

    // ---- properties, providers, containers and certificates ----


    // ---- signing and verification ----
    // The clients of the local crypto service and of the identity-card service; while none
    // is installed, their routes fail with a text that says so.
    void setCryptoServiceCalls(std::shared_ptr<CryptoServiceCalls> calls) { m_cryptoServiceCalls = std::move(calls); }
    void setIdCardSigning(std::shared_ptr<IdCardSigning> signing) { m_idCardSigning = std::move(signing); }

    // Signs the whole of ATextStream with the container's key and replaces ASignatureStream
    // with the detached signature; describes the signer's certificate into ACertificateInfo
    // when one is given. A null ASigningTime is the local clock.
    void SignByCont(const TContainerInfo *AContainerInfo, const QString &APassword, const QByteArray &ATextStream,
                    QByteArray &ASignatureStream, TCertInfo *ACertificateInfo, const QDateTime &ASigningTime);
    // Signs with the key of the first store certificate whose subject contains the text.
    void SignByCert(const QString &sSignerNameAsCertId, const QString &sPassword, const QByteArray &msText,
                    QByteArray &msSignature, TCertInfo *CertificateInfo);
    void SignByIDCard(const QByteArray &ATextStream, QString &AEncodedSignature, int &AProviderType,
                      const QDateTime &ASigningTime);
    // Batches: items joined by "@!@!@!" in, "<type>!!!<base64 signature>" joined the same way out.
    void SignStringArrayByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                               const QString &AEncodedFilesList, QString &AEncodedSignaturesList,
                               TCertInfo *ACertificateInfo, const QDateTime &ASigningTime, bool ISStringInBASE64);
    void SignStringArrayByIDCRD(const QString &aEncodedFilesList, QString &aEncodedSignaturesList,
                                bool ISStringInBASE64);
    void GenerateContactKeys(const QByteArray &ASubscriberInfo, QByteArray &ACertificateRequest,
                             QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey);
    void ImportAvestAttrCertifite(const QByteArray &ACertificate);
    void CheckIsCryptoServiceLive(bool &AIsCryptoSErviceLive, QString &ACheckMessage);
    // Verifies a detached signature of msText. Without a provider type: type 421 and the
    // crypto service at its standard address, whatever the properties say.
    void Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime);
    void Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime, int iProviderType);
    void Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime, int iProviderType,
                const QString &ipAddressCS, int portCS, int sendTimeoutCS, int reciveTimeoutCS);


private:
    // ---- state of providers, containers and certificates ----


    // ---- state of signing and verification ----
    CryptoServiceEndpoint cryptoServiceEndpoint() const;
    CryptoServiceCalls &cryptoService() const;
    IdCardSigning &idCardSigning() const;
    bool isAvestRouteForSigning(const TContainerInfo &container) const;
    QByteArray signByContainerKey(const TContainerInfo &container, const QString &password, const QByteArray &data,
                                  TCertInfo *certificateInfo, const QDateTime &signingTime);
    void verifyByCryptoApi(const QByteArray &text, const QByteArray &signature, TEDInfo &info,
                           TCertInfo *certificateInfo);

    std::shared_ptr<CryptoServiceCalls> m_cryptoServiceCalls;
    std::shared_ptr<IdCardSigning> m_idCardSigning;


};

} // namespace signature
