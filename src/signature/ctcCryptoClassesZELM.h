#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace signature {

// The first byte of every frame exchanged with the crypto service: the operation asked for,
// and in an answer the same code or ErrorReport.
enum class CsMessageType : quint8 {
    ErrorReport = 96,
    CertificateList = 97,
    Sign = 98,
    Verify = 99,
    EnvelopSubscriber = 100,
    CreateIap = 101,
};

// One certificate as the local crypto service describes it. Dates are wall-clock values as
// the service writes them; a null QDateTime is a date the service left out.
class TCertificateInfo
{
public:
    QString IDCertificate;
    // "<common name>[ (<organisation>)] на период с <from> по <to> <issuer>".
    QString CertSubjectName() const;
    QDateTime ValidFrom;
    QDateTime ValidTo;
    QString SubjectCommonName;
    QString SubjectOrganizationName;
    QString SubjectCountryName;
    QString SubjectRegion;
    QString SubjectDistrict;
    QString SubjectCity;
    QString SubjectStreet;
    QString SubjectZip;
    QString SubjectTitle;
    QString SubjectOrganizationUnit;
    QString SubjectSurName;
    QString SubjectSubjectName;
    QString SubjectCredentialDocum;
    QString SubjectCredentialNum;
    QDateTime SubjectCredentialDate;
    QDateTime SubjectCredentialDateBegin;
    QDateTime SubjectCredentialDateEnd;
    QString IssuerCommonName;
    QString IssuerOrganizationName;
    QString IssuerCountryName;
    QString IssuerRegion;
    QString IssuerCity;
    QString IssuerStreet;
    QString IssuerMail;
    QString IssuerKeyldentifier;
    QString SubjectType;
    QString KeyUsage;
    QString Keyldentifier;
    QString ExtendedKeyUsage;
    QString UNP;
    QString PassportSerial;
    QString PassportInfo;
    QString PublicKey;
    QString IncorporationForm;
    bool IsCanBeVisitor = false;
};

// The certificates of one list answer.
using TArrayCertificateInfo = QList<TCertificateInfo>;

// The service's verdict on a signature it verified, and when it was made.
struct TVerifyInfo
{
    bool CertificateValid = false;
    QString CertificateValidDescription;
    bool SignatureValid = false;
    QString SignatureValidDescription;
    QDateTime SigningDate;
};

} // namespace signature
