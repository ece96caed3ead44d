/*
 * Edits one bid as a tree in LotTreeModel: a lot row with optional sub-lot rows. It reaches the
 * trading server through the Imarl_Loader m_X. The editor keeps one focused row, stored at column
 * 0, and one focused column, and most actions work on that focus, so callers set it with setFocus
 * first. Sub-lots take every column whose iDoNotCopy is 0 from their lot through SetNodeValues.
 * Dropdown lists come from RequestDictionary into m_saArray as pairs of shown text and code.
 * PrepareBid flattens a lot into column-index/value pairs for WriteLot, and loadSubmittedLot
 * rebuilds a lot from a server answer.
 */
#include "bid_editing/bid_editor.h"

#include "bid_editing/lot_values.h"
#include "platform/user_error.h"
#include "server/dataset.h"
#include "server/marl_LoaderIntf.h"
#include "soap/server_number.h"

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

// The goods-group lambda captures context by reference, so the context must outlive this editor.
BidEditor::BidEditor(BidColumns columns, int bidType, const WorkspaceContext &context,
                     std::unique_ptr<server::Imarl_Loader> X)
    : m_columns(std::move(columns)), m_bidType(bidType), m_typeMarket(context.typeMarket()), m_context(context),
      m_X(std::move(X)),
      m_rollUp(m_model, m_columns, [this](const QModelIndex &row, int col) { return displayText(row, col); },
               [&context] { return context.goodsGroupText(); })
{
    m_model.setColumns(m_columns);
}

BidEditor::~BidEditor() = default;

void BidEditor::message(const QString &text) const
{
    if (m_messageSink)
        m_messageSink(text);
}

void BidEditor::setFocus(const QModelIndex &row, int column)
{
    // Keeping only column 0 makes a row give the same index whichever of its cells was clicked.
    m_focusedRow = row.isValid() ? row.siblingAtColumn(0) : QModelIndex();
    m_focusedColumn = column;
}

QString BidEditor::focusedColumnName() const
{
    if (m_focusedColumn < 0 || m_focusedColumn >= m_columns.count())
        return {};
    return m_columns.columns.at(m_focusedColumn).name;
}

QModelIndex BidEditor::addRow()
{
    // When a sub-lot has focus, a sibling sub-lot is added under the same lot and filled from the
    // lot by SetNodeValues. Otherwise a new top-level lot is appended.
    const QModelIndex focused = m_focusedRow;
    if (focused.isValid() && !m_model.isLot(focused)) {
        const QModelIndex lot = m_model.lotOf(focused);
        const QModelIndex sub = m_model.addSubLot(lot);
        SetNodeValues(lot);
        setFocus(sub, m_focusedColumn);
        return sub;
    }
    const QModelIndex lot = m_model.addLot();
    // Only new lots get an id_good from addNodeCount, and addRecord is told that id; sub-lots get
    // neither.
    const int id = addNodeCount();
    m_model.setText(lot, column(u"id_good"), QString::number(id));
    if (m_recordHooks.addRecord)
        m_recordHooks.addRecord(id);
    setFocus(lot, m_focusedColumn);
    return lot;
}

std::optional<int> BidEditor::idGood(const QModelIndex &lot) const
{
    bool ok = false;
    const int id = m_model.text(lot, column(u"id_good")).trimmed().toInt(&ok);
    // A missing or non-numeric id_good gives nullopt, and DelNode and the focus handler then skip
    // the record hooks.
    return ok ? std::optional<int>(id) : std::nullopt;
}

void BidEditor::DelNode()
{
    const QModelIndex node = m_focusedRow;
    if (!node.isValid())
        return;
    if (m_model.isLot(node)) {
        // Deleting a lot first locates its record by id and then deletes it; each hook is
        // optional.
        if (const auto id = idGood(node); id && m_recordHooks.delRecord) {
            if (m_recordHooks.locateContent)
                m_recordHooks.locateContent(*id);
            m_recordHooks.delRecord(*id);
        }
    } else {
        const QModelIndex lot = m_model.lotOf(node);
        // A lot without sub-lots has no base goods of its own.
        if (m_model.rowCount(lot) == 1)
            m_model.setNull(lot, column(u"BASE_GOOD"));
    }
    m_model.removeRows(node.row(), 1, node.parent());
    // Called after the removal, so m_rollUp sees the tree without the deleted rows.
    m_rollUp.forgetDeletedRows();
}

