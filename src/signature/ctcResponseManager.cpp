/*
 * Parses the crypto service's XML answers into certificate, signature, verification and payload
 * results. Each public reader calls readAnswer with its own reading lambda. readAnswer loads the
 * first size bytes, takes the node after the declaration as root, runs passesCommonChecks and then
 * the lambda, and turns any std::exception into the reader's fixed message. Certificates are read
 * by readCertificate, which resets the info and fills it from the validity, subject, issuer,
 * extensions and public key elements. Values are found by element name or by an Oid attribute and
 * read through textOf.
 */
#include "signature/ctcResponseManager.h"

#include "platform/ansi_codec.h"
#include "signature/ctcTimeManager.h"
#include "signature/ctcXmlDocument.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

// Only the order of the letters matters here. dateOrderOf looks at the first letter of each
// dash-separated field, so "mm" reads as the month.
const QString ServiceDateFormat = u"yyyy-mm-dd"_s;
// Credential dates given by OID come day first, while the Procuration fallback uses
// ServiceDateFormat.
const QString CredentialDateFormat = u"dd-mm-yyyy"_s;

// ---- reading rules shared by every answer ----

// The value of the element's first child node without the line feeds and tabs around it;
// blanks and carriage returns are part of the value.
QString textOf(const CsXmlNode &element)
{
    // Only the first child node's value is used; nodes after it are not part of the result.
    const QString value = element.firstChild().value();
    qsizetype begin = 0;
    qsizetype end = value.size();
    auto trimmed = [](QChar c) { return c == u'\n' || c == u'\t'; };
    // For example, "\n\t 12 \r\n" becomes " 12 \r": the blank and the carriage return stop the
    // trimming.
    while (begin < end && trimmed(value[begin]))
        ++begin;
    while (end > begin && trimmed(value[end - 1]))
        --end;
    return value.mid(begin, end - begin);
}

CsXmlNode childNamed(const CsXmlNode &parent, const QString &name)
{
    // Only direct child elements are searched, with an exact, case-sensitive name match, and the
    // first match wins.
    for (CsXmlNode child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.name() == name)
            return child;
    }
    return {};
}

// The first child element, whatever its name, that has an "Oid" attribute (name in any
// case) with exactly this value.
CsXmlNode childWithOid(const CsXmlNode &parent, const QString &oid)
{
    for (CsXmlNode child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // Attribute values are compared exactly; only the attribute's name ignores case.
        for (const auto &[name, value] : child.attributes()) {
            if (name.compare(u"Oid"_s, Qt::CaseInsensitive) == 0 && value == oid)
                return child;
        }
    }
    return {};
}

QString oidText(const CsXmlNode &parent, const QString &oid)
{
    return textOf(childWithOid(parent, oid));
}

QString namedText(const CsXmlNode &parent, const QString &name)
{
    return textOf(childNamed(parent, name));
}

QDateTime dateOf(const QString &text, const QString &format)
{
    return TTimeManager::ConvertDateTimeStringToTDateTime(text, format);
}

// The root by the service's rule: the node after the document's first one, the XML
// declaration. Without a declaration there is none.
CsXmlNode rootOf(const CsXmlDocument &document)
{
    return document.firstChild().nextSibling();
}

// The checks every answer passes before its own reading; false with the text when the
// answer is not one, or is the service's error report.
bool passesCommonChecks(const CsXmlNode &root, QString &errorMessage)
{
    if (root.isNull()) {
        errorMessage = u"НЕ удалось получить корневой элемент из xml: "_s;
        return false;
    }
    // The root must be an element named exactly OperationResponse. Its Type is not compared with
    // the operation asked for; it is only tested for errorReport.
    if (!root.isElement() || root.name() != u"OperationResponse"_s) {
        errorMessage = u"НЕ удалось найти тэг: OperationResponse"_s;
        return false;
    }
    if (!root.hasAttribute(u"Type"_s)) {
        errorMessage = u"НЕ удалось определить тип ответа от CryptoService"_s;
        return false;
    }
    // An errorReport answer becomes a failure whose message is the service's own text.
    if (root.attribute(u"Type"_s) == u"errorReport"_s) {
        const CsXmlNode report = root.firstChildElement();
        // The first child's text as it stands, even when empty; only a report without any
        // child has nothing to read.
        errorMessage = report.isNull() ? u"НЕ удалось прочесть ошибку от CryptoService"_s : textOf(report);
        return false;
    }
    return true;
}

