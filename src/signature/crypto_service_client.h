#pragma once

#include "signature/signing_services.h"
#include "signature/zlmSSVCore.h"

namespace signature {

// The signer's calls to the local crypto service, made over its TCP protocol through the
// entry functions of the client. Stateless: every call opens its own connection, so one
// object may serve several signers and threads.
class CryptoServiceClient : public CryptoServiceCalls
{
public:
    bool SignStream(const CryptoServiceEndpoint &endpoint, const QString &certificateId,
                    const QByteArray &ansiPassword, const QByteArray &data, const QDateTime &signingTime,
                    QByteArray &signature, TCertificateInfo &certificate, QString &errorText) override;
    bool VerifySignature(const CryptoServiceEndpoint &endpoint, const QByteArray &data, const QByteArray &signature,
                         TCertificateInfo &certificate, TVerifyInfo &verifyInfo, QString &errorText) override;
    bool GetCertificateList(const CryptoServiceEndpoint &endpoint, QString &errorText) override;
    bool CreateIAPFromStream(const CryptoServiceEndpoint &endpoint, const QByteArray &subscriberInfo,
                             QByteArray &certificateRequest, QByteArray &signPublicKey, QByteArray &crptPublicKey,
                             QString &errorText) override;
};

// The container list's view of the service: one entry per certificate it offers for
// signing, in its order, named by the holder's description and identified by the
// certificate id. False with the client's text when the service does not answer; with
// cryptoServiceSilentText() when it took the connection but said nothing in time. Waits
// as long as the signer's own time-outs (CryptoSendTimeOut, CryptoReciveTimeOut) allow;
// every signer lists this way unless told otherwise.
bool listCryptoServiceCertificates(const TSimpleSignVerify &signer,
                                   QList<TSimpleSignVerify::CryptoServiceListEntry> &entries, QString &errorText);

// The same listing for the login dialog, which waits for it: each step (connect, send,
// receive) waits at most the listing time-out, however long the signer's time-outs are.
bool listCryptoServiceCertificatesForDialog(const TSimpleSignVerify &signer,
                                            QList<TSimpleSignVerify::CryptoServiceListEntry> &entries,
                                            QString &errorText);

// The login dialog's listing time-out in seconds (10 unless changed; tests shorten it).
// Applies to every dialog listing from then on in this process.
constexpr int StandardCertificateListTimeOut = 10;
void setCertificateListTimeOut(int seconds);
int certificateListTimeOut();

// What the user is told when the crypto service accepted the listing request and did not
// answer within the listing time-out.
QString cryptoServiceSilentText();

} // namespace signature
