#pragma once

#include "platform/layout_memory.h"
#include "platform/message_box.h"

#include <QMainWindow>
#include <QStringList>
#include <QVariant>

#include <functional>

#include <memory>
#include <optional>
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

namespace bid_editing {
class TUniForm;
struct BidFileCheck;
} // namespace bid_editing

namespace views {
class SessionLookupCombo;
class TUniArchView;
class TUniView;
} // namespace views

namespace shell {

class BrokerClients;
class DraftKeeper;
class MainWindowContext;
struct ServiceComponents;

// One editor form per goods group. The record owns the form; the form is never freed before
// the main window closes, so switching back to a goods group shows its unsent rows again.
struct TMyRec
{
    std::unique_ptr<bid_editing::TUniForm> form;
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
    // The session key the login gave (ClientLogin1's); sent with submitted and deleted lots.
    QString sSessionKey;
    // The first discovery URL of the connection: which exchange the drafts belong to.
    QString sDiscoveryAddress;

    // Bid workspace.
    std::vector<TMyRec> FormList;
    int current_form = 0; // goods-group key of the editor shown; 0 = none
    bid_editing::TUniForm *UniForm = nullptr; // both point into FormList
    bid_editing::TUniForm *UniFormUslOpl = nullptr;
    // The views of the chosen session on the first two tabs; replaced by the next choice.
    views::TUniView *UniView = nullptr;
    views::TUniArchView *UniArchView = nullptr;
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
    QAction *saveCommand = nullptr;
    QAction *openCommand = nullptr;

    QToolBar *toolBar = nullptr;
    QToolButton *tool_add_TB = nullptr;
    QToolButton *tool_edit_TB = nullptr;
    QToolButton *tool_del_TB = nullptr;
    QToolButton *tool_seek_TB = nullptr;
    QToolButton *tool_send_TB = nullptr;
    QToolButton *tool_save_TB = nullptr;
    QToolButton *tool_open_TB = nullptr;

    // Info strip; the broker's client, agreement and branch cells are BrokerClients' to run.
    BrokerClients *brokerClients = nullptr;
    QTableView *cxGrid1 = nullptr;
    QStandardItemModel *infoModel = nullptr;
    QPushButton *changeClientButton = nullptr;

    // Session strip.
    views::SessionLookupCombo *name_session_LookCombo = nullptr;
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

    // What the editors and views read from this window.
    const MainWindowContext &workspaceContext() const { return *m_context; }

    // Where messages and Yes/No questions go; message boxes with an empty caption by default.
    void setMessageHandler(platform::MessageHandler handler) { m_messageHandler = std::move(handler); }
    void setQuestionHandler(std::function<bool(const QString &caption, const QString &text)> handler)
    {
        m_questionHandler = std::move(handler);
    }
    void showMessage(const QString &text, platform::MessageIcon icon = platform::MessageIcon::None);
    bool askYesNo(const QString &caption, const QString &text);

    // Where "Сохранить" and "Открыть" take a file name from (empty: cancelled); a file
    // dialog by default.
    enum class BidFileDialog { Save, Open };
    void setBidFileChooser(std::function<QString(BidFileDialog, const QString &suggested)> chooser)
    {
        m_bidFileChooser = std::move(chooser);
    }
    // Asked when a file's values fail the editor's rules: true takes the lots that passed.
    // A dialog listing lot, column, value and reason by default.
    void setBidFileProblemsHandler(std::function<bool(const bid_editing::BidFileCheck &, int lotsInFile)> handler)
    {
        m_bidFileProblemsHandler = std::move(handler);
    }

    // The editors' lots are kept in the draft store at `path` (by default the user's); a
    // new path starts a new keeper, for editors created from then on.
    void setDraftStorePath(const QString &path);
    DraftKeeper &draftKeeper() const { return *m_drafts; }

    // Discovery, update check, login and notices, as the connect sequence chains them.
    ServiceComponents &services() const { return *m_services; }

    // The program file the connect sequence works from: "Quarrel.ini" is read from its
    // folder, and the update component keeps its work folder after its name. By default the
    // running executable.
    void setExecutablePath(const QString &path) { m_executablePath = path; }
    QString executablePath() const { return m_executablePath; }

    // What ending the program means; by default the application's event loop is asked to
    // end once the current handler returns.
    void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

    // Shows the window where the trader left it (maximised the first time) and from then on
    // keeps its geometry and the widths of the editors' and views' columns in `memory`,
    // saved when each closes.
    void showWithSavedLayout(const platform::LayoutMemory &memory = platform::LayoutMemory());
    const std::optional<platform::LayoutMemory> &layoutMemory() const { return m_layoutMemory; }

    // Session choice.
    void cxLookupComboBox1PropertiesInitPopup();
    void name_session_LookComboPropertiesEditValueChanged();
    void cxLookupComboBox1PropertiesCloseUp();

    // Goods groups and the editor forms.
    QString findItem() const;
    bid_editing::TUniForm *getUniFormObj() const;
    void RequestGoodsGroups();
    void FillGoodsGroups();
    void cbGoodsGroupPropertiesInitPopup();
    void cbGoodsGroupPropertiesCloseUp();
    void ShowEditorForm(int key);
    void CreateEditorForm(int key);
    void SetViewButtons();
    void SetEditorButtons();
    void cxPageControl1PageChanging(int newIndex);
    // Called by the deposit window.
    void resetDepositBtn();
    void repaintUniView();

public slots:
    // "Подключить БД": discovery, update check, login, notices, then the trader's data. A
    // cancelled or failed step of the services ends the program; an error thrown after
    // discovery leaves the window unconnected, for another try.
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
    // "Сохранить": the shown editor's lots into a bid file.
    void tool_save_TBClick();
    // "Открыть": a bid file's lots appended to the shown editor, after their check.
    void tool_open_TBClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createCommands();
    void assignShortcuts();
    void createToolBar();
    void createMenus();
    QWidget *createInfoStrip();
    QWidget *createSessionStrip();
    QWidget *createPageControl();
    QWidget *createEditingPage();
    void FormCreate();
    void FormClose();

    // The steps of connecting.
    bool StartServices();
    void RunPathLoader();
    void ReadSettings();
    void CompleteConnect();
    void tidyDrafts();
    void Terminate();
    void FillTraderGrid();
    void LoadBrokerClients();
    void DeleteSelectedLot();
    void runDepositProbe();
    void showBidCount();
    // Save and open act on the editor shown on the editing tab, and only there.
    void updateBidFileCommands(int page);

    server::Tdata_Mod &m_data;
    std::unique_ptr<MainWindowContext> m_context;
    std::unique_ptr<MainWindowContext> m_archiveContext;
    platform::MessageHandler m_messageHandler;
    std::function<bool(const QString &, const QString &)> m_questionHandler;
    std::unique_ptr<ServiceComponents> m_services;
    std::unique_ptr<DraftKeeper> m_drafts;
    QString m_executablePath;
    std::function<void()> m_terminate;
    std::function<QString(BidFileDialog, const QString &)> m_bidFileChooser;
    std::function<bool(const bid_editing::BidFileCheck &, int)> m_bidFileProblemsHandler;
    // Set once the window shows a remembered layout; windows built for tests keep none.
    std::optional<platform::LayoutMemory> m_layoutMemory;
};

// The group of the layout file that holds the main window.
extern const QString MainWindowLayoutKey;

// Where the help file is looked for: beside the executable.
QString helpFilePath();

} // namespace shell
