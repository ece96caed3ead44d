/*
 * Turns a bid type's template dataset into the editor's column descriptions. BuildColumns looks up
 * all fifteen template fields first, then walks the rows from the first one and appends one
 * ColumnSpec and one TMyRecord per row, so column i and lRecord[i] stay paired. Rows must be
 * numbered 1, 2, 3 and so on with no gaps, and each field_deps master must be 0 or an existing
 * field number. A malformed template throws platform::UserError with a Russian text, while an
 * invalid mask only turns that one column into a plain text editor and adds a warning.
 */
#include "bid_editing/bid_template.h"

#include "platform/user_error.h"
#include "server/dataset.h"

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

// Only 1 to 11 (DropDown through PaymentTerms) map to their own kind; 0, negative numbers and
// anything above 11, such as 12, become Default.
EditorKind editorKindFromNumber(int number)
{
    if (number >= int(EditorKind::DropDown) && number <= int(EditorKind::PaymentTerms))
        return EditorKind(number);
    return EditorKind::Default;
}

TMyRecord::TMyRecord(int iDictNumber, int iFieldDeps, int iDoNotCopy, int iColumnIndx,
                     const QString &sCountWhenCollapsing, const QString &sGetPrecision, const QString &sMaskEdit)
    : iDictNumber(iDictNumber), iFieldDeps(iFieldDeps), iDoNotCopy(iDoNotCopy), iColumnIndx(iColumnIndx),
      sCountWhenCollapsing(sCountWhenCollapsing), sGetPrecision(sGetPrecision), sSetMaskEdit(sMaskEdit)
{
}

// A linear, case-insensitive scan in which the first match wins, so of two columns named "Price"
// and "PRICE" only the first is ever found.
int BidColumns::indexOf(QStringView name) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool isAnaloguesBidType(int bidType)
{
    return bidType == 28 || bidType == 35 || bidType == 36;
}

namespace {

// Field positions of the template, looked up once.
struct TemplateFields
{
    int fieldNumber, nameHeader, name, visibility, width, editorType, readOnly, txtEditLength, editMask, fieldDeps,
        notCopy, id, countWhenCollapsing, getPrecision, dictNumber;
};

// Called for every field before any row is read, so a template missing a field fails before any
// column is built.
int requireTemplateField(const server::DataSet &templ, const QString &name)
{
    const int index = templ.fieldIndex(name);
    if (index < 0)
        throw platform::UserError(u"В шаблоне заявки нет поля \"%1\"."_s.arg(name));
    return index;
}

// A null cell reads as 0, so an absent flag means off; " 3 " is read as 3, but non-null text that
// toInt rejects throws, and that includes an empty string. The row in the message is 1-based.
int integerAt(const server::DataSet &templ, qsizetype record, int field, const QString &fieldName)
{
    if (templ.isNull(record, field))
        return 0;
    bool ok = false;
    const int value = templ.valueText(record, field).trimmed().toInt(&ok);
    if (!ok) {
        throw platform::UserError(u"Шаблон заявки: в строке %1 поле \"%2\" не является целым числом."_s.arg(record + 1).arg(
            fieldName));
    }
    return value;
}

} // namespace

