/*
 * Turns server values, output parameters and dataset records into tab-separated diagnostic text:
 * valueText picks a fixed format per QVariant type, escapeField makes tabs, line breaks and
 * backslashes visible so each cell stays on one line, and outputParamsText and recordsText combine
 * the two per parameter or per record. recordsText advances the dataset to its end.
 */
#include "cli/table_text.h"

#include <QDateTime>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace cli {

namespace {

QString numberText(double value)
{
    // Whole numbers print without an exponent as long as a double holds them exactly.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Other values take the shortest form that reads back as the same double: 2.0 prints as 2 by
    // the branch above, 2.5 and 0.1 print as 2.5 and 0.1.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Only Double and QByteArray params get a type; a byte array's Blob means valueText prints it as
// base64.
server::FieldType typeOfParam(const server::Param &param)
{
    switch (param.value.typeId()) {
    case QMetaType::Double:
        return server::FieldType::Float;
    case QMetaType::QByteArray:
        return server::FieldType::Blob;
    default:
        return server::FieldType::Unknown;
    }
}

} // namespace

QString valueText(const QVariant &value, server::FieldType type)
{
    using server::FieldType;
    // Null and invalid variants both print as an empty cell.
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::QDate:
        return value.toDate().toString(u"yyyy-MM-dd"_s);
    case QMetaType::QTime:
        return value.toTime().toString(u"HH:mm:ss.zzz"_s);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    case QMetaType::QByteArray:
        // Memo bytes are decoded as UTF-8 text; any other byte array, Unknown included, is base64
        // so binary data stays on one line.
        return type == FieldType::Memo ? QString::fromUtf8(value.toByteArray())
                                       : QString::fromLatin1(value.toByteArray().toBase64());
    default:
        return value.toString();
    }
}

QString escapeField(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Example: a tab between a and b becomes backslash and t. The backslash is doubled so an
        // escape cannot be confused with a real backslash followed by t.
        switch (c.unicode()) {
        case u'\t':
            out += u"\\t"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString outputParamsText(const server::Params &params)
{
    QString out;
    for (const server::Param &p : params.list()) {
        const bool output = p.paramType == server::ParamType::Output || p.paramType == server::ParamType::InputOutput
                            || p.paramType == server::ParamType::Result;
        // Only Output, InputOutput and Result params are printed, and never cursors.
        if (!output || p.dataType == server::DataType::Cursor)
            continue;
        out += u"param "_s + p.name + u'=' + escapeField(valueText(p.value, typeOfParam(p))) + u'\n';
    }
    return out;
}

QString recordsText(server::DataSet &data)
{
    QString out;
    const QList<server::FieldDef> &fields = data.fields();
    if (fields.isEmpty())
        return out;
    QStringList header;
    for (const server::FieldDef &f : fields)
        header << escapeField(f.name);
    out += header.join(u'\t') + u'\n';
    // The loop starts from the current record, not the first, and leaves the dataset at eof.
    for (; !data.eof(); data.next()) {
        // recNo gives the current record's index, used to read each field by position.
        const qsizetype record = data.recNo();
        QStringList cells;
        for (int i = 0; i < fields.size(); ++i)
            cells << escapeField(valueText(data.value(record, i), fields.at(i).type));
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

} // namespace cli
