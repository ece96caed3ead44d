#pragma once

#include "sim/templates.h"

#include <QList>
#include <QString>

namespace sim {

enum class ViewChoice { All, Mine, MineRejected, FirmBids };

struct ColumnFilter
{
    QString column; // view column name
    QString text;   // never empty
};

// What a bids view asks for: the session, the direction, whose bids, and the filter row.
struct ViewSelection
{
    int session = 0;
    QString direction;
    ViewChoice choice = ViewChoice::All;
    int traderId = 0;
    QList<ColumnFilter> filters;
};

// Reads the ";"-separated view parameter string of the bids views. Filters are matched to
// columns the way the client lays them out: by position among the view's visible
// columns, except four columns that come last under keys of their own. Throws
// platform::UserError when the string lacks the session or the view choice.
ViewSelection parseViewParams(const QString &params, const QList<ViewColumn> &columns);

} // namespace sim
