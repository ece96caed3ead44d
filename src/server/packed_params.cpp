/*
 * Converts between QVariant values or Params lists and the nested variant-array form the
 * remote-dataset protocol uses in SOAP. packVariant picks an xsi type from the variant's type id,
 * and unpackVariant maps the received type name back to a QVariant. packParams nests one array per
 * parameter under the outer element, each array tagged with a VarArrayType attribute, and
 * unpackParams reads those arrays by position. Params is an ordered list searched linearly,
 * ignoring case. Malformed input throws platform::UserError with a message for the user.
 */
#include "server/packed_params.h"

#include "platform/user_error.h"

#include <QDateTime>

using namespace Qt::Literals::StringLiterals;

namespace server {

namespace {

// These are the values written to the VarArrayType attribute: the first marks a nested array of
// variants, the second a byte array sent as base64.
constexpr int VarArrayOfVariant = 0x2000 | 12;
constexpr int VarArrayOfByte = 0x2000 | 17;
const QString VarArrayTypeName = u"VarArrayType"_s;
// Every element inside an array is named "V". Readers go by position, not by name.
const QString ItemName = u"V"_s;

[[noreturn]] void failParams(const QString &what)
{
    throw platform::UserError(u"Неверные параметры в ответе сервера: %1"_s.arg(what));
}

// An array element starts empty but already carries its VarArrayType, so it is read as an array
// even with one child or none.
soap::SoapValue variantArray(const QString &name)
{
    soap::SoapValue array(name);
    array.addAttribute(BorlandTypesNamespace, VarArrayTypeName, QString::number(VarArrayOfVariant));
    return array;
}

soap::SoapValue scalar(const QString &name, const QString &type, const QString &text)
{
    soap::SoapValue value(name);
    value.setXsiType(type);
    value.setText(text);
    return value;
}

bool isArray(const soap::SoapValue &value)
{
    // An array tagged with VarArrayType counts even with no children; unpackParams then rejects it
    // through its item-count check.
    return value.hasChildren() || !value.attribute(VarArrayTypeName).isEmpty();
}

} // namespace

Param &Params::add(const QString &name, DataType dataType, ParamType paramType, const QVariant &value)
{
    Param param;
    param.name = name;
    param.dataType = dataType;
    param.paramType = paramType;
    param.value = value;
    m_params.append(param);
    // The reference points into the list, and a later add() may reallocate it, so do not hold the
    // reference across another add().
    return m_params.last();
}

Param *Params::find(QStringView name)
{
    // The first match wins, so "ID" and "id" added separately can never both be found.
    for (Param &p : m_params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

const Param *Params::find(QStringView name) const
{
    // The const overload reuses the mutable search and changes nothing.
    return const_cast<Params *>(this)->find(name);
}

Param &Params::byName(QStringView name)
{
    if (Param *p = find(name))
        return *p;
    throw platform::UserError(u"Параметр «%1» не найден"_s.arg(name));
}

const Param &Params::byName(QStringView name) const
{
    return const_cast<Params *>(this)->byName(name);
}

soap::SoapValue packVariant(const QString &elementName, const QVariant &value)
{
    // A variant holding a null value of its type, such as a null QString, also goes out as nil
    // rather than as an empty value.
    if (value.isNull() || !value.isValid())
        return soap::SoapValue::nil(elementName);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return soap::SoapValue::boolean(elementName, value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return scalar(elementName, u"xsd:int"_s, QString::number(value.toInt()));
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        // Unsigned 32-bit and all 64-bit types go through toLongLong() as xsd:long, so values
        // beyond the range of int are not cut down to 32 bits.
        return scalar(elementName, u"xsd:long"_s, QString::number(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return soap::SoapValue::real(elementName, value.toDouble());
    case QMetaType::QDate:
        // A date is sent as the start of that day, in local time. The format adds no zone offset,
        // so the server reads wall-clock time.
        return scalar(elementName, u"xsd:dateTime"_s, value.toDate().startOfDay().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s));
    case QMetaType::QDateTime:
        return scalar(elementName, u"xsd:dateTime"_s, value.toDateTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s));
    case QMetaType::QByteArray: {
        soap::SoapValue bytes = soap::SoapValue::base64(elementName, value.toByteArray());
        // The byte-array tag is what lets unpackVariant recognise the value even when its xsi type
        // is not base64Binary.
        bytes.addAttribute(BorlandTypesNamespace, VarArrayTypeName, QString::number(VarArrayOfByte));
        return bytes;
    }
    default:
        // Every other type, including QString, is sent as its toString() text.
        return soap::SoapValue::string(elementName, value.toString());
    }
}

QVariant unpackVariant(const soap::SoapValue &value)
{
    if (value.isNil())
        return {};
    const QString type = value.typeName();
    if (type == u"base64Binary" || value.attribute(VarArrayTypeName) == QString::number(VarArrayOfByte))
        return value.toBytes();
    if (type == u"int" || type == u"short" || type == u"byte" || type == u"unsignedByte" || type == u"unsignedShort")
        return value.toInt();
    // The 64-bit and unsigned types are read with toInteger() so they keep their full range.
    if (type == u"long" || type == u"unsignedInt" || type == u"unsignedLong" || type == u"integer")
        return value.toInteger();
    if (type == u"double" || type == u"float" || type == u"decimal")
        return value.toDouble();
    if (type == u"boolean")
        return value.toBool();
    if (type == u"dateTime") {
        // Unparseable text throws instead of yielding an invalid QDateTime that callers would
        // carry on with.
        QDateTime moment = QDateTime::fromString(value.text().trimmed(), Qt::ISODateWithMs);
        if (!moment.isValid())
            failParams(u"дата «%1»"_s.arg(value.text()));
        // The wire form may carry the server's UTC offset; callers work in local time.
        return moment.toLocalTime();
    }
    // Strings, and types this table does not know, come back as their raw text.
    return value.text();
}

soap::SoapValue packParams(const QString &elementName, const Params &params)
{
    // Parameters with no entries are sent as nil, not as an empty array.
    if (params.isEmpty())
        return soap::SoapValue::nil(elementName);
    soap::SoapValue packed = variantArray(elementName);
    for (const Param &p : params.list()) {
        soap::SoapValue item = variantArray(ItemName);
        item.append(soap::SoapValue::string(ItemName, p.name));
        item.append(packVariant(ItemName, p.value));
        // The positions from here on are the ones unpackParams reads: 2 data type, 3 direction, 4
        // size, 5 precision, 6 scale.
        item.append(scalar(ItemName, u"xsd:int"_s, QString::number(int(p.dataType))));
        item.append(scalar(ItemName, u"xsd:int"_s, QString::number(int(p.paramType))));
        item.append(scalar(ItemName, u"xsd:int"_s, QString::number(p.size)));
        item.append(scalar(ItemName, u"xsd:int"_s, QString::number(p.precision)));
        item.append(scalar(ItemName, u"xsd:int"_s, QString::number(p.numericScale)));
        packed.append(item);
    }
    return packed;
}

Params unpackParams(const soap::SoapValue &value)
{
    Params params;
    // A nil or childless value yields an empty list; it does not throw.
    if (value.isNil() || !value.hasChildren())
        return params;
    for (const soap::SoapValue &item : value.children()) {
        if (!isArray(item) || item.children().size() < 2)
            failParams(u"ожидается массив из имени и значения"_s);
        const QList<soap::SoapValue> &fields = item.children();
        Param p;
        p.name = fields.at(0).toString();
        p.value = unpackVariant(fields.at(1));
        // A missing or nil position reads as 0, which lets the four-item layout through. There,
        // data type and direction come from positions 2 and 3, and size, precision and scale stay
        // 0.
        auto number = [&fields](int index) { return index < fields.size() && !fields.at(index).isNil() ? fields.at(index).toInt() : 0; };
        p.dataType = DataType(number(2));
        p.paramType = ParamType(number(3));
        p.size = number(4);
        p.precision = number(5);
        p.numericScale = number(6);
        // Items are appended as received, without merging duplicate names.
        params.list().append(p);
    }
    return params;
}

} // namespace server
