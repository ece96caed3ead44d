/*
 * Turns a BidFile into indented UTF-8 JSON and reads such JSON back into a BidFile, either whole
 * or not at all. Writing builds a root object with the format name, the version, the goods group,
 * the market type, the columns and one object per lot. Each payment-terms value is stored as a
 * {type, value} pair so that it reads back as the same QVariant type. Reading first checks the raw
 * size and nesting depth, then parses the JSON and checks the format name and version. Small
 * readers then check each member's JSON kind and throw a UserError that names the place, counting
 * lots and columns from 1.
 */
#include "drafts/bid_file.h"

#include "platform/user_error.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QTime>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace drafts {

namespace {

// The format name as a QString; the reader compares the root's "format" member against it with
// exact equality.
const QString FormatName = QString::fromUtf16(BidFileFormatName);

// Names of the members, in one place for the writer and the reader.
const QString kFormat = u"format"_s;
const QString kVersion = u"version"_s;
const QString kGoodsGroup = u"goodsGroup"_s;
const QString kKey = u"key"_s;
const QString kName = u"name"_s;
const QString kTypeMarket = u"typeMarket"_s;
const QString kColumns = u"columns"_s;
const QString kCaption = u"caption"_s;
const QString kLots = u"lots"_s;
const QString kCells = u"cells"_s;
const QString kSubLots = u"subLots"_s;
const QString kCollapsed = u"collapsed"_s;
const QString kPaymentTerms = u"paymentTerms"_s;
const QString kDeliveryPeriod = u"deliveryPeriod"_s;
const QString kType = u"type"_s;
const QString kValue = u"value"_s;

// Shared by every refusal that means the bytes are not a bid file at all, as opposed to a bid file
// that is damaged.
const QString NotABidFile = u"Файл не является файлом заявок."_s;

// Every damage report goes through here, so the message always has the form "place: what" under a
// common prefix.
[[noreturn]] void damaged(const QString &where, const QString &what)
{
    throw platform::UserError(u"Файл заявок повреждён: %1: %2."_s.arg(where, what));
}

// ---- writing ------------------------------------------------------------------------------

QJsonObject cellsToJson(const CellMap &cells)
{
    // An empty optional becomes JSON null and a text becomes a JSON string, even an empty one.
    // cellsFrom reverses this, so null and empty cells stay distinct after a round trip.
    QJsonObject object;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        object.insert(it.key(), it.value() ? QJsonValue(*it.value()) : QJsonValue(QJsonValue::Null));
    return object;
}

// The {type, value} pair that termFrom dispatches on by the "type" text.
QJsonObject typed(const QString &type, const QJsonValue &value)
{
    return QJsonObject {{kType, type}, {kValue, value}};
}

// A payment-terms value keeps its type, so that it reads back as the same QVariant: a date
// stays a QDate, 1 stays an int and 1.0 a double.
QJsonValue termToJson(const QString &field, const QVariant &value)
{
    // An invalid QVariant is written as a bare null, and termFrom's first check turns it back into
    // QVariant(). A null QVariant that has a type is instead written as that type with a null
    // value. For example, a null QDate becomes {"type":"date","value":null} and reads back as a
    // null QVariant of type QDate.
    if (!value.isValid())
        return QJsonValue(QJsonValue::Null);
    const QJsonValue null(QJsonValue::Null);
    // Throws for the field named in the message. The switch below either returns or reaches this
    // lambda.
    const auto refuse = [&field] {
        throw platform::UserError(u"Условие оплаты «%1» нельзя сохранить в файл заявок."_s.arg(field));
    };
    switch (value.typeId()) {
    case QMetaType::QString:
        return typed(u"text"_s, value.isNull() ? null : QJsonValue(value.toString()));
    case QMetaType::Int:
        // Every int is exactly representable as a JSON number, so the reader's integer check with
        // int bounds gets the same value back.
        return typed(u"int"_s, value.toInt());
    case QMetaType::LongLong:
        // As text: a JSON number is read as a double by many tools, which loses digits past 2^53.
        return typed(u"int64"_s, QString::number(value.toLongLong()));
    case QMetaType::Double:
        // JSON has no number for NaN or infinity, so such a double cannot be written.
        if (!std::isfinite(value.toDouble()))
            refuse();
        return typed(u"double"_s, value.toDouble());
    case QMetaType::Bool:
        return typed(u"bool"_s, value.toBool());
    case QMetaType::QDate:
        // ISO date text such as 2024-03-05, which termFrom reads with the same format.
        return typed(u"date"_s, value.isNull() ? null : QJsonValue(value.toDate().toString(Qt::ISODate)));
    case QMetaType::QTime:
        // ISODateWithMs keeps the milliseconds, so a time such as 10:15:30.250 reads back
        // unchanged.
        return typed(u"time"_s, value.isNull() ? null : QJsonValue(value.toTime().toString(Qt::ISODateWithMs)));
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        // A datetime that is invalid but not null has no text that reads back, so it is refused
        // rather than written as something else.
        if (!time.isNull() && !time.isValid())
            refuse();
        return typed(u"datetime"_s, time.isNull() ? null : QJsonValue(time.toString(Qt::ISODateWithMs)));
    }
    case QMetaType::QByteArray:
        // Base64 keeps arbitrary bytes inside a JSON string. The reader decodes it strictly.
        return typed(u"bytes"_s,
                     value.isNull() ? null : QJsonValue(QString::fromLatin1(value.toByteArray().toBase64())));
    default:
        refuse();
    }
    // Only there so the function formally returns on every path: every case above returns or
    // throws through refuse.
    return null;
}

