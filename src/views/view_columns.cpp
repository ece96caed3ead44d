/*
 * Turns each template record into a column spec. Every field is looked up by name before the loop,
 * so a missing field fails before any column is built.
 */
#include "views/view_columns.h"

#include "server/dataset.h"

using namespace Qt::Literals::StringLiterals;

namespace views {

QList<ViewColumnSpec> viewColumnsFromTemplate(server::DataSet &records)
{
    const int position = records.requireField(u"column_position");
    const int header = records.requireField(u"name_header");
    const int name = records.requireField(u"name");
    const int visibility = records.requireField(u"visibility");
    const int width = records.requireField(u"FIELD_WIDTH");
    const int correspond = records.requireField(u"NAME_CORRESPOND_FIELD");
    const int gridNumber = records.requireField(u"client_grid_number");

    QList<ViewColumnSpec> columns;
    for (qsizetype r = 0; r < records.recordCount(); ++r) {
        ViewColumnSpec column;
        column.name = records.valueText(r, name).trimmed();
        const QString caption = records.valueText(r, header);
        // An empty caption falls back to the column name. A null width leaves the width unset.
        column.caption = caption.isEmpty() ? column.name : caption;
        column.visible = records.value(r, visibility).toInt() != 0;
        if (!records.isNull(r, width))
            column.width = records.value(r, width).toInt();
        // The template's positions count from 1, so position 1 becomes column 0. The
        // client_grid_number value is stored as the edit type.
        column.record = TMyRecord(records.value(r, position).toInt() - 1, records.valueText(r, correspond).trimmed(),
                                  records.value(r, gridNumber).toInt());
        columns.append(column);
    }
    records.first();
    return columns;
}

} // namespace views
