/*
 * Describes a DER X.509 certificate in a TCertInfo using OpenSSL. It records the raw bytes, the
 * serial number, the public key with its length and SHA-1, and the validity dates. Subject and
 * issuer become line lists keyed both by dotted OID and by X.500 names, extensions are split
 * between the subject and their own list, and a one-line display name is built. These line lists
 * are the shared state: GetCertificateInfoFromContext fills them in a fixed order,
 * describeExtensions appends to the subject's, and the Get…Field methods look values up through
 * lineValue. The other free functions handle base64, ANSI text, attribute OID mapping and dates as
 * day numbers.
 */
#include "signature/cert_info.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "platform/version_info.h"
#include "signature/Wcrypt2Errors.h"
#include "signature/openssl_util.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free>>;
using TypePtr = std::unique_ptr<ASN1_TYPE, OpenSslDeleter<ASN1_TYPE_free>>;

// Keeps the OpenSSL error queue as it was: a certificate we merely describe must not leave
// errors behind for the next caller to trip over.
class OpenSslErrorScope
{
public:
    OpenSslErrorScope() { ERR_set_mark(); }
    ~OpenSslErrorScope() { ERR_pop_to_mark(); }
    OpenSslErrorScope(const OpenSslErrorScope &) = delete;
    OpenSslErrorScope &operator=(const OpenSslErrorScope &) = delete;
};

// The attribute names the system shows in its X.500 form of a name; any other attribute
// appears as "OID." and its dotted number.
QString x500Key(const QString &oid)
{
    static const QHash<QString, QString> keys = {
        {u"2.5.4.3"_s, u"CN"_s},
        {u"2.5.4.4"_s, u"SN"_s},
        {u"2.5.4.5"_s, u"SERIALNUMBER"_s},
        {u"2.5.4.6"_s, u"C"_s},
        {u"2.5.4.7"_s, u"L"_s},
        {u"2.5.4.8"_s, u"S"_s},
        {u"2.5.4.9"_s, u"STREET"_s},
        {u"2.5.4.10"_s, u"O"_s},
        {u"2.5.4.11"_s, u"OU"_s},
        {u"2.5.4.12"_s, u"T"_s},
        {u"2.5.4.13"_s, u"Description"_s},
        {u"2.5.4.17"_s, u"PostalCode"_s},
        {u"2.5.4.18"_s, u"POBox"_s},
        {u"2.5.4.20"_s, u"Phone"_s},
        {u"2.5.4.24"_s, u"X21Address"_s},
        {u"2.5.4.42"_s, u"G"_s},
        {u"2.5.4.43"_s, u"I"_s},
        {u"2.5.4.46"_s, u"dnQualifier"_s},
        {u"1.2.840.113549.1.9.1"_s, u"E"_s},
        {u"1.2.840.113549.1.9.2"_s, u"UnstructuredName"_s},
        {u"1.2.840.113549.1.9.8"_s, u"UnstructuredAddress"_s},
        {u"0.9.2342.19200300.100.1.25"_s, u"DC"_s},
    };
    const auto key = keys.constFind(oid);
    return key != keys.constEnd() ? *key : u"OID."_s + oid;
}

// Extensions whose value is a single text.
bool isTextExtension(const QString &oid)
{
    static const QStringList oids = {
        u"1.3.6.1.4.1.12656.104.3"_s, u"1.2.112.1.2.1.1.1.1.2"_s, u"1.3.6.1.4.1.12656.106.101"_s,
        u"1.3.6.1.4.1.12656.5.3"_s,   u"1.2.112.1.2.1.1.1.1.1"_s, u"1.3.6.1.4.1.12656.5.1"_s,
        u"1.2.112.1.2.1.1.5.1"_s,
    };
    return oids.contains(oid);
}

QString upperHex(const unsigned char *data, int size)
{
    // Null data or a non-positive size gives an empty string. E.g. bytes 0A FF give "0AFF".
    if (!data || size <= 0)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), size).toHex().toUpper());
}

QString upperHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString dottedOid(const ASN1_OBJECT *object)
{
    // With no buffer OBJ_obj2txt only returns the text length, and flag 1 forces the dotted number
    // instead of a name. The buffer gets one extra byte for the terminator, which is cut off again
    // afterwards.
    const int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length <= 0)
        return {};
    QByteArray text(length + 1, '\0');
    OBJ_obj2txt(text.data(), int(text.size()), object, 1);
    text.truncate(length);
    return QString::fromLatin1(text);
}

