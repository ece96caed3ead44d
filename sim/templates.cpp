/*
 * Reads bid and view templates from the database in their stored order and looks fields up within
 * a bid template. Each loader runs one parameterized query and reads the columns by position, so
 * the SELECT lists and the value indexes below must stay in step.
 */
#include "sim/templates.h"

#include "sim/database.h"

using namespace Qt::Literals::StringLiterals;

namespace sim {

qsizetype BidTemplate::indexOf(QStringView name) const
{
    // A linear scan returning the first match, so of two names that differ only in letter case,
    // the one with the lower field number wins.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype BidTemplate::indexOfId(int id) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).id == id)
            return i;
    }
    return -1;
}

BidTemplate loadBidTemplate(Database &db, int bidType)
{
    QSqlQuery query = db.exec(u"SELECT field_number, name, name_header, visibility, editor_type, id, id_dict_number "
                              "FROM bid_template WHERE id_bid_type = ? ORDER BY field_number"_s,
                              {bidType});
    QList<TemplateField> fields;
    while (query.next()) {
        TemplateField field;
        field.fieldNumber = query.value(0).toInt();
        field.name = query.value(1).toString();
        field.header = query.value(2).toString();
        field.visible = query.value(3).toInt() != 0;
        // The stored number is cast to EditorKind without checking that it is one of the listed
        // kinds.
        field.editor = EditorKind(query.value(4).toInt());
        field.id = query.value(5).toInt();
        field.dictNumber = query.value(6).toInt();
        fields.append(field);
    }
    // A bid type with no rows gives an empty template, which isEmpty reports.
    return BidTemplate(bidType, std::move(fields));
}

QList<ViewColumn> loadViewTemplate(Database &db, int number)
{
    QSqlQuery query = db.exec(u"SELECT column_position, name, name_header, visibility FROM view_template "
                              "WHERE id_view_template = ? ORDER BY column_position"_s,
                              {number});
    QList<ViewColumn> columns;
    // The braced initializer follows ViewColumn's member order: position, name, header, visible.
    while (query.next())
        columns.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                        query.value(3).toInt() != 0});
    return columns;
}

} // namespace sim
