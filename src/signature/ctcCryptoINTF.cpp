/*
 * Wraps each crypto service operation in a free function that builds a fresh operation object,
 * runs one call on it and discards it, so no request data outlives the call. runOperation is the
 * shared frame. Any exception escaping the object, including one from its construction, replaces
 * the text with the function's fixed failure message. Only the certificate listing also reports
 * whether a failure was a time-out.
 */
#include "signature/ctcCryptoINTF.h"

#include "signature/ctcCryptoIMPL.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

// A fresh operation object per call; whatever escapes it becomes the function's fixed text.
template<typename Run>
bool runOperation(const QString &address, int port, int sendTimeout, int reciveTimeout, const QString &failureText,
                  QString &errorMessage, Run run)
{
    // Constructed inside the try so that a failure while building the object is caught as well.
    try {
        TCryptoOperation operation(address, port, sendTimeout, reciveTimeout);
        return run(operation);
    } catch (const std::exception &) {
    } catch (...) {
    }
    // Overwrites any text the operation had gathered: a signing call that raised ends with exactly
    // "Ошибка при подписи потока".
    errorMessage = failureText;
    return false;
}

} // namespace

bool CryptoServiceGetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage,
                                     const QString &address, int port, int sendTimeout, int reciveTimeout,
                                     bool *ATimedOut)
{
    // Stays false when an exception escaped, since the lambda then never reached its assignment.
    bool timedOut = false;
    const bool listed =
        runOperation(address, port, sendTimeout, reciveTimeout, u"Ошибка при получении списка сертификатов"_s,
                     AErrorMessage, [&](TCryptoOperation &operation) {
                         const bool answered = operation.GetCertificateList(ACetificateList, AErrorMessage);
                         // A time-out counts only when the listing failed, so a success always
                         // reports false.
                         timedOut = !answered && operation.timedOut();
                         return answered;
                     });
    // The pointer is optional; when given, it is written on every path, success included.
    if (ATimedOut)
        *ATimedOut = timedOut;
    return listed;
}

bool CryptoServiceSignStream(const QString &AIDCertificate, const QByteArray &APassword, const QByteArray &AContent,
                             const QDateTime &ASigningTime, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                             QString &AErrorMessage, const QString &address, int port, int sendTimeout,
                             int reciveTimeout)
{
    // The arguments are reordered for the operation, which takes the signing time before the
    // content.
    return runOperation(address, port, sendTimeout, reciveTimeout, u"Ошибка при подписи потока"_s, AErrorMessage,
                        [&](TCryptoOperation &operation) {
                            return operation.SignStream(AIDCertificate, APassword, ASigningTime, AContent, ASignature,
                                                        ACertificateInfo, AErrorMessage);
                        });
}

bool CryptoServiceVerifySignature(const QByteArray &AContent, const QByteArray &ASignature, TVerifyInfo &AVerifyInfo,
                                  TCertificateInfo &ACertificateInfo, QString &AErrorMessage, const QString &address,
                                  int port, int sendTimeout, int reciveTimeout)
{
    return runOperation(address, port, sendTimeout, reciveTimeout, u"Ошибка при проверки подписи"_s, AErrorMessage,
                        [&](TCryptoOperation &operation) {
                            return operation.VerifySignature(AContent, ASignature, AVerifyInfo, ACertificateInfo,
                                                             AErrorMessage);
                        });
}

bool CryptoServiceCreateIAPFromStream(const QByteArray &ASoap, QByteArray &ACertificateRequest,
                                      QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey, QString &AErrorMessage,
                                      const QString &address, int port, int sendTimeout, int reciveTimeout)
{
    return runOperation(address, port, sendTimeout, reciveTimeout, u"Ошибка CreateIAP потока"_s, AErrorMessage,
                        [&](TCryptoOperation &operation) {
                            // ASoap is the subscriber data that is encoded and sent for the
                            // request; the decoded request lands in ACertificateRequest.
                            return operation.CreateIAPFromStream(ASoap, ACertificateRequest, ASignPublicKey,
                                                                 ACrptPublicKey, AErrorMessage);
                        });
}

} // namespace signature
