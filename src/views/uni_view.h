#pragma once

#include "platform/layout_memory.h"
#include "platform/message_box.h"
#include "views/view_context.h"
#include "views/view_tree_model.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSplitter;
class QStandardItemModel;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;

namespace server {
class ClientDataSet;
class Imarl_Loader;
class Tdata_Mod;
} // namespace server

namespace views {

class TdepositForm;

// The submitted bids of a session, page by page, as lots with their sub-lots, in columns a
// server template gives: the "Поданные заявки" tab. The user narrows the list by direction,
// by whose bids to see and by a filter row, opens the details of a bid, deletes own lots
// and sees the deposit the session requires. The archive view derives from it.
//
// Requests run synchronously through the data module. Commands the main window calls
// (GetFirstPage, LoadPage, DelDBLot) let request failures through as exceptions for its
// central handler; the view's own controls show them as messages.
class TUniView : public QWidget
{
    Q_OBJECT

public:
    // Builds the view from view template `idClientGridNumber` (3 for the bids views); throws
    // when the template cannot be had.
    TUniView(server::Tdata_Mod &data, const ViewContext &context, int idClientGridNumber,
             const UniViewSettings &settings = {}, QWidget *parent = nullptr);
    ~TUniView() override;

    // Loads page 1 for the session and trader: counts the bids first and shows the count.
    // Loads nothing while the direction or view box is empty.
    virtual void GetFirstPage(int id_session, int id_trader);
    // Reloads the current page as the boxes and the filter row stand.
    void LoadPage();
    // Hides the detail panel.
    void CloseVg();

    LotIdGoods GetLotIdGoods() const;
    // Deletes the focused lot (a sub-lot's lot with all its sub-lots) in the trading system.
    // Shows a message when it is refused; true when the server deleted it.
    bool DelDBLot(int id_trader);
    // The lot to focus after deleting the focused one: the next lot, else the previous,
    // else -1.
    qint64 GetFocusBeforeDel() const;
    void SetFocusAfterDel(qint64 iIdGood);

    // Shows the band "REASON_REJECTION" only for the rejected-bids choice.
    void setReasonRejectColumn();
    // Empties the filter row; does not reload.
    void btnFilterClick();
    // Toggles the detail panel ("Подробнее о заявке").
    void btnInfoClick();
    // Fills and shows the detail panel for the focused row.
    void ShowDetails();
    // Loads the deposit when the button went down, shows or hides its window.
    void depositBtnClick();
    // Loads the deposit once without showing it, and shows the deposit button only when the
    // session has a deposit for this trader.
    void probeDeposit();

    // Filter row cell of a grid column.
    QString filterText(int column) const;
    void setFilterText(int column, const QString &text);
    // The view parameter string as the boxes and filter row stand now.
    QString viewParams() const;

    ViewTreeModel &model() { return *m_model; }
    const ViewTreeModel &model() const { return *m_model; }
    QModelIndex focusedRow() const;
    TdepositForm *depositWindow() const { return depositForm; }
    // Whether the deposit window marks a row (its client is the deposit window's current one).
    bool isDepositMarked(const QModelIndex &index) const;

    // Where messages for the user go; a message box with an empty caption by default.
    void setMessageHandler(platform::MessageHandler handler) { m_messageHandler = std::move(handler); }
    void showMessage(const QString &text, platform::MessageIcon icon = platform::MessageIcon::None);

    // Gives the bands the shares of the width the trader left them at under `key`, and
    // keeps them there when the view goes.
    void rememberColumnWidths(const platform::LayoutMemory &memory, const QString &key);
    // The share of the grid's width each band takes, by grid column: the template's widths
    // until the trader resizes a band.
    QList<int> bandWeights() const { return m_bandWeights; }

    int currentPage() const { return iCurrentPage; }
    int sessionOfView() const { return id_session_view; }
    int traderOfView() const { return id_trader_view; }

    // Controls, named as the design names them.
    QComboBox *cbxNaprav = nullptr;
    QComboBox *cbxView = nullptr;
    QComboBox *cbxPageSize = nullptr;
    QToolButton *btnInfo = nullptr;
    QToolButton *depositBtn = nullptr;
    QTreeView *cxTreeList1 = nullptr;    // the filter row
    QToolButton *btnFilter = nullptr;
    QTreeView *cxDBTreeList1 = nullptr;  // the bids
    QWidget *pnlDetails = nullptr;       // the right-hand detail panel
    QWidget *pnlParticipant = nullptr;   // its upper part
    QTreeWidget *cxTreeList2 = nullptr;  // "Информация об участнике"
    QTreeWidget *cxTreeList3 = nullptr;  // " Информация о заявке"
    QScrollBar *cxScrollBar1 = nullptr;
    QLabel *lblCurList = nullptr;
    QLabel *pnlViewAct = nullptr;
    QLabel *pnlAllLot = nullptr;
    QTimer *Timer1 = nullptr;
    QLabel *hintOkrb = nullptr;          // the classifier hint

protected:
    // The archive asks for archived data; every archive selector then says "YES".
    QString fromOffText() const;
    // Whether "Заявки моей фирмы" is sent as an own-bids choice.
    virtual bool firmBidsAreOwn() const;
    // Builds the view from its template, in the parts below, top to bottom.
    void BuildView();
    QList<ViewColumnSpec> openViewTemplate();
    QWidget *buildHeaderStrip();
    void buildGrid(const QList<ViewColumnSpec> &columns, QWidget *parent);
    QWidget *buildFilterRow(const QList<ViewColumnSpec> &columns, QWidget *parent);
    void buildDetailPanel();
    QWidget *buildStatusBar();
    void buildClassifierHint();
    void connectControls();
    void alignFilterRow();
    void takeBandWeight(int column, int width);
    void endFilterEditing();
    void setUpScrollBar(int page);
    void showPageRange();
    void cxScrollBar1Change(int position);
    void cxDBTreeList1FocusedChanged(const QModelIndex &current);
    void cxDBTreeList1Collapsed(const QModelIndex &index);
    void cxDBTreeList1Expanded(const QModelIndex &index);
    void showClassifierHint(const QPoint &globalPos, const QModelIndex &row);
    void Timer1Timer();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void guarded(const std::function<void()> &step);
    int pageSize() const;
    bool isCollapsedLot(const QModelIndex &index) const;

    server::Tdata_Mod &m_data;
    const ViewContext &m_context;
    UniViewSettings m_settings;
    std::unique_ptr<server::Imarl_Loader> IL;
    std::unique_ptr<server::ClientDataSet> cdsView;
    ViewTreeModel *m_model = nullptr;
    QStandardItemModel *m_filterModel = nullptr;
    QSplitter *m_splitter = nullptr;
    QList<int> m_bandWeights;
    bool m_aligning = false;
    std::optional<platform::LayoutMemory> m_layoutMemory;
    QString m_layoutKey;

    QList<TMyRecord> lsumList;
    QString sParams;
    int id_session_view = 0;
    int id_trader_view = 0;
    int iCurrentPage = 1;
    int iFirst = 0;
    int iLast = 0;
    int iGetFromArch = 0;
    int iShowVgPanel = 0;
    int iBtnInfoPressed = 0;
    int iFirstExpand = 1;
    int iDontChangecxScrollBar1 = 0;
    int iDepositBtnVFirst = 0;
    QString gsNameOkrb;
    TdepositForm *depositForm = nullptr;
    int idClientGridNumber = 3;

private:
    platform::MessageHandler m_messageHandler;
};

} // namespace views
