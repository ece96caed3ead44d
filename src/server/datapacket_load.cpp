/*
 * Turns a packet's records as read into the rows a DataSet shows. settle first checks that each
 * field's column holds exactly one value per record. If there is no change log, no cell marked
 * unchanged, no default order and every row state is zero, it hands the columns over as they are.
 * Otherwise it fills unchanged cells from the records they replaced, drops before-images, deleted
 * and unused rows, and moves each replacement into its original's place. It then sorts by the
 * default index when the packet names one, and copies the kept rows into new columns unless they
 * are already all rows in order.
 */
#include "server/datapacket_load.h"

#include "platform/user_error.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace server::packet {

using detail::Column;

void corrupt(const QString &what)
{
    throw platform::UserError(u"Повреждённый пакет данных: %1"_s.arg(what));
}

void unsupported(const QString &field, const QString &type)
{
    throw platform::UserError(u"Пакет данных содержит поле «%1» неподдерживаемого типа %2"_s.arg(field, type));
}

namespace {

bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
}

// Cells of one column that are not text, nulls first.
int compareCells(const Column &c, qsizetype a, qsizetype b)
{
    // A null sorts before any value: with only a null, nullB - nullA is -1 and a comes first; with
    // both null, the result is 0.
    const bool nullA = c.isNull(a);
    const bool nullB = c.isNull(b);
    if (nullA || nullB)
        return int(nullB) - int(nullA);
    // The comparison uses only operator<, so a NaN double compares equal to everything.
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (c.storage()) {
    case detail::Storage::Int32:
        return cmp(c.int32At(a), c.int32At(b));
    case detail::Storage::Int64:
        return cmp(c.int64At(a), c.int64At(b));
    case detail::Storage::Double:
        return cmp(c.doubleAt(a), c.doubleAt(b));
    case detail::Storage::Bool:
        return cmp(int(c.boolAt(a)), int(c.boolAt(b)));
    case detail::Storage::Bytes:
        break;
    }
    // Bcd cells are decimal text, so they are compared by numeric value; a byte comparison would
    // put "9" after "10".
    if (c.type() == FieldType::Bcd)
        return cmp(c.bytesAt(a).toByteArray().toDouble(), c.bytesAt(b).toByteArray().toDouble());
    // Any other byte storage is compared byte by byte, and only the sign of the result is used.
    return c.bytesAt(a).compare(c.bytesAt(b));
}

// The rows in the order of the packet's default index, as the client shows them: nulls
// first, text in dictionary order as the Windows program that shows these rows sorts it.
void sortByDefaultOrder(std::vector<qint32> &rows, const Load &load)
{
    const QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    // Text keys decoded once rather than at every comparison.
    std::vector<std::vector<QString>> texts(load.defaultOrder.size());
    for (size_t k = 0; k < load.defaultOrder.size(); ++k) {
        const Column &c = load.columns[size_t(load.defaultOrder[k])];
        if (!isText(c.type()))
            continue;
        texts[k].resize(size_t(load.rows));
        for (const qint32 row : rows) {
            if (!c.isNull(row))
                texts[k][size_t(row)] = c.textAt(row);
        }
    }
    // Compares the default-order fields in turn, and the first one that differs decides. Rows
    // equal on every key return false, so stable_sort keeps the order that settle already gave
    // them by place.
    const auto less = [&](qint32 a, qint32 b) {
        for (size_t k = 0; k < load.defaultOrder.size(); ++k) {
            const Column &c = load.columns[size_t(load.defaultOrder[k])];
            int order = 0;
            if (texts[k].empty()) {
                order = compareCells(c, a, b);
            } else if (c.isNull(a) || c.isNull(b)) {
                order = int(c.isNull(b)) - int(c.isNull(a));
            } else {
                order = collator.compare(texts[k][size_t(a)], texts[k][size_t(b)]);
            }
            if (order != 0)
                return order < 0;
        }
        return false;
    };
    // Packets usually come in this order already.
    if (!std::is_sorted(rows.begin(), rows.end(), less))
        std::stable_sort(rows.begin(), rows.end(), less);
}


} // namespace

