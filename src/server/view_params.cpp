#include "server/view_params.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace server {

namespace {

// Columns the server filters by a key of their own instead of by position.
struct KeyedColumn
{
    QStringView name;
    QStringView key;
};

constexpr std::array<KeyedColumn, 4> KeyedColumns {{
    {u"STANDART", u"_standart: "},
    {u"CODE_VAL_QUOTA", u"_code_val_quota: "},
    {u"PRICE_QUOTA", u"_price_quota: "},
    {u"START_RATE_BONUS_DISCOUNT", u"_start_rate_bonus_discount: "},
}};

bool isKeyed(const QString &name)
{
    for (const KeyedColumn &k : KeyedColumns) {
        if (name.compare(k.name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString cleanFilterText(const QString &text)
{
    QString clean = text;
    return clean.replace(u';', u' ');
}

bool isOwnBidsChoice(const QString &trimmedView, bool firmBidsAreOwn)
{
    return trimmedView == u"Мои заявки" || trimmedView == u"Мои заявки, отклоненные отделом"
           || (firmBidsAreOwn && trimmedView == u"Заявки моей фирмы");
}

} // namespace

QString viewParamString(const ViewQuery &query)
{
    QString result = QString::number(query.session) + u';' + query.direction + u';';

    const QString trimmedView = query.view.trimmed();
    if (isOwnBidsChoice(trimmedView, query.firmBidsAreOwn))
        result += QString::number(query.traderId) + u';' + trimmedView + u';';
    else
        result += query.view + u";;"_s;

    for (const ViewFilterColumn &column : query.visibleColumns) {
        const int i = column.position;
        if (isKeyed(column.name)) {
            // The server still expects the slot of position 7 to be closed.
            if (i == 7)
                result += u';';
            continue;
        }
        if (i >= 4 && i <= 7)
            continue;
        result += cleanFilterText(column.filterText);
        result += i == 12 ? u";;"_s : u";"_s;
    }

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
