#pragma once

#include "bid_editing/bid_template.h"
#include "bid_editing/lot_roll_up.h"
#include "bid_editing/lot_tree_model.h"
#include "bid_editing/workspace_context.h"
#include "server/marl_LoaderIntf.h"

#include <QPersistentModelIndex>
#include <QStringList>

#include <functional>
#include <memory>

namespace server {
class DataSet;
}

namespace bid_editing {

// The rules of the lot editor without a window: reference lists and their chaining, the
// editing gate, what happens after an edit, and the columns filled from the workspace. The
// form (TUniForm) keeps the focus here and turns the outcomes into editors and messages.
class BidEditor
{
public:
    // X may be null for an editor that never asks for reference lists.
    BidEditor(BidColumns columns, int bidType, const WorkspaceContext &context, std::unique_ptr<server::Imarl_Loader> X);
    ~BidEditor();

    const BidColumns &columns() const { return m_columns; }
    const QList<TMyRecord> &lRecord() const { return m_columns.lRecord; }
    LotTreeModel &model() { return m_model; }
    const LotTreeModel &model() const { return m_model; }

    // Messages for the user (empty caption); the form shows them in a box.
    void setMessageSink(std::function<void(const QString &)> sink) { m_messageSink = std::move(sink); }
    // Where recomputing a row's prices belongs (currency, VAT); called with the row.
    void setPriceRecalculation(std::function<void(const QModelIndex &)> recalc) { m_recalc = std::move(recalc); }

    // The payment-terms records that follow the lots, keyed by the lot's "id_good".
    struct LotRecordHooks
    {
        std::function<void(int idGood)> addRecord;
        std::function<void(int idGood)> delRecord;
        std::function<void(int idGood)> locateContent;
        // A loaded lot takes over the submitted lot's terms: (its server id, the new id, 1 from the archive).
        std::function<void(int viIdGood, int newId, int vFromOFF)> copyFromServer;
    };
    void setLotRecordHooks(LotRecordHooks hooks) { m_recordHooks = std::move(hooks); }

    void setFocus(const QModelIndex &row, int column);
    QModelIndex focusedRow() const { return m_focusedRow; }
    int focusedColumn() const { return m_focusedColumn; }
    QString focusedColumnName() const;

    // A new lot at the end with its identifier in "id_good" and its payment-terms record;
    // a sub-lot when a sub-lot is focused.
    QModelIndex addRow();
    // Deletes the focused row; a lot goes with its sub-lots and its payment-terms record.
    void DelNode();
    // A lot row got the focus: its payment terms become the current record.
    void cxTreeList1FocusedNodeChanged();

    // What a cell shows: amounts grouped to their precision, the formula before additional
    // information, other values as stored.
    QString displayText(const QModelIndex &row, int column) const;
    LotRollUp &rollUp() { return m_rollUp; }
    const LotRollUp &rollUp() const { return m_rollUp; }
    // Recomputes a row's prices by the form's rule (nothing when none is set); a failed
    // currency conversion is thrown.
    void recalculatePrices(const QModelIndex &row)
    {
        if (m_recalc)
            m_recalc(row);
    }

    // Reference lists.
    void RequestDictionary(int i);
    QStringList LoadCombo(int indx);
    // Items for the focused drop-down when it opens, if its list has to be reloaded.
    std::optional<QStringList> ComboInitPopup();
    // k = index of the chosen item (-1 when none); text = the drop-down's text.
    void ComboCloseUp(int k, const QString &text);
    bool ClearDependents(int a);
    void ClearDependentCell(int j);
    void AfterGoodChosen();
    void ApplySingleChoice(int column);
    void cxTreeList1FocusedColumnChanged();

    // Editing.
    bool cxTreeList1Editing(int AColumn) const;
    void cxTreeList1Edited();
    static QString setPureOkrb(const QString &sOkrb);
    void setAutomatic();
    void SetNodeValues(const QModelIndex &lot);

    // Submission: sends the lot with its sub-lots through WriteLot with the payment-terms
    // array; returns the message for the trader, BidSentMessage when the exchange took the
    // lot. The lot itself is left as it was.
    inline static const QString BidSentMessage = QStringLiteral("Заявка передана! Проверьте ее наличие в торговой системе!");
    QString PrepareBid(const QModelIndex &lot, const QStringList &uslOpl_arr);
    // Adds a submitted lot, as the server describes it ("field_number", "field_data",
    // "code_nsi" records row by row), as a new lot; returns it. Throws platform::UserError
    // when the answer cannot be laid out over the template, adding nothing.
    QModelIndex loadSubmittedLot(server::DataSet &answer, int sIdGood, bool fromArchive);

    void FillSystemColumns(const QModelIndex &node);
    // The row as (template id, value text) pairs, as it is sent to the server.
    QStringList rowPairs(const QModelIndex &node) const;

    const QStringList &saArray() const { return m_saArray; }
    const QStringList &wstr_arr() const { return m_wstrArr; }
    const QStringList &uslOpl_arr() const { return m_uslOplArr; }
    int iRecordIndx() const { return m_iRecordIndx; }
    int iColumnIndx() const { return m_iColumnIndx; }
    int bid_type() const { return m_bidType; }
    int type_market() const { return m_typeMarket; }

private:
    void postEditorValue(const QString &text);
    void message(const QString &text) const;
    int column(QStringView name) const { return m_columns.indexOf(name); }
    std::optional<int> idGood(const QModelIndex &lot) const;

    BidColumns m_columns;
    LotTreeModel m_model;
    int m_bidType;
    int m_typeMarket;
    const WorkspaceContext &m_context;
    std::unique_ptr<server::Imarl_Loader> m_X;
    std::function<void(const QString &)> m_messageSink;
    std::function<void(const QModelIndex &)> m_recalc;
    LotRecordHooks m_recordHooks;
    LotRollUp m_rollUp;

    QPersistentModelIndex m_focusedRow;
    int m_focusedColumn = -1;
    QStringList m_saArray;
    QStringList m_wstrArr;
    QStringList m_uslOplArr;
    int m_iRecordIndx = -1;
    int m_iColumnIndx = -1;
};

} // namespace bid_editing
