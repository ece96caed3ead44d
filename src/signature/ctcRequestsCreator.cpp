/*
 * Builds the framed XML requests sent to the crypto service. Each public CreateBuf method picks an
 * operation name, a list of child elements and a message type, then hands them to build. build
 * stores them, has serialized write the document and has frame add the type byte and the length in
 * front of it. Children flagged secret are written empty by the XML writer, and their escaped text
 * is spliced into the final buffer afterwards, so every temporary copy can be wiped. WipeSecrets
 * then overwrites the secret child values and the framed package.
 */
#include "signature/ctcRequestsCreator.h"

#include "platform/ansi_codec.h"
#include "signature/cms_handles.h"
#include "signature/ctcTimeManager.h"
#include "signature/secret_wipe.h"

#include <QXmlStreamWriter>
#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace signature {

// Layout: byte 0 is the type code, bytes 1 to 4 are the document length as a little-endian
// quint32, and the document bytes follow. A 100-byte document gives a 105-byte frame whose bytes 1
// to 4 are 64 00 00 00.
QByteArray TRequestsCreatorForCS::frame(CsMessageType type, QByteArrayView xml)
{
    constexpr qsizetype HeaderSize = 5;
    // The check covers the five header bytes too. A document of INT_MAX - 4 bytes already fails,
    // because its frame would be INT_MAX + 1 bytes long.
    signature::cms::requireIntLength(xml.size() + HeaderSize);
    // One buffer of the final size: no partial copy of the document is left behind by growth.
    QByteArray package;
    package.reserve(HeaderSize + xml.size());
    package.resize(HeaderSize);
    package[0] = char(type);
    // The length written is that of the document alone, without the five header bytes.
    qToLittleEndian<quint32>(quint32(xml.size()), package.data() + 1);
    package.append(xml);
    return package;
}

namespace {

// A secret's text as the writer would put it among the characters of an element, in a
// buffer of its own (no reallocation, so nothing of it is left behind unwiped).
QByteArray escapedSecret(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    QByteArray escaped;
    // Five bytes per input byte is the longest replacement used ("&amp;" and "&#xD;"), so the
    // buffer never grows and reallocates while secret text is in it.
    escaped.reserve(utf8.size() * 5);
    for (const char c : std::as_const(utf8)) {
        // Quotes are left as they are, since the text only ever goes into element content, never
        // into an attribute.
        switch (c) {
        case '&': escaped.append("&amp;"); break;
        case '<': escaped.append("&lt;"); break;
        case '>': escaped.append("&gt;"); break;
        // A carriage return becomes a character reference so that an XML parser does not normalize
        // it away as a line break.
        case '\r': escaped.append("&#xD;"); break;
        default:
            // A control character XML cannot hold stands as U+FFFD.
            if (uchar(c) < 0x20 && c != '\t' && c != '\n')
                escaped.append("\xEF\xBF\xBD");
            else
                escaped.append(c);
        }
    }
    // The plain UTF-8 copy is wiped here. Only the escaped buffer remains, and the caller wipes it
    // once it has been copied.
    wipeSecret(utf8);
    return escaped;
}

} // namespace

// The writer is given no secret: a secret element is written empty and its text is put in
// afterwards, straight into the one reserved buffer of the document, so that no copy of it
// is made that this builder does not wipe.
QByteArray TRequestsCreatorForCS::serialized() const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    // The writer emits no XML declaration; a fixed declaration is prepended below.
    writer.writeStartElement(u"OperationRequest"_s);
    writer.writeAttribute(u"Type"_s, m_operation);
    for (const Child &child : m_children) {
        writer.writeStartElement(child.name);
        if (!child.encoding.isEmpty())
            writer.writeAttribute(u"Encoding"_s, child.encoding);
        // Writing characters, even an empty string, closes the start tag with '>' and gives the
        // element a separate end tag. That leaves a place right after '>' where the secret can be
        // inserted later.
        writer.writeCharacters(child.secret ? QString() : child.text);
        writer.writeEndElement();
    }
    writer.writeEndElement();

    const QByteArray declaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    QList<std::pair<qsizetype, QByteArray>> secrets; // insertion point in xml, escaped text
    // size adds up the declaration, the writer's output and, in the loop below, every escaped
    // secret. The final buffer is therefore reserved once, at its exact size.
    qsizetype size = declaration.size() + xml.size();
    qsizetype from = 0;
    // This second pass finds, in document order, where each child's content starts: the first
    // '<name' at or after the previous child's content, then the character after the next '>'.
    // Searching onward from the previous hit keeps two children with the same name from mapping to
    // the same place. Text cannot match, because its '<' is escaped.
    for (const Child &child : m_children) {
        const QByteArray open = '<' + child.name.toUtf8();
        const qsizetype at = xml.indexOf(open, from);
        // When the tag is missing, at is -1 and this gives -1. When no '>' follows the tag,
        // indexOf returns -1 and this gives 0. The test below therefore catches both cases.
        const qsizetype contentAt = at < 0 ? -1 : xml.indexOf('>', at) + 1;
        // A child whose tag cannot be found is skipped, and its secret, if it has one, is not
        // inserted.
        if (contentAt <= 0)
            continue;
        from = contentAt;
        if (child.secret) {
            secrets.append({contentAt, escapedSecret(child.text)});
            size += secrets.constLast().second.size();
        }
    }
    QByteArray document;
    document.reserve(size);
    document.append(declaration);
    qsizetype copied = 0;
    // Insertion points grow in order, so the writer's output is copied in slices between them.
    // With one secret at 120, the result is the declaration, xml[0..120), the secret, then
    // xml[120..).
    for (auto &[at, text] : secrets) {
        document.append(QByteArrayView(xml).sliced(copied, at - copied));
        document.append(text);
        // Each escaped secret is wiped as soon as it has been copied into the document.
        wipeSecret(text);
        copied = at;
    }
    document.append(QByteArrayView(xml).sliced(copied));
    return document;
}

