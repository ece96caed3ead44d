#pragma once

#include "login/LoginClasses.h"

namespace login {

// The second part of the signature login answer: the signer's certificate as the server
// read it. The client accepts it and reads nothing from it.
struct TSignerCertificateData
{
    QString SerialNumber;
    QString PublicKey;
    double ValidFrom = 0;
    double ValidTo = 0;
    int ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo;
    TArrayOfCertificateOIDs IssuerInfo;

    soap::SoapValue toSoap(const QString &name) const;
    // An empty or nil record reads as an empty one.
    static TSignerCertificateData fromSoap(const soap::SoapValue &value);
};

// Declared by the server's crypto unit; no call of the client carries it.
struct TSignatureValidationStatus
{
    int ProviderType = 0;
    double SigningDateTime = 0;
    bool IsValid = false;
    QString VerificationStatus;
    bool IsSignatureValid = false;
    bool IsCertificateValid = false;
    QString CertificatePublicKey;
    QString SignatureValue;

    soap::SoapValue toSoap(const QString &name) const;
};

} // namespace login