// ---- the certificate element ----

void readValidity(const CsXmlNode &certificate, TCertificateInfo &info)
{
    // An empty date text gives a null QDateTime. A text that does not parse raises EConvertError,
    // which ends the whole reading in readAnswer.
    const CsXmlNode validity = childNamed(certificate, u"CertificateValidity"_s);
    info.ValidFrom = dateOf(namedText(validity, u"NotBefore"_s), ServiceDateFormat);
    info.ValidTo = dateOf(namedText(validity, u"NotAfter"_s), ServiceDateFormat);
}

void readSubject(const CsXmlNode &certificate, TCertificateInfo &info)
{
    const CsXmlNode subject = childNamed(certificate, u"Subject"_s);
    // Each field is looked up by its Oid attribute; a field whose OID is absent stays empty.
    info.SubjectCommonName = oidText(subject, u"2.5.4.3"_s);
    info.SubjectOrganizationName = oidText(subject, u"2.5.4.10"_s);
    info.SubjectCountryName = oidText(subject, u"2.5.4.6"_s);
    info.SubjectCity = oidText(subject, u"2.5.4.7"_s);
    info.SubjectRegion = oidText(subject, u"2.5.4.8"_s);
    info.SubjectDistrict = oidText(subject, u"1.3.6.1.4.1.12156.2.2.5"_s);
    info.SubjectStreet = oidText(subject, u"2.5.4.9"_s);
    info.SubjectZip = oidText(subject, u"2.5.4.17"_s);
    info.SubjectTitle = oidText(subject, u"2.5.4.12"_s);
    info.SubjectOrganizationUnit = oidText(subject, u"2.5.4.11"_s);
    info.SubjectSurName = oidText(subject, u"2.5.4.4"_s);
    info.SubjectSubjectName = oidText(subject, u"2.5.4.41"_s);
    info.PassportInfo = oidText(subject, u"1.3.6.1.4.1.12156.2.2.17"_s);
}

void readIssuer(const CsXmlNode &certificate, TCertificateInfo &info)
{
    const CsXmlNode issuer = childNamed(certificate, u"Issuer"_s);
    // The issuer is read from its own element with the same OID lookup, plus an OID for the mail
    // address.
    info.IssuerCommonName = oidText(issuer, u"2.5.4.3"_s);
    info.IssuerOrganizationName = oidText(issuer, u"2.5.4.10"_s);
    info.IssuerCountryName = oidText(issuer, u"2.5.4.6"_s);
    info.IssuerCity = oidText(issuer, u"2.5.4.7"_s);
    info.IssuerRegion = oidText(issuer, u"2.5.4.8"_s);
    info.IssuerStreet = oidText(issuer, u"2.5.4.9"_s);
    info.IssuerMail = oidText(issuer, u"1.2.840.113549.1.9.1"_s);
}

// The legal form as a description attribute, for services that do not send it by OID.
QString incorporationFormByStatus(const CsXmlNode &extensions)
{
    // LegalStatus is preferred. ExtKeyUsage is searched for the same person children only when
    // LegalStatus is absent.
    CsXmlNode status = childNamed(extensions, u"LegalStatus"_s);
    if (status.isNull())
        status = childNamed(extensions, u"ExtKeyUsage"_s);
    // The first kind present, in this order, wins, and its Description attribute is returned even
    // when it is empty.
    for (const QString &kind : {u"ArtificalPerson"_s, u"PrivatePerson"_s, u"SmallUndertaker"_s}) {
        const CsXmlNode person = childNamed(status, kind);
        if (!person.isNull())
            return person.attribute(u"Description"_s);
    }
    return {};
}