void BidEditor::cxTreeList1FocusedNodeChanged()
{
    const QModelIndex node = m_focusedRow;
    if (!node.isValid() || !m_model.isLot(node) || !m_recordHooks.locateContent)
        return;
    if (const auto id = idGood(node))
        m_recordHooks.locateContent(*id);
}

QString BidEditor::displayText(const QModelIndex &row, int col) const
{
    const QString stored = m_model.text(row, col);
    if (col < 0 || col >= m_columns.count())
        return stored;
    const ColumnSpec &spec = m_columns.columns.at(col);
    if (spec.editor == EditorKind::Memo)
        return memoGetDisplayText(spec.name, stored);
    if (spec.editor == EditorKind::Currency4)
        return FourDecimalDisplayText(stored);
    if (spec.editor == EditorKind::Currency2) {
        try {
            // Only read here; the row view is the same for reading and writing.
            LotTreeRow lotRow(const_cast<LotTreeModel &>(m_model), row);
            return currencyGetDisplayText(spec.name, lotRow);
        } catch (const platform::UserError &) {
            // A cell that holds no number is shown as it is.
        }
    }
    return stored;
}

QStringList BidEditor::rowPairs(const QModelIndex &node) const
{
    QStringList pairs;
    // Each column gives two items, its server index iColumnIndx and its text, so c columns yield
    // 2c items. For example, the value "a\r\nb" is sent as "a b".
    pairs.reserve(m_columns.count() * 2);
    for (int i = 0; i < m_columns.count(); ++i) {
        QString value = m_model.text(node, i);
        // The server takes each value as one line.
        value.remove(u'\r');
        value.replace(u'\n', u' ');
        pairs << QString::number(m_columns.lRecord.at(i).iColumnIndx) << value;
    }
    return pairs;
}

void BidEditor::FillSystemColumns(const QModelIndex &node)
{
    if (!node.isValid() || column(u"name_good") < 0)
        return;
    const auto set = [&](QStringView name, const QString &value) { m_model.setText(node, column(name), value); };
    set(u"id_trader", QString::number(m_context.traderId()));
    set(u"name_trader", m_context.traderName());
    set(u"id_stat_group", QString::number(m_bidType));
    set(u"id_type_market", QString::number(m_typeMarket));
    set(u"name_saler", m_context.firmShortName());
    set(u"id_saler", QString::number(m_context.firmId()));
    // The broker's registration number and the firm's name are used unless the client selector is
    // shown and the client has a registration number.
    if (!m_context.clientSelectorVisible() || m_context.regNumberClient().isEmpty()) {
        set(u"name_client", m_context.regNumberBroker());
        set(u"name_fclient", m_context.firmShortName());
    } else {
        set(u"name_client", m_context.regNumberClient());
        set(u"name_fclient", m_context.clientName());
    }
    // A lot number belongs to the session the lot was submitted in; in another session
    // the lot goes in as a new one.
    const QString session = m_context.sessionNumberText();
    const int numLot = column(u"num_lot");
    // The old id_session must be compared before it is overwritten on the next line. Otherwise the
    // lot number would never be recognised as belonging to another session.
    if (!m_model.isNull(node, numLot) && m_model.cell(node, column(u"id_session")) != session)
        m_model.setNull(node, numLot);
    set(u"id_session", session);
    m_model.setCell(node, column(u"id_firm_branch"), m_context.firmBranch());
}

