#pragma once

#include "signature/ctcCryptoClassesZELM.h"
#include "signature/ctcRequestsCreator.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace signature {

// The operations of the crypto service: each builds its request, exchanges it over a fresh
// connection and reads the answer, returning false with the text for the user (empty on
// success) instead of raising. One object serves one operation: its request builder keeps
// what was added to it.
class TCryptoOperation
{
public:
    // Time-outs in seconds; 0 (or less) waits as long as it takes.
    TCryptoOperation(const QString &hostCriptoservise, int portCryptoservise, int sendTimeout, int reciveTimeout);
    ~TCryptoOperation();

    // The signing certificates the service offers.
    bool GetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage);
    // ASignature receives the signature in the service's text form.
    bool SignStream(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                    const QByteArray &AContent, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                    QString &AErrorMessage);
    bool SignFile(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                  const QString &AFileName, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                  QString &AErrorMessage);
    bool VerifySignature(const QByteArray &AContent, const QByteArray &ASignature, TVerifyInfo &AVerifyInfo,
                         TCertificateInfo &ACertificateInfo, QString &AErrorMessage);
    // ASoap receives the decoded envelope.
    bool EnvelopSubscriberStream(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                                 const QByteArray &ASubscriber, QByteArray &ASoap, QString &AErrorMessage);
    bool EnvelopSubscriberFile(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                               const QString &ASubscriberFileName, QByteArray &ASoap, QString &AErrorMessage);
    // AIap receives the decoded certificate request.
    bool CreateIAPFromStream(const QByteArray &ASoap, QByteArray &AIap, QByteArray &ASignPublicKey,
                             QByteArray &ACrptPublicKey, QString &AErrorMessage);
    bool CreateIAPFromFile(const QString &ASoapFileName, QByteArray &AIap, QByteArray &ASignPublicKey,
                           QByteArray &ACrptPublicKey, QString &AErrorMessage);

    // Whether the last exchange failed because the service did not answer in time.
    bool timedOut() const { return m_timedOut; }

private:
    bool SignString(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                    const QString &AContentInBase64, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                    QString &AErrorMessage);
    bool EnvelopSubscriberString(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                                 const QString &ASubscriberInBase64, QByteArray &ASoap, QString &AErrorMessage);
    bool CreateIAPString(const QString &ASoapInBase64, QByteArray &AIap, QByteArray &ASignPublicKey,
                         QByteArray &ACrptPublicKey, QString &AErrorMessage);
    // Sends the built request and leaves the answer's XML in xml.
    bool exchange(CsMessageType type, QByteArray &xml, int &size, QString &AErrorMessage) const;

    int m_portCS = 0;
    QString m_hostCS;
    int m_reciveTimeout = 0;
    int m_sendTimeout = 0;
    std::unique_ptr<TRequestsCreatorForCS> m_requestCreator;
    mutable bool m_timedOut = false;
};

} // namespace signature
