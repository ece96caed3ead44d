/*
 * Builds a server::DataSet shaped like the column template the server sends for the lot editor, so
 * tests can build editor columns with no server. templateDataSet fixes the fifteen fields and
 * their order and fills one record per TemplateRow. plainRows gives numbered default rows that a
 * test then adjusts field by field before passing them to templateDataSet.
 */
#pragma once

#include "server/dataset.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace testfixture {

// One template row as the server sends it; the defaults make a visible text column.
struct TemplateRow
{
    int fieldNumber = 0;
    QString name;
    QString header;
    int visibility = 1;
    // Left empty, the row's FIELD_WIDTH value is a null QVariant rather than a number.
    std::optional<int> width;
    int editorType = 2;
    int readOnly = 0;
    int txtEditLength = 0;
    QString editMask;
    int fieldDeps = 0;
    int notCopy = 0;
    int id = 0;
    QString countWhenCollapsing;
    QString getPrecision;
    int dictNumber = 0;
};

inline server::DataSet templateDataSet(const QList<TemplateRow> &rows)
{
    using server::FieldType;
    // This order must match the order of values below: note name_header comes before name, so
    // header is written before name.
    const QList<std::pair<QString, FieldType>> names {
        {QStringLiteral("field_number"), FieldType::Integer},  {QStringLiteral("name_header"), FieldType::String},
        {QStringLiteral("name"), FieldType::String},           {QStringLiteral("visibility"), FieldType::Integer},
        {QStringLiteral("FIELD_WIDTH"), FieldType::Integer},   {QStringLiteral("editor_type"), FieldType::Integer},
        {QStringLiteral("readonly"), FieldType::Integer},      {QStringLiteral("txt_edit_length"), FieldType::Integer},
        {QStringLiteral("edit_mask"), FieldType::String},      {QStringLiteral("field_deps"), FieldType::Integer},
        {QStringLiteral("not_copy"), FieldType::Integer},      {QStringLiteral("id"), FieldType::Integer},
        {QStringLiteral("count_when_collapsing"), FieldType::String},
        {QStringLiteral("get_precision"), FieldType::String},  {QStringLiteral("id_dict_number"), FieldType::Integer},
    };
    QList<server::FieldDef> fields;
    for (const auto &[name, type] : names) {
        server::FieldDef field;
        field.name = name;
        field.type = type;
        // String fields get size 250, integer fields 0.
        field.size = type == FieldType::String ? 250 : 0;
        fields.append(field);
    }
    server::DataSet data;
    data.setFields(fields);
    for (const TemplateRow &row : rows) {
        // Values are written by field position, so values.at(f) lands in the field at index f of
        // names.
        const qsizetype r = data.appendRecord();
        const QVariantList values {row.fieldNumber,  row.header,   row.name,          row.visibility,
                                   row.width ? QVariant(*row.width) : QVariant(),
                                   row.editorType,   row.readOnly, row.txtEditLength, row.editMask,
                                   row.fieldDeps,    row.notCopy,  row.id,            row.countWhenCollapsing,
                                   row.getPrecision, row.dictNumber};
        for (int f = 0; f < values.size(); ++f)
            data.setValue(r, f, values.at(f));
    }
    // The data set is handed back positioned on its first record.
    data.first();
    return data;
}

// Rows numbered 1.. in order, one per name, text editors, ids 100 + number.
inline QList<TemplateRow> plainRows(const QStringList &names)
{
    QList<TemplateRow> rows;
    for (const QString &name : names) {
        TemplateRow row;
        // Numbers follow list order: names {"A", "B"} give field numbers 1 and 2 and ids 101 and
        // 102.
        row.fieldNumber = int(rows.size()) + 1;
        row.name = name;
        row.id = 100 + row.fieldNumber;
        rows.append(row);
    }
    return rows;
}

} // namespace testfixture
