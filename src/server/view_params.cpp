/*
 * Builds the ";"-separated parameter string for a bids view from a ViewQuery. It starts with the
 * session and direction, then the trader id and trimmed view for own-bids choices, or the
 * untrimmed view and an empty trader slot otherwise. Positional filter texts follow, and the
 * keyed-column filters come last, each behind its own key. Every filter text has its ";" replaced
 * before it is appended.
 */
#include "server/view_params.h"

using namespace Qt::Literals::StringLiterals;

namespace server {

namespace {

QString cleanFilterText(const QString &text)
{
    QString clean = text;
    // A space takes each ";", so the text cannot split into extra fields on the server.
    return clean.replace(u';', u' ');
}

bool isOwnBidsChoice(const QString &trimmedView, bool firmBidsAreOwn)
{
    return trimmedView == u"Мои заявки" || trimmedView == u"Мои заявки, отклоненные отделом"
           || (firmBidsAreOwn && trimmedView == u"Заявки моей фирмы");
}

} // namespace

const KeyedColumn *keyedColumn(QStringView name)
{
    for (const KeyedColumn &k : KeyedColumns) {
        if (name.compare(k.name, Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

QString viewParamString(const ViewQuery &query)
{
    QString result = QString::number(query.session) + u';' + query.direction + u';';

    const QString trimmedView = query.view.trimmed();
    // Other views keep an empty trader slot: "Все заявки" gives "…;Все заявки;;".
    if (isOwnBidsChoice(trimmedView, query.firmBidsAreOwn))
        result += QString::number(query.traderId) + u';' + trimmedView + u';';
    else
        result += query.view + u";;"_s;

    for (const ViewFilterColumn &column : query.visibleColumns) {
        const int i = column.position;
        if (keyedColumn(column.name)) {
            // The server still expects the slot of position 7 to be closed.
            if (i == 7)
                result += u';';
            continue;
        }
        // Positions 4 to 7 add no field at all, and position 12 is followed by one extra empty
        // field.
        if (i >= 4 && i <= 7)
            continue;
        result += cleanFilterText(column.filterText);
        result += i == 12 ? u";;"_s : u";"_s;
    }

    // Keyed filters follow the order of KeyedColumns, not the grid's order. A keyed column that is
    // not visible adds nothing, and only the first visible match is used.
    for (const KeyedColumn &keyed : KeyedColumns) {
        for (const ViewFilterColumn &column : query.visibleColumns) {
            if (column.name.compare(keyed.name, Qt::CaseInsensitive) == 0) {
                result += keyed.key;
                result += cleanFilterText(column.filterText) + u';';
                break;
            }
        }
    }
    return result;
}

} // namespace server