template <typename Encode, typename T>
QByteArray derOf(Encode encode, T *object)
{
    // With *der null the encoder allocates the output itself; it is copied and freed with
    // OPENSSL_free. A failed encoding gives an empty array.
    unsigned char *der = nullptr;
    const int size = encode(object, &der);
    if (size <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return bytes;
}

// The content octets of a DER TLV (tag and length stripped).
QByteArray derContent(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    long length = 0;
    int tag = 0;
    int objectClass = 0;
    const int flags = ASN1_get_object(&p, &length, &tag, &objectClass, long(der.size()));
    // Bit 0x80 of the flags marks a parse error, which returns nothing. E.g. serial 255 encodes as
    // 02 02 00 FF, whose content 00 FF becomes "00FF".
    if (flags & 0x80)
        return {};
    const auto offset = p - reinterpret_cast<const unsigned char *>(der.constData());
    return der.mid(offset, length);
}

bool isCharacterString(int type)
{
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VIDEOTEXSTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_GRAPHICSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_GENERALSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_BMPSTRING:
        return true;
    default:
        return false;
    }
}

// A character string as text; any other value as "#" and its hex bytes.
QString valueText(const ASN1_STRING *value)
{
    if (!value)
        return {};
    // String types are converted to UTF-8; if that conversion fails, the value falls back to the
    // hex form as well. E.g. an octet string 01 02 shows as "#0102".
    if (isCharacterString(ASN1_STRING_type(value))) {
        unsigned char *utf8 = nullptr;
        const int size = ASN1_STRING_to_UTF8(&utf8, value);
        if (size >= 0) {
            QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), size);
            OPENSSL_free(utf8);
            return text;
        }
    }
    return u"#"_s + upperHex(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
}

// One line per relative distinguished name, in encoding order; several attributes of one
// name joined by " + ". No quoting: the values stand as they are.
QStringList nameLines(const X509_NAME *name, bool x500Keys)
{
    QStringList lines;
    // X509_NAME_ENTRY_set gives an entry's RDN index; consecutive entries with the same index form
    // one multi-valued RDN. E.g. CN=A and SN=B in one set give "CN=A + SN=B".
    int currentSet = -1;
    for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const QString oid = dottedOid(X509_NAME_ENTRY_get_object(entry));
        const QString attribute = (x500Keys ? x500Key(oid) : oid) + u'=' + valueText(X509_NAME_ENTRY_get_data(entry));
        const int set = X509_NAME_ENTRY_set(entry);
        if (set == currentSet && !lines.isEmpty())
            lines.last() += u" + "_s + attribute;
        else
            lines.append(attribute);
        currentSet = set;
    }
    return lines;
}

QDateTime utcDateTime(const ASN1_TIME *time)
{
    // ASN1_TIME_to_tm gives years since 1900 and 0-based months, hence the offsets below. An
    // unparseable time or an impossible date gives an invalid QDateTime, which shortDateText shows
    // as empty.
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    const QDate date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    const QTime clock(parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (!date.isValid() || !clock.isValid())
        return {};
    return QDateTime(date, clock, Qt::UTC);
}

QString shortDateText(const QDateTime &when)
{
    return when.isValid() ? when.date().toString(u"dd.MM.yyyy"_s) : QString();
}

// The text of an extension whose value is one character string, or nothing.
std::optional<QString> extensionString(const ASN1_OCTET_STRING *value)
{
    const unsigned char *p = ASN1_STRING_get0_data(value);
    // Parsed as any ASN.1 type. A non-string or unparseable value gives nullopt, which sends the
    // extension to the general rendering.
    const TypePtr decoded(d2i_ASN1_TYPE(nullptr, &p, ASN1_STRING_length(value)));
    if (!decoded || !isCharacterString(decoded->type))
        return std::nullopt;
    return valueText(decoded->value.asn1_string);
}

// A one-line rendering of an extension, as the system shows it in a list: the known ones
// in words, the others as their bytes.
QString extensionText(X509_EXTENSION *extension)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    // X509V3_EXT_print writes possibly multi-line text into a memory BIO. If it fails, the raw
    // value is shown as space-separated hex instead.
    if (bio && X509V3_EXT_print(bio.get(), extension, X509V3_EXT_DEFAULT, 0) == 1) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        const QString printed = QString::fromUtf8(data, qsizetype(size));
        // A heading line ("Full Name:") runs on into what it heads; other lines are items.
        QString text;
        for (const QString &line : printed.split(u'\n')) {
            const QString part = line.trimmed();
            if (part.isEmpty())
                continue;
            // E.g. the lines "Full Name:" and "URI:x" join as "Full Name: URI:x", while two plain
            // items join with ", ".
            if (!text.isEmpty())
                text += text.endsWith(u':') ? u" "_s : u", "_s;
            text += part;
        }
        return text;
    }
    const ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(extension);
    const QByteArray bytes(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));
    return QString::fromLatin1(bytes.toHex(' '));
}

