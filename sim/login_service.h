#pragma once

#include "sim/soap_endpoint.h"

#include <QDateTime>

#include <functional>

namespace sim {

class CertificateAuthority;
class Database;

// The login service ILogin: password login, and signature login as challenge and response
// (a one-time key from GetTempKey, signed with a certificate of the simulated authority).
// A successful login stores a new session key for the trader, which WriteLot and odpDelLot
// then accept. Refusals are SOAP-ENV:Server faults with the text the user reads.
class LoginService : public SoapService
{
public:
    using Clock = std::function<QDateTime()>;

    // `now` gives the current time; tests pass their own clock.
    LoginService(Database &db, const CertificateAuthority &authority, Clock now = &QDateTime::currentDateTimeUtc);

    static inline const QString Namespace = QStringLiteral("urn:LoginIntf-ILogin");
    static inline const QString LoginClassesNamespace = QStringLiteral("urn:LoginClasses");
    static inline const QString CryptoClassesNamespace = QStringLiteral("urn:CryptoClasses");
    // How long a temporary key may be signed and sent back.
    static constexpr qint64 TempKeyLifetimeSecs = 5 * 60;

    QString interfaceName() const override { return QStringLiteral("ILoginSRV"); }
    QString namespaceUri() const override { return Namespace; }
    QString soapAction() const override { return Namespace; }
    SoapAnswer invoke(const SoapCall &call) override;

private:
    SoapAnswer getServerDateTime();
    SoapAnswer getServerUtcDateTime();
    SoapAnswer loginByPassword(const SoapCall &call);
    SoapAnswer getTempKey();
    SoapAnswer loginByElectronicSignature(const SoapCall &call);

    void checkApplication(const QString &softwareId);
    // Takes a key GetTempKey gave out, once; throws the refusal otherwise.
    void consumeTempKey(const QString &tempKey);
    soap::SoapValue openSession(int trader, int firm, int role);

    Database &m_db;
    const CertificateAuthority &m_authority;
    Clock m_now;
};

// Days since 30 December 1899 with the time of day as the fraction, for a local time.
double delphiDateTime(const QDateTime &localTime);

} // namespace sim
