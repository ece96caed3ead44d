/*
 * Wraps the crypto service's network calls, passing each endpoint's address, port and send and
 * receive time-outs straight through, and lists the service's certificates for a signer. One
 * process-wide atomic time-out bounds the listings made for the dialog; setCertificateListTimeOut
 * stores it and certificateListTimeOut reads it. Both listing routes share listWithin, which
 * reaches the service through the signer's server and port. It turns the service's answer into
 * display entries.
 */
#include "signature/crypto_service_client.h"

#include "signature/ctcCryptoINTF.h"

#include <algorithm>
#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

// Starts at StandardCertificateListTimeOut until set; being atomic, it can be set and read from
// different threads without a lock.
std::atomic<int> g_certificateListTimeOut{StandardCertificateListTimeOut};

// The shorter of a signer's time-out (0 or less: none) and the listing's own.
int boundedForListing(int seconds)
{
    const int bound = certificateListTimeOut();
    // Example: with a bound of 10, a signer time-out of 30 gives 10, one of 5 gives 5, and 0 or -1
    // gives 10.
    return seconds > 0 ? std::min(seconds, bound) : bound;
}

} // namespace

void setCertificateListTimeOut(int seconds)
{
    // Zero or a negative count is stored as 1, so every value boundedForListing returns is at
    // least 1.
    g_certificateListTimeOut = std::max(seconds, 1);
}

int certificateListTimeOut()
{
    return g_certificateListTimeOut;
}

QString cryptoServiceSilentText()
{
    return u"Криптосервис не ответил на запрос списка сертификатов. "
           u"Его сертификаты не показаны: проверьте, что криптосервис работает, и обновите список."_s;
}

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
    // The list is read into a local and dropped: only success and the error text reach the caller.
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

namespace {

bool listWithin(const TSimpleSignVerify &signer, int sendTimeOut, int reciveTimeOut,
                QList<TSimpleSignVerify::CryptoServiceListEntry> &entries, QString &errorText)
{
    TArrayCertificateInfo certificates;
    bool timedOut = false;
    // The signer's configured server and port are used, not an endpoint, and the call reports
    // through timedOut whether the service stayed silent.
    if (!CryptoServiceGetCertificateList(certificates, errorText, signer.CryptoServer(), signer.CryptoPort(),
                                         sendTimeOut, reciveTimeOut, &timedOut)) {
        // Only a time-out replaces the service's own error text, with the message asking to check
        // the service and refresh the list; other failures keep the service's text.
        if (timedOut)
            errorText = cryptoServiceSilentText();
        return false;
    }
    // Entries are appended, so anything already in `entries` stays ahead of these; each pairs the
    // subject name shown with the certificate's identifier.
    for (const TCertificateInfo &certificate : certificates)
        entries.append({certificate.CertSubjectName(), certificate.IDCertificate});
    return true;
}

} // namespace

bool listCryptoServiceCertificates(const TSimpleSignVerify &signer,
                                   QList<TSimpleSignVerify::CryptoServiceListEntry> &entries, QString &errorText)
{
    // Uses the signer's own time-outs unchanged, however long they are.
    return listWithin(signer, signer.CryptoSendTimeOut(), signer.CryptoReciveTimeOut(), entries, errorText);
}

bool listCryptoServiceCertificatesForDialog(const TSimpleSignVerify &signer,
                                            QList<TSimpleSignVerify::CryptoServiceListEntry> &entries,
                                            QString &errorText)
{
    // The send and receive time-outs are each bounded on their own by the listing time-out.
    return listWithin(signer, boundedForListing(signer.CryptoSendTimeOut()),
                      boundedForListing(signer.CryptoReciveTimeOut()), entries, errorText);
}

} // namespace signature
