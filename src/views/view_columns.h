#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace server {
class DataSet;
}

namespace views {

// What a bids view keeps of each template column besides its band: its position, the
// column whose value it trades places with while its lot is collapsed, and how its filter
// cell is edited.
class TMyRecord
{
public:
    TMyRecord() = default;
    TMyRecord(int columnNum, QString correspondFieldName, int editType)
        : iColumnNum(columnNum), sCorrespondFieldName(std::move(correspondFieldName)), iEditType(editType)
    {
    }

    int ColumnNum() const { return iColumnNum; }
    const QString &CorrespondFieldName() const { return sCorrespondFieldName; }
    int EditType() const { return iEditType; }

private:
    int iColumnNum = 0;
    QString sCorrespondFieldName;
    int iEditType = 0;
};

// Filter cells of this edit type take free text; the others are drop-down boxes that
// accept typed text.
inline constexpr int FreeTextFilter = 4;

// One column of a bids view as its template describes it.
struct ViewColumnSpec
{
    QString name;    // also the dataset field it shows
    QString caption; // "name_header", or the name when that is empty
    bool visible = true;
    std::optional<int> width;
    TMyRecord record;
};

// The columns of a view template ("odpUniViewTemplate"), in the order of its records.
// Throws platform::UserError when a field the view needs is missing.
QList<ViewColumnSpec> viewColumnsFromTemplate(server::DataSet &records);

} // namespace views