void describeExtensions(X509 *certificate, TCertInfo &info)
{
    QStringList others;
    for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
        X509_EXTENSION *extension = X509_get_ext(certificate, i);
        const QString oid = dottedOid(X509_EXTENSION_get_object(extension));
        std::optional<QString> text;
        // Only listed OIDs are tried as a single string. A listed one whose value is not a string
        // still falls through to the rendered form.
        if (isTextExtension(oid))
            text = extensionString(X509_EXTENSION_get_data(extension));
        if (text) {
            info.SubjectOIDLines().append(MapAttributeOID(oid) + u'=' + *text);
            continue;
        }
        const QString rendered = extensionText(extension);
        // The exchange's own attributes travel as extensions under these arcs and belong to
        // the subject.
        if (oid.contains(u"1.3.6.1.4.1.12"_s))
            info.SubjectOIDLines().append(MapAttributeOID(oid) + u'=' + rendered);
        else
            others.append(oid + u'=' + rendered);
    }
    // The extension list is replaced as a whole, whereas subject lines are appended to those
    // nameLines set just before.
    info.ExtensionsOIDLines() = others;
}

QString lineValue(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        // Keys compare case-insensitively up to the first '=', and the first matching line wins.
        // E.g. "CN=a=b" queried as "cn" gives "a=b". No match gives an empty string, the same as
        // an empty value.
        if (equals >= 0 && QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return {};
}

[[noreturn]] void raiseBadEncoding()
{
    SetLastCryptoError(codes::CRYPT_E_BAD_ENCODE);
    CheckCryptoCall(false);
    std::abort(); // CheckCryptoCall(false) always raises
}

} // namespace

void TCertInfo::Clear()
{
    // SubjectString and IssuerString are not reset here; GetCertificateInfoFromContext assigns
    // them itself.
    m_certRawData.clear();
    m_subjectOid.clear();
    m_subjectX500.clear();
    m_issuerOid.clear();
    m_issuerX500.clear();
    m_extensionsOid.clear();
    CertName.clear();
    SerialNumber.clear();
    PublicKey.clear();
    PublicKeySHA1.clear();
    PublicKeyLength = 0;
    ValidFrom = QDateTime();
    ValidTo = QDateTime();
}

QString TCertInfo::GetSubjectFieldByOIDName(const QString &OIDName) const
{
    return lineValue(m_subjectOid, OIDName);
}

QString TCertInfo::GetSubjectFieldByX500Name(const QString &X500Name) const
{
    return lineValue(m_subjectX500, X500Name);
}

QString TCertInfo::GetIssuerFieldByOIDName(const QString &OIDName) const
{
    return lineValue(m_issuerOid, OIDName);
}

QString TCertInfo::GetIssuerFieldByX500Name(const QString &X500Name) const
{
    return lineValue(m_issuerX500, X500Name);
}

QString TCertInfo::GetExtensionFieldByOIDName(const QString &OIDName) const
{
    return lineValue(m_extensionsOid, OIDName);
}

void TCertInfo::GetCertificateRawDataFromCertContext(const QByteArray &SourceBuffer)
{
    // An empty buffer leaves the previous raw data in place.
    if (!SourceBuffer.isEmpty())
        m_certRawData = SourceBuffer;
}

QString TCertInfo::linesText(const QStringList &lines)
{
    // Every line ends with CRLF, the last included. So textLines(linesText(x)) returns x whenever
    // no line contains a line break.
    QString text;
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    return text;
}