QString BidEditor::PrepareBid(const QModelIndex &lotIndex, const QStringList &uslOpl_arr)
{
    const QString failed = u"Не могу передать заявку серверу торговой системы !"_s;
    const QModelIndex lot = m_model.lotOf(lotIndex);
    if (!lot.isValid())
        return failed;
    m_uslOplArr = uslOpl_arr;
    // rows holds the lot followed by each of its sub-lots, so n is 1 plus the sub-lot count. With
    // 10 columns and 2 sub-lots, WriteLot gets 2·10·3 = 60 items for 3 rows.
    QList<QModelIndex> rows {lot};
    for (int s = 0; s < m_model.rowCount(lot); ++s)
        rows.append(m_model.index(s, 0, lot));
    const int c = m_columns.count();
    const int n = int(rows.size());
    m_wstrArr.clear();
    m_wstrArr.reserve(2 * c * n);
    for (const QModelIndex &row : rows) {
        // System columns are written into every row, sub-lots included, before that row's pairs
        // are taken.
        FillSystemColumns(row);
        m_wstrArr += rowPairs(row);
    }
    // The model is updated and m_wstrArr filled even without a loader; only the sending is
    // skipped.
    if (!m_X)
        return failed;
    QString errorMes;
    try {
        if (!m_X->WriteLot(m_bidType, m_context.typeMarket(), 2 * c * n, n, m_wstrArr, m_uslOplArr,
                           m_context.sessionKey(), errorMes))
            return failed;
    } catch (...) {
        // Whatever went wrong on the way, the trader learns only that the lot did not go.
        return failed;
    }
    // After a successful WriteLot, a non-empty errorMes is returned in place of BidSentMessage.
    if (!errorMes.isEmpty())
        return errorMes;
    return BidSentMessage;
}

QModelIndex BidEditor::loadSubmittedLot(server::DataSet &answer, int sIdGood, bool fromArchive)
{
    const platform::UserError refused(
        u"Выбранный Вами лот не может использоваться как шаблон. Попробуйте выбрать другой лот."_s);
    const int c = m_columns.count();
    const qsizetype r = answer.recordCount();
    // The answer is read in rows of about p records, where p = (c − 6) / 2. For example, c = 20
    // gives p = 7. perRow = r / rowCount can exceed p: 16 records give 2 rows of 8, while 23
    // records give 3 rows of 7 with the last two records ignored.
    const int p = (c - 6) / 2;
    // Fewer than eight columns or an empty answer cannot be laid out in rows.
    if (c == 0 || p <= 0 || r == 0 || r / p == 0)
        throw refused;
    const qsizetype rowCount = r / p;
    const qsizetype perRow = r / rowCount;

    // Everything is read and checked before the tree changes, so a bad answer adds nothing.
    struct Cell
    {
        int column;
        QString value;
        QString code;
    };
    const int fieldNumber = answer.requireField(u"field_number");
    const int fieldData = answer.requireField(u"field_data");
    const int codeNsi = answer.requireField(u"code_nsi");
    QList<QList<Cell>> cells(rowCount);
    for (qsizetype k = 0; k < rowCount; ++k) {
        for (qsizetype j = k * perRow; j < (k + 1) * perRow; ++j) {
            const int f = answer.value(j, fieldNumber).toInt();
            if (f < 1 || f > c)
                continue; // a field this template does not have
            QString value = answer.valueText(j, fieldData);
            // f is 1-based, so its spec is at f − 1. A single unreadable currency number throws
            // before any row is added.
            const EditorKind kind = m_columns.columns.at(f - 1).editor;
            if ((kind == EditorKind::Currency2 || kind == EditorKind::Currency4) && !value.isEmpty()) {
                const std::optional<double> number = soap::readServerNumber(value);
                if (!number)
                    throw platform::UserError(u"\"%1\" не является правильным числом."_s.arg(value));
                value = formatGeneralNumber(*number);
            }
            cells[k].append({f - 1, value, answer.valueText(j, codeNsi)});
        }
    }

    QModelIndex lot;
    for (qsizetype k = 0; k < rowCount; ++k) {
        // The first row becomes the lot, and every later row becomes one of its sub-lots.
        const QModelIndex row = k == 0 ? (lot = m_model.addLot()) : m_model.addSubLot(lot);
        for (const Cell &cell : cells.at(k)) {
            // Each value goes into its column, and the field's code_nsi goes into the column right
            // after it.
            m_model.setText(row, cell.column, cell.value);
            m_model.setText(row, cell.column + 1, cell.code);
        }
        if (m_recalc)
            m_recalc(row);
        if (k == 0) {
            // Only the lot gets a new id_good. copyFromServer receives the server's sIdGood, the
            // new id and 1 for a lot taken from the archive.
            const int id = addNodeCount();
            m_model.setText(lot, column(u"id_good"), QString::number(id));
            if (m_recordHooks.copyFromServer)
                m_recordHooks.copyFromServer(sIdGood, id, fromArchive ? 1 : 0);
        }
    }
    return lot;
}

