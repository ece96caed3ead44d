#pragma once

#include "login/CryptoClasses.h"
#include "login/LoginClasses.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace soap {
class SoapClient;
}

namespace login {

// All three interfaces are reached at the login base URL + this path.
inline const QString LoginEndpointPath = QStringLiteral("/soap/ILoginSRV");
// The endpoint for a login base URL as discovery gives it: trimmed, then the path.
QString loginEndpoint(const QString &loginURL);

// The name of the servers' fault type; a fault arrives as soap::SoapFault with its message.
inline const QString ELoginException = QStringLiteral("ELoginException");
inline const QString ECryptoException = QStringLiteral("ECryptoException");

// Date-times as the server sends them: days since 30 December 1899, the fraction the time
// of day, in the server's local time. Out-of-range or non-finite numbers give a null value.
double toDelphiDateTime(const QDateTime &time);
QDateTime fromDelphiDateTime(double days);

// The interface the client calls. Every call throws soap::SoapFault for a refusal,
// soap::TransportError for an HTTP failure and platform::UserError for an unreadable answer.
class ILogin
{
public:
    static inline const QString Namespace = QStringLiteral("urn:LoginIntf-ILogin");

    // Calls go through the given client, which must outlive this.
    explicit ILogin(soap::SoapClient &rio) : m_rio(rio) { }

    double GetServerDateTime();
    void LoginByPassword(const TAuthorisationData &AuthorisationData, TAuthorizedUserData &AuthorizedUserData);
    void GetTempKey(QString &TempKey);
    void GetServerUTCDateTime(double &ServerDateTime);
    void LoginByElectronicSignature(const TAuthorisationDataEDS &AuthorisationData,
                                    TAuthorizedUserData &AuthorizedUserData,
                                    TSignerCertificateData &SignerCertificateData);
    void GetTempCode(const QString &ALogin, const QString &APasswordHash, int &AIDTrader);
    void LogInBySMSCode(const TAuthorisationDataPhone &AuthorisationData, TAuthorizedUserData &AuthorizedUserData);

private:
    soap::SoapClient &m_rio;
};

// The login server's own interface, declared as the server publishes it; the client does
// not call it.
class ILoginSRV
{
public:
    static inline const QString Namespace = QStringLiteral("urn:uLoginSrvIntf-ILoginSrv");
    static inline const QString FaultType = ELoginException;

    explicit ILoginSRV(soap::SoapClient &rio) : m_rio(rio) { }

    double GetServerDateTime();
    bool GetLoginTicket(const QString &Request, QString &Response);
    void LoginByPassword(const TAuthorisationData &AuthorisationData, TAuthorizedUserData &AuthorizedUserData);

private:
    soap::SoapClient &m_rio;
};

// The older signature login interface, declared as the server publishes it; the client
// does not call it.
class ILoginDS
{
public:
    static inline const QString Namespace = QStringLiteral("urn:zlmDSLServerIntf-IDSLogin");
    static inline const QString FaultType = ELoginException;

    explicit ILoginDS(soap::SoapClient &rio) : m_rio(rio) { }

    void GetTempKey(QString &TempKey);
    void GetServerUTCDateTime(double &ServerDateTime);
    void LogInTrader(const QByteArray &TempKey, const QByteArray &TempKeySignature, TTraderData &TraderData,
                     TUserTraderData &UserTraderData);
    void LogInByEDS(const QByteArray &TempKey, const QByteArray &TempKeySignature, TTraderData &TraderData,
                    TUserTraderData &UserTraderData, TUserCertificateInfo &UserCertificateInfo);
    void LoginByElectronicSignature(const TAuthorisationDataEDS &AuthorisationData,
                                    TAuthorizedUserData &AuthorizedUserData,
                                    TSignerCertificateData &SignerCertificateData);
    void GetTempCode(const QString &ALogin, const QString &APasswordHash, int &AIDTrader);
    void LogInByTelephone(int AIDTrader, const QString &ASmsCode, TTraderData &ATraderData,
                          TUserTraderData &AUserTraderData);
    void LogInBySMSCode(const TAuthorisationDataPhone &AuthorisationData, TAuthorizedUserData &AuthorizedUserData);

private:
    soap::SoapClient &m_rio;
};

} // namespace login