// The list order is the priority: the first OID whose text is not empty ends the search.
QString firstNonEmptyOid(const CsXmlNode &parent, std::initializer_list<QString> oids)
{
    for (const QString &oid : oids) {
        QString value = oidText(parent, oid);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// The sources of a credential, in the order they are asked: the extensions themselves, a
// "contact-Procuration" child with the same OIDs, a "Procuration" child with named fields.
struct CredentialSources
{
    CsXmlNode extensions;
    CsXmlNode contactProcuration;
    CsXmlNode procuration;

    // Each source is asked only while the value is still empty. An OID in the extensions shadows
    // the same OID under contact-Procuration and the named Procuration field.
    QString text(const QString &oid, const QString &procurationField) const
    {
        QString value = oidText(extensions, oid);
        if (value.isEmpty())
            value = oidText(contactProcuration, oid);
        if (value.isEmpty())
            value = namedText(procuration, procurationField);
        return value;
    }

    // A date counts as given only when it is not the zero date.
    QDateTime date(const QString &oid, const QString &procurationField) const
    {
        // A missing source gives a null QDateTime, which isZeroDateTime counts as zero, so the
        // next source is tried. A text that is present but does not read raises instead of falling
        // through. The first two sources are read day first, the Procuration field year first.
        QDateTime value = dateOf(oidText(extensions, oid), CredentialDateFormat);
        if (TTimeManager::isZeroDateTime(value))
            value = dateOf(oidText(contactProcuration, oid), CredentialDateFormat);
        if (TTimeManager::isZeroDateTime(value))
            value = dateOf(namedText(procuration, procurationField), ServiceDateFormat);
        return value;
    }
};

void readExtensions(const CsXmlNode &certificate, TCertificateInfo &info)
{
    const CsXmlNode extensions = childNamed(certificate, u"Extensions"_s);
    // Without an Extensions element, every extension field keeps the default value readCertificate
    // reset it to.
    if (extensions.isNull())
        return;
    info.IDCertificate = oidText(extensions, u"2.5.29.14"_s);
    // Keyldentifier receives the same text as IDCertificate.
    info.Keyldentifier = info.IDCertificate;
    info.IssuerKeyldentifier = oidText(extensions, u"2.5.29.35"_s);
    info.KeyUsage = oidText(extensions, u"2.5.29.15"_s);
    info.PassportSerial = firstNonEmptyOid(extensions, {u"1.3.6.1.4.1.12656.5.3"_s, u"1.2.112.1.2.1.1.1.1.1"_s});
    info.IncorporationForm = oidText(extensions, u"1.2.643.6.3.1.2.1"_s);
    // The OID form wins; the LegalStatus or ExtKeyUsage description is consulted only when it is
    // empty.
    if (info.IncorporationForm.isEmpty())
        info.IncorporationForm = incorporationFormByStatus(extensions);
    info.UNP = firstNonEmptyOid(extensions, {u"1.3.6.1.4.1.12156.2.2.18"_s, u"1.3.6.1.4.1.12656.104.3"_s,
                                             u"1.2.112.1.3.1.1.1.4.1"_s, u"1.2.112.1.2.1.1.1.1.2"_s});
    info.SubjectType = oidText(extensions, u"2.5.29.19"_s);
    info.ExtendedKeyUsage = oidText(extensions, u"2.5.29.37"_s);
    // This is true only when a ZELM-VisitorPermission element sits under ZELM-TradePermissions;
    // its content is not read.
    info.IsCanBeVisitor =
        !childNamed(childNamed(extensions, u"ZELM-TradePermissions"_s), u"ZELM-VisitorPermission"_s).isNull();

    // A missing child gives a null node, so a lookup in it yields an empty text and the chain
    // moves on.
    const CredentialSources credentials{extensions, childNamed(extensions, u"contact-Procuration"_s),
                                        childNamed(extensions, u"Procuration"_s)};
    info.SubjectCredentialDocum = credentials.text(u"1.3.6.1.4.1.12156.2.2.2.1"_s, u"ProcurationType"_s);
    info.SubjectCredentialNum = credentials.text(u"1.3.6.1.4.1.12156.2.2.2.2"_s, u"ProcurationNumber"_s);
    info.SubjectCredentialDate = credentials.date(u"1.3.6.1.4.1.12156.2.2.2.3"_s, u"ProcurationIssueDate"_s);
    info.SubjectCredentialDateBegin = credentials.date(u"1.3.6.1.4.1.12156.2.2.2.4"_s, u"PrivilegesStartTime"_s);
    info.SubjectCredentialDateEnd = credentials.date(u"1.3.6.1.4.1.12156.2.2.2.5"_s, u"PrivilegesEndTime"_s);
}

void readPublicKey(const CsXmlNode &certificate, TCertificateInfo &info)
{
    const CsXmlNode keyInfo = childNamed(certificate, u"SubjectPublicKeyInfo"_s);
    // PublicKey is preferred; SignPublicKey is read only when PublicKey is empty.
    info.PublicKey = namedText(keyInfo, u"PublicKey"_s);
    if (info.PublicKey.isEmpty())
        info.PublicKey = namedText(keyInfo, u"SignPublicKey"_s);
}

// Raises EConvertError for a date that does not read.
void readCertificate(const CsXmlNode &certificate, TCertificateInfo &info)
{
    // The reset comes first so that fields absent from this certificate do not keep values from an
    // earlier one. If a date raises midway, info is left partly filled.
    info = TCertificateInfo();
    readValidity(certificate, info);
    readSubject(certificate, info);
    readIssuer(certificate, info);
    readExtensions(certificate, info);
    readPublicKey(certificate, info);
}

// A yes/no answer of the service: only the exact "no" says no.
bool readVerdict(const CsXmlNode &root, const QString &name, const QString &descriptionName, bool &valid,
                 QString &description, const QString &missingText, QString &errorMessage)
{
    const QString verdict = namedText(root, name);
    if (verdict.isEmpty()) {
        errorMessage = missingText;
        return false;
    }
    // Any non-empty value other than exactly "no" counts as valid, including "No". The description
    // is read only for "no" and is otherwise left as the caller had it.
    valid = verdict != u"no"_s;
    if (!valid)
        description = namedText(root, descriptionName);
    return true;
}

// Reads the base64 payload element of an envelop or certificate-request answer into out.
bool readEncodedPayload(const CsXmlNode &root, const QString &name, const QString &missingText, QByteArray *out,
                        QString &errorMessage)
{
    const CsXmlNode payload = childNamed(root, name);
    if (payload.isNull()) {
        errorMessage = missingText;
        return false;
    }
    // The attribute must be exactly "Base64". The text itself is not decoded here and is returned
    // as base64.
    if (payload.attribute(u"Encoding"_s) != u"Base64"_s) {
        errorMessage = u"НЕизвестная кодировка контента"_s;
        return false;
    }
    // The null check comes after the document checks, so a malformed answer reports its own
    // message first.
    if (!out) {
        errorMessage = u"Внутренняя ошибка"_s;
        return false;
    }
    const QString text = textOf(payload);
    if (text.isEmpty()) {
        errorMessage = missingText;
        return false;
    }
    *out = platform::toAnsi(text);
    return true;
}

// Loads the answer and runs the operation's reading on its root after the common checks;
// anything unexpected (malformed XML, a date that does not read) gives the operation's
// fixed text.
template<typename Reading>
bool readAnswer(const QByteArray &buffer, int size, const QString &unexpectedText, QString &errorMessage,
                Reading reading)
{
    // Cleared first so that a successful reading leaves no earlier message behind.
    errorMessage.clear();
    try {
        // The size is clamped to the range 0 to min(buffer size, INT_MAX). A negative size reads
        // nothing, and a size of 500 on a 300-byte buffer reads 300 bytes.
        const CsXmlDocument document =
            CsXmlDocument::load(buffer.left(qBound(0, size, int(qMin<qsizetype>(buffer.size(), INT_MAX)))));
        const CsXmlNode root = rootOf(document);
        if (!passesCommonChecks(root, errorMessage))
            return false;
        return reading(root);
    } catch (const std::exception &) {
        errorMessage = unexpectedText;
    }
    return false;
}

} // namespace

bool TResponseManager::XmlBufWithCertificatesToCertificateList(const QByteArray &xmlBufferWithCertificates,
                                                               int sizeXmlBuffer,
                                                               TArrayCertificateInfo &ACetificateList,
                                                               QString &AErrorMessage) const
{
    // On every false return the list ends up empty. Each check before the loop returns before
    // anything is appended, and a failure inside the loop clears it.
    ACetificateList.clear();
    return readAnswer(
        xmlBufferWithCertificates, sizeXmlBuffer, u"Ошибка при получении списка сертификатов из xml-буфера. "_s,
        AErrorMessage, [&](const CsXmlNode &root) {
            // The container is the root's first child element, whatever its name; the tag name is
            // not checked.
            const CsXmlNode certificates = root.firstChildElement();
            if (certificates.isNull()) {
                AErrorMessage = u"НЕ удалось найти тэг: Certificates"_s;
                return false;
            }
            if (!certificates.hasAttribute(u"ValidAmount"_s)) {
                AErrorMessage = u"НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates"_s;
                return false;
            }
            bool isNumber = false;
            // A ValidAmount that is not a decimal integer raises, and readAnswer reports the fixed
            // list message. A value of 0 or less reads no certificate and still succeeds.
            const int announced = certificates.attribute(u"ValidAmount"_s).toInt(&isNumber, 10);
            if (!isNumber)
                throw EConvertError("ValidAmount is not a number");
            try {
                // Reading stops after announced certificates, and other children are skipped
                // without counting. With ValidAmount 2 and the children Certificate, Note,
                // Certificate, Certificate, only the first two certificates are read.
                for (CsXmlNode child = certificates.firstChildElement();
                     !child.isNull() && ACetificateList.size() < announced; child = child.nextSiblingElement()) {
                    if (child.name() != u"Certificate"_s)
                        continue;
                    TCertificateInfo info;
                    readCertificate(child, info);
                    ACetificateList.append(std::move(info));
                }
            } catch (const std::exception &) {
                // One bad certificate discards them all, so the list is either fully read or
                // empty.
                ACetificateList.clear();
                AErrorMessage = u"Ошибка при заполнении списка сертификатов"_s;
                return false;
            }
            return true;
        });
}

bool TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer,
                                                                 QByteArray &ASignature,
                                                                 TCertificateInfo &ACertificateInfo,
                                                                 QString &AErrorMessage) const
{
    return readAnswer(xmlBuffer, sizeXmlBuffer,
                      u"Ошибка при получении подписи и информации о сертификате из xml-буфера"_s, AErrorMessage,
                      [&](const CsXmlNode &root) {
                          // The certificate is read before the signature is checked, so when the
                          // signature is missing ACertificateInfo is already filled.
                          const CsXmlNode certificate = childNamed(root, u"Certificate"_s);
                          if (certificate.isNull()) {
                              AErrorMessage = u"НЕ удалось найти тэг: Certificate"_s;
                              return false;
                          }
                          readCertificate(certificate, ACertificateInfo);
                          // Kept in the service's text form: it goes back as it is in a
                          // verify request.
                          const QString signature = namedText(root, u"Signature"_s);
                          if (signature.isEmpty()) {
                              AErrorMessage = u"НЕ удалось извлечь подпись из ответа CryptoService "_s;
                              return false;
                          }
                          ASignature = platform::toAnsi(signature);
                          return true;
                      });
}

