#pragma once

#include "signature/cert_info.h"
#include "signature/cms_verify.h"
#include "signature/container_info.h"
#include "signature/key_provider.h"
#include "signature/signature_settings.h"
#include "signature/signing_services.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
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
    enum TChainEngine { ceCurrentUser, ceLocalMachine };
    Q_ENUM(TChainEngine)
    enum TSiteCRL { scStore, scFile };
    Q_ENUM(TSiteCRL)
    enum TSignContainerList { coListWithCert = 0, coListWithoutCert = 1, coListAll = 2, coListOnlyContainerCert = 3 };
    Q_ENUM(TSignContainerList)
    using ArrayofProvidersType = QList<std::uint32_t>;

    // A certificate the crypto service offers, as the container list needs it.
    struct CryptoServiceListEntry
    {
        QString CertSubjectName;
        QString IDCertificate;
    };
    // Asks the crypto service for its certificates; false (with the reason) when it does
    // not answer.
    using CryptoServiceLister = std::function<bool(const TSimpleSignVerify &, QList<CryptoServiceListEntry> &, QString &)>;

    static constexpr std::uint32_t kCryptoServiceProviderType = 99999;
    static constexpr std::uint32_t kIdCardProviderType = 424;

    Q_PROPERTY(QString About READ About WRITE setAbout)
    Q_PROPERTY(TChainEngine ChainEngine READ ChainEngine WRITE setChainEngine)
    Q_PROPERTY(TSiteCRL SiteCRL READ SiteCRL WRITE setSiteCRL)
    Q_PROPERTY(QString DirectoryCRL READ DirectoryCRL WRITE setDirectoryCRL)
    Q_PROPERTY(QString CryptoServer READ CryptoServer WRITE setCryptoServer)
    Q_PROPERTY(int CryptoPort READ CryptoPort WRITE setCryptoPort)
    Q_PROPERTY(int CryptoSendTimeOut READ CryptoSendTimeOut WRITE setCryptoSendTimeOut)
    Q_PROPERTY(int CryptoReciveTimeOut READ CryptoReciveTimeOut WRITE setCryptoReciveTimeOut)
    Q_PROPERTY(QString IdCardReaderURL READ IdCardReaderURL WRITE setIdCardReaderURL)

    // A signer over the providers these settings describe (the PKCS#12 folder, and the
    // PKCS#11 module when one is set and present).
    explicit TSimpleSignVerify(const SignatureSettings &settings, QObject *parent = nullptr);

    QString About() const { return m_about; }
    // The version text is fixed: whatever is written, it stays.
    void setAbout(const QString &) { m_about = defaultAbout(); }
    static QString defaultAbout();
    TChainEngine ChainEngine() const { return m_chainEngine; }
    void setChainEngine(TChainEngine engine) { m_chainEngine = engine; }
    TSiteCRL SiteCRL() const { return m_siteCRL; }
    void setSiteCRL(TSiteCRL site) { m_siteCRL = site; }
    QString DirectoryCRL() const { return m_directoryCRL; }
    void setDirectoryCRL(const QString &folder) { m_directoryCRL = folder; }
    QString CryptoServer() const { return m_cryptoServer; }
    void setCryptoServer(const QString &address) { m_cryptoServer = address; }
    int CryptoPort() const { return m_cryptoPort; }
    void setCryptoPort(int port) { m_cryptoPort = port; }
    int CryptoSendTimeOut() const { return m_cryptoSendTimeOut; }
    void setCryptoSendTimeOut(int seconds) { m_cryptoSendTimeOut = seconds; }
    int CryptoReciveTimeOut() const { return m_cryptoReciveTimeOut; }
    void setCryptoReciveTimeOut(int seconds) { m_cryptoReciveTimeOut = seconds; }
    QString IdCardReaderURL() const { return m_idCardReaderURL; }
    void setIdCardReaderURL(const QString &url) { m_idCardReaderURL = url; }

    const SignatureSettings &settings() const { return m_settings; }
    // The registered providers; tests add providers of their own here.
    KeyProviderRegistry &providers() { return m_providers; }
    void setCryptoServiceLister(CryptoServiceLister lister) { m_cryptoServiceLister = std::move(lister); }
    // Why the crypto service's certificates are missing from the last container list;
    // empty when it answered.
    QString cryptoServiceListError() const { return m_cryptoServiceListError; }

    // The types (25 and above) of the registered providers, one per provider; settles the
    // Avest state and loads the Avest library when an Avest provider is registered.
    ArrayofProvidersType GetCryptoProvidersType();
    // Runs GetCryptoProvidersType once, for the operations that need the Avest state.
    void ensureAvestChecked();
    bool isAvestChecked() const { return FIsAvestChecked; }
    bool isAvestExists() const { return FIsAvestExists; }
    bool isAvestBelProExists() const { return FIsAvestBelProExists; }
    // Whether this signer holds the Avest library (AvestEntryPoints is filled).
    bool isAvestLibraryLoaded() const { return FAvestDLLHandle; }

    // Fills the list with the containers of every provider type in order (display text =
    // the container's fully qualified name; a container that cannot be described is left
    // out, the others stay), matches store certificates to them (by public key, or for a key
    // file by its local key id or base name), filters by `signCont`, and appends the crypto
    // service's certificates.
    void GetContainerList(ContainerList &slContainerList, TSignContainerList signCont);
    // Describes the container of the given name and provider type into ContainerInfo.
    void GetContainerInfo(const QString &sContainerNameUnique, TContainerInfo &ContainerInfo,
                          std::uint32_t iProviderType);
    // The subjects of the store's certificates, one line each.
    void GetCertificateList(QStringList &slCertificateList);
    // Opens a listed container's private key with its password, with the certificate to
    // sign with: the one it is listed with (CertData) when that belongs to the key, else the
    // key's own. Raises ECryptoError (wrong password or PIN, no such container or key, no
    // certificate or a listed certificate of another key: CRYPT_E_NOT_FOUND).
    OpenedKey openContainerKey(const TContainerInfo &container, const QString &password);
    // The state of the PIN of a listed container's token, read afresh; none for a software
    // container or a crypto-service certificate.
    PinStatus containerPinStatus(const TContainerInfo &container);


    // ---- signing and verification ----
    // The clients of the local crypto service (its TCP client unless replaced) and of the
    // identity-card service; while none is installed, their routes fail with a text that
    // says so.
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
    void registerConfiguredProviders();

    QString m_about;
    TChainEngine m_chainEngine = ceCurrentUser;
    TSiteCRL m_siteCRL = scStore;
    QString m_directoryCRL;
    QString m_cryptoServer;
    int m_cryptoPort = 49018;
    int m_cryptoSendTimeOut = 300;
    int m_cryptoReciveTimeOut = 600;
    QString m_idCardReaderURL;

    SignatureSettings m_settings;
    KeyProviderRegistry m_providers;
    CryptoServiceLister m_cryptoServiceLister;
    QString m_cryptoServiceListError;

    bool FIsAvestChecked = false;
    bool FIsAvestExists = false;
    bool FIsAvestBelProExists = false;
    bool FAvestDLLHandle = false; // this signer holds the Avest library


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
