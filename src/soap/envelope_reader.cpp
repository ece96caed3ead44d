#include "soap/envelope_reader.h"

#include "soap/soap_namespaces.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <array>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace soap {

namespace {

// Deep enough for any real answer (a data packet's parameters nest three levels); a
// limit keeps a hostile document from exhausting the stack during resolution.
constexpr int MaxDepth = 64;

// What the values built from one answer may take, in bytes. Every element becomes a
// SoapValue of 128 bytes however little text it has, so a body of empty elements would
// take thirty times its own size and more; the values of a real answer (array items with
// their texts) take two to six times. A floor for small answers, then in proportion to
// the body: an 8 MB answer may build 56 MB.
constexpr qint64 ValueBudgetFloor = qint64(16) * 1024 * 1024;
constexpr qint64 ValueBudgetPerBodyByte = 5;
// A value in its parent's list, and the room the list keeps for the ones to come.
constexpr qint64 ElementCost = 2 * qint64(sizeof(SoapValue));

[[noreturn]] void fail(const QString &what)
{
    throw platform::UserError(u"Неверный ответ сервера: %1"_s.arg(what));
}

// Element names and type names repeat across thousands of array items; sharing one
// QString per distinct name avoids an allocation for each.
class NameCache
{
public:
    QString get(QStringView text)
    {
        for (const QString &s : m_slots) {
            if (s == text)
                return s;
        }
        QString &slot = m_slots[m_next];
        m_next = (m_next + 1) % m_slots.size();
        slot = text.toString();
        return slot;
    }

private:
    std::array<QString, 16> m_slots;
    size_t m_next = 0;
};

bool isTrueFlag(QStringView value)
{
    return value == u"1" || value.compare(u"true", Qt::CaseInsensitive) == 0;
}

class EnvelopeParser
{
public:
    explicit EnvelopeParser(const QByteArray &xml)
        : m_reader(xml), m_bodySize(xml.size()), m_budget(ValueBudgetFloor + ValueBudgetPerBodyByte * xml.size())
    {
    }

    SoapResponse parse()
    {
        enterEnvelopeBody();
        QList<SoapValue> bodyChildren;
        while (m_reader.readNextStartElement()) {
            const bool isFault = m_reader.name() == u"Fault";
            SoapValue element = readElement();
            if (isFault)
                throwFault(element);
            bodyChildren.append(std::move(element));
        }
        checkReaderError();
        if (bodyChildren.isEmpty())
            fail(u"пустое тело SOAP-сообщения"_s);

        const qsizetype methodIndex = responseElementIndex(bodyChildren);
        const SoapValue &method = bodyChildren.at(methodIndex);
        SoapResponse response;
        response.element = method.name();
        response.namespaceUri = m_topLevelNamespaces.at(methodIndex);
        response.parts = method.children();
        if (m_sawHref) {
            for (SoapValue &part : response.parts)
                resolve(part, 0);
        }
        return response;
    }

