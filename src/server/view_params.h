#pragma once

#include <QList>
#include <QString>

namespace server {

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
