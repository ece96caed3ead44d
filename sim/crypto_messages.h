#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

namespace sim {

// The first byte of a crypto-service frame: the operation of a request, and of its answer
// (or ErrorReport).
enum class CryptoMessageType : quint8 {
    ErrorReport = 96,
    CertificateList = 97,
    Sign = 98,
    Verify = 99,
    EnvelopSubscriber = 100,
    CreateIap = 101,
};

// The operation a type byte names; false for a byte that names none in a request.
bool requestTypeFromByte(quint8 byte, CryptoMessageType &type);

// One frame: the type byte, the length as four little-endian bytes, then the UTF-8 XML.
QByteArray cryptoFrame(CryptoMessageType type, const QByteArray &xml);
// The header's size and the largest XML a request may announce: a request carries one piece
// of data to sign, and nothing the service does needs more.
constexpr qsizetype CryptoFrameHeaderSize = 5;
constexpr quint32 MaxCryptoRequestSize = 16 * 1024 * 1024;

// A malformed request; the text goes back in an error report.
class MalformedRequest
{
public:
    explicit MalformedRequest(QString text) : m_text(std::move(text)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// A request document: <OperationRequest Type="..."> with one flat child element per value.
class CryptoRequest
{
public:
    // Throws MalformedRequest for anything but such a document in UTF-8 (a document type
    // declaration, nested elements, repeated elements and trailing content included).
    static CryptoRequest parse(const QByteArray &xml);

    const QString &operation() const { return m_operation; }
    // The text of the child; throws MalformedRequest when it is absent.
    QString required(const QString &name) const;
    bool has(const QString &name) const { return m_values.contains(name); }
    // An attribute of the child; empty when either is absent.
    QString attribute(const QString &element, const QString &name) const;
    // The child's text decoded from strict base64; throws MalformedRequest when it is not
    // base64 (empty text decodes to empty bytes).
    QByteArray base64(const QString &name) const;

private:
    struct Value
    {
        QString text;
        QXmlStreamAttributes attributes;
    };
    QString m_operation;
    QHash<QString, Value> m_values;
};

// Writes <OperationResponse Type="..."> with the XML declaration first, as the client's
// reader needs it, indented with tabs and line feeds (which the client strips from texts).
class CryptoResponseWriter
{
public:
    explicit CryptoResponseWriter(const QString &operation);

    QXmlStreamWriter &xml() { return m_writer; }
    void textElement(const QString &name, const QString &text) { m_writer.writeTextElement(name, text); }
    void base64Element(const QString &name, const QByteArray &bytes);
    QByteArray finish();

private:
    QByteArray m_buffer;
    QXmlStreamWriter m_writer;
};

// An "errorReport" answer whose first child carries `text`, framed.
QByteArray cryptoErrorFrame(const QString &text);

} // namespace sim
