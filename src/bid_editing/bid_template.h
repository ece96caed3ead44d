#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace server {
class DataSet;
}

namespace bid_editing {

// The editor a column gets, by the template's "editor_type". Any other number keeps the
// tree's default text editor.
enum class EditorKind {
    Default = 0,
    DropDown = 1,
    Text = 2,
    MaskedText = 3,
    Label = 4,
    CheckBox = 5,
    Memo = 6,
    Currency2 = 7,
    Currency4 = 8,
    Date = 9,
    DeliveryPeriod = 10,
    PaymentTerms = 11,
};

EditorKind editorKindFromNumber(int number);

// One column record per template row, in column order; column i of the lot tree and
// lRecord[i] always describe the same field.
class TMyRecord
{
public:
    TMyRecord(int iDictNumber, int iFieldDeps, int iDoNotCopy, int iColumnIndx, const QString &sCountWhenCollapsing,
              const QString &sGetPrecision, const QString &sMaskEdit);

    int DictNumber() const { return iDictNumber; }
    int FieldDeps() const { return iFieldDeps; }
    int DoNotCopy() const { return iDoNotCopy; }
    int ColumnIndx() const { return iColumnIndx; }
    const QString &CountWhenCollapsing() const { return sCountWhenCollapsing; }
    const QString &GetPrecision() const { return sGetPrecision; }
    const QString &SetMaskEdit() const { return sSetMaskEdit; }

    int iDictNumber;
    int iFieldDeps;
    int iDoNotCopy;
    int iColumnIndx;
    QString sCountWhenCollapsing;
    QString sGetPrecision;
    QString sSetMaskEdit;
};

// How one band and its column look and edit.
struct ColumnSpec
{
    int fieldNumber = 0;
    QString name;
    QString caption;
    bool visible = true;
    bool fixed = false;            // kept at the left edge while scrolling
    std::optional<int> width;      // band width in pixels; none keeps the default
    EditorKind editor = EditorKind::Default;
    bool readOnly = false;         // for drop-downs: true means the list may be typed over
    int maxLength = 0;             // 0 = no limit
    QRegularExpression mask;       // whole-text match of a masked editor; invalid = none
};

// Width a band gets when the template leaves it open.
inline constexpr int DefaultBandWidth = 100;
// Memo cells never take more than this many characters.
inline constexpr int MemoMaxLength = 3900;

// The columns of one bid type's editor, built from its template rows.
struct BidColumns
{
    QList<ColumnSpec> columns;
    QList<TMyRecord> lRecord;
    // Rows the editor could use only in part (an invalid mask); texts for the user.
    QStringList warnings;

    int count() const { return int(columns.size()); }
    // Index of the column called `name`, ignoring letter case; -1 when absent.
    int indexOf(QStringView name) const;
};

// Bid types whose direction decides whether analogues may be traded.
bool isAnaloguesBidType(int bidType);

// Reads the template dataset from its first row to its end. Throws platform::UserError with
// a Russian text when the rows cannot describe the columns (a missing field, "field_number"
// out of order or with gaps), because every rule addresses columns by that number.
BidColumns BuildColumns(server::DataSet &templ, int bidType);

} // namespace bid_editing