QJsonObject lotToJson(const LotSnapshot &lot)
{
    // Sub-lots keep their list order. localLotId is left out, and every lot gets a new one when it
    // is opened.
    QJsonArray subLots;
    for (const CellMap &sub : lot.subLots)
        subLots.append(cellsToJson(sub));
    QJsonObject terms;
    for (auto it = lot.paymentTerms.cbegin(); it != lot.paymentTerms.cend(); ++it)
        terms.insert(it.key(), termToJson(it.key(), it.value()));
    return QJsonObject {
        {kCells, cellsToJson(lot.cells)},         {kSubLots, subLots},
        {kCollapsed, lot.collapsed},              {kPaymentTerms, terms},
        {kDeliveryPeriod, cellsToJson(lot.deliveryPeriod)},
    };
}

// ---- reading ------------------------------------------------------------------------------

QString lotPlace(qsizetype lot)
{
    // Lots are named from 1 in messages, so index 0 appears as lot 1.
    return u"лот %1"_s.arg(lot + 1);
}

// Refuses what no bid file holds before the parser sees it: a size past the cap and arrays
// or objects nested deeper than MaxBidFileNesting, counted outside strings.
void checkShape(const QByteArray &bytes)
{
    // The cap is checked before any scanning. The message gives it in whole megabytes by integer
    // division.
    if (bytes.size() > MaxBidFileSize) {
        throw platform::UserError(
            u"Файл слишком велик для файла заявок: больше %1 МБ."_s.arg(MaxBidFileSize / (1024 * 1024)));
    }
    // Only opening brackets are counted against the limit. A quote starts or ends a string, and a
    // backslash inside a string skips the next character. For example, in {"a":"[[\"["} the
    // brackets inside the string are ignored and the depth peaks at 1.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > MaxBidFileNesting)
                throw platform::UserError(NotABidFile + u" Данные вложены слишком глубоко."_s);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
}

// Names the JSON kind that was actually found, for wrongKind's message. Undefined is what a
// missing member reads as.
QString kindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return u"пустое значение"_s;
    case QJsonValue::Bool:
        return u"логическое значение"_s;
    case QJsonValue::Double:
        return u"число"_s;
    case QJsonValue::String:
        return u"текст"_s;
    case QJsonValue::Array:
        return u"список"_s;
    case QJsonValue::Object:
        return u"объект"_s;
    case QJsonValue::Undefined:
        break;
    }
    return u"нет значения"_s;
}

// Reports a kind mismatch as damage at the given place, for example an array where an object was
// expected.
[[noreturn]] void wrongKind(const QString &where, const QString &expected, const QJsonValue &found)
{
    damaged(where, u"ожидается %1, а записано %2"_s.arg(expected, kindName(found)));
}

QJsonObject objectAt(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        wrongKind(where, u"объект"_s, value);
    return value.toObject();
}

QJsonArray arrayAt(const QJsonValue &value, const QString &where)
{
    if (!value.isArray())
        wrongKind(where, u"список"_s, value);
    return value.toArray();
}

