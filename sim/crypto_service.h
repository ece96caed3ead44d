#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <openssl/types.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

namespace sim {

class CertificateAuthority;
class CryptoRequest;
class Database;

// The local crypto service a trader's computer runs, as the simulated exchange's traders
// have it: it holds certificates of the simulated authority with their keys, each key
// encrypted with its holder's password, and answers one request frame with one response
// frame — the certificate list, a detached signature, a verification, a signed and
// enveloped subscriber document, and a new key pair's certificate request. A request it
// cannot serve gets an "errorReport" with the reason.
class CryptoService
{
public:
    using Clock = std::function<QDateTime()>;

    // Loads the holders of trader_certificate; throws platform::UserError when one cannot be read.
    CryptoService(Database &db, const CertificateAuthority &authority, Clock now = &QDateTime::currentDateTimeUtc);
    ~CryptoService();

    // The response frame to a request frame's type byte and XML.
    QByteArray answer(quint8 typeByte, const QByteArray &xml);

private:
    struct Holder
    {
        QString id;
        std::shared_ptr<X509> certificate;
        QByteArray encryptedKey;
        bool revoked = false;
    };

    QByteArray answerRequest(quint8 typeByte, const QByteArray &xml);
    QByteArray listCertificates(const CryptoRequest &request) const;
    QByteArray sign(const CryptoRequest &request) const;
    QByteArray verify(const CryptoRequest &request) const;
    QByteArray envelopSubscriber(const CryptoRequest &request) const;
    QByteArray createIap(const CryptoRequest &request) const;

    const Holder &holder(const QString &id) const;
    // The holder's key for signing now; throws the refusal (wrong password, ended validity).
    std::shared_ptr<EVP_PKEY> signingKey(const Holder &holder, const QString &password) const;
    // Empty when the authority's certificate is valid now, else why it is not.
    QString certificateProblem(X509 *certificate, STACK_OF(X509) *intermediates) const;

    Database &m_db;
    const CertificateAuthority &m_authority;
    Clock m_now;
    QList<Holder> m_holders;
};

} // namespace sim
