#include "bid_editing/bid_file_check.h"

#include "bid_editing/bid_editor.h"
#include "soap/server_number.h"

#include <QDate>
#include <QHash>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {

// The date editor's own picture; it takes an empty text or a real date.
bool isEditorDate(const QString &text)
{
    return QDate::fromString(text.trimmed(), u"dd.MM.yyyy"_s).isValid();
}

// Whether the trader types the column's text (so its length limit applies).
bool typedText(const ColumnSpec &spec)
{
    switch (spec.editor) {
    case EditorKind::Default:
    case EditorKind::Text:
    case EditorKind::MaskedText:
    case EditorKind::Memo:
        return !spec.readOnly;
    case EditorKind::DropDown:
        return spec.readOnly; // "readonly" on a drop-down lets free text in
    default:
        return false;
    }
}

bool listOnly(const ColumnSpec &spec)
{
    return spec.editor == EditorKind::DropDown && !spec.readOnly;
}

// Loads reference lists for rows of the file through the editor, on one scratch lot that
// is removed, with the editor's focus given back, when the checker goes.
class ReferenceLists
{
public:
    explicit ReferenceLists(BidEditor &editor)
        : m_editor(editor), m_focusedRow(editor.focusedRow()), m_focusedColumn(editor.focusedColumn())
    {
    }
    ~ReferenceLists()
    {
        if (m_scratch.isValid()) {
            m_editor.model().removeRows(m_scratch.row(), 1);
            m_editor.rollUp().forgetDeletedRows();
        }
        m_editor.setFocus(m_focusedRow, m_focusedColumn);
    }

    // The items of column `column` for a row holding `cells` (editor column -> value).
    const QStringList &items(int column, const QHash<int, QString> &cells)
    {
        // The server keys a list by the column and by what RequestDictionary sends as
        // iStartId: nothing for a column whose master is empty, else the goods code of
        // the second column. Rows that agree on those get the same list.
        const int master = m_editor.lRecord().at(column).iFieldDeps;
        const bool keyed = column > 0 && master > 0 && !cells.value(master - 1).isEmpty();
        const QString key = u"%1|%2"_s.arg(column).arg(keyed ? u"#"_s + cells.value(1) : QString());
        const auto cached = m_lists.constFind(key);
        if (cached != m_lists.cend())
            return *cached;

        LotTreeModel &model = m_editor.model();
        if (!m_scratch.isValid())
            m_scratch = model.addLot();
        for (int c = 0; c < model.columnCount(); ++c)
            model.setText(m_scratch, c, cells.value(c));
        m_editor.setFocus(m_scratch, column);
        return *m_lists.insert(key, m_editor.LoadCombo(column));
    }

private:
    BidEditor &m_editor;
    QPersistentModelIndex m_focusedRow;
    int m_focusedColumn;
    QPersistentModelIndex m_scratch;
    QHash<QString, QStringList> m_lists;
};

struct RowChecker
{
    BidEditor &editor;
    ReferenceLists &lists;
    QList<BidFileProblem> &problems;

    // Returns whether the row passed.
    bool check(const drafts::CellMap &cellsByName, int lot, int subLot)
    {
        const BidColumns &columns = editor.columns();
        QHash<int, QString> cells;
        for (auto it = cellsByName.cbegin(); it != cellsByName.cend(); ++it) {
            const int c = columns.indexOf(it.key());
            if (c >= 0 && it.value())
                cells.insert(c, *it.value());
        }
        bool passed = true;
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            const int c = it.key();
            const QString &value = it.value();
            // A sub-lot takes these from its lot; the lot's value is the one checked.
            if (value.isEmpty() || (subLot > 0 && editor.lRecord().at(c).iDoNotCopy == 0))
                continue;
            const QString reason = problemOf(c, value, cells);
            if (!reason.isEmpty()) {
                problems.append({lot, subLot, columns.columns.at(c).caption, value, reason});
                passed = false;
            }
        }
        return passed;
    }

    QString problemOf(int c, const QString &value, const QHash<int, QString> &cells)
    {
        const ColumnSpec &spec = editor.columns().columns.at(c);
        if (spec.editor == EditorKind::Currency2 || spec.editor == EditorKind::Currency4) {
            // The price arithmetic reads amounts by this rule and fails on anything else.
            if (!soap::readServerNumber(value))
                return u"не является числом"_s;
        }
        if (spec.editor == EditorKind::Date && !isEditorDate(value))
            return u"не является датой в виде дд.мм.гггг"_s;
        if (typedText(spec) && spec.maxLength > 0 && value.size() > spec.maxLength)
            return u"длиннее %1 символов"_s.arg(spec.maxLength);
        if (spec.editor == EditorKind::MaskedText && !spec.readOnly && !spec.mask.pattern().isEmpty()
            && !spec.mask.match(value).hasMatch())
            return u"не соответствует маске ввода"_s;
        if (listOnly(spec) && !lists.items(c, cells).contains(value))
            return u"нет в списке выбора"_s;
        return {};
    }
};

QString groupText(const drafts::BidFile &file)
{
    return file.goodsGroupName.isEmpty() ? u"с кодом %1"_s.arg(file.goodsGroup)
                                         : u"«%1»"_s.arg(file.goodsGroupName);
}

} // namespace

BidFileCheck checkBidFile(BidEditor &editor, const drafts::BidFile &file)
{
    BidFileCheck result;
    if (file.goodsGroup != editor.bid_type()) {
        result.foreignGroup = u"Файл заявок относится к товарной группе %1. Выберите эту товарную группу и откройте файл в ней."_s
                                  .arg(groupText(file));
        return result;
    }
    for (const drafts::ColumnCaption &column : file.snapshot.columns) {
        if (editor.columns().indexOf(column.name) < 0)
            result.lostColumns.append(column.caption.isEmpty() ? column.name : column.caption);
    }

    ReferenceLists lists(editor);
    RowChecker checker {editor, lists, result.problems};
    const QList<drafts::LotSnapshot> &lots = file.snapshot.lots;
    for (int l = 0; l < lots.size(); ++l) {
        bool passed = checker.check(lots.at(l).cells, l + 1, 0);
        for (int s = 0; s < lots.at(l).subLots.size(); ++s)
            passed = checker.check(lots.at(l).subLots.at(s), l + 1, s + 1) && passed;
        if (passed)
            result.validLots.append(l);
    }
    return result;
}

drafts::DraftSnapshot selectLots(const drafts::DraftSnapshot &snapshot, const QList<int> &lots)
{
    drafts::DraftSnapshot selected;
    selected.columns = snapshot.columns;
    for (int l : lots)
        selected.lots.append(snapshot.lots.at(l));
    return selected;
}

} // namespace bid_editing
