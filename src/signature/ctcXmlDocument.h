#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

namespace signature {

// An answer of the crypto service that is not a well-formed UTF-8 XML document.
class EXmlLoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class CsXmlDocument;

// A node of a loaded document, or none (a null node answers every question with "nothing").
class CsXmlNode
{
public:
    enum class Kind { None, Declaration, DocumentType, Element, Text, CData, Comment, ProcessingInstruction };

    CsXmlNode() = default;

    bool isNull() const { return !m_document; }
    Kind kind() const;
    bool isElement() const { return kind() == Kind::Element; }
    // An element's qualified name as written ("ns:Name" keeps its prefix).
    QString name() const;
    // The node's own value: the characters of a text, CDATA section or comment, the data of
    // a processing instruction; empty for elements and declarations.
    QString value() const;

    CsXmlNode firstChild() const;
    CsXmlNode nextSibling() const;
    CsXmlNode firstChildElement() const;
    CsXmlNode nextSiblingElement() const;

    bool hasAttribute(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    QString attribute(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    const QList<QPair<QString, QString>> &attributes() const;

private:
    friend class CsXmlDocument;
    CsXmlNode(const CsXmlDocument *document, int index) : m_document(document), m_index(index) {}

    const CsXmlDocument *m_document = nullptr;
    int m_index = -1;
};

// A document read from the service's bytes. The XML declaration, when there is one, is kept
// as the document's first node; text made only of white space between elements is dropped,
// as a DOM that does not preserve white space does. Nodes are kept flat, so neither loading
// nor freeing recurses, however deep the nesting.
class CsXmlDocument
{
public:
    // Raises EXmlLoadError for bytes that are not a well-formed UTF-8 document.
    static CsXmlDocument load(const QByteArray &bytes);

    CsXmlNode firstChild() const;

private:
    friend class CsXmlNode;
    struct Node
    {
        CsXmlNode::Kind kind = CsXmlNode::Kind::None;
        QString name;
        QString value;
        QList<QPair<QString, QString>> attributes;
        int firstChild = -1;
        int lastChild = -1;
        int nextSibling = -1;
    };

    int append(int parent, Node node);

    QList<Node> m_nodes;
    int m_firstTopLevel = -1;
    int m_lastTopLevel = -1;
};

} // namespace signature