void BidEditor::RequestDictionary(int i)
{
    if (i < 0 || i >= m_columns.count())
        return;
    const QModelIndex node = m_focusedRow;
    QString sParam;
    int iStartId = 0;
    // Column 0 always uses the fixed parameter "71" and starts from the workspace's goods group. A
    // goods-group code of -1 stops with a message and fetches nothing.
    if (i == 0) {
        sParam = u"71"_s;
        iStartId = m_context.goodsGroupCode();
        if (iStartId == -1) {
            message(u"Ошибка при выборе товарной группы!"_s);
            return;
        }
    } else {
        sParam = QString::number(m_columns.lRecord.at(i).iDictNumber);
        // iFieldDeps is 1-based: master − 1 is the column this one depends on. If that master
        // holds a value but column 1 is empty, m_saArray is emptied instead of fetched.
        const int master = m_columns.lRecord.at(i).iFieldDeps;
        // Dependent lists are keyed by the goods code in the second column.
        if (master > 0 && !m_model.isNull(node, master - 1)) {
            if (m_model.isNull(node, 1)) {
                m_saArray.clear();
                return;
            }
            bool ok = false;
            iStartId = m_model.text(node, 1).trimmed().toInt(&ok);
            if (!ok)
                throw platform::UserError(u"\"%1\" не является правильным целым числом."_s.arg(m_model.text(node, 1)));
        }
    }
    FillSystemColumns(node);
    // m_wstrArr is overwritten with this single row, so it no longer holds the pairs of the last
    // PrepareBid.
    m_wstrArr = rowPairs(node);
    m_typeMarket = m_context.typeMarket();
    if (!m_X)
        throw platform::UserError(u"Нет связи с сервером торговой системы."_s);
    QString sRezult;
    m_saArray = m_X->GetNsiData2(m_bidType, i, m_typeMarket, iStartId, sParam, int(m_wstrArr.size()), m_wstrArr,
                                 sRezult);
}

QStringList BidEditor::LoadCombo(int indx)
{
    RequestDictionary(indx);
    QStringList items;
    // Only the shown texts at even positions become items; for example, [A, 1, B, 2] gives [A, B].
    items.reserve(m_saArray.size() / 2 + 1);
    for (qsizetype k = 0; k < m_saArray.size(); k += 2)
        items.append(m_saArray.at(k));
    return items;
}

std::optional<QStringList> BidEditor::ComboInitPopup()
{
    const int next = m_focusedColumn + 1;
    // A list is offered only when the column after the focused one has sGetPrecision. A focused
    // column of -1, or the last column, gives nullopt.
    if (next <= 0 || next >= m_columns.count() || m_columns.lRecord.at(next).sGetPrecision.isEmpty())
        return std::nullopt;
    return LoadCombo(m_focusedColumn);
}

void BidEditor::postEditorValue(const QString &text)
{
    m_model.setText(m_focusedRow, m_focusedColumn, text);
}

void BidEditor::ComboCloseUp(int k, const QString &text)
{
    const int c = m_focusedColumn;
    const QModelIndex node = m_focusedRow;
    // The chosen item k has its code at 2k+1, and that code is written to the column after the
    // focused one.
    if (k >= 0 && !m_saArray.isEmpty() && 2 * k + 1 < m_saArray.size()) {
        m_model.setText(node, c + 1, m_saArray.at(2 * k + 1));
        if (c + 1 < m_columns.count() && !m_columns.lRecord.at(c + 1).sGetPrecision.isEmpty()) {
            // The precision column after a code depends on the code just written; while its
            // list is being fetched a focus change must know what is still to be loaded.
            m_iRecordIndx = m_model.absoluteIndex(node);
            m_iColumnIndx = c + 2;
            // On any exception the marks are cleared before rethrowing, so
            // cxTreeList1FocusedColumnChanged then does nothing.
            try {
                postEditorValue(text);
                RequestDictionary(c + 2);
                // With an empty list, "2" is written both to the column and to its code column.
                const QString s = m_saArray.isEmpty() ? u"2"_s : m_saArray.at(0);
                m_model.setText(node, c + 2, s);
                m_model.setText(node, c + 3, s);
            } catch (...) {
                m_iRecordIndx = -1;
                m_iColumnIndx = -1;
                throw;
            }
            m_iRecordIndx = -1;
            m_iColumnIndx = -1;
        }
    }

    const QString name = focusedColumnName();
    // These names are compared case-sensitively, unlike those in AfterGoodChosen.
    if (name == u"ACT" || name == u"VAL_NAME_ENG" || name == u"CODE_VAL_QUOTA") {
        postEditorValue(text);
        if (m_recalc)
            m_recalc(node);
    }
    if (name == u"NAME_GOOD")
        AfterGoodChosen();
    if (name == u"ID_NAPRAV" && isAnaloguesBidType(m_bidType)) {
        // Only for analogue bid types. A direction equal to "ПОКУПКА" in any letter case sets
        // IS_TRADE_ANALOGUES to "Да"; any other text empties it.
        const bool buying = text.compare(u"ПОКУПКА", Qt::CaseInsensitive) == 0;
        m_model.setText(node, column(u"IS_TRADE_ANALOGUES"), buying ? u"Да"_s : QString());
    }
}