QString textAt(const QJsonValue &value, const QString &where)
{
    if (!value.isString())
        wrongKind(where, u"текст"_s, value);
    return value.toString();
}

// A JSON number must be integral and inside [min, max]. For example, 2.5 is refused as a fraction,
// and 3e9 is refused when read through intAt. The number is printed with 17 significant digits so
// the message shows the exact stored value.
qint64 integerAt(const QJsonValue &value, const QString &where, qint64 min, qint64 max)
{
    if (!value.isDouble())
        wrongKind(where, u"целое число"_s, value);
    const double number = value.toDouble();
    if (number != std::trunc(number) || number < double(min) || number > double(max))
        damaged(where, u"число %1 не является допустимым целым"_s.arg(number, 0, 'g', 17));
    return qint64(number);
}

// The int bounds are applied before narrowing, so the cast cannot wrap.
int intAt(const QJsonValue &value, const QString &where)
{
    return int(integerAt(value, where, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// An optional member: absent gives `fallback`, present must be of the right kind.
template <typename Read, typename T>
T optionalMember(const QJsonObject &object, const QString &name, const QString &where, T fallback, Read read)
{
    // Only absence gives the fallback. A member that is present but null still goes to read and is
    // refused there. For example, "collapsed": null fails, while a lot without "collapsed" gets
    // false.
    const auto it = object.constFind(name);
    if (it == object.constEnd())
        return fallback;
    return read(it.value(), where);
}

// JSON null becomes an empty optional and a string becomes text. Any other kind is refused, with
// the cell's name in the place.
CellMap cellsFrom(const QJsonValue &value, const QString &where)
{
    const QJsonObject object = objectAt(value, where);
    CellMap cells;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString place = u"%1, ячейка «%2»"_s.arg(where, it.key());
        if (it.value().isNull())
            cells.insert(it.key(), std::nullopt);
        else
            cells.insert(it.key(), textAt(it.value(), place));
    }
    return cells;
}

// A bare null is the untyped empty value that termToJson writes for an invalid QVariant.
QVariant termFrom(const QJsonValue &json, const QString &where)
{
    if (json.isNull())
        return QVariant();
    const QJsonObject object = objectAt(json, where);
    const QString type = textAt(object.value(kType), where + u", тип"_s);
    const QJsonValue value = object.value(kValue);
    const QString valuePlace = where + u", значение"_s;
    // A pair without "value" is damaged. A pair with "value": null is a typed null, which only
    // text, date, time, datetime and bytes accept. For int, int64, double and bool, a null value
    // fails the kind checks below.
    if (value.isUndefined())
        damaged(where, u"нет значения"_s);
    // Yields a null QVariant of the given type when the stored value is null, so a null date reads
    // back as a null QDate rather than as QVariant().
    const auto nullOf = [&](QMetaType metaType) { return value.isNull() ? std::optional(QVariant(metaType)) : std::nullopt; };

    if (type == u"text") {
        if (auto null = nullOf(QMetaType::fromType<QString>()))
            return *null;
        return textAt(value, valuePlace);
    }
    if (type == u"int")
        return intAt(value, valuePlace);
    if (type == u"int64") {
        bool ok = false;
        // toLongLong fails on non-digits and on values outside qint64. For example,
        // "9223372036854775808" leaves ok false and is reported as damage.
        const qint64 number = textAt(value, valuePlace).toLongLong(&ok);
        if (!ok)
            damaged(valuePlace, u"«%1» не является целым числом"_s.arg(value.toString()));
        return number;
    }
    if (type == u"double") {
        if (!value.isDouble())
            wrongKind(valuePlace, u"число"_s, value);
        return value.toDouble();
    }
    if (type == u"bool") {
        if (!value.isBool())
            wrongKind(valuePlace, u"логическое значение"_s, value);
        return value.toBool();
    }
    if (type == u"date") {
        if (auto null = nullOf(QMetaType::fromType<QDate>()))
            return *null;
        // fromString gives an invalid date for text that is not a real ISO date, such as
        // 2024-02-30, and that is refused.
        const QDate date = QDate::fromString(textAt(value, valuePlace), Qt::ISODate);
        if (!date.isValid())
            damaged(valuePlace, u"«%1» не является датой ГГГГ-ММ-ДД"_s.arg(value.toString()));
        return date;
    }
    if (type == u"time") {
        if (auto null = nullOf(QMetaType::fromType<QTime>()))
            return *null;
        const QTime time = QTime::fromString(textAt(value, valuePlace), Qt::ISODateWithMs);
        if (!time.isValid())
            damaged(valuePlace, u"«%1» не является временем чч:мм:сс.ззз"_s.arg(value.toString()));
        return time;
    }
    if (type == u"datetime") {
        if (auto null = nullOf(QMetaType::fromType<QDateTime>()))
            return *null;
        const QDateTime time = QDateTime::fromString(textAt(value, valuePlace), Qt::ISODateWithMs);
        if (!time.isValid())
            damaged(valuePlace, u"«%1» не является датой и временем"_s.arg(value.toString()));
        return time;
    }
    if (type == u"bytes") {
        if (auto null = nullOf(QMetaType::fromType<QByteArray>()))
            return *null;
        // The abort option makes any character outside the Base64 alphabet a failure, instead of
        // being skipped.
        const auto decoded = QByteArray::fromBase64Encoding(textAt(value, valuePlace).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            damaged(valuePlace, u"значение не записано в Base64"_s);
        return *decoded;
    }
    // A "type" text that none of the branches above knows.
    damaged(where, u"неизвестный тип «%1»"_s.arg(type));
}

// Column names must be present, non-empty and unique ignoring case, and their order is kept. The
// case-folded names are the same keys readBidFile collects for checking cells.
QList<ColumnCaption> columnsFrom(const QJsonValue &value)
{
    const QJsonArray array = arrayAt(value, u"столбцы"_s);
    QList<ColumnCaption> columns;
    QSet<QString> seen;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = u"столбец %1"_s.arg(i + 1);
        const QJsonObject object = objectAt(array.at(i), where);
        ColumnCaption column;
        column.name = textAt(object.value(kName), where + u", имя"_s);
        column.caption = textAt(object.value(kCaption), where + u", заголовок"_s);
        if (column.name.isEmpty())
            damaged(where, u"у столбца нет имени"_s);
        // The editor finds columns by name ignoring letter case; two such names would be one.
        if (seen.contains(column.name.toCaseFolded()))
            damaged(where, u"столбец «%1» указан дважды"_s.arg(column.name));
        seen.insert(column.name.toCaseFolded());
        columns.append(column);
    }
    return columns;
}

// A cell's name is case-folded before the lookup. So a cell "Price" matches a column listed as
// "price", and a cell with no matching column makes the whole file refused.
void requireKnownColumns(const CellMap &cells, const QSet<QString> &columns, const QString &where)
{
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (!columns.contains(it.key().toCaseFolded()))
            damaged(where, u"ячейка «%1» не относится ни к одному столбцу файла"_s.arg(it.key()));
    }
}

// "cells" is required and its names must match the columns. Sub-lots, the collapsed flag, payment
// terms and delivery period are optional. Delivery-period names are not checked against the
// columns.
LotSnapshot lotFrom(const QJsonValue &value, qsizetype index, const QSet<QString> &columns)
{
    const QString where = lotPlace(index);
    const QJsonObject object = objectAt(value, where);
    LotSnapshot lot;
    if (!object.contains(kCells))
        damaged(where, u"нет ячеек лота"_s);
    lot.cells = cellsFrom(object.value(kCells), where);
    requireKnownColumns(lot.cells, columns, where);
    const QJsonArray subLots = optionalMember(object, kSubLots, where + u", подлоты"_s, QJsonArray(), arrayAt);
    for (qsizetype s = 0; s < subLots.size(); ++s) {
        // Two separate arg calls, since the place is text and the sub-lot number is an integer
        // counted from 1.
        const QString subWhere = u"%1, подлот %2"_s.arg(where).arg(s + 1);
        lot.subLots.append(cellsFrom(subLots.at(s), subWhere));
        requireKnownColumns(lot.subLots.constLast(), columns, subWhere);
    }
    lot.collapsed = optionalMember(object, kCollapsed, where + u", свёрнут"_s, false,
                                   [](const QJsonValue &v, const QString &w) {
                                       if (!v.isBool())
                                           wrongKind(w, u"логическое значение"_s, v);
                                       return v.toBool();
                                   });
    const QJsonObject terms =
        optionalMember(object, kPaymentTerms, where + u", условия оплаты"_s, QJsonObject(), objectAt);
    for (auto it = terms.constBegin(); it != terms.constEnd(); ++it)
        lot.paymentTerms.insert(it.key(), termFrom(it.value(), u"%1, условие оплаты «%2»"_s.arg(where, it.key())));
    if (object.contains(kDeliveryPeriod))
        lot.deliveryPeriod = cellsFrom(object.value(kDeliveryPeriod), where + u", срок поставки"_s);
    return lot;
}

} // namespace

