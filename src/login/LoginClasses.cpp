/*
 * Maps the login and trader records to SOAP values and back. Each toSoap builds a typed record in
 * its type's namespace and appends one element per field. Each fromSoap reads fields by name
 * through fieldText, fieldInt and fieldReal, which turn an absent field into an empty string or
 * zero, so a partial answer still reads. Certificate OID lists go through certificateOidsToSoap
 * and certificateOidsFromSoap, which the crypto records share with TUserCertificateInfo. Some
 * records, such as TAuthorisationDataPhone and TUserTraderData, are only written.
 */
#include "login/LoginClasses.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace login {

namespace {

// Every record element binds its own prefix, so a record reads the same wherever it sits.
const QString RecordPrefix = u"NS2"_s;

} // namespace

// An absent field gives an empty QString. Unlike fieldInt and fieldReal, this makes no nil check:
// a present field is always read through toString.
QString fieldText(const SoapValue &record, QStringView name)
{
    const SoapValue *field = record.child(name);
    return field ? field->toString() : QString();
}

// An absent or nil field gives 0 instead of failing, so a nil IDFirm element reads as 0.
int fieldInt(const SoapValue &record, QStringView name)
{
    const SoapValue *field = record.child(name);
    return field && !field->isNil() ? field->toInt() : 0;
}

// Same rule as fieldInt for reals: an absent or nil field gives 0.0.
double fieldReal(const SoapValue &record, QStringView name)
{
    const SoapValue *field = record.child(name);
    return field && !field->isNil() ? field->toDouble() : 0.0;
}

SoapValue TAuthorisationData::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TAuthorisationData"_s, LoginClassesNamespace);
    record.append(SoapValue::string(u"Login"_s, Login));
    record.append(SoapValue::string(u"Password"_s, Password));
    record.append(SoapValue::string(u"IDApplication"_s, IDApplication));
    record.append(SoapValue::string(u"ApplicationVersion"_s, ApplicationVersion));
    return record;
}

TAuthorisationData TAuthorisationData::fromSoap(const SoapValue &value)
{
    // Fields are looked up by name, so element order in the message doesn't matter. The brace
    // list, however, must follow the member order of TAuthorisationData.
    return {fieldText(value, u"Login"), fieldText(value, u"Password"), fieldText(value, u"IDApplication"),
            fieldText(value, u"ApplicationVersion")};
}

SoapValue TAuthorisationDataEDS::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TAuthorisationDataEDS"_s, LoginClassesNamespace);
    record.append(SoapValue::string(u"TempKey"_s, TempKey));
    record.append(SoapValue::string(u"TempKeySignature"_s, TempKeySignature));
    record.append(SoapValue::string(u"IDApplication"_s, IDApplication));
    record.append(SoapValue::string(u"ApplicationVersion"_s, ApplicationVersion));
    return record;
}

TAuthorisationDataEDS TAuthorisationDataEDS::fromSoap(const SoapValue &value)
{
    // As with TAuthorisationData, the brace order must match the struct's member order. Absent
    // elements read as empty strings.
    return {fieldText(value, u"TempKey"), fieldText(value, u"TempKeySignature"), fieldText(value, u"IDApplication"),
            fieldText(value, u"ApplicationVersion")};
}

SoapValue TAuthorizedUserData::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TAuthorizedUserData"_s, LoginClassesNamespace);
    record.append(SoapValue::string(u"SessionKey"_s, SessionKey));
    record.append(SoapValue::integer(u"IDTrader"_s, IDTrader));
    record.append(SoapValue::integer(u"IDFirm"_s, IDFirm));
    record.append(SoapValue::integer(u"IDRole"_s, IDRole));
    record.append(SoapValue::integer(u"ErrorCode"_s, ErrorCode));
    record.append(SoapValue::string(u"WarningMessage"_s, WarningMessage));
    record.append(SoapValue::string(u"IDLanguage"_s, IDLanguage));
    return record;
}

TAuthorizedUserData TAuthorizedUserData::fromSoap(const SoapValue &value)
{
    TAuthorizedUserData data;
    // A nil record is caught first and gives a default-constructed record, so ErrorCode stays at
    // its initial value.
    if (value.isNil())
        return data;
    data.SessionKey = fieldText(value, u"SessionKey");
    data.IDTrader = fieldInt(value, u"IDTrader");
    data.IDFirm = fieldInt(value, u"IDFirm");
    data.IDRole = fieldInt(value, u"IDRole");
    data.ErrorCode = fieldInt(value, u"ErrorCode");
    data.WarningMessage = fieldText(value, u"WarningMessage");
    data.IDLanguage = fieldText(value, u"IDLanguage");
    return data;
}

