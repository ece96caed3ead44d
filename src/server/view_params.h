#pragma once

#include <QList>
#include <QString>

#include <array>

namespace server {

// Columns the server filters by a key of their own ("_standart: ГОСТ;") at the end of the
// view parameter string, instead of by position.
struct KeyedColumn
{
    QStringView name;
    QStringView key;
};

inline constexpr std::array<KeyedColumn, 4> KeyedColumns {{
    {u"STANDART", u"_standart: "},
    {u"CODE_VAL_QUOTA", u"_code_val_quota: "},
    {u"PRICE_QUOTA", u"_price_quota: "},
    {u"START_RATE_BONUS_DISCOUNT", u"_start_rate_bonus_discount: "},
}};

// The keyed column of that name (letter case ignored), or nullptr.
const KeyedColumn *keyedColumn(QStringView name);

// One visible column of a bids view with the text of its cell in the filter row.
struct ViewFilterColumn
{
    QString name;
    int position = 0; // 0-based position among the grid's visible columns
    QString filterText;
};

// What a view asks the server for, as its boxes and filter row stand.
struct ViewQuery
{
    int session = 0;
    QString direction; // "покупка", "продажа", or whatever the user typed
    QString view;      // "Все заявки", "Мои заявки", ...
    int traderId = 0;
    QList<ViewFilterColumn> visibleColumns;
    // The submitted-bids view counts "Заявки моей фирмы" as an own-bids choice; the
    // archive does not.
    bool firmBidsAreOwn = true;
};

// The ";"-separated parameter string sent both to the view dataset and to the bid count.
// The server splits it on ";", so no filter text may carry one.
QString viewParamString(const ViewQuery &query);

} // namespace server
