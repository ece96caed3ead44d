#pragma once

#include "soap/soap_value.h"

#include <QList>
#include <QString>

namespace login {

// The records of the login service as they travel: each is written as an element of its
// own type name in its unit's namespace, its properties as child elements in declaration
// order. Date-times are day numbers since 30 December 1899, the fraction being the time.

// The types' namespaces: "urn:" + the unit that declares them.
inline const QString LoginClassesNamespace = QStringLiteral("urn:LoginClasses");
inline const QString CryptoClassesNamespace = QStringLiteral("urn:CryptoClasses");
// The records the login server shares with its older signature interface.
inline const QString DSLServerNamespace = QStringLiteral("urn:zlmDSLServerIntf");

// A record's property as read from an answer: a property left out or nil reads as empty or 0;
// text that does not fit the type throws platform::UserError.
QString fieldText(const soap::SoapValue &record, QStringView name);
int fieldInt(const soap::SoapValue &record, QStringView name);
double fieldReal(const soap::SoapValue &record, QStringView name);

// Password login request.
struct TAuthorisationData
{
    QString Login;
    QString Password; // MD5 of the password's 8-bit bytes, 32 upper-case hex digits
    QString IDApplication;
    QString ApplicationVersion;

    soap::SoapValue toSoap(const QString &name) const;
    static TAuthorisationData fromSoap(const soap::SoapValue &value);
};

// Signature login request.
struct TAuthorisationDataEDS
{
    QString TempKey;
    QString TempKeySignature; // "<provider type>!!!<Base64 signature of the key>"
    QString IDApplication;
    QString ApplicationVersion;

    soap::SoapValue toSoap(const QString &name) const;
    static TAuthorisationDataEDS fromSoap(const soap::SoapValue &value);
};

// The login answer. The client reads the first four fields only.
struct TAuthorizedUserData
{
    QString SessionKey;
    int IDTrader = 0;
    int IDFirm = 0;
    int IDRole = 0;
    int ErrorCode = 0;
    QString WarningMessage;
    QString IDLanguage;

    soap::SoapValue toSoap(const QString &name) const;
    // Properties the answer leaves out keep their initial values; a nil record reads empty.
    static TAuthorizedUserData fromSoap(const soap::SoapValue &value);
};

// Declared for the SMS login, which the client does not offer.
struct TAuthorisationDataPhone
{
    int IDTrader = 0;
    QString SMSCode;
    QString IDApplication;

    soap::SoapValue toSoap(const QString &name) const;
};

// ---- records of the older signature interface (namespace urn:zlmDSLServerIntf) ----

struct TTraderData
{
    int IDTrader = 0;
    int IDFirm = 0;
    int Role = 0;
    QString SessionKey;
    int ErrorCode = 0;
    QString WarningMessage;

    soap::SoapValue toSoap(const QString &name) const;
    static TTraderData fromSoap(const soap::SoapValue &value);
};

struct TUserTraderData
{
    QString Location;
    QString ClientSoftwareGUID;
    QString ClientSoftwareVersion;
    QString ClientHardwareID;
    QString ClientLocalIP;

    soap::SoapValue toSoap(const QString &name) const;
};

// One attribute of a certificate's subject or issuer.
struct TCertificateOIDRec
{
    QString OIDName;
    QString OIDValue;

    soap::SoapValue toSoap(const QString &name, const QString &typeNamespace) const;
    static TCertificateOIDRec fromSoap(const soap::SoapValue &value);
};

// A dynamic array of TCertificateOIDRec; it owns its elements (a value list here).
using TArrayOfCertificateOIDs = QList<TCertificateOIDRec>;

soap::SoapValue certificateOidsToSoap(const QString &name, const TArrayOfCertificateOIDs &items,
                                      const QString &typeNamespace);
TArrayOfCertificateOIDs certificateOidsFromSoap(const soap::SoapValue *value);

// The fields both certificate records begin with, written and read alike.
template <typename Certificate>
void appendCertificateFields(soap::SoapValue &record, const Certificate &certificate, const QString &typeNamespace)
{
    record.append(soap::SoapValue::string(QStringLiteral("SerialNumber"), certificate.SerialNumber));
    record.append(soap::SoapValue::string(QStringLiteral("PublicKey"), certificate.PublicKey));
    record.append(soap::SoapValue::real(QStringLiteral("ValidFrom"), certificate.ValidFrom));
    record.append(soap::SoapValue::real(QStringLiteral("ValidTo"), certificate.ValidTo));
    record.append(soap::SoapValue::integer(QStringLiteral("ProviderType"), certificate.ProviderType));
    record.append(certificateOidsToSoap(QStringLiteral("SubjectInfo"), certificate.SubjectInfo, typeNamespace));
}

template <typename Certificate>
void readCertificateFields(const soap::SoapValue &record, Certificate &certificate)
{
    certificate.SerialNumber = fieldText(record, u"SerialNumber");
    certificate.PublicKey = fieldText(record, u"PublicKey");
    certificate.ValidFrom = fieldReal(record, u"ValidFrom");
    certificate.ValidTo = fieldReal(record, u"ValidTo");
    certificate.ProviderType = fieldInt(record, u"ProviderType");
    certificate.SubjectInfo = certificateOidsFromSoap(record.child(u"SubjectInfo"));
}

struct TUserCertificateInfo
{
    QString SerialNumber;
    QString PublicKey;
    double ValidFrom = 0;
    double ValidTo = 0;
    int ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo;

    soap::SoapValue toSoap(const QString &name) const;
    static TUserCertificateInfo fromSoap(const soap::SoapValue &value);
};

} // namespace login
