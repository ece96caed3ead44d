/*
 * Serializes a SoapRequest into a SOAP 1.1 envelope through one QXmlStreamWriter writing into a
 * QByteArray. writeEnvelope declares the four standard prefixes and the request namespace. It then
 * writes the method element with its parameters, followed by any multi-reference values as
 * siblings inside Body. writeValue walks each SoapValue recursively: its attributes, then either
 * xsi:nil, or xsi:type followed by its children or its text. Text passes through xmlSafeText and
 * writeText, so characters XML cannot hold are replaced and CRs survive a reader's line-end
 * handling.
 */
#include "soap/envelope_writer.h"

#include "soap/soap_namespaces.h"

#include <QXmlStreamWriter>

using namespace Qt::Literals::StringLiterals;

namespace soap {

QString xmlSafeText(QStringView text)
{
    QString safe = text.toString();
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const char16_t c = safe.at(i).unicode();
        // A well-formed surrogate pair is kept and its low half skipped, so the isSurrogate test
        // below sees only lone halves: D83D DE00 stays, while D83D followed by 'a' becomes U+FFFD.
        if (QChar::isHighSurrogate(c) && i + 1 < safe.size() && QChar::isLowSurrogate(safe.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (control || QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            safe[i] = QChar::ReplacementCharacter;
    }
    return safe;
}

namespace {

// A reader turns every CR and CR LF of a text into LF; a CR written as a character reference
// survives, so that a text reaches the server as it stands.
void writeText(QXmlStreamWriter &writer, QStringView original)
{
    const QString safe = xmlSafeText(original);
    const QStringView text(safe);
    qsizetype start = 0;
    // Each CR splits the text into the characters before it and a &#13; reference; for "a\r\nb"
    // this writes "a", &#13;, and after the loop "\nb".
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', start)) {
        writer.writeCharacters(text.sliced(start, cr - start).toString());
        writer.writeEntityReference(u"#13"_s);
        start = cr + 1;
    }
    writer.writeCharacters(text.sliced(start).toString());
}

void writeValue(QXmlStreamWriter &writer, const SoapValue &value)
{
    writer.writeStartElement(value.name());
    for (const SoapAttribute &a : value.attributes()) {
        if (a.namespaceUri.isEmpty())
            writer.writeAttribute(a.name, a.value);
        else
            writer.writeAttribute(a.namespaceUri, a.name, a.value);
    }
    // Nil comes first: a nil value still gets its own attributes but writes neither xsi:type nor
    // any children or text.
    if (value.isNil()) {
        writer.writeAttribute(ns::Xsi, u"nil"_s, u"true"_s);
    } else {
        if (!value.xsiType().isEmpty())
            writer.writeAttribute(ns::Xsi, u"type"_s, value.xsiType());
        // A value with children writes no text of its own, matching the reader, which drops
        // whitespace between child elements.
        if (value.hasChildren()) {
            for (const SoapValue &child : value.children())
                writeValue(writer, child);
        } else {
            writeText(writer, value.text());
        }
    }
    writer.writeEndElement();
}

} // namespace

QByteArray writeEnvelope(const SoapRequest &request, const QList<SoapValue> &multiRefs)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeNamespace(ns::Envelope, u"SOAP-ENV"_s);
    writer.writeNamespace(ns::Xsd, u"xsd"_s);
    writer.writeNamespace(ns::Xsi, u"xsi"_s);
    writer.writeNamespace(ns::Encoding, u"SOAP-ENC"_s);
    writer.writeStartElement(ns::Envelope, u"Envelope"_s);
    writer.writeStartElement(ns::Envelope, u"Body"_s);
    // encodingStyle must be written right after Body starts and before any child, since the writer
    // attaches attributes only to the element just opened.
    writer.writeAttribute(ns::Envelope, u"encodingStyle"_s, ns::Encoding);
    // Bound once, so that attributes in the method's namespace (a variant array's
    // VarArrayType) reuse the method's prefix instead of declaring new ones.
    writer.writeNamespace(request.namespaceUri, u"NS1"_s);
    writer.writeStartElement(request.namespaceUri, request.method);
    for (const SoapValue &parameter : request.parameters)
        writeValue(writer, parameter);
    writer.writeEndElement();
    // Multi-reference values go after the method element closes, as its siblings inside Body, with
    // their id attributes carried like any other attribute.
    for (const SoapValue &value : multiRefs)
        writeValue(writer, value);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

} // namespace soap