bool TResponseManager::GetSoapFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer, QByteArray *ASoap,
                                          QString &AErrorMessage) const
{
    return readAnswer(xmlBuffer, sizeXmlBuffer, u"Ошибка при получении Soap из xml-буфера"_s, AErrorMessage,
                      [&](const CsXmlNode &root) {
                          return readEncodedPayload(root, u"SOAP"_s,
                                                    u"НЕ удалось извлечь soap из ответа CryptoService "_s, ASoap,
                                                    AErrorMessage);
                      });
}

bool TResponseManager::GetIapFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer, QByteArray *AIap,
                                         QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey,
                                         QString &AErrorMessage) const
{
    return readAnswer(xmlBuffer, sizeXmlBuffer, u"Ошибка при получении Iap из xml-буфера"_s, AErrorMessage,
                      [&](const CsXmlNode &root) {
                          if (!readEncodedPayload(root, u"IAP"_s, u"НЕ удалось извлечь iap из ответа CryptoService "_s,
                                                  AIap, AErrorMessage))
                              return false;
                          // PublicKey wins. SignPublicKey is the fallback, and only in that case
                          // is CrptPublicKey read; otherwise ACrptPublicKey keeps the caller's
                          // value. AIap is already written when the key check fails.
                          QString signKey = namedText(root, u"PublicKey"_s);
                          if (signKey.isEmpty()) {
                              signKey = namedText(root, u"SignPublicKey"_s);
                              if (!signKey.isEmpty())
                                  ACrptPublicKey = platform::toAnsi(namedText(root, u"CrptPublicKey"_s));
                          }
                          if (signKey.isEmpty()) {
                              AErrorMessage = u"НЕ удалось извлечь SignPublicKey из ответа CryptoService "_s;
                              return false;
                          }
                          ASignPublicKey = platform::toAnsi(signKey);
                          return true;
                      });
}