// The serialized document is wiped once it has been framed. After that, the only copies of a
// secret are the Child value and m_package, and WipeSecrets covers both. This always returns true;
// a length that is too large ends it through frame's check instead.
bool TRequestsCreatorForCS::build(const QString &operation, const QList<Child> &children, CsMessageType type)
{
    m_operation = operation;
    m_children += children;
    QByteArray xml = serialized();
    m_package = frame(type, xml);
    wipeSecret(xml);
    return true;
}

void TRequestsCreatorForCS::WipeSecrets()
{
    // Only children flagged secret are overwritten; the other values stay as they were.
    for (Child &child : m_children) {
        if (child.secret)
            wipeSecret(child.text);
    }
    wipeSecret(m_package);
}

bool TRequestsCreatorForCS::buildCertificateList(const QString &keyUsageMask)
{
    return build(u"privateKeysEnumeration"_s,
                 {{u"KeyUsageMask"_s, keyUsageMask, {}},
                  {u"Restrictions"_s, u"valid"_s, {}},
                  {u"ReturnCertType"_s, u"xml"_s, {}}},
                 CsMessageType::CertificateList);
}

bool TRequestsCreatorForCS::CreateBufForSignCertificateList()
{
    return buildCertificateList(u"0x80"_s);
}

bool TRequestsCreatorForCS::CreateBufForAllCertificateList()
{
    return buildCertificateList(u"0xFF"_s);
}

bool TRequestsCreatorForCS::CreateBufForCryptCertificateList()
{
    return buildCertificateList(u"0x08"_s);
}

bool TRequestsCreatorForCS::CreateBufForSignString(const QString &AIDCertificate, const QByteArray &APassword,
                                                   const QDateTime &ANow, const QString &strForSigned)
{
    // Password is the only child flagged secret here. Its 8-bit bytes are converted to a QString
    // before going into the child.
    return build(u"sign"_s,
                 {{u"CertificateId"_s, AIDCertificate, {}},
                  {u"Password"_s, platform::fromAnsi(APassword), {}, true},
                  {u"SigningTime"_s, TTimeManager::FormattedTimeForCS(ANow), {}},
                  {u"Content"_s, strForSigned, {}},
                  {u"ReturnCertType"_s, u"xml"_s, {}}},
                 CsMessageType::Sign);
}

bool TRequestsCreatorForCS::CreateBufForVerifySignature(const QString &strContentInBase64, const QByteArray &ASignature)
{
    return build(u"verify"_s,
                 {{u"Content"_s, strContentInBase64, {}},
                  {u"Signature"_s, platform::fromAnsi(ASignature), {}},
                  {u"ReturnCertType"_s, u"xml"_s, {}}},
                 CsMessageType::Verify);
}

bool TRequestsCreatorForCS::CreateBufForEnvelopSubscriberString(const QString &AIDCertificate,
                                                                const QByteArray &APassword, const QDateTime &ANow,
                                                                const QString &strForSigned)
{
    // The Subscriber child carries Encoding="Base64", which tells the service that its text is
    // base64.
    return build(u"envelopSubscriber"_s,
                 {{u"CertificateId"_s, AIDCertificate, {}},
                  {u"Password"_s, platform::fromAnsi(APassword), {}, true},
                  {u"SigningTime"_s, TTimeManager::FormattedTimeForCS(ANow), {}},
                  {u"Subscriber"_s, strForSigned, u"Base64"_s}},
                 CsMessageType::EnvelopSubscriber);
}

bool TRequestsCreatorForCS::CreateBufForCreateIapString(const QString &strForSoap)
{
    // The SOAP text is sent with Encoding="Base64"; this request has no secret child.
    return build(u"createIAP"_s, {{u"SOAP"_s, strForSoap, u"Base64"_s}}, CsMessageType::CreateIap);
}

} // namespace signature
