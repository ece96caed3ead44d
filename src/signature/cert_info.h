#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <cstdint>

namespace signature {

// A certificate as a key container or the store hands it out: DER bytes and a display name.
struct TCertEncodedData
{
    bool IsAvailable = false;
    QString CertName;
    QByteArray CertEncodedData; // DER
    std::uint32_t CertEncodedSize = 0;
};

// The description of one certificate that the login and signing windows show and the
// verification result carries. Dates are UTC wall-clock values; a null QDateTime is the
// "zero" date of a cleared description.
//
// The five name and extension texts are lists of "name=value" lines; as texts, each line is
// followed by CR LF, so that a line appended to the text stays a line of its own.
class TCertInfo
{
public:
    TCertInfo() = default;
    virtual ~TCertInfo() = default;

    const QByteArray &CertRawData() const { return m_certRawData; }

    QString CertName;
    QString SerialNumber;
    QDateTime ValidFrom;
    QDateTime ValidTo;
    QDateTime SigningTime;
    std::uint32_t ProviderType = 0;
    int PublicKeyLength = 0;
    QString PublicKey;
    QString PublicKeySHA1;
    QString SubjectString;

    QString SubjectOIDString() const { return linesText(m_subjectOid); }
    QString SubjectX500String() const { return linesText(m_subjectX500); }
    QString IssuerString;
    QString IssuerOIDString() const { return linesText(m_issuerOid); }
    QString IssuerX500String() const { return linesText(m_issuerX500); }
    QString ExtensionsOIDString() const { return linesText(m_extensionsOid); }

    void SetSubjectOIDString(const QString &text) { m_subjectOid = textLines(text); }
    void SetSubjectX500String(const QString &text) { m_subjectX500 = textLines(text); }
    void SetIssuerOIDString(const QString &text) { m_issuerOid = textLines(text); }
    void SetIssuerX500String(const QString &text) { m_issuerX500 = textLines(text); }
    void SetExtensionsOIDString(const QString &text) { m_extensionsOid = textLines(text); }

    // The lines behind the texts, for callers that add or remove single attributes.
    QStringList &SubjectOIDLines() { return m_subjectOid; }
    QStringList &SubjectX500Lines() { return m_subjectX500; }
    QStringList &IssuerOIDLines() { return m_issuerOid; }
    QStringList &IssuerX500Lines() { return m_issuerX500; }
    QStringList &ExtensionsOIDLines() { return m_extensionsOid; }

    virtual void LoadCertFromStream(const QByteArray &stream) { m_certRawData = stream; }
    // Empties the raw data, the five lists, the name, serial number and key texts and the
    // validity dates; the subject and issuer strings, the signing time and the provider type
    // are kept.
    virtual void Clear();

    // The value of the first line with that name (names compared without regard to case),
    // or an empty text.
    QString GetSubjectFieldByOIDName(const QString &OIDName) const;
    QString GetSubjectFieldByX500Name(const QString &X500Name) const;
    QString GetIssuerFieldByOIDName(const QString &OIDName) const;
    QString GetIssuerFieldByX500Name(const QString &X500Name) const;
    QString GetExtensionFieldByOIDName(const QString &OIDName) const;

    // Ignored for empty bytes.
    void GetCertificateRawDataFromCertContext(const QByteArray &SourceBuffer);

private:
    static QString linesText(const QStringList &lines);
    static QStringList textLines(const QString &text);

    QByteArray m_certRawData;
    QStringList m_subjectOid;
    QStringList m_subjectX500;
    QStringList m_issuerOid;
    QStringList m_issuerX500;
    QStringList m_extensionsOid;
};

// Fills `info` from a certificate. The DER form raises ECryptoError (CRYPT_E_BAD_ENCODE) for
// bytes that are not exactly one certificate. ProviderType and SigningTime are the caller's.
void GetCertificateInfoFromContext(const QByteArray &der, TCertInfo &info);
void GetCertificateInfoFromContext(X509 *certificate, TCertInfo &info);

// Reads a DER certificate file whole and describes it. A file that cannot be opened raises
// platform::UserError with the text the users know for a file held by another program.
void GetCertificateInfoFromFile(const QString &sCertFileName, TCertInfo &CertificateInfo);
void GetCertificateInfoFromStream(const QByteArray &msCertificate, TCertInfo &CertificateInfo);

// Attribute OIDs of the older private arcs under the numbers the rest of the system reads.
QString MapAttributeOID(const QString &oid);

// The display name: "<N> на период с <from> по <to> выдан <issuer>".
QString CertName(const TCertInfo &info);

// Standard base64 (RFC 4648 alphabet with "=" fill, no line breaks). Both report a failure
// by returning false and never raise.
bool EncodeMIME(const QByteArray &InStream, QString &Str64);
bool DecodeMIME(const QString &Str64, QByteArray &OutStream);

// The Windows-1251 bytes of the text, without a terminator.
QByteArray AnsiStringToMemoryStream(const QString &InStr);

// Turns `text` into "<provider type>!!!<text>", the form a signature travels in.
void AddProviderTypePrefix(QString &text, std::uint32_t providerType);

// The program's FileVersion text, sent at login and with the update check.
QString GetFileVersionString();

// The whole days since 30 December 1899 (the day numbers the server side keeps dates in).
int WholeDayNumber(const QDate &date);
// A date attribute written "dd.mm.yyyy" as its whole day number in decimal; a value that is
// not such a date is returned unchanged.
QString DateAttributeAsDayNumber(const QString &value);

} // namespace signature