bool TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray &xmlBuffer, int sizeXmlBuffer,
                                                                  TVerifyInfo &AVerifyInfo,
                                                                  TCertificateInfo &ACertificateInfo,
                                                                  QString &AErrorMessage) const
{
    return readAnswer(
        xmlBuffer, sizeXmlBuffer, u"Ошибка при получении подписи и информации о сертификате из xml-буфера"_s,
        AErrorMessage, [&](const CsXmlNode &root) {
            const CsXmlNode certificate = childNamed(root, u"Certificate"_s);
            if (certificate.isNull()) {
                AErrorMessage = u"НЕ удалось найти тэг: Certificate"_s;
                return false;
            }
            readCertificate(certificate, ACertificateInfo);
            // The certificate verdict is checked first. If it is missing, the signature verdict
            // and SigningDate are not read.
            if (!readVerdict(root, u"CertificateValid"_s, u"CertificateValidDescription"_s,
                             AVerifyInfo.CertificateValid, AVerifyInfo.CertificateValidDescription,
                             u"НЕ удалось извлечь валидность сертификата из ответа CryptoService "_s, AErrorMessage))
                return false;
            if (!readVerdict(root, u"SignatureValid"_s, u"SignatureValidDescription"_s, AVerifyInfo.SignatureValid,
                             AVerifyInfo.SignatureValidDescription,
                             u"НЕ удалось извлечь валидность подписи из ответа CryptoService "_s, AErrorMessage))
                return false;
            // A missing SigningTime gives a null date. One that does not parse raises and turns
            // the whole answer into the fixed error, although both verdicts were already written.
            AVerifyInfo.SigningDate = dateOf(namedText(root, u"SigningTime"_s), ServiceDateFormat);
            return true;
        });
}

} // namespace signature