DataSet settle(Load &load)
{
    DataSet data;
    const qsizetype n = load.rows;
    // Every reader appends one value per field and record; a column that holds another
    // count would send the writer and the views past its end.
    for (qsizetype i = 0; i < load.fields.size(); ++i) {
        // This check runs before both adopt paths, because adopt takes n as the row count of every
        // column.
        if (load.columns[size_t(i)].size() != n)
            corrupt(u"число значений поля «%1» не совпадает с числом записей"_s.arg(load.fields[i].name));
    }
    const bool plain = load.unchanged.empty() && load.defaultOrder.empty()
                       && std::all_of(load.states.begin(), load.states.end(), [](quint8 s) { return s == 0; });
    if (plain) {
        detail::DataSetAccess::adopt(data, std::move(load.fields), std::move(load.columns), n);
        return data;
    }

    // original[i] is the 0-based row that record i replaced, or -1. For example, the link {record
    // 3, original 1} sets original[2] = 0.
    std::vector<qint32> original(static_cast<size_t>(n), -1);
    for (const ChangeLink &link : load.changes) {
        // A record can only replace one written before it; anything else is ignored.
        if (link.original >= 1 && link.original < link.record && link.record <= n)
            original[size_t(link.record - 1)] = qint32(link.original - 1);
    }
    // Rows come in order, so an original is always settled before its replacement.
    for (const auto &[row, field] : load.unchanged) {
        // The cell is copied from the replaced row of the same column. A row with no valid link
        // keeps what was read.
        if (original[size_t(row)] >= 0) {
            Column &column = load.columns[size_t(field)];
            column.copyCell(row, column, original[size_t(row)]);
        }
    }

    // place[i] is the row that starts i's replacement chain. Because o < i, place[o] is already
    // set. If row 2 replaced row 0, place[2] = 0, so the stable sort below puts row 2 where row 0
    // stood.
    std::vector<qint32> place(static_cast<size_t>(n));
    std::vector<qint32> live;
    for (qsizetype i = 0; i < n; ++i) {
        const qint32 o = original[size_t(i)];
        place[size_t(i)] = o >= 0 ? place[size_t(o)] : qint32(i);
        // Only rows with none of the before-image, deleted or unused bits are kept.
        if ((load.states[size_t(i)] & (RowOriginal | RowDeleted | RowUnused)) == 0)
            live.push_back(qint32(i));
    }
    std::stable_sort(live.begin(), live.end(), [&](qint32 a, qint32 b) { return place[size_t(a)] < place[size_t(b)]; });
    if (!load.defaultOrder.empty())
        sortByDefaultOrder(live, load);

    // When the kept rows are every row in its own place, the columns are adopted without copying.
    bool identity = qsizetype(live.size()) == n;
    for (size_t i = 0; identity && i < live.size(); ++i)
        identity = live[i] == qint32(i);
    if (identity) {
        detail::DataSetAccess::adopt(data, std::move(load.fields), std::move(load.columns), n);
        return data;
    }
    // Builds new columns holding only the live rows in their final order, with each column's type
    // and encoding kept.
    std::vector<Column> columns;
    columns.reserve(load.columns.size());
    for (const Column &from : load.columns) {
        Column &to = columns.emplace_back(from.type(), from.encoding());
        to.reserve(qsizetype(live.size()));
        for (const qint32 row : live)
            to.appendFrom(from, row);
    }
    detail::DataSetAccess::adopt(data, std::move(load.fields), std::move(columns), qsizetype(live.size()));
    return data;
}

QString normalSubtype(FieldType type, const QString &subtype)
{
    // For a type with no implied subtype, implied is empty. An empty subtype then matches it, and
    // any other subtype is returned as given.
    const auto implied = [type]() -> QStringView {
        switch (type) {
        case FieldType::Currency:
            return u"Money";
        case FieldType::Blob:
            return u"Binary";
        case FieldType::Memo:
            return u"Text";
        default:
            return {};
        }
    }();
    // For example, a Currency field with subtype "money" gets an empty subtype, while "Money" on a
    // Float is kept.
    return subtype.compare(implied, Qt::CaseInsensitive) == 0 ? QString() : subtype;
}

FieldType blobType(QStringView subtype)
{
    // Any of these subtypes, in any case, makes a Memo. Any other subtype, including an empty one,
    // makes a Blob.
    for (const auto text : {u"Text", u"Memo", u"Formatted", u"WideText"}) {
        if (subtype.compare(text, Qt::CaseInsensitive) == 0)
            return FieldType::Memo;
    }
    return FieldType::Blob;
}

bool isWideText(const FieldDef &def)
{
    return def.type == FieldType::Memo && def.subtype.compare(u"WideText", Qt::CaseInsensitive) == 0;
}

} // namespace server::packet
