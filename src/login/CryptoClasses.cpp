/*
 * Converts the crypto records of the login answers to and from SOAP values in
 * CryptoClassesNamespace. TSignerCertificateData shares its certificate fields with other records
 * through appendCertificateFields and readCertificateFields and adds an IssuerInfo array of OIDs.
 * TSignatureValidationStatus is only written, one element per field.
 */
#include "login/CryptoClasses.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace login {

SoapValue TSignerCertificateData::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TSignerCertificateData"_s, CryptoClassesNamespace);
    appendCertificateFields(record, *this, CryptoClassesNamespace);
    // IssuerInfo goes after the shared fields and gets the record's own namespace, so its item
    // prefix resolves to CryptoClassesNamespace.
    record.append(certificateOidsToSoap(u"IssuerInfo"_s, IssuerInfo, CryptoClassesNamespace));
    return record;
}

TSignerCertificateData TSignerCertificateData::fromSoap(const SoapValue &value)
{
    TSignerCertificateData data;
    // A nil record gives a default-constructed one, with no certificate fields and no OIDs.
    if (value.isNil())
        return data;
    readCertificateFields(value, data);
    // child returns null when IssuerInfo is absent, and certificateOidsFromSoap reads that as an
    // empty list.
    data.IssuerInfo = certificateOidsFromSoap(value.child(u"IssuerInfo"));
    return data;
}

SoapValue TSignatureValidationStatus::toSoap(const QString &name) const
{
    SoapValue record = SoapValue::record(name, u"TSignatureValidationStatus"_s, CryptoClassesNamespace);
    // Element names match the member names, and fields are appended in declaration order.
    record.append(SoapValue::integer(u"ProviderType"_s, ProviderType));
    record.append(SoapValue::real(u"SigningDateTime"_s, SigningDateTime));
    record.append(SoapValue::boolean(u"IsValid"_s, IsValid));
    record.append(SoapValue::string(u"VerificationStatus"_s, VerificationStatus));
    record.append(SoapValue::boolean(u"IsSignatureValid"_s, IsSignatureValid));
    record.append(SoapValue::boolean(u"IsCertificateValid"_s, IsCertificateValid));
    record.append(SoapValue::string(u"CertificatePublicKey"_s, CertificatePublicKey));
    record.append(SoapValue::string(u"SignatureValue"_s, SignatureValue));
    return record;
}

} // namespace login