// Members are written under the same name constants the reader uses. An empty goods-group name
// becomes null, which the reader turns back into an empty name, just as it does for a missing one.
QByteArray writeBidFile(const BidFile &file)
{
    QJsonArray columns;
    for (const ColumnCaption &column : file.snapshot.columns)
        columns.append(QJsonObject {{kName, column.name}, {kCaption, column.caption}});
    QJsonArray lots;
    for (const LotSnapshot &lot : file.snapshot.lots)
        lots.append(lotToJson(lot));
    const QJsonObject root {
        {kFormat, FormatName},
        {kVersion, BidFileVersion},
        {kGoodsGroup,
         QJsonObject {{kKey, file.goodsGroup},
                      {kName, file.goodsGroupName.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                            : QJsonValue(file.goodsGroupName)}}},
        {kTypeMarket, file.typeMarket},
        {kColumns, columns},
        {kLots, lots},
    };
    // QJsonDocument::toJson always produces UTF-8.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

BidFile readBidFile(const QByteArray &bytes)
{
    // Runs on the raw bytes, so oversized or deeply nested input is refused before QJsonDocument
    // builds anything.
    checkShape(bytes);
    // A copy, so the caller's bytes stay untouched when the mark is removed.
    QByteArray text = bytes;
    // Editors on some systems start UTF-8 files with a byte-order mark.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        // A line is what a person looks for in a text editor.
        const qsizetype line = text.left(error.offset).count('\n') + 1;
        throw platform::UserError(NotABidFile + u" Текст JSON нарушен в строке %1."_s.arg(line));
    }
    if (!document.isObject())
        throw platform::UserError(NotABidFile);
    const QJsonObject root = document.object();
    // A missing or different format name is refused with the plain message, without details, since
    // such bytes are likely another kind of JSON.
    if (root.value(kFormat) != QJsonValue(FormatName))
        throw platform::UserError(NotABidFile);

    const QJsonValue version = root.value(kVersion);
    // The version must be an integral JSON number before it is compared. For example, 1.5 is
    // reported as a wrong kind, while 2 is reported as an unsupported version.
    if (!version.isDouble() || version.toDouble() != std::trunc(version.toDouble()))
        wrongKind(u"версия"_s, u"целое число"_s, version);
    if (version.toDouble() != BidFileVersion) {
        throw platform::UserError(
            u"Файл заявок записан в версии формата %1, а программа читает только версию %2."_s
                .arg(version.toDouble(), 0, 'g', 17)
                .arg(BidFileVersion));
    }

    BidFile file;
    const QJsonObject group = objectAt(root.value(kGoodsGroup), u"товарная группа"_s);
    // The goods-group key is required and must fit in an int. The name may be null or missing.
    file.goodsGroup = intAt(group.value(kKey), u"код товарной группы"_s);
    const QJsonValue groupName = group.value(kName);
    if (!groupName.isNull() && !groupName.isUndefined())
        file.goodsGroupName = textAt(groupName, u"название товарной группы"_s);
    file.typeMarket = intAt(root.value(kTypeMarket), u"тип рынка"_s);
    file.snapshot.columns = columnsFrom(root.value(kColumns));

    // The case-folded column names that every lot's and sub-lot's cells are checked against.
    QSet<QString> columnNames;
    for (const ColumnCaption &column : std::as_const(file.snapshot.columns))
        columnNames.insert(column.name.toCaseFolded());
    const QJsonArray lots = arrayAt(root.value(kLots), u"лоты"_s);
    file.snapshot.lots.reserve(lots.size());
    // Lots are read in file order, and the first bad lot throws, so no partly read BidFile ever
    // leaves this function.
    for (qsizetype i = 0; i < lots.size(); ++i)
        file.snapshot.lots.append(lotFrom(lots.at(i), i, columnNames));
    return file;
}

} // namespace drafts
