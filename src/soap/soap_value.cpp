/*
 * Builds SOAP values for requests and reads typed data out of parsed ones. Each scalar factory
 * gets its xsi:type and lexical text through one helper, and records and string arrays add the
 * attributes the encoding needs. The readers trim and parse the element text. When the text does
 * not fit, they throw a platform::UserError that names the element, its text and the kind of value
 * expected.
 */
#include "soap/soap_value.h"

#include "platform/user_error.h"
#include "soap/server_number.h"

#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace soap {

namespace {

SoapValue scalar(const QString &name, const QString &type, const QString &text)
{
    SoapValue value(name);
    value.setXsiType(type);
    value.setText(text);
    return value;
}

[[noreturn]] void throwBadValue(const SoapValue &value, const QString &expected)
{
    // Only the first 64 characters of the text go into the message, so a long bad value cannot
    // swamp it.
    throw platform::UserError(u"Неверное значение \"%1\" элемента %2 в ответе сервера: ожидается %3"_s
                                  .arg(value.text().left(64), value.name(), expected));
}

} // namespace

SoapValue SoapValue::string(const QString &name, const QString &value)
{
    return scalar(name, u"xsd:string"_s, value);
}

SoapValue SoapValue::integer(const QString &name, qint64 value)
{
    return scalar(name, u"xsd:int"_s, QString::number(value));
}

SoapValue SoapValue::boolean(const QString &name, bool value)
{
    return scalar(name, u"xsd:boolean"_s, value ? u"true"_s : u"false"_s);
}

SoapValue SoapValue::real(const QString &name, double value)
{
    // Shortest text that reads back to the same double, always with ".".
    return scalar(name, u"xsd:double"_s, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

SoapValue SoapValue::base64(const QString &name, const QByteArray &bytes)
{
    return scalar(name, u"xsd:base64Binary"_s, QString::fromLatin1(bytes.toBase64()));
}

SoapValue SoapValue::nil(const QString &name)
{
    SoapValue value(name);
    value.setNil(true);
    return value;
}

SoapValue SoapValue::record(const QString &name, const QString &typeName, const QString &typeNamespace,
                            const QString &prefix)
{
    SoapValue record(name);
    record.addAttribute({}, u"xmlns:"_s + prefix, typeNamespace);
    record.setXsiType(prefix + u':' + typeName);
    return record;
}

SoapValue SoapValue::stringArray(const QString &name, const QStringList &items, const QString &itemType)
{
    SoapValue array(name);
    array.setXsiType(u"SOAP-ENC:Array"_s);
    // The arrayType attribute holds the item type and the count. For example, three strings give
    // "xsd:string[3]".
    array.addAttribute(u"http://schemas.xmlsoap.org/soap/encoding/"_s, u"arrayType"_s,
                       u"%1[%2]"_s.arg(itemType).arg(items.size()));
    array.m_children.reserve(items.size());
    for (const QString &item : items)
        array.m_children.append(scalar(u"item"_s, itemType, item));
    return array;
}

QString SoapValue::typeName() const
{
    // Keeps everything after the first colon: "SOAP-ENC:Array" gives "Array". A type with no
    // prefix comes back whole.
    const qsizetype colon = m_xsiType.indexOf(u':');
    return colon < 0 ? m_xsiType : m_xsiType.mid(colon + 1);
}

void SoapValue::addAttribute(const QString &namespaceUri, const QString &name, const QString &value)
{
    m_attributes.append({namespaceUri, name, value});
}

QString SoapValue::attribute(QStringView name, QStringView namespaceUri) const
{
    for (const SoapAttribute &a : m_attributes) {
        // An empty namespace argument matches the name in any namespace. The first match in
        // insertion order wins.
        if (a.name == name && (namespaceUri.isEmpty() || a.namespaceUri == namespaceUri))
            return a.value;
    }
    return {};
}

const SoapValue *SoapValue::child(QStringView name) const
{
    for (const SoapValue &c : m_children) {
        if (c.m_name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

QString SoapValue::toString() const
{
    return m_nil ? QString() : m_text;
}

qint64 SoapValue::toInteger() const
{
    bool ok = false;
    // Surrounding whitespace is ignored. Any other text that is not a whole 64-bit integer throws,
    // including an empty one.
    const qint64 result = QStringView(m_text).trimmed().toLongLong(&ok);
    if (!ok)
        throwBadValue(*this, u"целое число"_s);
    return result;
}

int SoapValue::toInt() const
{
    const qint64 result = toInteger();
    // The range is checked on the 64-bit reading, so "3000000000" parses but is refused here
    // instead of wrapping.
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
        throwBadValue(*this, u"целое число"_s);
    return int(result);
}

double SoapValue::toDouble() const
{
    // The XML Schema spellings are compared only when readServerNumber declines. They are compared
    // after trimming and with letter case significant.
    if (const std::optional<double> number = readServerNumber(m_text))
        return *number;
    // XML Schema spells the special values its own way.
    const QStringView text = QStringView(m_text).trimmed();
    if (text == u"INF")
        return INFINITY;
    if (text == u"-INF")
        return -INFINITY;
    if (text == u"NaN")
        return NAN;
    throwBadValue(*this, u"число"_s);
}

bool SoapValue::toBool() const
{
    const QStringView text = QStringView(m_text).trimmed();
    // "1" and "0" must match exactly after trimming, so "01" or "yes" throws.
    if (text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text == u"0" || text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    throwBadValue(*this, u"логическое значение"_s);
}

QByteArray SoapValue::toBytes() const
{
    // The decoder skips characters outside the base64 alphabet. This check throws only when the
    // decoder still reports a failure.
    const auto decoded = QByteArray::fromBase64Encoding(m_text.toLatin1(), QByteArray::IgnoreBase64DecodingErrors);
    if (!decoded)
        throwBadValue(*this, u"данные base64"_s);
    return decoded.decoded;
}

QStringList SoapValue::toStringList() const
{
    QStringList result;
    result.reserve(m_children.size());
    // Each child is read with toString, so a nil item gives an empty string and the item's own
    // type is not checked.
    for (const SoapValue &c : m_children)
        result.append(c.toString());
    return result;
}

} // namespace soap
