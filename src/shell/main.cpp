/*
 * Builds the main window: the commands with their shortcuts and tooltips, and a tool bar and menus
 * that share the same QAction objects. Below them sit a one-row info grid for the trader and firm,
 * a session strip, and a tab control with the submitted-bids, archive and editing pages. The
 * constructor lays out the widgets first, then FormCreate fills the info record, then the
 * services, draft path, termination hook and broker-client wiring are set up, so each step finds
 * the widgets it writes to. Closing saves the window geometry, flushes the drafts and clears the
 * editor bookkeeping.
 */
#include "shell/main.h"

#include "platform/tcolor.h"
#include "platform/user_error.h"
#include "platform/version_info.h"
#include "server/data_Unit.h"
#include "bid_editing/uni_form.h"
#include "drafts/draft_store.h"
#include "shell/application_setup.h"
#include "shell/broker_clients.h"
#include "shell/draft_keeper.h"
#include "shell/main_context.h"
#include "views/notifying_combo.h"
#include "views/session_lookup.h"
#include "shell/page_control.h"
#include "shell/safe_command.h"
#include "shell/service_components.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {

// Colour values in the TColor form; each goes through platform::colorFromTColor before Qt uses it.
constexpr qint32 panelColor = 14607333;
constexpr qint32 clSilver = 0xC0C0C0;
constexpr qint32 clMoneyGreen = 0xC0DCC0;
constexpr qint32 infoGridBackground = 16776176;
constexpr qint32 clGreen = 0x008000;

// Fixed pixel sizes: the strips keep these heights, and the grid and combo boxes keep these
// widths, whatever the window's size.
constexpr int toolButtonSize = 25;
constexpr int infoStripHeight = 71;
constexpr int infoGridWidth = 510;
constexpr int sessionStripHeight = 70;
constexpr int sessionBoxWidth = 576;
constexpr int goodsGroupBoxWidth = 472;
constexpr int goodsGroupNamePixelSize = 14;

// One info-grid column's caption and fixed width. The table below is indexed by the InfoColumn
// values, so its order must follow them.
struct InfoColumnDef
{
    const char16_t *caption;
    int width;
};

// The last four show the broker's client; they stay hidden until the broker asks for them.
constexpr InfoColumnDef infoColumns[Tmain_Form::InfoColumnCount] = {
    {u"ФИО трейдера", 142},
    {u"Рег. № трейдера", 98},
    {u"Участник биржевой торговли", 163},
    {u"Рег. № участника", 99},
    {u"Клиент участника биржевой торговли", 264},
    {u"Рег. № клиента", 90},
    {u"Тип договора", 88},
    {u"Обособленное структурное подразделение", 264},
};

// Gives the colour's "#rrggbb" name for use inside a style sheet.
QString cssColor(qint32 tColor)
{
    return platform::colorFromTColor(tColor).name();
}

QLabel *captionLabel(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

// A value label of the session strip: hidden until a session is chosen; texts come from the
// server, so they are never read as markup.
QLabel *sessionValueLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    // Keeps its place while hidden, so the captions above stay where they are.
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    label->setVisible(false);
    return label;
}

} // namespace

// The key under which LayoutMemory keeps this window's geometry, both for saving on close and for
// restoring on show.
const QString MainWindowLayoutKey = u"MainWindow"_s;

// The help file is looked for beside the executable; showHelp checks that it exists before asking
// the desktop to open it.
QString helpFilePath()
{
    return QCoreApplication::applicationDirPath() + u"/MarlowHelp.chm"_s;
}

