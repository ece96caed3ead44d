#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

namespace server {
class Tdata_Mod;
}

namespace shell {

// One editor form per goods group. The record owns the form; the form is never freed before
// the main window closes, so switching back to a goods group shows its unsent rows again.
struct TMyRec
{
    std::unique_ptr<QWidget> form;
    int indx = 0; // the goods-group key the form was created for
};

// The main window: tool bar and menu, the info strip with the trader's and firm's data, the
// session strip, and the page control with the two views and the bid workspace. It holds
// the session context that the views and editor forms read.
class Tmain_Form : public QMainWindow
{
    Q_OBJECT

public:
    // Columns of the info grid's one record, in display order.
    enum InfoColumn : int {
        TraderNameColumn,
        TraderRegNumberColumn,
        FirmNameColumn,
        FirmRegNumberColumn,
        ClientNameColumn,
        ClientRegNumberColumn,
        AgreementTypeColumn,
        FirmBranchColumn,
        InfoColumnCount
    };

    // Tabs of cxPageControl1, in order.
    enum PageIndex : int { SubmittedBidsPage, ArchivePage, EditingPage };

    explicit Tmain_Form(server::Tdata_Mod &data, QWidget *parent = nullptr);
    ~Tmain_Form() override;

    server::Tdata_Mod &dataMod() const { return m_data; }

    // The cell of the info grid's one record in `column`.
    QStandardItem *infoCell(InfoColumn column) const;

    // Session context.
    int id_trader = 0;
    int id_firm = 0;
    bool firm_is_broker = false;
    QString reg_number_broker;
    int id_session = 0;
    int id_type_market = 0;
    int id_session_stage = 0;
    QString reg_number_client;
    int id_firm_client = 0;
    QVariant vid_firm_branch; // null, or the id of the chosen branch
    int active_connect = 0;
    QString sProxy;
    QString sUserProxy;
    QString sPasswordProxy;

    // Bid workspace.
    std::vector<TMyRec> FormList;
    int current_form = 0; // goods-group key of the editor shown; 0 = none
    QWidget *UniForm = nullptr; // both point into FormList
    QWidget *UniFormUslOpl = nullptr;
    QStringList saArray; // the goods groups as (name, code) pairs
    QString sNameStatGroup;
    QString sSaveForSession;
    int iMyBidIsSelected = 0;
    int iToolEditEnable = 0;
    int iBlockSendButton = 0;
    int iExcelOutput = 0;
    int iShowAgreementsComboBox = 0;
    int show_client_combo = 0;
    int edit_del_visible = 0;
    int NameSessionLookComboChanged = 0;

    // Commands: each action is shared by its tool button and its menu item, so enabling,
    // hiding or pressing one does the same to the other.
    QAction *connectCommand = nullptr;
    QAction *exitCommand = nullptr;
    QAction *addCommand = nullptr;
    QAction *editCommand = nullptr;
    QAction *deleteCommand = nullptr;
    QAction *seekCommand = nullptr;
    QAction *sendCommand = nullptr;
    QAction *brokerClientsCommand = nullptr;
    QAction *noticeBoardCommand = nullptr;
    QAction *aboutCommand = nullptr;
    QAction *helpCommand = nullptr;

    QToolBar *toolBar = nullptr;
    QToolButton *tool_add_TB = nullptr;
    QToolButton *tool_edit_TB = nullptr;
    QToolButton *tool_del_TB = nullptr;
    QToolButton *tool_seek_TB = nullptr;
    QToolButton *tool_send_TB = nullptr;

    // Info strip.
    QTableView *cxGrid1 = nullptr;
    QStandardItemModel *infoModel = nullptr;
    QPushButton *changeClientButton = nullptr;

    // Session strip.
    QComboBox *name_session_LookCombo = nullptr;
    QLabel *sessionNumberLabel = nullptr;
    QLabel *sessionDateLabel = nullptr;
    QLabel *sessionStageLabel = nullptr;
    QLabel *exchangeDateLabel = nullptr;

    // Page control and the bid workspace on its third tab.
    QTabWidget *cxPageControl1 = nullptr;
    QWidget *submittedBidsPage = nullptr;
    QWidget *archivePage = nullptr;
    QWidget *editingPage = nullptr;
    QComboBox *cbGoodsGroup = nullptr;
    QComboBox *cbGoodsGroupStatCode = nullptr;
    QLabel *bidCountLabel = nullptr;
    QLabel *goodsGroupNameLabel = nullptr;
    QStackedWidget *editorPages = nullptr; // hosts the editor forms, one page each

public slots:
    // "Подключить БД".
    void ConnectDB();
    void tool_add_TBClick();
    void tool_edit_TBClick();
    void tool_del_TBClick();
    void tool_seek_TBClick();
    void tool_send_TBClick();
    // "Клиенты брокера".
    void ToggleClientColumns();
    // "Доска объявлений".
    void showNoticeBoard();
    // "О программе".
    void showAbout();
    // "Помощь". Throws platform::UserError when the help file is missing or cannot be opened.
    void showHelp();
    void DisableEditSeek();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createCommands();
    void createToolBar();
    void createMenus();
    QWidget *createInfoStrip();
    QWidget *createSessionStrip();
    QWidget *createPageControl();
    QWidget *createEditingPage();
    void FormCreate();
    void FormClose();

    server::Tdata_Mod &m_data;
};

// Where the help file is looked for: beside the executable.
QString helpFilePath();

} // namespace shell
