/*
 * Builds a tree from the service's XML bytes and lets callers walk it through small node handles.
 * load checks that the bytes are UTF-8, removes a leading byte-order mark, and reads tokens with
 * QXmlStreamReader. Each node is appended to one flat list, and append links it into its parent's
 * child chain by index. A stack of open element indices supplies the parent of each new node. A
 * CsXmlNode is only a document pointer plus an index, so it stays valid only while that document
 * exists at the same address.
 */
#include "signature/ctcXmlDocument.h"

#include "platform/ansi_codec.h"

#include <QStack>
#include <QXmlStreamReader>

namespace signature {

namespace {

// One shared empty list, so attributes() can return a reference even for a null node.
const QList<QPair<QString, QString>> NoAttributes;

// Only space, tab, newline and carriage return count as blank, and an empty text is blank too, so
// "\n\t " is dropped while a run holding any other character is kept whole.
bool isBlankText(const QString &text)
{
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

} // namespace

CsXmlNode::Kind CsXmlNode::kind() const
{
    // Every accessor of a null node returns the empty answer; m_index is read only when m_document
    // is set.
    return m_document ? m_document->m_nodes[m_index].kind : Kind::None;
}

QString CsXmlNode::name() const
{
    return m_document ? m_document->m_nodes[m_index].name : QString();
}

QString CsXmlNode::value() const
{
    return m_document ? m_document->m_nodes[m_index].value : QString();
}

CsXmlNode CsXmlNode::firstChild() const
{
    if (!m_document)
        return {};
    // An index of -1 ends the chain and maps to a null node.
    const int child = m_document->m_nodes[m_index].firstChild;
    return child < 0 ? CsXmlNode() : CsXmlNode(m_document, child);
}

CsXmlNode CsXmlNode::nextSibling() const
{
    if (!m_document)
        return {};
    const int next = m_document->m_nodes[m_index].nextSibling;
    return next < 0 ? CsXmlNode() : CsXmlNode(m_document, next);
}

// Skips text, comment and other non-element nodes in the sibling chain; the result is null when no
// element follows.
CsXmlNode CsXmlNode::firstChildElement() const
{
    CsXmlNode child = firstChild();
    while (!child.isNull() && !child.isElement())
        child = child.nextSibling();
    return child;
}

CsXmlNode CsXmlNode::nextSiblingElement() const
{
    CsXmlNode next = nextSibling();
    while (!next.isNull() && !next.isElement())
        next = next.nextSibling();
    return next;
}

const QList<QPair<QString, QString>> &CsXmlNode::attributes() const
{
    return m_document ? m_document->m_nodes[m_index].attributes : NoAttributes;
}

bool CsXmlNode::hasAttribute(const QString &name, Qt::CaseSensitivity cs) const
{
    // The scan follows the order in which attributes were written. attribute returns an empty
    // string both for a missing attribute and for an empty value, so hasAttribute is the way to
    // tell the two apart.
    for (const auto &[attributeName, attributeValue] : attributes()) {
        if (attributeName.compare(name, cs) == 0)
            return true;
    }
    return false;
}

QString CsXmlNode::attribute(const QString &name, Qt::CaseSensitivity cs) const
{
    for (const auto &[attributeName, attributeValue] : attributes()) {
        if (attributeName.compare(name, cs) == 0)
            return attributeValue;
    }
    return {};
}

CsXmlNode CsXmlDocument::firstChild() const
{
    // Top-level nodes are the declaration, the doctype, the root element and any comment or
    // instruction outside it.
    return m_firstTopLevel < 0 ? CsXmlNode() : CsXmlNode(this, m_firstTopLevel);
}

// Puts the node at the end of the list and links it after the parent's last child, or after the
// last top-level node when parent is -1. Document order is kept in constant time. For example,
// children A (index 1) and B (index 2) of node 0 set firstChild 1, then nextSibling of 1 to 2,
// with lastChild ending at 2.
int CsXmlDocument::append(int parent, Node node)
{
    const int index = int(m_nodes.size());
    m_nodes.append(std::move(node));
    // The references are taken only after the append, because growing m_nodes may reallocate and
    // would leave earlier references dangling.
    int &first = parent < 0 ? m_firstTopLevel : m_nodes[parent].firstChild;
    int &last = parent < 0 ? m_lastTopLevel : m_nodes[parent].lastChild;
    if (last >= 0)
        m_nodes[last].nextSibling = index;
    else
        first = index;
    last = index;
    return index;
}

CsXmlDocument CsXmlDocument::load(const QByteArray &bytes)
{
    if (!platform::isValidUtf8(bytes))
        throw EXmlLoadError("the answer is not UTF-8 text");
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    CsXmlDocument document;
    QXmlStreamReader reader(text);
    // Names are compared as written, prefixes included; an undeclared prefix is no error.
    reader.setNamespaceProcessing(false);
    // Indices of the elements still open; the top one is the parent of the next node.
    QStack<int> open;
    QString pendingText;
    auto parent = [&] { return open.isEmpty() ? -1 : open.top(); };
    // Character data comes in pieces (entity references split it); one text node per run,
    // dropped when the run is only white space.
    auto flushText = [&] {
        if (!pendingText.isEmpty() && !isBlankText(pendingText))
            document.append(parent(), {CsXmlNode::Kind::Text, QString(), pendingText, {}});
        pendingText.clear();
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Characters && !reader.isCDATA()) {
            pendingText += reader.text();
            continue;
        }
        // Every token other than plain characters flushes the pending run first, so a text node
        // lands under its element before that element is closed.
        flushText();
        switch (token) {
        case QXmlStreamReader::StartDocument:
            // StartDocument comes even without a declaration; an empty version means there was
            // none, so no node is added.
            if (!reader.documentVersion().isEmpty())
                document.append(-1, {CsXmlNode::Kind::Declaration, QStringLiteral("xml"), QString(), {}});
            break;
        case QXmlStreamReader::DTD:
            document.append(-1, {CsXmlNode::Kind::DocumentType, reader.dtdName().toString(), QString(), {}});
            break;
        case QXmlStreamReader::StartElement: {
            Node element{CsXmlNode::Kind::Element, reader.qualifiedName().toString(), QString(), {}};
            const QXmlStreamAttributes attributes = reader.attributes();
            element.attributes.reserve(attributes.size());
            for (const QXmlStreamAttribute &attribute : attributes)
                element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            open.push(document.append(parent(), std::move(element)));
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty())
                open.pop();
            break;
        // Reached only for CDATA, which stays a node of its own and is never merged with the
        // surrounding text.
        case QXmlStreamReader::Characters: // CDATA
            document.append(parent(), {CsXmlNode::Kind::CData, QString(), reader.text().toString(), {}});
            break;
        case QXmlStreamReader::Comment:
            document.append(parent(), {CsXmlNode::Kind::Comment, QString(), reader.text().toString(), {}});
            break;
        case QXmlStreamReader::ProcessingInstruction:
            document.append(parent(), {CsXmlNode::Kind::ProcessingInstruction,
                                       reader.processingInstructionTarget().toString(),
                                       reader.processingInstructionData().toString(), {}});
            break;
        default:
            break;
        }
    }
    // The reader stops at its first error, so a malformed document raises here and the partly
    // built document is discarded.
    if (reader.hasError())
        throw EXmlLoadError(reader.errorString().toStdString());
    return document;
}

} // namespace signature