// Both contexts are bound to this window and differ only in their flag; they are created before
// any widget exists.
Tmain_Form::Tmain_Form(server::Tdata_Mod &data, QWidget *parent)
    : QMainWindow(parent), m_data(data), m_context(std::make_unique<MainWindowContext>(*this, true)),
      m_archiveContext(std::make_unique<MainWindowContext>(*this, false))
{
    setObjectName(u"main_Form"_s);
    setWindowTitle(u"Торги с применением формульного ценообразования. Подача заявок"_s);
    setMinimumSize(1024, 768);

    // Only the window role is recoloured, so panels and strips without their own palette show the
    // panel colour.
    QPalette panel = palette();
    panel.setColor(QPalette::Window, platform::colorFromTColor(panelColor));
    setPalette(panel);

    createCommands();
    createToolBar();
    createMenus();

    auto *central = new QWidget(this);
    central->setObjectName(u"centralWidget"_s);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Top to bottom: the info strip, the session strip, then the page control, which takes all the
    // spare height (stretch 1) while it is visible.
    layout->addWidget(createInfoStrip());
    layout->addWidget(createSessionStrip());
    layout->addWidget(createPageControl(), 1);
    // Takes the room of the page control while that is hidden, so the strips stay at the top.
    layout->addStretch(0);
    setCentralWidget(central);

    // Needs infoModel and cxGrid1, which createInfoStrip made above, because it appends the record
    // and hides the client columns.
    FormCreate();

    // The window title is set in the constructor's first lines, so the services receive the final
    // caption.
    m_services = std::make_unique<ServiceComponents>(windowTitle());
    setDraftStorePath(drafts::DraftStore::defaultPath());
    m_executablePath = QCoreApplication::applicationFilePath();
    // As the platform ends a program: the loop ends once control is back in it.
    m_terminate = [] { QCoreApplication::exit(0); };

    // BrokerClients gets the grid, its model, the toggle command and the four client columns it
    // may show or hide, and is parented to this window.
    brokerClients = new BrokerClients(m_data, cxGrid1, infoModel, brokerClientsCommand,
                                      {ClientNameColumn, ClientRegNumberColumn, AgreementTypeColumn, FirmBranchColumn},
                                      this, this);
    brokerClients->setMessageHandler([this](const QString &text) { showMessage(text); });
    // The fields the editor reads follow the grid.
    connect(brokerClients, &BrokerClients::contextChanged, this, [this] {
        // Kept as plain fields: show_client_combo becomes 1 or 0, and the rest are copied as
        // BrokerClients reports them after each change.
        show_client_combo = brokerClients->show_client_combo() ? 1 : 0;
        reg_number_client = brokerClients->reg_number_client();
        id_firm_client = brokerClients->id_firm_client();
        vid_firm_branch = brokerClients->vid_firm_branch();
        iShowAgreementsComboBox = brokerClients->iShowAgreementsComboBox();
    });
}

Tmain_Form::~Tmain_Form() = default;

// Row 0 is the only row. FormCreate appends it, so before that runs, item returns null.
QStandardItem *Tmain_Form::infoCell(InfoColumn column) const
{
    return infoModel->item(0, column);
}

