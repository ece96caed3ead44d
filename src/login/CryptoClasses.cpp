#include "login/CryptoClasses.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace login {

SoapValue TSignerCertificateData::toSoap(const QString &name) const
{
    SoapValue record = recordValue(name, u"TSignerCertificateData"_s, CryptoClassesNamespace);
    record.append(SoapValue::string(u"SerialNumber"_s, SerialNumber));
    record.append(SoapValue::string(u"PublicKey"_s, PublicKey));
    record.append(SoapValue::real(u"ValidFrom"_s, ValidFrom));
    record.append(SoapValue::real(u"ValidTo"_s, ValidTo));
    record.append(SoapValue::integer(u"ProviderType"_s, ProviderType));
    record.append(certificateOidsToSoap(u"SubjectInfo"_s, SubjectInfo, CryptoClassesNamespace));
    record.append(certificateOidsToSoap(u"IssuerInfo"_s, IssuerInfo, CryptoClassesNamespace));
    return record;
}

TSignerCertificateData TSignerCertificateData::fromSoap(const SoapValue &value)
{
    TSignerCertificateData data;
    if (value.isNil())
        return data;
    data.SerialNumber = fieldText(value, u"SerialNumber");
    data.PublicKey = fieldText(value, u"PublicKey");
    data.ValidFrom = fieldReal(value, u"ValidFrom");
    data.ValidTo = fieldReal(value, u"ValidTo");
    data.ProviderType = fieldInt(value, u"ProviderType");
    data.SubjectInfo = certificateOidsFromSoap(value.child(u"SubjectInfo"));
    data.IssuerInfo = certificateOidsFromSoap(value.child(u"IssuerInfo"));
    return data;
}

SoapValue TSignatureValidationStatus::toSoap(const QString &name) const
{
    SoapValue record = recordValue(name, u"TSignatureValidationStatus"_s, CryptoClassesNamespace);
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
