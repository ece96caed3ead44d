/*
 * Checks a client's parameter list against a stored procedure's declared parameters before a
 * provider binds it, and throws a UserError whose text names the first mismatch. Types are
 * compared by kind, not exactly, so any whole-number type matches any other; text, number, date
 * and cursor types work the same way. The helpers render each declaration and each sent parameter
 * as the same "name (kind, direction)" text, so the message can show the expected and the sent
 * parameter side by side.
 */
#include "sim/param_list_check.h"

#include "platform/user_error.h"
#include "sim/providers.h"

using namespace Qt::Literals::StringLiterals;
using server::DataType;
using server::ParamType;

namespace sim {

namespace {

// The kinds a database column of a stored procedure accepts without a conversion error.
enum class Kind { Text, WholeNumber, Number, DateTime, Cursor, Other };

// Groups field types into the kinds a column accepts. Any type not listed here is Other, which
// checkParamList never accepts.
Kind kindOf(DataType type)
{
    switch (type) {
    case DataType::String:
    case DataType::WideString:
    case DataType::Memo:
        return Kind::Text;
    case DataType::Smallint:
    case DataType::Integer:
    case DataType::Word:
    case DataType::LargeInt:
        return Kind::WholeNumber;
    case DataType::Float:
    case DataType::Currency:
    case DataType::Bcd:
        return Kind::Number;
    case DataType::Date:
    case DataType::Time:
    case DataType::DateTime:
        return Kind::DateTime;
    case DataType::Cursor:
        return Kind::Cursor;
    default:
        return Kind::Other;
    }
}

// Other falls back to the type's numeric value, so an unsupported type still shows up in the
// message.
QString kindText(DataType type)
{
    switch (kindOf(type)) {
    case Kind::Text:
        return u"строка"_s;
    case Kind::WholeNumber:
        return u"целое"_s;
    case Kind::Number:
        return u"число"_s;
    case Kind::DateTime:
        return u"дата"_s;
    case Kind::Cursor:
        return u"курсор"_s;
    case Kind::Other:
        break;
    }
    return u"тип %1"_s.arg(int(type));
}

// Unknown, and any value outside the enum, give the no-direction text.
QString directionText(ParamType direction)
{
    switch (direction) {
    case ParamType::Input:
        return u"входной"_s;
    case ParamType::Output:
        return u"выходной"_s;
    case ParamType::InputOutput:
        return u"входной/выходной"_s;
    case ParamType::Result:
        return u"результат"_s;
    case ParamType::Unknown:
        break;
    }
    return u"без направления"_s;
}

QString declText(const ParamDecl &decl)
{
    return u"%1 (%2, %3)"_s.arg(decl.name, kindText(decl.type), directionText(decl.direction));
}

QString sentText(const server::Param &param)
{
    return u"%1 (%2, %3)"_s.arg(param.name, kindText(param.dataType), directionText(param.paramType));
}

[[noreturn]] void refuse(const QString &provider, const QString &what)
{
    throw platform::UserError(u"Провайдер %1: неверный список параметров: %2"_s.arg(provider, what));
}

} // namespace

void checkParamList(const QString &provider, const QList<ParamDecl> &declared, const server::Params &sent)
{
    // Only positions that both lists have are compared, and a name, kind or direction difference
    // there is reported before any difference in count. For example, with A, B, C declared and a,
    // B sent: A and a pass because case is ignored, B passes, and then the missing parameter is
    // reported as number 3.
    const qsizetype common = qMin(declared.size(), sent.count());
    for (qsizetype i = 0; i < common; ++i) {
        const ParamDecl &decl = declared.at(i);
        const server::Param &param = sent.at(i);
        const QString place = u"параметр %1 — ожидался %2, передан %3"_s.arg(i + 1).arg(declText(decl), sentText(param));
        if (param.name.compare(decl.name, Qt::CaseInsensitive) != 0)
            refuse(provider, place);
        // A declared type of kind Other is refused even when the sent type is identical.
        if (kindOf(param.dataType) != kindOf(decl.type) || kindOf(decl.type) == Kind::Other)
            refuse(provider, place);
        if (param.paramType != decl.direction)
            refuse(provider, place);
    }
    // Here common equals the shorter length, so declared.at(common) or sent.at(common) is the
    // first parameter with no partner.
    if (sent.count() < declared.size())
        refuse(provider, u"не передан параметр %1 %2"_s.arg(common + 1).arg(declText(declared.at(common))));
    if (sent.count() > declared.size())
        refuse(provider, u"лишний параметр %1 %2 (объявлено %3)"_s.arg(common + 1)
                             .arg(sentText(sent.at(common)))
                             .arg(declared.size()));
}

} // namespace sim