BidColumns BuildColumns(server::DataSet &templ, int bidType)
{
    const TemplateFields f {
        requireTemplateField(templ, u"field_number"_s),   requireTemplateField(templ, u"name_header"_s),
        requireTemplateField(templ, u"name"_s),           requireTemplateField(templ, u"visibility"_s),
        requireTemplateField(templ, u"FIELD_WIDTH"_s),    requireTemplateField(templ, u"editor_type"_s),
        requireTemplateField(templ, u"readonly"_s),       requireTemplateField(templ, u"txt_edit_length"_s),
        requireTemplateField(templ, u"edit_mask"_s),      requireTemplateField(templ, u"field_deps"_s),
        requireTemplateField(templ, u"not_copy"_s),       requireTemplateField(templ, u"id"_s),
        requireTemplateField(templ, u"count_when_collapsing"_s), requireTemplateField(templ, u"get_precision"_s),
        requireTemplateField(templ, u"id_dict_number"_s),
    };

    BidColumns result;
    templ.first();
    // A negative position ends the loop at once and leaves the result without columns.
    for (qsizetype r = templ.recNo(); r >= 0 && r < templ.recordCount(); ++r) {
        const auto integer = [&](int field, const QString &fieldName) { return integerAt(templ, r, field, fieldName); };
        const auto text = [&](int field) { return templ.valueText(r, field); };

        ColumnSpec column;
        column.fieldNumber = integer(f.fieldNumber, u"field_number"_s);
        // Band and column n-1 are addressed by this number, and so are the masters of
        // dependent columns: a gap or a wrong order would tie rules to the wrong fields.
        if (column.fieldNumber != result.count() + 1) {
            // After two rows have been read the next must carry 3; a row carrying 4 throws and
            // names its own 1-based row.
            throw platform::UserError(
                u"Шаблон заявки повреждён: строка %1 имеет номер поля %2, ожидался %3."_s.arg(r + 1)
                    .arg(column.fieldNumber)
                    .arg(result.count() + 1));
        }
        column.name = text(f.name);
        column.caption = text(f.nameHeader);
        if (column.caption.isEmpty())
            column.caption = column.name;
        // The IS_TRADE_ANALOGUES column is always shown for bid types 28, 35 and 36. This name
        // comparison is case-sensitive, unlike indexOf.
        column.visible = integer(f.visibility, u"visibility"_s) != 0
            || (isAnaloguesBidType(bidType) && column.name == u"IS_TRADE_ANALOGUES");
        // Only the column of field 1 stays at the left edge.
        column.fixed = column.fieldNumber == 1;
        if (!templ.isNull(r, f.width))
            column.width = integer(f.width, u"FIELD_WIDTH"_s);
        column.editor = editorKindFromNumber(integer(f.editorType, u"editor_type"_s));
        column.readOnly = integer(f.readOnly, u"readonly"_s) != 0;
        // A label can never be edited, whatever the readonly flag says.
        if (column.editor == EditorKind::Label)
            column.readOnly = true;
        // A negative length is clamped to 0, which means no limit; memo columns always get
        // MemoMaxLength, whatever the template says.
        column.maxLength = std::max(0, integer(f.txtEditLength, u"txt_edit_length"_s));
        if (column.editor == EditorKind::Memo)
            column.maxLength = MemoMaxLength;

        const QString mask = text(f.editMask);
        if (column.editor == EditorKind::MaskedText && !mask.isEmpty()) {
            // Anchoring makes the mask match the whole text, so a mask of "\d{3}" accepts "123"
            // but not "1234".
            QRegularExpression expression(QRegularExpression::anchoredPattern(mask));
            if (expression.isValid()) {
                column.mask = expression;
            } else {
                // One bad mask must not take the whole editor away: the column stays a
                // plain text editor and the user is told why it accepts anything.
                column.editor = EditorKind::Text;
                result.warnings.append(u"Маска ввода поля \"%1\" неверна (%2); поле редактируется без маски."_s.arg(
                    column.caption, expression.errorString()));
            }
        }

        // The record keeps the raw mask text even when the column has fallen back to Text, and it
        // stores the template's "id" in iColumnIndx.
        result.lRecord.append(TMyRecord(integer(f.dictNumber, u"id_dict_number"_s), integer(f.fieldDeps, u"field_deps"_s),
                                        integer(f.notCopy, u"not_copy"_s), integer(f.id, u"id"_s),
                                        text(f.countWhenCollapsing), text(f.getPrecision), mask));
        result.columns.append(column);
    }
    // A master outside the template would make the editing gate read a cell that is not there.
    for (int i = 0; i < result.count(); ++i) {
        const int master = result.lRecord.at(i).iFieldDeps;
        // Masters are 1-based field numbers and 0 means none, so with 5 columns a master of 5
        // passes and a master of 6 throws.
        if (master < 0 || master > result.count()) {
            throw platform::UserError(u"Шаблон заявки повреждён: поле \"%1\" зависит от несуществующего поля %2."_s.arg(
                result.columns.at(i).name)
                                          .arg(master));
        }
    }
    return result;
}

} // namespace bid_editing