QStringList TCertInfo::textLines(const QString &text)
{
    QString normalized = text;
    // CRLF is handled first so it does not become two breaks, then lone CR. E.g. "a\r\nb\rc\r\n"
    // gives a, b, c. Only one trailing empty item is dropped, and an empty text gives an empty
    // list.
    normalized.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void GetCertificateInfoFromContext(const QByteArray &der, TCertInfo &info)
{
    const OpenSslErrorScope errors;
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    const X509Ptr certificate(d2i_X509(nullptr, &p, long(der.size())));
    // Bytes after the certificate would be described as if they were part of it.
    if (!certificate || p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        raiseBadEncoding();
    // The X509 overload stores its own re-encoding as raw data. The next line replaces it with the
    // caller's bytes, which the end check above has shown to be exactly the certificate.
    GetCertificateInfoFromContext(certificate.get(), info);
    info.GetCertificateRawDataFromCertContext(der);
}

void GetCertificateInfoFromContext(X509 *certificate, TCertInfo &info)
{
    Q_ASSERT_X(certificate, "zlmSSVCore", "GetCertificateInfoFromContext without a certificate");
    const OpenSslErrorScope errors;
    // Cleared first, so nothing from a previously described certificate survives.
    info.Clear();
    info.GetCertificateRawDataFromCertContext(derOf(i2d_X509, certificate));

    // The serial number's DER content, most significant byte first, a sign byte included.
    info.SerialNumber = upperHex(derContent(derOf(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate))));

    const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(certificate);
    // Counts the bytes of the key bit string's data.
    info.PublicKeyLength = key ? ASN1_STRING_length(key) : 0;
    info.PublicKey = key ? upperHex(ASN1_STRING_get0_data(key), ASN1_STRING_length(key)) : QString();
    // Over the whole SubjectPublicKeyInfo, algorithm included, not just the key bits.
    const QByteArray keyInfo = derOf(i2d_X509_PUBKEY, X509_get_X509_PUBKEY(certificate));
    // An empty encoding gives an empty text rather than the hash of nothing.
    info.PublicKeySHA1 = keyInfo.isEmpty() ? QString()
                                           : upperHex(QCryptographicHash::hash(keyInfo, QCryptographicHash::Sha1));

    info.ValidFrom = utcDateTime(X509_get0_notBefore(certificate));
    info.ValidTo = utcDateTime(X509_get0_notAfter(certificate));

    // Each name is read twice, once with X.500 keys and once with dotted OIDs; the Get…ByOIDName
    // lookups use the latter.
    info.SubjectX500Lines() = nameLines(X509_get_subject_name(certificate), true);
    info.SubjectOIDLines() = nameLines(X509_get_subject_name(certificate), false);
    info.IssuerX500Lines() = nameLines(X509_get_issuer_name(certificate), true);
    info.IssuerOIDLines() = nameLines(X509_get_issuer_name(certificate), false);
    info.IssuerString = info.IssuerOIDString();

    // Must come after the subject OID lines, since it appends to them, and before SubjectString,
    // so that the extension lines are part of it.
    describeExtensions(certificate, info);
    info.SubjectString = info.SubjectOIDString();
    // Last, because CertName reads the subject and issuer lines and the validity dates set above.
    info.CertName = CertName(info);
}

void GetCertificateInfoFromFile(const QString &sCertFileName, TCertInfo &CertificateInfo)
{
    QFile file(sCertFileName);
    // Every failure to open is reported with the same message about the file being used by another
    // process.
    if (!file.open(QIODevice::ReadOnly))
        throw platform::UserError(
            u"Выполнение операции невозможно, т.к. файл %1 используется другим процессом."_s.arg(sCertFileName));
    GetCertificateInfoFromStream(file.readAll(), CertificateInfo);
}

void GetCertificateInfoFromStream(const QByteArray &msCertificate, TCertInfo &CertificateInfo)
{
    GetCertificateInfoFromContext(msCertificate, CertificateInfo);
}

QString MapAttributeOID(const QString &oid)
{
    // OIDs not listed map to themselves. The last two entries fold 1.2.643.6.3.1.2.2 and .3 onto
    // .1.
    static const QHash<QString, QString> mapped = {
        {u"1.3.6.1.4.1.12656.113.1"_s, u"1.3.6.1.4.1.12156.2.2.2.1"_s},
        {u"1.3.6.1.4.1.12656.113.2"_s, u"1.3.6.1.4.1.12156.2.2.2.2"_s},
        {u"1.3.6.1.4.1.12656.113.3"_s, u"1.3.6.1.4.1.12156.2.2.2.3"_s},
        {u"1.3.6.1.4.1.12656.113.4.1"_s, u"1.3.6.1.4.1.12156.2.2.2.4"_s},
        {u"1.3.6.1.4.1.12656.113.4.2"_s, u"1.3.6.1.4.1.12156.2.2.2.5"_s},
        {u"1.3.6.1.4.1.12656.113.6"_s, u"1.3.6.1.4.1.12156.2.2.17"_s},
        {u"1.3.6.1.4.1.12656.113.5"_s, u"1.3.6.1.4.1.12156.2.2.5"_s},
        {u"1.2.643.6.3.1.2.2"_s, u"1.2.643.6.3.1.2.1"_s},
        {u"1.2.643.6.3.1.2.3"_s, u"1.2.643.6.3.1.2.1"_s},
    };
    return mapped.value(oid, oid);
}

QString CertName(const TCertInfo &info)
{
    const QString organisation = info.GetSubjectFieldByOIDName(u"2.5.4.10"_s);
    const QString commonName = info.GetSubjectFieldByOIDName(u"2.5.4.3"_s);
    const QString surname = info.GetSubjectFieldByOIDName(u"2.5.4.4"_s).trimmed();
    const QString givenName = info.GetSubjectFieldByOIDName(u"2.5.4.41"_s).trimmed();

    // E.g. organisation "C", surname "A", given name "B": "C" differs from "A B", so the holder is
    // "A B (C)". With organisation "A B" it stays "A B". The comparison ignores case and the
    // holder's outer spaces. Without a surname, the common name goes in front instead.
    QString holder = organisation.isEmpty() ? commonName : organisation;
    // A person's own certificate names them as the organisation; anyone else's gets the
    // person in front of the organisation.
    if (holder.trimmed().toUpper() != (surname + u' ' + givenName).toUpper())
        holder = u"%1 %2 (%3)"_s.arg(surname.isEmpty() ? commonName.trimmed() : surname, givenName, holder);

    QString issuer = info.GetIssuerFieldByOIDName(u"2.5.4.10"_s);
    // The issuer falls back from organisation to common name.
    if (issuer.isEmpty())
        issuer = info.GetIssuerFieldByOIDName(u"2.5.4.3"_s);
    return u"%1 на период с %2 по %3 выдан %4"_s.arg(holder, shortDateText(info.ValidFrom),
                                                     shortDateText(info.ValidTo), issuer);
}

bool EncodeMIME(const QByteArray &InStream, QString &Str64)
{
    // Always succeeds: plain base64 without line breaks.
    Str64 = QString::fromLatin1(InStream.toBase64());
    return true;
}

bool DecodeMIME(const QString &Str64, QByteArray &OutStream)
{
    // Cleared first, so a failed decode leaves the output empty.
    OutStream.clear();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(Str64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 conversion turns other characters into '?', which the strict decoder refuses.
    if (!decoded)
        return false;
    OutStream = decoded.decoded;
    return true;
}

QByteArray AnsiStringToMemoryStream(const QString &InStr)
{
    return platform::toAnsi(InStr);
}

void AddProviderTypePrefix(QString &text, std::uint32_t providerType)
{
    // E.g. type 75 and text "x" give "75!!!x".
    text = QString::number(providerType) + u"!!!"_s + text;
}

QString GetFileVersionString()
{
    return platform::fileVersion();
}

int WholeDayNumber(const QDate &date)
{
    // Days since 30.12.1899: 31.12.1899 is 1 and 01.01.1900 is 2; earlier dates are negative.
    return int(QDate(1899, 12, 30).daysTo(date));
}

QString DateAttributeAsDayNumber(const QString &value)
{
    const QDate date = QDate::fromString(value.trimmed(), u"dd.MM.yyyy"_s);
    // Only an exact dd.MM.yyyy after trimming converts; e.g. "01.01.1900" gives "2", while
    // "2000-01-01" comes back unchanged.
    return date.isValid() ? QString::number(WholeDayNumber(date)) : value;
}

} // namespace signature