void Tmain_Form::createCommands()
{
    // An action gets a tooltip and a standard icon only when it has a hint. Those without one
    // (Exit, About, Help) are menu-only, and their icon argument is never used.
    const auto command = [this](const QString &objectName, const QString &text, const QString &hint,
                                QStyle::StandardPixmap icon, bool enabled) {
        auto *action = new QAction(text, this);
        action->setObjectName(objectName);
        if (!hint.isEmpty()) {
            action->setToolTip(hint);
            action->setIcon(style()->standardIcon(icon));
        }
        action->setEnabled(enabled);
        return action;
    };
    // Stands in for "no icon"; it is only passed with an empty hint, so it is never looked up.
    const QStyle::StandardPixmap noIcon = QStyle::SP_CustomBase;

    // The "&" marks each menu item's letter for Alt navigation; the visible captions stay
    // as they are.
    connectCommand = command(u"connectCommand"_s, u"&Подключить БД"_s, u"Подключить БД"_s, QStyle::SP_DriveNetIcon, true);
    exitCommand = command(u"exitCommand"_s, u"&Выход"_s, QString(), noIcon, true);
    addCommand = command(u"addCommand"_s, u"&Добавить "_s, u"Добавить"_s, QStyle::SP_FileDialogNewFolder, false);
    editCommand = command(u"editCommand"_s, u"&Редактировать"_s, u"Редактировать"_s, QStyle::SP_FileDialogDetailedView, false);
    deleteCommand = command(u"deleteCommand"_s, u"&Удалить"_s, u"Удалить"_s, QStyle::SP_TrashIcon, false);
    seekCommand = command(u"seekCommand"_s, u"&Поиск"_s, u"Поиск/Обновить"_s, QStyle::SP_BrowserReload, false);
    sendCommand = command(u"sendCommand"_s, u"&Отправить"_s, u"Отправить"_s, QStyle::SP_ArrowForward, false);
    brokerClientsCommand = command(u"brokerClientsCommand"_s, u"&Клиенты брокера"_s, u"Клиенты брокера"_s, QStyle::SP_DirHomeIcon, false);
    noticeBoardCommand = command(u"noticeBoardCommand"_s, u"Доска объявлений"_s, u"Доска объявлений"_s, QStyle::SP_MessageBoxInformation, false);
    aboutCommand = command(u"aboutCommand"_s, u"&О программе"_s, QString(), noIcon, true);
    helpCommand = command(u"helpCommand"_s, u"&Помощь"_s, QString(), noIcon, true);
    saveCommand = command(u"saveCommand"_s, u"&Сохранить"_s, u"Сохранить"_s, QStyle::SP_DialogSaveButton, false);
    openCommand = command(u"openCommand"_s, u"&Открыть"_s, u"Открыть"_s, QStyle::SP_DialogOpenButton, false);
    // Must follow the creation of every action and its hint, because it appends each action's
    // first key to its tooltip.
    assignShortcuts();

    // Shown only once the firm turns out to be a broker.
    brokerClientsCommand->setVisible(false);

    // Toggle commands stay pressed while they run; ToggleClientColumns keeps its own state
    // (pressed while the client columns are shown).
    for (QAction *toggle : {addCommand, editCommand, deleteCommand, seekCommand, brokerClientsCommand})
        toggle->setCheckable(true);

    // bind wraps the handler in connectSafely. bindReleasing also unchecks the toggle on the way
    // out, whether the handler returns or throws, because the scope guard runs during unwinding.
    const auto bind = [this](QAction *action, void (Tmain_Form::*handler)()) {
        connectSafely(action, &QAction::triggered, this, handler);
    };
    const auto bindReleasing = [this](QAction *action, void (Tmain_Form::*handler)()) {
        connectSafely(action, &QAction::triggered, this, [this, action, handler] {
            // Released before an error is shown, so the button never stays down behind the box.
            const auto release = qScopeGuard([action] { action->setChecked(false); });
            (this->*handler)();
        });
    };
    bind(connectCommand, &Tmain_Form::ConnectDB);
    // Exit goes through close(), so closeEvent saves the layout and flushes the drafts exactly as
    // the window's own close button does.
    connectSafely(exitCommand, &QAction::triggered, this, [this] { close(); });
    bindReleasing(addCommand, &Tmain_Form::tool_add_TBClick);
    bindReleasing(editCommand, &Tmain_Form::tool_edit_TBClick);
    bindReleasing(deleteCommand, &Tmain_Form::tool_del_TBClick);
    bindReleasing(seekCommand, &Tmain_Form::tool_seek_TBClick);
    bind(sendCommand, &Tmain_Form::tool_send_TBClick);
    // Bound without release, so the button's checked state stays as ToggleClientColumns leaves it.
    bind(brokerClientsCommand, &Tmain_Form::ToggleClientColumns);
    bind(noticeBoardCommand, &Tmain_Form::showNoticeBoard);
    bind(aboutCommand, &Tmain_Form::showAbout);
    bind(helpCommand, &Tmain_Form::showHelp);
    bind(saveCommand, &Tmain_Form::tool_save_TBClick);
    bind(openCommand, &Tmain_Form::tool_open_TBClick);
}

