#pragma once

#include "soap/soap_value.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace server {

// Directions of a dataset parameter, numbered as the remote-dataset protocol sends them.
enum class ParamType { Unknown = 0, Input = 1, Output = 2, InputOutput = 3, Result = 4 };

// Field types of a parameter, numbered as the protocol sends them (only those in use here).
enum class DataType {
    Unknown = 0,
    String = 1,
    Smallint = 2,
    Integer = 3,
    Word = 4,
    Boolean = 5,
    Float = 6,
    Currency = 7,
    Bcd = 8,
    Date = 9,
    Time = 10,
    DateTime = 11,
    Blob = 15,
    Memo = 16,
    Cursor = 22,
    WideString = 24,
    LargeInt = 25,
};

struct Param
{
    QString name;
    QVariant value; // a null QVariant is the protocol's Null
    DataType dataType = DataType::Unknown;
    ParamType paramType = ParamType::Unknown;
    int size = 0;
    int precision = 0;
    int numericScale = 0;
};

// The parameter list of a remote dataset: ordered, found by name ignoring letter case.
class Params
{
public:
    Param &add(const QString &name, DataType dataType, ParamType paramType, const QVariant &value = {});
    void clear() { m_params.clear(); }

    qsizetype count() const { return m_params.size(); }
    bool isEmpty() const { return m_params.isEmpty(); }
    Param &at(qsizetype index) { return m_params[index]; }
    const Param &at(qsizetype index) const { return m_params.at(index); }

    Param *find(QStringView name);
    const Param *find(QStringView name) const;
    // Throws platform::UserError when there is no parameter of that name.
    Param &byName(QStringView name);
    const Param &byName(QStringView name) const;

    QList<Param> &list() { return m_params; }
    const QList<Param> &list() const { return m_params; }

private:
    QList<Param> m_params;
};

// The namespace of the protocol's own attributes (VarArrayType).
inline const QString BorlandTypesNamespace = QStringLiteral("http://www.borland.com/namespaces/Types");

// The variant-array form of a parameter list: one nested array of seven items per
// parameter — name, value, data type, direction, size, precision, scale. Every array
// carries its VarArrayType, since a reader takes a one-item array without it for a
// scalar. An empty list is sent as nil.
soap::SoapValue packParams(const QString &elementName, const Params &params);

// Reads parameters back from either layout (seven items, or the older four), with nil
// values as null. Throws platform::UserError for anything else.
Params unpackParams(const soap::SoapValue &value);

// A scalar variant as the protocol writes it, and back.
soap::SoapValue packVariant(const QString &elementName, const QVariant &value);
QVariant unpackVariant(const soap::SoapValue &value);

} // namespace server
