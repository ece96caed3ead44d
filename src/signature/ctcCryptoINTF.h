#pragma once

#include "signature/ctcCryptoClassesZELM.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace signature {

// The crypto service as the signer calls it: each function runs one operation over its own
// connection to address:port (time-outs in seconds) and returns false with the text for the
// user. Nothing raises out of them.

// ATimedOut, when given, tells whether a failure came from the service not answering in time.
bool CryptoServiceGetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage,
                                     const QString &address, int port, int sendTimeout, int reciveTimeout,
                                     bool *ATimedOut = nullptr);
bool CryptoServiceSignStream(const QString &AIDCertificate, const QByteArray &APassword, const QByteArray &AContent,
                             const QDateTime &ASigningTime, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                             QString &AErrorMessage, const QString &address, int port, int sendTimeout,
                             int reciveTimeout);
bool CryptoServiceVerifySignature(const QByteArray &AContent, const QByteArray &ASignature, TVerifyInfo &AVerifyInfo,
                                  TCertificateInfo &ACertificateInfo, QString &AErrorMessage, const QString &address,
                                  int port, int sendTimeout, int reciveTimeout);
bool CryptoServiceCreateIAPFromStream(const QByteArray &ASoap, QByteArray &ACertificateRequest,
                                      QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey, QString &AErrorMessage,
                                      const QString &address, int port, int sendTimeout, int reciveTimeout);

} // namespace signature