SoapValue TAuthorisationDataPhone::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TAuthorisationDataPhone"_s, LoginClassesNamespace);
    record.append(SoapValue::integer(u"IDTrader"_s, IDTrader));
    record.append(SoapValue::string(u"SMSCode"_s, SMSCode));
    record.append(SoapValue::string(u"IDApplication"_s, IDApplication));
    return record;
}

SoapValue TTraderData::toSoap(const QString &name) const
{
    // TTraderData and TUserTraderData use DSLServerNamespace, not LoginClassesNamespace.
    SoapValue record = SoapValue::record(name, u"TTraderData"_s, DSLServerNamespace);
    record.append(SoapValue::integer(u"IDTrader"_s, IDTrader));
    record.append(SoapValue::integer(u"IDFirm"_s, IDFirm));
    record.append(SoapValue::integer(u"Role"_s, Role));
    record.append(SoapValue::string(u"SessionKey"_s, SessionKey));
    record.append(SoapValue::integer(u"ErrorCode"_s, ErrorCode));
    record.append(SoapValue::string(u"WarningMessage"_s, WarningMessage));
    return record;
}

TTraderData TTraderData::fromSoap(const SoapValue &value)
{
    TTraderData data;
    if (value.isNil())
        return data;
    data.IDTrader = fieldInt(value, u"IDTrader");
    data.IDFirm = fieldInt(value, u"IDFirm");
    // The element is named Role here, while TAuthorizedUserData uses IDRole for the same kind of
    // value.
    data.Role = fieldInt(value, u"Role");
    data.SessionKey = fieldText(value, u"SessionKey");
    data.ErrorCode = fieldInt(value, u"ErrorCode");
    data.WarningMessage = fieldText(value, u"WarningMessage");
    return data;
}

SoapValue TUserTraderData::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TUserTraderData"_s, DSLServerNamespace);
    record.append(SoapValue::string(u"Location"_s, Location));
    record.append(SoapValue::string(u"ClientSoftwareGUID"_s, ClientSoftwareGUID));
    record.append(SoapValue::string(u"ClientSoftwareVersion"_s, ClientSoftwareVersion));
    record.append(SoapValue::string(u"ClientHardwareID"_s, ClientHardwareID));
    record.append(SoapValue::string(u"ClientLocalIP"_s, ClientLocalIP));
    return record;
}

SoapValue TCertificateOIDRec::toSoap(const QString &name, const QString &typeNamespace) const
{
    // The namespace comes from the caller because the same item type is written under
    // CryptoClassesNamespace and under DSLServerNamespace.
    SoapValue record = SoapValue::record(name, u"TCertificateOIDRec"_s, typeNamespace);
    record.append(SoapValue::string(u"OIDName"_s, OIDName));
    record.append(SoapValue::string(u"OIDValue"_s, OIDValue));
    return record;
}

TCertificateOIDRec TCertificateOIDRec::fromSoap(const SoapValue &value)
{
    return {fieldText(value, u"OIDName"), fieldText(value, u"OIDValue")};
}

SoapValue certificateOidsToSoap(const QString &name, const TArrayOfCertificateOIDs &items,
                                const QString &typeNamespace)
{
    // Bound on the array too: its arrayType names the item type by the prefix.
    SoapValue array(name);
    // The prefix is declared on the array element itself, so that the arrayType value below names
    // a prefix in scope there.
    array.addAttribute({}, u"xmlns:"_s + RecordPrefix, typeNamespace);
    array.setXsiType(u"SOAP-ENC:Array"_s);
    // With two items the value reads NS2:TCertificateOIDRec[2]. An empty list gives [0] and an
    // array with no children.
    array.addAttribute(u"http://schemas.xmlsoap.org/soap/encoding/"_s, u"arrayType"_s,
                       u"%1:TCertificateOIDRec[%2]"_s.arg(RecordPrefix).arg(items.size()));
    for (const TCertificateOIDRec &item : items)
        array.append(item.toSoap(u"item"_s, typeNamespace));
    return array;
}

TArrayOfCertificateOIDs certificateOidsFromSoap(const SoapValue *value)
{
    TArrayOfCertificateOIDs items;
    // A missing or nil array gives an empty list. Otherwise each child is read as a record
    // whatever its element name, and the count in arrayType is not checked.
    if (!value || value->isNil())
        return items;
    items.reserve(value->children().size());
    for (const SoapValue &item : value->children())
        items.append(TCertificateOIDRec::fromSoap(item));
    return items;
}

SoapValue TUserCertificateInfo::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TUserCertificateInfo"_s, DSLServerNamespace);
    appendCertificateFields(record, *this, DSLServerNamespace);
    return record;
}

TUserCertificateInfo TUserCertificateInfo::fromSoap(const SoapValue &value)
{
    TUserCertificateInfo data;
    // A nil record skips readCertificateFields and stays default-constructed.
    if (!value.isNil())
        readCertificateFields(value, data);
    return data;
}

} // namespace login
