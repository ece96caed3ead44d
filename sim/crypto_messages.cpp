/*
 * Converts between the crypto service's frames and its XML documents. A frame is the type byte,
 * the XML's length as a little-endian 32-bit number, then the XML. A request is decoded as strict
 * UTF-8 and parsed into a flat map from child name to text and attributes under a single
 * OperationRequest root, and any structural fault is thrown as MalformedRequest. Answers are built
 * with CryptoResponseWriter, whose finish closes what is open and returns the bytes; cryptoFrame
 * then frames them, and cryptoErrorFrame does both for an errorReport.
 */
#include "sim/crypto_messages.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace sim {

bool requestTypeFromByte(quint8 byte, CryptoMessageType &type)
{
    // The accepted operations are the contiguous values 97 to 101, so one range test covers them
    // all; ErrorReport (96) is refused because only answers carry it. For example, byte 100 gives
    // EnvelopSubscriber and byte 96 gives false.
    if (byte < quint8(CryptoMessageType::CertificateList) || byte > quint8(CryptoMessageType::CreateIap))
        return false;
    type = CryptoMessageType(byte);
    return true;
}

QByteArray cryptoFrame(CryptoMessageType type, const QByteArray &xml)
{
    QByteArray frame(CryptoFrameHeaderSize, Qt::Uninitialized);
    frame[0] = char(type);
    // The length counts only the XML, not the five header bytes. For example, a 300-byte Sign
    // document gives the header 62 2C 01 00 00.
    qToLittleEndian(quint32(xml.size()), frame.data() + 1);
    return frame + xml;
}

CryptoRequest CryptoRequest::parse(const QByteArray &xml)
{
    // The reader would take a wrong byte for a replacement character; a request is UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(xml);
    if (utf8.hasError())
        throw MalformedRequest(u"Запрос не в кодировке UTF-8"_s);

    QXmlStreamReader reader(text);
    CryptoRequest request;
    bool rootSeen = false;
    // The loop keeps reading after the root closes, so a second top-level element hits the
    // rootSeen check; comments, whitespace and other tokens fall through to default.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw MalformedRequest(u"Объявление типа документа в запросе не допускается"_s);
        case QXmlStreamReader::StartElement:
            if (rootSeen)
                throw MalformedRequest(u"Лишний элемент после корневого: %1"_s.arg(reader.name()));
            rootSeen = true;
            if (reader.name() != u"OperationRequest")
                throw MalformedRequest(u"Корневой элемент запроса должен быть OperationRequest, получен %1"_s.arg(
                    reader.name()));
            request.m_operation = reader.attributes().value(u"Type"_s).toString();
            if (request.m_operation.isEmpty())
                throw MalformedRequest(u"Не указан тип операции (атрибут Type)"_s);
            // ErrorOnUnexpectedElement makes a nested child a reader error. The break then leaves
            // this loop, the reader reports atEnd on error, and the check after the outer loop
            // turns it into MalformedRequest.
            while (reader.readNextStartElement()) {
                const QString name = reader.name().toString();
                // The attributes are taken before readElementText, which moves the reader past the
                // start element.
                Value value {QString(), reader.attributes()};
                value.text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                if (reader.hasError())
                    break;
                // Rejecting repeats keeps exactly one value per name, so required and attribute
                // never have to choose between two.
                if (request.m_values.contains(name))
                    throw MalformedRequest(u"Элемент %1 повторяется"_s.arg(name));
                request.m_values.insert(name, value);
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw MalformedRequest(u"Запрос не является документом XML: %1 (строка %2)"_s.arg(reader.errorString())
                                   .arg(reader.lineNumber()));
    if (!rootSeen)
        throw MalformedRequest(u"Запрос пуст"_s);
    return request;
}

QString CryptoRequest::required(const QString &name) const
{
    const auto found = m_values.constFind(name);
    if (found == m_values.cend())
        throw MalformedRequest(u"В запросе %1 нет элемента %2"_s.arg(m_operation, name));
    return found->text;
}

QString CryptoRequest::attribute(const QString &element, const QString &name) const
{
    const auto found = m_values.constFind(element);
    return found == m_values.cend() ? QString() : found->attributes.value(name).toString();
}

QByteArray CryptoRequest::base64(const QString &name) const
{
    // Trimming accepts the indentation around the text. Characters outside Latin-1 become '?',
    // which the strict decoder then rejects.
    const QByteArray text = required(name).trimmed().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw MalformedRequest(u"Элемент %1 не в кодировке Base64"_s.arg(name));
    return decoded.decoded;
}

// m_buffer is declared before m_writer, so the buffer already exists when the writer is given its
// address.
CryptoResponseWriter::CryptoResponseWriter(const QString &operation) : m_writer(&m_buffer)
{
    m_writer.setAutoFormatting(true);
    m_writer.setAutoFormattingIndent(-1); // one tab per level
    m_writer.writeStartDocument(u"1.0"_s);
    m_writer.writeStartElement(u"OperationResponse"_s);
    m_writer.writeAttribute(u"Type"_s, operation);
}

void CryptoResponseWriter::base64Element(const QString &name, const QByteArray &bytes)
{
    m_writer.writeTextElement(name, QString::fromLatin1(bytes.toBase64()));
}

QByteArray CryptoResponseWriter::finish()
{
    // writeEndDocument closes every element still open, including OperationResponse and any a
    // caller left open. The writer is not used afterwards.
    m_writer.writeEndDocument();
    return m_buffer;
}

QByteArray cryptoErrorFrame(const QString &text)
{
    CryptoResponseWriter writer(u"errorReport"_s);
    writer.textElement(u"Error"_s, text);
    return cryptoFrame(CryptoMessageType::ErrorReport, writer.finish());
}

} // namespace sim