void BidEditor::cxTreeList1FocusedColumnChanged()
{
    // Runs only while ComboCloseUp has left a column marked. The marks are cleared before the
    // fetch, so a throwing RequestDictionary leaves none behind.
    if (m_iColumnIndx < 0)
        return;
    const int target = m_iColumnIndx;
    const QModelIndex node = m_model.fromAbsoluteIndex(m_iRecordIndx);
    m_iRecordIndx = -1;
    m_iColumnIndx = -1;
    RequestDictionary(target);
    if (!m_saArray.isEmpty()) {
        m_model.setText(node, target, m_saArray.at(0));
        m_model.setText(node, target + 1, m_saArray.at(0));
    }
}

bool BidEditor::ClearDependents(int a)
{
    bool result = false;
    // A column whose iFieldDeps equals a + 2 depends on column a + 1, the code column after a. For
    // example, ClearDependents(0) treats a column with iFieldDeps 2 as a dependent of column 1. A
    // dependent is cleared only when its own ClearDependents returns false, and any later column
    // with another non-zero master resets the result to false.
    for (int j = a + 2; j < m_columns.count(); ++j) {
        const int master = m_columns.lRecord.at(j).iFieldDeps;
        if (master == 0)
            continue;
        if (master == a + 2) {
            if (!ClearDependents(j)) {
                ClearDependentCell(j);
                result = true;
            }
        } else {
            result = false;
        }
    }
    return result;
}

void BidEditor::ClearDependentCell(int j)
{
    // A lot's cell is always cleared. On a sub-lot only columns with iDoNotCopy > 0 are cleared,
    // since SetNodeValues copies the rest from the lot.
    if (m_model.isLot(m_focusedRow) || m_columns.lRecord.at(j).iDoNotCopy > 0)
        m_model.setNull(m_focusedRow, j);
}

void BidEditor::ApplySingleChoice(int col)
{
    // Only a list of exactly one pair is applied.
    if (m_saArray.size() != 2)
        return;
    m_model.setText(m_focusedRow, col, m_saArray.at(0));
    m_model.setText(m_focusedRow, col + 1, m_saArray.at(1));
}

void BidEditor::AfterGoodChosen()
{
    for (int j = 1; j < m_columns.count(); ++j) {
        const ColumnSpec &spec = m_columns.columns.at(j);
        if (!spec.visible || spec.editor != EditorKind::DropDown)
            continue;
        LoadCombo(j);
        // A size of 2 or less includes the empty list, which ApplySingleChoice ignores.
        if (m_saArray.size() <= 2)
            ApplySingleChoice(j);
        if (spec.name.compare(u"CODE_VAL_QUOTA", Qt::CaseInsensitive) == 0) {
            // This fixed pair overwrites whatever the list supplied for CODE_VAL_QUOTA.
            m_model.setText(m_focusedRow, j, u"USD"_s);
            m_model.setText(m_focusedRow, j + 1, u"840"_s);
        }
    }
    // Precision columns are fetched in a second pass, after every dropdown has been filled.
    for (int j = 1; j < m_columns.count(); ++j) {
        const QString &name = m_columns.columns.at(j).name;
        if (name.compare(u"PRECISION_QUOTA", Qt::CaseInsensitive) == 0
            || name.compare(u"PRECISION", Qt::CaseInsensitive) == 0) {
            RequestDictionary(j);
            ApplySingleChoice(j);
        }
    }
}

