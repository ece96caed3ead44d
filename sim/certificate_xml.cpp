/*
 * Describes an X.509 certificate as XML for the simulated crypto service. writeCertificateElement
 * writes the validity, subject and issuer names, extensions and public key, using helpers that
 * turn OpenSSL values into text. Element names come from OpenSSL's names of the OIDs where those
 * form a plain XML name, and each such element carries the dotted OID in an Oid attribute. Times
 * are written in UTC, and binary values as upper-case hex.
 */
#include "sim/certificate_xml.h"

#include "signature/openssl_util.h"

#include <QRegularExpression>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

using BioPtr = std::unique_ptr<BIO, signature::OpenSslDeleter<BIO_free>>;

// A null string gives an empty result; bytes 0A BC give "0ABC".
QString hexText(const ASN1_OCTET_STRING *octets)
{
    if (!octets)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(octets)), ASN1_STRING_length(octets))
            .toHex()
            .toUpper());
}

// Writes the numeric dotted form, such as 2.5.4.3. OBJ_obj2txt returns the full length, so a text
// that would not fit in the buffer yields an empty string.
QString oidText(const ASN1_OBJECT *object)
{
    char buffer[128] = {};
    const int size = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return size > 0 && size < int(sizeof buffer) ? QString::fromLatin1(buffer) : QString();
}

// OpenSSL's long name of the OID when it makes an XML name ("commonName"), else its short
// name ("keyUsage"), else `fallback`: the client finds values by their Oid attribute.
QString elementName(const ASN1_OBJECT *object, const QString &fallback)
{
    // A name containing a hyphen or dot fails this test, as does an unknown NID, which leads to
    // the fallback name.
    static const QRegularExpression simpleName(u"^[A-Za-z][A-Za-z0-9]*$"_s);
    const int nid = OBJ_obj2nid(object);
    for (const char *name : {OBJ_nid2ln(nid), OBJ_nid2sn(nid)}) {
        if (nid != NID_undef && name && simpleName.match(QLatin1StringView(name)).hasMatch())
            return QString::fromLatin1(name);
    }
    return fallback;
}

// tm counts years from 1900 and months from 0, hence the offsets. A time that fails to convert
// gives an invalid QDateTime.
QDateTime utcFrom(const ASN1_TIME *time)
{
    tm fields {};
    if (!time || ASN1_TIME_to_tm(time, &fields) != 1)
        return {};
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

// One child per name entry, in the certificate's order.
void writeName(QXmlStreamWriter &xml, const QString &element, const X509_NAME *name)
{
    xml.writeStartElement(element);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT *object = X509_NAME_ENTRY_get_object(entry);
        unsigned char *utf8 = nullptr;
        // A failed conversion returns a negative size and leaves the value empty. The buffer is
        // freed in either case.
        const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        const QString value = size >= 0 ? QString::fromUtf8(reinterpret_cast<const char *>(utf8), size) : QString();
        OPENSSL_free(utf8);
        xml.writeStartElement(elementName(object, u"Attribute"_s));
        xml.writeAttribute(u"Oid"_s, oidText(object));
        xml.writeCharacters(value);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// The printer's multi-line output is collapsed to one line by simplified(); a failed print gives
// an empty value.
QString printedExtension(X509_EXTENSION *extension)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509V3_EXT_print(bio.get(), extension, 0, 0) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, size).simplified();
}

void writeExtensions(QXmlStreamWriter &xml, X509 *certificate)
{
    xml.writeStartElement(u"Extensions"_s);
    for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
        X509_EXTENSION *extension = X509_get_ext(certificate, i);
        const ASN1_OBJECT *object = X509_EXTENSION_get_object(extension);
        QString value;
        // Both key identifiers are written as bare hex through hexText, the same form
        // cryptoServiceCertificateId uses, rather than through the printer.
        switch (OBJ_obj2nid(object)) {
        case NID_subject_key_identifier:
            value = hexText(X509_get0_subject_key_id(certificate));
            break;
        case NID_authority_key_identifier:
            value = hexText(X509_get0_authority_key_id(certificate));
            break;
        default:
            value = printedExtension(extension);
        }
        xml.writeStartElement(elementName(object, u"Extension"_s));
        xml.writeAttribute(u"Oid"_s, oidText(object));
        xml.writeCharacters(value);
        xml.writeEndElement();
    }
    // Every holder of the simulated authority signs for a firm.
    xml.writeStartElement(u"LegalStatus"_s);
    // Written for every certificate, whatever its extensions hold.
    xml.writeEmptyElement(u"ArtificalPerson"_s);
    xml.writeAttribute(u"Description"_s, u"Юридическое лицо"_s);
    xml.writeEndElement();
    xml.writeEndElement();
}

} // namespace

// The identifier is the subject key identifier in hex, and it is empty when the certificate has
// none.
QString cryptoServiceCertificateId(X509 *certificate)
{
    return hexText(X509_get0_subject_key_id(certificate));
}

QString cryptoServiceTimeText(const QDateTime &utc)
{
    return utc.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

void writeCertificateElement(QXmlStreamWriter &xml, X509 *certificate)
{
    xml.writeStartElement(u"Certificate"_s);
    xml.writeStartElement(u"CertificateValidity"_s);
    xml.writeTextElement(u"NotBefore"_s, cryptoServiceTimeText(utcFrom(X509_get0_notBefore(certificate))));
    xml.writeTextElement(u"NotAfter"_s, cryptoServiceTimeText(utcFrom(X509_get0_notAfter(certificate))));
    xml.writeEndElement();
    writeName(xml, u"Subject"_s, X509_get_subject_name(certificate));
    writeName(xml, u"Issuer"_s, X509_get_issuer_name(certificate));
    writeExtensions(xml, certificate);
    xml.writeStartElement(u"SubjectPublicKeyInfo"_s);
    // The key info's bytes from certificatePublicKeyInfo, written as upper-case hex.
    xml.writeTextElement(u"PublicKey"_s,
                         QString::fromLatin1(signature::certificatePublicKeyInfo(certificate).toHex().toUpper()));
    xml.writeEndElement();
    xml.writeEndElement();
}

} // namespace sim