void Tmain_Form::assignShortcuts()
{
    // The keys most desktops use for the same meaning (open, new, find, quit, help), so that
    // a trader's habits carry over; Ins, Del and F5 act on the grid as in any table. Spelt
    // out, because the standard keys differ between desktop themes and some have none. A
    // line edit that has the focus keeps Del for itself, so deleting text in a cell never
    // deletes the row.
    const struct
    {
        QAction *action;
        QList<QKeySequence> keys;
    } table[] = {
        {connectCommand, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {exitCommand, {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {addCommand, {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {editCommand, {QKeySequence(Qt::CTRL | Qt::Key_E)}},
        {deleteCommand, {QKeySequence(Qt::Key_Delete)}},
        {seekCommand, {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_F)}},
        {sendCommand, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
        {brokerClientsCommand, {QKeySequence(Qt::CTRL | Qt::Key_K)}},
        {noticeBoardCommand, {QKeySequence(Qt::CTRL | Qt::Key_B)}},
        {aboutCommand, {QKeySequence(Qt::CTRL | Qt::Key_F1)}},
        {helpCommand, {QKeySequence(Qt::Key_F1)}},
        {saveCommand, {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {openCommand, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}},
    };
    for (const auto &entry : table) {
        const QList<QKeySequence> &keys = entry.keys;
        entry.action->setShortcuts(keys);
        // Active wherever the focus is in the main window, also while the menu bar is closed.
        entry.action->setShortcutContext(Qt::WindowShortcut);
        // A missing tooltip, or one equal to the caption without "&", is replaced by the trimmed
        // caption; a different hint is kept. For example, "&Добавить " with hint "Добавить" keeps
        // the hint and becomes "Добавить (Ins)". Exit, with no hint, becomes "Выход (Ctrl+Q)".
        QString hint = entry.action->toolTip();
        if (hint.isEmpty() || hint == QString(entry.action->text()).remove(u'&'))
            hint = QString(entry.action->text()).remove(u'&').trimmed();
        // Only the first key is shown, so seekCommand reads "Поиск/Обновить (F5)", not its Ctrl+F.
        if (!keys.isEmpty())
            hint += u" ("_s + keys.first().toString(QKeySequence::NativeText) + u')';
        entry.action->setToolTip(hint);
    }
}

void Tmain_Form::createToolBar()
{
    toolBar = new QToolBar(this);
    toolBar->setObjectName(u"toolBar"_s);
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(16, 16));
    // A vertical gradient from silver at the top to the panel colour at the bottom, so the bar
    // blends into the strips below it.
    toolBar->setStyleSheet(u"QToolBar { border: none; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
                           "stop: 0 %1, stop: 1 %2); }"_s
                               .arg(cssColor(clSilver), cssColor(panelColor)));
    addToolBar(Qt::TopToolBarArea, toolBar);
    // The tool bar is part of the window's fixed layout; no context menu offers to hide it.
    setContextMenuPolicy(Qt::NoContextMenu);
    // With its toggle action hidden as well, the tool bar cannot be switched off from any menu.
    toolBar->toggleViewAction()->setVisible(false);

    // Looks up the button the tool bar made for the action just added, fixes it at 25 by 25
    // pixels, and names it after the action's caption without "&".
    const auto button = [this](QAction *action, const QString &objectName) {
        toolBar->addAction(action);
        auto *widget = qobject_cast<QToolButton *>(toolBar->widgetForAction(action));
        widget->setObjectName(objectName);
        widget->setFixedSize(toolButtonSize, toolButtonSize);
        // A picture alone tells a screen reader nothing.
        widget->setAccessibleName(QString(action->text()).remove(u'&').trimmed());
        return widget;
    };
    // The connect, broker-client and notice-board buttons are not stored; they follow their
    // actions' enabled and visible state.
    button(connectCommand, u"connectButton"_s);
    tool_open_TB = button(openCommand, u"tool_open_TB"_s);
    tool_save_TB = button(saveCommand, u"tool_save_TB"_s);
    toolBar->addSeparator();
    tool_add_TB = button(addCommand, u"tool_add_TB"_s);
    tool_edit_TB = button(editCommand, u"tool_edit_TB"_s);
    tool_del_TB = button(deleteCommand, u"tool_del_TB"_s);
    tool_seek_TB = button(seekCommand, u"tool_seek_TB"_s);
    toolBar->addSeparator();
    tool_send_TB = button(sendCommand, u"tool_send_TB"_s);
    button(brokerClientsCommand, u"brokerClientsButton"_s);
    toolBar->addSeparator();
    button(noticeBoardCommand, u"noticeBoardButton"_s);
}

void Tmain_Form::createMenus()
{
    // A null entry in the list becomes a separator, so each menu's grouping reads directly from
    // its initializer list.
    const auto menu = [this](const QString &title, const QString &objectName, std::initializer_list<QAction *> actions) {
        QMenu *m = menuBar()->addMenu(title);
        m->setObjectName(objectName);
        for (QAction *action : actions) {
            if (action)
                m->addAction(action);
            else
                m->addSeparator();
        }
    };
    menuBar()->setObjectName(u"mainMenu"_s);
    // The menus reuse the tool bar's actions, so enabling, hiding or checking an action changes
    // both places at once.
    menu(u"&Файл"_s, u"fileMenu"_s, {connectCommand, nullptr, openCommand, saveCommand, nullptr, exitCommand});
    menu(u"&Редактирование"_s, u"editMenu"_s, {addCommand, editCommand, deleteCommand, seekCommand});
    menu(u"&Инструменты"_s, u"toolsMenu"_s, {sendCommand, brokerClientsCommand});
    menu(u"&Справка"_s, u"helpMenu"_s, {aboutCommand, helpCommand});
}

QWidget *Tmain_Form::createInfoStrip()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(u"infoStrip"_s);
    strip->setFixedHeight(infoStripHeight);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 4, 0);

    // Created with no rows; FormCreate adds the single record that every later step writes into.
    infoModel = new QStandardItemModel(0, InfoColumnCount, this);
    infoModel->setObjectName(u"infoModel"_s);
    for (int column = 0; column < InfoColumnCount; ++column)
        infoModel->setHeaderData(column, Qt::Horizontal, QString::fromUtf16(infoColumns[column].caption));

    cxGrid1 = new QTableView(strip);
    cxGrid1->setObjectName(u"cxGrid1"_s);
    cxGrid1->setAccessibleName(u"Трейдер и участник торговли"_s);
    cxGrid1->setModel(infoModel);
    cxGrid1->setFixedWidth(infoGridWidth);
    // With scroll bars off and a fixed 510-pixel width, only columns within that width show. The
    // first four widths sum to 502, so they fit; the client columns are hidden at start.
    cxGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->setWordWrap(true);
    // A display only: no editing, no selection and no keyboard focus, so Tab skips the grid
    // entirely.
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    cxGrid1->setFocusPolicy(Qt::NoFocus);
    QHeaderView *header = cxGrid1->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStyleSheet(u"QHeaderView::section { background-color: %1; border: none; "
                          "border-right: 1px solid %2; border-bottom: 1px solid %2; padding: 2px; }"_s
                              .arg(platform::colorFromTColor(clMoneyGreen).name(), QColor(Qt::gray).name()));
    // Section widths come from infoColumns in column order; the Fixed resize mode keeps the trader
    // from dragging them.
    for (int column = 0; column < InfoColumnCount; ++column)
        header->resizeSection(column, infoColumns[column].width);
    QPalette gridPalette = cxGrid1->palette();
    gridPalette.setColor(QPalette::Base, platform::colorFromTColor(infoGridBackground));
    cxGrid1->setPalette(gridPalette);
    // The record grows with its text (a long firm name wraps) instead of cutting it off.
    connect(infoModel, &QStandardItemModel::dataChanged, cxGrid1, &QTableView::resizeRowsToContents);
    layout->addWidget(cxGrid1);
    layout->addStretch(1);

    // Kept for its place in the strip; nothing shows it or reacts to it.
    changeClientButton = new QPushButton(u"Изменить данные клиента брокера"_s, strip);
    changeClientButton->setObjectName(u"changeClientButton"_s);
    changeClientButton->setVisible(false);
    layout->addWidget(changeClientButton);
    return strip;
}

QWidget *Tmain_Form::createSessionStrip()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(u"sessionStrip"_s);
    strip->setFixedHeight(sessionStripHeight);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    // Captions may wrap: at the minimum window width the session box leaves little room.
    const auto caption = [](const QString &text, const QString &objectName, QWidget *parent) {
        QLabel *label = captionLabel(text, objectName, parent);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };

    auto *sessionBox = new QGroupBox(u"Выбор торговой  сессии"_s, strip);
    sessionBox->setObjectName(u"sessionGroupBox"_s);
    auto *sessionLayout = new QVBoxLayout(sessionBox);
    sessionLayout->setContentsMargins(6, 2, 6, 2);
    // The session box is added to the layout here, but it stays disabled; CompleteConnect enables
    // it only after every connect step has succeeded.
    name_session_LookCombo = new views::SessionLookupCombo(sessionBox);
    name_session_LookCombo->setObjectName(u"name_session_LookCombo"_s);
    name_session_LookCombo->setFixedWidth(sessionBoxWidth);
    name_session_LookCombo->setAccessibleName(u"Выбор торговой сессии"_s);
    name_session_LookCombo->setEnabled(false);
    // All three handlers go through connectSafely, like the commands, so an exception from a
    // session handler is treated as a command's would be.
    connectSafely(name_session_LookCombo, &views::NotifyingComboBox::initPopup, this,
                  &Tmain_Form::cxLookupComboBox1PropertiesInitPopup);
    connectSafely(name_session_LookCombo, &views::SessionLookupCombo::editValueChanged, this,
                  &Tmain_Form::name_session_LookComboPropertiesEditValueChanged);
    connectSafely(name_session_LookCombo, &views::NotifyingComboBox::closeUp, this,
                  &Tmain_Form::cxLookupComboBox1PropertiesCloseUp);
    sessionLayout->addWidget(name_session_LookCombo);
    layout->addWidget(sessionBox);

    auto *numberBox = new QGroupBox(strip);
    numberBox->setObjectName(u"sessionNumberGroupBox"_s);
    auto *numberLayout = new QGridLayout(numberBox);
    numberLayout->setContentsMargins(6, 2, 6, 2);
    numberLayout->addWidget(caption(u"Номер сессии:"_s, u"sessionNumberCaption"_s, numberBox), 0, 0);
    numberLayout->addWidget(caption(u"Дата проведения сессии: "_s, u"sessionDateCaption"_s, numberBox), 0, 1);
    sessionNumberLabel = sessionValueLabel(u"sessionNumberLabel"_s, numberBox);
    // A placeholder text, which stays unseen until the label is shown for a chosen session.
    sessionNumberLabel->setText(u"[ ... ]"_s);
    sessionDateLabel = sessionValueLabel(u"sessionDateLabel"_s, numberBox);
    numberLayout->addWidget(sessionNumberLabel, 1, 0);
    numberLayout->addWidget(sessionDateLabel, 1, 1);
    layout->addWidget(numberBox);

    auto *stageBox = new QGroupBox(strip);
    stageBox->setObjectName(u"sessionStageGroupBox"_s);
    auto *stageLayout = new QGridLayout(stageBox);
    stageLayout->setContentsMargins(6, 2, 6, 2);
    stageLayout->addWidget(caption(u"Стадия сессии:"_s, u"sessionStageCaption"_s, stageBox), 0, 0);
    stageLayout->addWidget(caption(u"Текущая биржевая дата:"_s, u"exchangeDateCaption"_s, stageBox), 0, 1);
    sessionStageLabel = sessionValueLabel(u"sessionStageLabel"_s, stageBox);
    // A long stage name wraps within its column instead of widening the strip.
    sessionStageLabel->setWordWrap(true);
    exchangeDateLabel = sessionValueLabel(u"exchangeDateLabel"_s, stageBox);
    stageLayout->addWidget(sessionStageLabel, 1, 0);
    stageLayout->addWidget(exchangeDateLabel, 1, 1);
    layout->addWidget(stageBox);
    layout->addStretch(1);
    return strip;
}

QWidget *Tmain_Form::createPageControl()
{
    auto *pageControl = new PageControl(this);
    cxPageControl1 = pageControl;
    cxPageControl1->setObjectName(u"cxPageControl1"_s);

    // The views of a session are put into these pages filling them.
    const auto page = [this](const QString &objectName) {
        auto *widget = new QWidget(cxPageControl1);
        widget->setObjectName(objectName);
        auto *layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        return widget;
    };
    submittedBidsPage = page(u"submittedBidsPage"_s);
    archivePage = page(u"archivePage"_s);
    editingPage = createEditingPage();
    // Inserted in this order, each at its own enum index, so the indices used elsewhere (such as
    // setCurrentIndex(SubmittedBidsPage) on connect) name these pages.
    cxPageControl1->insertTab(SubmittedBidsPage, submittedBidsPage, u"Поданные заявки"_s);
    cxPageControl1->insertTab(ArchivePage, archivePage, u"Архив"_s);
    cxPageControl1->insertTab(EditingPage, editingPage, u"Редактирование"_s);
    pageControl->setTabBold(ArchivePage, true);

    // Each tab switch runs the page handler inside runSafely, with the new index.
    connect(cxPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        runSafely(this, [this, index] { cxPageControl1PageChanging(index); });
    });

    // Hidden and disabled until ConnectDB shows and enables it; meanwhile the stretch added in the
    // constructor holds its place.
    cxPageControl1->setVisible(false);
    cxPageControl1->setEnabled(false);
    return cxPageControl1;
}

QWidget *Tmain_Form::createEditingPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(u"editingPage"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *goodsStrip = new QWidget(page);
    goodsStrip->setObjectName(u"goodsGroupStrip"_s);
    auto *goodsLayout = new QGridLayout(goodsStrip);
    QLabel *goodsGroupCaption = captionLabel(u"Товарная группа"_s, u"goodsGroupCaption"_s, goodsStrip);
    goodsLayout->addWidget(goodsGroupCaption, 0, 0);
    goodsLayout->addWidget(captionLabel(u"Количество заявок:"_s, u"bidCountCaption"_s, goodsStrip), 0, 1);
    auto *goodsGroups = new views::NotifyingComboBox(goodsStrip);
    cbGoodsGroup = goodsGroups;
    cbGoodsGroup->setObjectName(u"cbGoodsGroup"_s);
    goodsGroupCaption->setBuddy(cbGoodsGroup);
    // The combo's accessible name is taken from its caption's text, so both read the same.
    cbGoodsGroup->setAccessibleName(goodsGroupCaption->text());
    connectSafely(goodsGroups, &views::NotifyingComboBox::initPopup, this, &Tmain_Form::cbGoodsGroupPropertiesInitPopup);
    connectSafely(goodsGroups, &views::NotifyingComboBox::closeUp, this, &Tmain_Form::cbGoodsGroupPropertiesCloseUp);
    cbGoodsGroup->setFixedWidth(goodsGroupBoxWidth);
    goodsLayout->addWidget(cbGoodsGroup, 1, 0);
    // Holds the code of each goods group at the position of its name in cbGoodsGroup.
    cbGoodsGroupStatCode = new QComboBox(goodsStrip);
    cbGoodsGroupStatCode->setObjectName(u"cbGoodsGroupStatCode"_s);
    // Never shown: it only keeps the codes in step with the visible names.
    cbGoodsGroupStatCode->setVisible(false);
    bidCountLabel = new QLabel(goodsStrip);
    bidCountLabel->setObjectName(u"bidCountLabel"_s);
    goodsLayout->addWidget(bidCountLabel, 1, 1);
    // The stretch in the third column keeps the combo box and count label packed at the left.
    goodsLayout->setColumnStretch(2, 1);
    layout->addWidget(goodsStrip);

    auto *nameStrip = new QWidget(page);
    nameStrip->setObjectName(u"goodsGroupNameStrip"_s);
    auto *nameLayout = new QHBoxLayout(nameStrip);
    goodsGroupNameLabel = new QLabel(nameStrip);
    goodsGroupNameLabel->setObjectName(u"goodsGroupNameLabel"_s);
    // Plain text, so a goods group name from the server is never read as markup.
    goodsGroupNameLabel->setTextFormat(Qt::PlainText);
    QFont nameFont = goodsGroupNameLabel->font();
    nameFont.setPixelSize(goodsGroupNamePixelSize);
    nameFont.setBold(true);
    goodsGroupNameLabel->setFont(nameFont);
    QPalette namePalette = goodsGroupNameLabel->palette();
    namePalette.setColor(QPalette::WindowText, platform::colorFromTColor(clGreen));
    goodsGroupNameLabel->setPalette(namePalette);
    nameLayout->addWidget(goodsGroupNameLabel);
    layout->addWidget(nameStrip);

    // Fills all the page's remaining height (stretch 1) below the goods-group strips.
    editorPages = new QStackedWidget(page);
    editorPages->setObjectName(u"editorPages"_s);
    layout->addWidget(editorPages, 1);
    return page;
}

void Tmain_Form::FormCreate()
{
    // Every later step writes into this record; it exists before any data arrives.
    QList<QStandardItem *> record;
    for (int column = 0; column < InfoColumnCount; ++column) {
        auto *cell = new QStandardItem;
        cell->setFlags(Qt::ItemIsEnabled);
        record.append(cell);
    }
    infoModel->appendRow(record);
    // Hides every column from ClientNameColumn to the end, which is the four broker-client
    // columns, until BrokerClients shows them.
    for (int column = ClientNameColumn; column < InfoColumnCount; ++column)
        cxGrid1->setColumnHidden(column, true);

    setNumberAndDateSettings();
}

// Resets the editor bookkeeping to empty. closeEvent calls it only after the drafts have been
// flushed, so no save still needs these forms.
void Tmain_Form::FormClose()
{
    UniForm = nullptr;
    UniFormUslOpl = nullptr;
    current_form = 0;
    FormList.clear();
}

void Tmain_Form::showWithSavedLayout(const platform::LayoutMemory &memory)
{
    // Kept so that closeEvent can save the geometry back under the same key.
    m_layoutMemory = memory;
    // The first run, and a file that could not be read, open maximised as designed.
    if (m_layoutMemory->restoreWindow(MainWindowLayoutKey, *this))
        show();
    else
        showMaximized();
}

void Tmain_Form::closeEvent(QCloseEvent *event)
{
    // The geometry is saved only when showWithSavedLayout has been given a memory.
    if (m_layoutMemory)
        m_layoutMemory->saveWindow(MainWindowLayoutKey, *this);
    // The editors' lots reach the store before the editors go.
    m_drafts->flush();
    FormClose();
    QMainWindow::closeEvent(event);
}

void Tmain_Form::ToggleClientColumns()
{
    brokerClients->ToggleClientColumns();
}

void Tmain_Form::showAbout()
{
    platform::showMessageBox(this, u"Версия программы: "_s + platform::fileVersion(), platform::MessageIcon::Information);
}

void Tmain_Form::showHelp()
{
    const QString path = helpFilePath();
    // Both failures are thrown as platform::UserError, with the path in the platform's native
    // separators.
    if (!QFileInfo(path).isFile())
        throw platform::UserError(u"Файл справки не найден: "_s + QDir::toNativeSeparators(path));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw platform::UserError(u"Не найдена программа для просмотра файла справки "_s + QDir::toNativeSeparators(path));
}

// Turns off edit and seek together; the other commands keep their state.
void Tmain_Form::DisableEditSeek()
{
    editCommand->setEnabled(false);
    seekCommand->setEnabled(false);
}

} // namespace shell
