#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace soap {

// One attribute of an element other than the ones the SOAP layer interprets itself
// (xsi:type, xsi:nil, href, id). Kept with its namespace so that callers can read, for
// example, SOAP-ENC:arrayType or a variant array's VarArrayType.
struct SoapAttribute
{
    QString namespaceUri;
    QString name;
    QString value;
};

// A SOAP 1.1 RPC/encoded value as an element tree: a scalar with its lexical text, a nil,
// or a compound (array or struct) with child elements. The same type serves requests
// (built with the factory functions) and responses (built by the reader, with every
// multi-reference already resolved).
class SoapValue
{
public:
    SoapValue() = default;
    explicit SoapValue(QString name) : m_name(std::move(name)) { }

    // Builders for request parameters. The xsi:type is written as given ("xsd:int").
    static SoapValue string(const QString &name, const QString &value);
    static SoapValue integer(const QString &name, qint64 value);
    static SoapValue boolean(const QString &name, bool value);
    static SoapValue real(const QString &name, double value);
    static SoapValue base64(const QString &name, const QByteArray &bytes);
    static SoapValue nil(const QString &name);
    // A record (struct) of the type `typeName` in `typeNamespace`, the namespace bound to
    // `prefix` on the element itself, so the record reads the same wherever it is placed.
    // Its properties are appended by the caller in declaration order.
    static SoapValue record(const QString &name, const QString &typeName, const QString &typeNamespace,
                            const QString &prefix = QStringLiteral("NS2"));
    static SoapValue stringArray(const QString &name, const QStringList &items,
                                 const QString &itemType = QStringLiteral("xsd:string"));

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // The xsi:type as written, prefix included ("xsd:string"); typeName() drops the prefix.
    const QString &xsiType() const { return m_xsiType; }
    void setXsiType(const QString &type) { m_xsiType = type; }
    QString typeName() const;

    bool isNil() const { return m_nil; }
    void setNil(bool nil) { m_nil = nil; }

    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    void appendText(QStringView text) { m_text.append(text); }

    const QList<SoapValue> &children() const { return m_children; }
    QList<SoapValue> &children() { return m_children; }
    void append(const SoapValue &child) { m_children.append(child); }
    bool hasChildren() const { return !m_children.isEmpty(); }

    const QList<SoapAttribute> &attributes() const { return m_attributes; }
    QList<SoapAttribute> &attributes() { return m_attributes; }
    void addAttribute(const QString &namespaceUri, const QString &name, const QString &value);
    // Attribute by local name (and namespace when one is given); an empty string if absent.
    QString attribute(QStringView name, QStringView namespaceUri = {}) const;

    // The first child with this name, compared ignoring letter case; nullptr if none.
    const SoapValue *child(QStringView name) const;

    // Typed readers. They throw platform::UserError when the text does not fit the type.
    QString toString() const;              // nil reads as an empty string
    qint64 toInteger() const;
    int toInt() const;
    double toDouble() const;               // as readServerNumber, or INF, -INF, NaN
    bool toBool() const;                   // true/false/1/0, any letter case
    QByteArray toBytes() const;            // base64 text
    QStringList toStringList() const;      // the children's texts, nil items as ""

private:
    QString m_name;
    QString m_xsiType;
    QString m_text;
    QList<SoapValue> m_children;
    QList<SoapAttribute> m_attributes;
    bool m_nil = false;
};

} // namespace soap

// Both hold only Qt's implicitly shared containers, which may be moved in memory as bytes;
// a list of 100,000 array items then grows by reallocating instead of moving each item.
Q_DECLARE_TYPEINFO(soap::SoapAttribute, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(soap::SoapValue, Q_RELOCATABLE_TYPE);