    bool isFault()
    {
        try {
            enterEnvelopeBody();
        } catch (const platform::UserError &) {
            return false;
        }
        return m_reader.readNextStartElement() && m_reader.name() == u"Fault";
    }

private:
    void enterEnvelopeBody()
    {
        // A DTD could declare entities that expand inside the answer; servers never send one.
        while (!m_reader.atEnd() && m_reader.readNext() != QXmlStreamReader::StartElement) {
            if (m_reader.tokenType() == QXmlStreamReader::DTD)
                fail(u"объявление DTD не допускается"_s);
        }
        if (!m_reader.isStartElement() || m_reader.name() != u"Envelope") {
            checkReaderError();
            fail(u"нет элемента Envelope"_s);
        }
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == u"Body")
                return;
            m_reader.skipCurrentElement();
        }
        checkReaderError();
        fail(u"нет элемента Body"_s);
    }

    void checkReaderError()
    {
        if (m_reader.hasError()) {
            fail(u"%1 (строка %2, позиция %3)"_s.arg(m_reader.errorString())
                     .arg(m_reader.lineNumber())
                     .arg(m_reader.columnNumber()));
        }
    }

    // Reads the element the reader stands on, with everything inside it, without recursion.
    SoapValue readElement()
    {
        m_topLevelNamespaces.append(m_reader.namespaceUri().toString());
        std::vector<SoapValue> stack;
        stack.push_back(startValue());
        while (!stack.empty()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement:
                if (stack.size() >= MaxDepth)
                    fail(u"слишком глубокая вложенность элементов"_s);
                stack.push_back(startValue());
                break;
            case QXmlStreamReader::Characters:
                if (!stack.back().hasChildren()) {
                    spend(m_reader.text().size() * qint64(sizeof(QChar)));
                    stack.back().appendText(m_reader.text());
                }
                break;
            case QXmlStreamReader::EndElement: {
                SoapValue done = std::move(stack.back());
                stack.pop_back();
                finishValue(done);
                if (stack.empty())
                    return done;
                stack.back().children().append(std::move(done));
                break;
            }
            case QXmlStreamReader::Invalid:
                checkReaderError();
                fail(u"неожиданный конец документа"_s);
            default:
                break;
            }
        }
        Q_UNREACHABLE();
    }

    SoapValue startValue()
    {
        ++m_elementCount;
        SoapValue value(m_names.get(m_reader.name()));
        const QXmlStreamAttributes attributes = m_reader.attributes();
        spend(ElementCost + attributes.size() * qint64(sizeof(SoapAttribute)));
        for (const QXmlStreamAttribute &a : attributes) {
            const QStringView ns = a.namespaceUri();
            const QStringView name = a.name();
            if (ns == ns::Xsi) {
                if (name == u"type")
                    value.setXsiType(m_names.get(a.value()));
                else if (name == u"nil" || name == u"NULL")
                    value.setNil(isTrueFlag(a.value()));
                continue;
            }
            if (ns.isEmpty() && name == u"href")
                m_sawHref = true;
            spend(a.value().size() * qint64(sizeof(QChar)));
            value.addAttribute(ns.toString(), m_names.get(name), a.value().toString());
        }
        return value;
    }

    // Counts what a value about to be built takes and refuses the answer past its budget,
    // before the memory is taken.
    void spend(qint64 bytes)
    {
        m_spent += bytes;
        if (m_spent > m_budget) {
            fail(u"слишком много элементов (более %1) для ответа размером %2 КБ"_s.arg(m_elementCount)
                     .arg((m_bodySize + 1023) / 1024));
        }
    }

    void finishValue(SoapValue &value)
    {
        // Whitespace between child elements is layout, not content.
        if (value.hasChildren())
            value.setText(QString());
        const QString id = value.attribute(u"id", u"");
        if (!id.isEmpty())
            m_byId.insert(id, value);
    }

    static qsizetype responseElementIndex(const QList<SoapValue> &bodyChildren)
    {
        // Multi-reference values follow the response element, marked with an id and
        // usually SOAP-ENC:root="0"; the response element is the first one that is not.
        for (qsizetype i = 0; i < bodyChildren.size(); ++i) {
            const SoapValue &child = bodyChildren.at(i);
            if (child.attribute(u"root", ns::Encoding) != u"0" && child.attribute(u"id", u"").isEmpty())
                return i;
        }
        return 0;
    }

    void resolve(SoapValue &value, int depth)
    {
        if (depth > MaxDepth)
            fail(u"слишком глубокая вложенность ссылок"_s);
        const QString href = value.attribute(u"href", u"");
        if (!href.isEmpty()) {
            // The target comes resolved; walking its shared children again would copy
            // them for every reference.
            adoptTarget(value, href, depth);
            return;
        }
        // Walking the children for writing would copy a list shared with its id entry, so
        // only a subtree that holds a reference is walked that way.
        if (!holdsReference(value, depth))
            return;
        for (SoapValue &child : value.children())
            resolve(child, depth + 1);
    }

    static bool holdsReference(const SoapValue &value, int depth)
    {
        if (depth > MaxDepth)
            fail(u"слишком глубокая вложенность ссылок"_s);
        for (const SoapValue &child : value.children()) {
            if (!child.attribute(u"href", u"").isEmpty() || holdsReference(child, depth + 1))
                return true;
        }
        return false;
    }

    void adoptTarget(SoapValue &value, const QString &href, int depth)
    {
        if (!href.startsWith(u'#'))
            fail(u"внешняя ссылка %1 не поддерживается"_s.arg(href));
        const QString id = href.mid(1);
        auto it = m_byId.find(id);
        if (it == m_byId.end())
            fail(u"нет значения для ссылки %1"_s.arg(href));
        if (!m_resolvedIds.contains(id)) {
            if (m_resolving.contains(id))
                fail(u"циклическая ссылка %1"_s.arg(href));
            m_resolving.insert(id);
            SoapValue target = *it;
            resolve(target, depth + 1);
            m_byId.insert(id, target);
            m_resolving.remove(id);
            m_resolvedIds.insert(id);
            it = m_byId.find(id);
        }
        const SoapValue &target = *it;
        const QString name = value.name();
        QList<SoapAttribute> attributes = value.attributes();
        value = target;
        value.setName(name);
        attributes.removeIf([](const SoapAttribute &a) { return a.namespaceUri.isEmpty() && a.name == u"href"; });
        for (const SoapAttribute &a : target.attributes()) {
            if (!(a.namespaceUri.isEmpty() && a.name == u"id"))
                attributes.append(a);
        }
        value.attributes() = attributes;
    }

    [[noreturn]] void throwFault(const SoapValue &fault)
    {
        auto text = [&fault](QStringView name) {
            const SoapValue *c = fault.child(name);
            return c ? c->text() : QString();
        };
        QString faultString = text(u"faultstring");
        if (faultString.isEmpty())
            faultString = u"Ошибка на сервере"_s;
        const SoapValue *detail = fault.child(u"detail");
        throw SoapFault(text(u"faultcode"), faultString, detail ? detail->text() : QString());
    }

    QXmlStreamReader m_reader;
    NameCache m_names;
    QHash<QString, SoapValue> m_byId;
    QSet<QString> m_resolvedIds;
    QSet<QString> m_resolving;
    QStringList m_topLevelNamespaces;
    bool m_sawHref = false;
    qint64 m_bodySize = 0;
    qint64 m_budget = 0;
    qint64 m_spent = 0;
    qint64 m_elementCount = 0;
};

} // namespace

const SoapValue *SoapResponse::part(QStringView name) const
{
    for (const SoapValue &p : parts) {
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

const SoapValue &SoapResponse::result() const
{
    if (const SoapValue *r = part(u"return"))
        return *r;
    if (const SoapValue *r = part(u"result"))
        return *r;
    fail(u"нет результата в ответе %1"_s.arg(element));
}

const SoapValue &SoapResponse::requiredPart(QStringView name) const
{
    if (const SoapValue *p = part(name))
        return *p;
    fail(u"нет параметра %1 в ответе %2"_s.arg(name, element));
}

SoapResponse readEnvelope(const QByteArray &xml)
{
    if (xml.isEmpty())
        fail(u"пустой ответ"_s);
    return EnvelopeParser(xml).parse();
}

bool looksLikeFault(const QByteArray &xml)
{
    return EnvelopeParser(xml).isFault();
}

} // namespace soap
