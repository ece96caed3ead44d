#pragma once

#include "bid_editing/bid_editor.h"
#include "bid_editing/lot_snapshot.h"
#include "bid_editing/lot_values.h"
#include "bid_editing/uni_form_delegate.h"
#include "platform/layout_memory.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QTreeView;

namespace server {
class Tdata_Mod;
}

namespace bid_editing {

class FrameDropDown;
class LotTreeView;
class TdeliveryPeriod;
class TUniForm;
class TUslOplIntrnlNew;

// The lot editor of one bid type: a tree of lots whose columns, editors and lists come from
// the bid template the server sends for that type. The workspace creates one per goods
// group and keeps it while the program runs.
class TUniForm : public QWidget
{
    Q_OBJECT

public:
    // iEditing is accepted for the workspace's sake; the form is always editable.
    // Asks the data module for the template of bid_type and type_market (BuildColumns).
    TUniForm(server::Tdata_Mod &data, const WorkspaceContext &context, int bid_type, int type_market, int iEditing,
             QWidget *parent = nullptr);
    // From columns already built from a template.
    TUniForm(server::Tdata_Mod &data, const WorkspaceContext &context, int bid_type, int type_market,
             BidColumns columns, QWidget *parent = nullptr);
    ~TUniForm() override;

    BidEditor &editor() { return *m_editor; }
    LotTreeModel &model() { return m_editor->model(); }
    QTreeView *cxTreeList1 = nullptr;

    // "Добавить": a new lot (or a sub-lot beside a focused sub-lot), focused.
    QModelIndex addNode();
    // "Удалить": the focused row; a lot goes with its sub-lots.
    void DelNode();
    // "Отправить": asks, then submits the lot of the focused row with its sub-lots; true
    // when the exchange took it.
    bool SendBid();
    // "Редактировать": adds a submitted lot of the server as a new lot. A failed request
    // is thrown to the command; a lot that cannot be laid out is refused with a message.
    void GetDBEditLot(const QString &sIdGood, const QString &sAddGood, const QString &sIsMyLot,
                      const QString &sFromOff);
    // Where Yes/No questions go (caption, text → Yes); a message box by default.
    void setQuestionHandler(std::function<bool(const QString &, const QString &)> handler)
    {
        m_questionHandler = std::move(handler);
    }
    // A Yes/No question through the question handler; true for Yes.
    bool ask(const QString &caption, const QString &text);
    // Marks lot rows that have sub-lots.
    QIcon lotWithSubLotsIcon() const;
    // Where messages for the user go; a message box with an empty caption by default.
    void setMessageHandler(std::function<void(const QString &)> handler) { m_messageHandler = std::move(handler); }
    CurrencyConverter currencyConverter() const;
    // Gives the bands the widths the trader left them at under `key`, and keeps them there
    // when the form goes.
    void rememberColumnWidths(const platform::LayoutMemory &memory, const QString &key);

    // The lots as plain values with their payment-terms records, for the draft store.
    drafts::DraftSnapshot snapshot() const;
    // Appends the snapshot's lots after those already here (restoreLots); each lot with
    // sub-lots is shown expanded or collapsed as it was saved. Emits lotsEdited.
    RestoreReport restore(const drafts::DraftSnapshot &snapshot);
    // Commits an open cell editor and emits a lotsEdited still due, before the caller
    // takes a snapshot it cannot wait for (the program is closing).
    void flushLotsEdited();

    // Context the workspace sets after creating the form.
    int bid_type;
    int type_market;
    int id_session = 0;
    int iSessNumber = 0;

    // The frames that drop down from payment-terms and delivery-period cells; the form owns them.
    TUslOplIntrnlNew *uslOpl = nullptr;
    TdeliveryPeriod *uslPost = nullptr;
    // Opens the frame of a kind-10 or kind-11 cell below its editor.
    void openCellFrame(EditorKind kind, const QPersistentModelIndex &index, QWidget *cell);

    // Steps the delegate and its editors hand over; each shows a failure as a message.
    bool cxTreeList1Editing(const QModelIndex &index);
    QStringList comboItems() const { return m_comboItems; }
    void ComboInitPopup(QComboBox *combo);
    void ComboCloseUp(int k, const QString &text);
    void ComboEditValueChanged(int column, const QString &text);
    void cxTreeList1Edited(const QModelIndex &index);
    void CheckBoxChanged(const QModelIndex &index);
    void RecalcRow(const QModelIndex &index);
    void showMessage(const QString &text);

signals:
    // The number of lots changed; the workspace's counter label shows it.
    void lotCountChanged(int lots);
    // The trader changed the lots: a lot or sub-lot added, edited or deleted, payment terms or
    // a delivery period saved, a lot collapsed or expanded. Emitted once control returns to
    // the event loop, however many changes one step made.
    void lotsEdited();
    // The exchange took the lot with this local id ("id_good"); it stays in the editor.
    void lotAccepted(int localLotId);

private:
    void PaymentTermsCloseUp();
    void DeliveryPeriodCloseUp();
    void finishCellFrame();
    void cxTreeList1Collapsed(const QModelIndex &index);
    void cxTreeList1Expanded(const QModelIndex &index);
    void endEditing();
    void cxTreeList1FocusedChanged(const QModelIndex &current, const QModelIndex &previous);
    void guarded(const std::function<void()> &step);
    void noteLotsEdited();

    server::Tdata_Mod &m_data;
    std::unique_ptr<BidEditor> m_editor;
    // Autosave captures the lots after every change; this keeps that to the lots changed.
    std::unique_ptr<LotCapture> m_lotCapture;
    // Declared after the editor so that the view goes before the model it shows.
    std::unique_ptr<LotTreeView> m_tree;
    QStringList m_comboItems;
    int m_shownLotCount = -1;
    FrameDropDown *m_uslOplDropDown = nullptr;
    FrameDropDown *m_uslPostDropDown = nullptr;
    // The cell whose frame is open.
    QPersistentModelIndex m_frameCell;
    QPointer<QWidget> m_frameEditor;
    std::function<void(const QString &)> m_messageHandler;
    std::function<bool(const QString &, const QString &)> m_questionHandler;
    std::optional<platform::LayoutMemory> m_layoutMemory;
    QString m_layoutKey;
    bool m_lotsEditedDue = false;
    // The view is being made to show the model's own expanded state: no roll-up runs.
    bool m_syncingView = false;
};

} // namespace bid_editing