bool BidEditor::cxTreeList1Editing(int AColumn) const
{
    const QModelIndex node = m_focusedRow;
    if (!node.isValid() || AColumn < 0 || AColumn >= m_columns.count())
        return false;
    const TMyRecord &record = m_columns.lRecord.at(AColumn);
    const QString name = m_columns.columns.at(AColumn).name;
    // A lot with sub-lots can be edited only while it is expanded.
    if (m_model.hasSubLots(node) && !m_model.isExpanded(node))
        return false;
    // A dependent column stays locked while its master is empty. Column 0 and USL_OPL are exempt.
    if (record.iFieldDeps != 0 && m_model.isNull(node, record.iFieldDeps - 1) && AColumn != 0 && name != u"USL_OPL")
        return false;
    // This is an exact, case-sensitive match, unlike the "ПОКУПКА" check in ComboCloseUp.
    if (name == u"IS_TRADE_ANALOGUES" && m_model.cell(node, column(u"ID_NAPRAV")) == u"продажа"_s)
        return false;
    if (m_columns.columns.at(AColumn).editor == EditorKind::CheckBox && m_model.hasSubLots(node))
        return false;
    // On a sub-lot, only the columns the lot does not copy down (iDoNotCopy non-zero) are
    // editable.
    if (!m_model.isLot(node) && record.iDoNotCopy == 0)
        return false;
    return true;
}

QString BidEditor::setPureOkrb(const QString &sOkrb)
{
    // Keeps the trimmed text before the first dash. For example, " 12.34 - name" gives "12.34",
    // and text without a dash gives an empty string.
    const qsizetype dash = sOkrb.indexOf(u'-');
    if (dash < 0)
        return {};
    return sOkrb.left(dash).trimmed();
}

void BidEditor::setAutomatic()
{
    const int okrb = column(u"id_okrb");
    if (okrb < 0)
        return;
    RequestDictionary(okrb);
    // Only a single-pair answer is applied: the part of its text before the dash goes to id_okrb,
    // and its second item goes to STAT_CODE_53.
    if (m_saArray.size() != 2)
        return;
    m_model.setText(m_focusedRow, okrb, setPureOkrb(m_saArray.at(0)));
    m_model.setText(m_focusedRow, column(u"STAT_CODE_53"), m_saArray.at(1));
}

void BidEditor::cxTreeList1Edited()
{
    const QModelIndex node = m_focusedRow;
    if (!node.isValid())
        return;
    const QString name = focusedColumnName();
    if (name == u"ID_OKRB" && !m_model.isNull(node, m_focusedColumn))
        m_model.setText(node, m_focusedColumn, setPureOkrb(m_model.text(node, m_focusedColumn)));
    if (name == u"NAME_GOOD")
        setAutomatic();
    // An edit on a lot with sub-lots is pushed down to them at once.
    if (m_model.hasSubLots(node))
        SetNodeValues(node);
}

void BidEditor::SetNodeValues(const QModelIndex &lot)
{
    if (!m_model.hasSubLots(lot))
        return;
    // The focus is moved onto each sub-lot so that ClearDependents and ClearDependentCell act on
    // it, then restored. The saved row is kept as a persistent index.
    const QPersistentModelIndex savedRow = m_focusedRow;
    const int savedColumn = m_focusedColumn;
    const QModelIndex lotRow = lot.siblingAtColumn(0);
    for (int s = 0; s < m_model.rowCount(lotRow); ++s) {
        const QModelIndex sub = m_model.index(s, 0, lotRow);
        setFocus(sub, savedColumn);
        for (int i = 0; i < m_columns.count(); ++i) {
            if (m_columns.lRecord.at(i).iDoNotCopy != 0)
                continue;
            const std::optional<QString> value = m_model.cell(lotRow, i);
            // Dependents are cleared only where the copy changed the sub-lot's cell. std::optional
            // compares a missing value as different from any string, including an empty one.
            const bool differs = m_model.cell(sub, i) != value;
            m_model.setCell(sub, i, value);
            if (differs)
                ClearDependents(i);
        }
        if (m_recalc)
            m_recalc(sub);
    }
    setFocus(savedRow, savedColumn);
}

} // namespace bid_editing
