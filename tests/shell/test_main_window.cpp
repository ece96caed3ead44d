// The main window as the program opens it, before connecting.
#include "bid_editing/uni_form.h"
#include "shell/main.h"
#include "shell/main_context.h"

#include "platform/message_box.h"
#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/page_control.h"
#include "shell/safe_command.h"
#include "views/session_lookup.h"
#include "support/url_recorder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

struct SeenBox
{
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Waits for the next modal message box, records what it shows and presses its OK button.
// Call before the action that opens the box.
std::shared_ptr<SeenBox> answerNextMessageBox()
{
    // Shared between the caller and the timer's lambda. The action's modal box runs its own event
    // loop inside trigger(), and the timer fires there. So the fields are already filled when
    // trigger() returns, and the test can check them straight away.
    auto seen = std::make_shared<SeenBox>();
    // Parented to qApp rather than to a local object, so the timer outlives this function's scope;
    // it removes itself with deleteLater once it has finished.
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    // The lambda is not mutable, so the try count lives behind a shared pointer that every tick
    // can increment.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, tries] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // No box yet: keep polling. After 500 ticks of 10 ms, about five seconds, it gives up, and
        // seen stays false so the caller's QVERIFY fails instead of hanging.
        if (!box && ++*tries < 500)
            return;
        // The timer stops on the first box found or on giving up, so each call answers at most one
        // box; a second box needs a second call.
        poll->stop();
        poll->deleteLater();
        if (!box)
            return;
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        // Pressing OK, or rejecting a box without one, ends the box's modal loop so the action
        // that opened it can return.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    poll->start();
    return seen;
}

using testsupport::UrlRecorder;

// Gives the visible caption for the widget kinds layoutTexts checks. Any other kind yields an
// empty string, which rows with an empty expected text would also match.
QString textOf(QWidget *widget)
{
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        return box->title();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return {};
}

} // namespace

// init builds a fresh data module and window for every test function and cleanup destroys them, so
// no test sees another's changes.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numberAndDateSettings();
    void windowFontIsTahoma();
    void passwordFieldsMaskWithAsterisks();
    void commandsAtStart_data();
    void commandsAtStart();
    void onlyFourCommandsReactBeforeConnecting();
    void toggleCommandIsReleasedAfterItRuns_data();
    void toggleCommandIsReleasedAfterItRuns();
    void layoutTexts_data();
    void layoutTexts();
    void layoutSizes_data();
    void layoutSizes();
    void infoGridColumns_data();
    void infoGridColumns();
    void infoGridHoldsOneRecordWithoutScrollBars();
    void pageControlHiddenWithThreeTabs();
    void aboutShowsVersion();
    void messageBoxShowsTextAsPlainText_data();
    void messageBoxShowsTextAsPlainText();
    void helpOpensFileBesideExecutable();
    void helpWithoutFileSaysSo();
    void commandErrorIsShownAndWindowStaysUsable_data();
    void commandErrorIsShownAndWindowStaysUsable();
    void exitClosesWindow();
    void closingFreesEditorForms();
    void screenshotUnconnected();

private:
    // Searches all descendants of the window by object name and returns nullptr when there is no
    // match, which most callers guard with QVERIFY.
    template <typename T>
    T *find(const QString &objectName)
    {
        return m_window->findChild<T *>(objectName);
    }

    // The window is built from a reference to this data module, so cleanup resets the window
    // before the module.
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    // Texts the window hands to its message handler, gathered by the handler installed in init.
    QStringList m_messages;
};

void TestMainWindow::initTestCase()
{
    // The window as the program shows it: Russian standard buttons, the window font.
    shell::setUpApplication(*qApp);
}

void TestMainWindow::init()
{
    // The data module must exist before the window, which takes it by reference.
    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    m_messages.clear();
    // The icon argument is ignored; only the text is kept.
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    // A fixed size makes the layout size checks and the screenshot the same on each run.
    m_window->resize(1024, 768);
    m_window->show();
    // Waiting until the window is exposed makes geometry, visibility and grab() results valid for
    // the tests.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMainWindow::cleanup()
{
    // Window first, then the data module it refers to.
    m_window.reset();
    m_data.reset();
}

void TestMainWindow::numberAndDateSettings()
{
    const QLocale locale;
    QCOMPARE(locale.decimalPoint(), u","_s);
    QCOMPARE(locale.groupSeparator(), u"\u00A0"_s);
    // Worked example: 1234567.25 with two decimals becomes "1 234 567,25", with no-break spaces
    // between the groups and a comma before the fraction.
    QCOMPARE(locale.toString(1234567.25, 'f', 2), u"1\u00A0234\u00A0567,25"_s);
    // 5 March 2026 in the short format gives day.month.year with leading zeros.
    QCOMPARE(locale.toString(QDate(2026, 3, 5), QLocale::ShortFormat), u"05.03.2026"_s);
}

void TestMainWindow::windowFontIsTahoma()
{
    // ./test installs Wine's fonts, so the window font is the real Tahoma, not a stand-in.
    QCOMPARE(QApplication::font().family(), u"Tahoma"_s);
    QCOMPARE(QApplication::font().pointSize(), 8);
    // The info grid must carry the same family as the application font.
    QCOMPARE(m_window->cxGrid1->font().family(), u"Tahoma"_s);
}

void TestMainWindow::passwordFieldsMaskWithAsterisks()
{
    QLineEdit password;
    password.setEchoMode(QLineEdit::Password);
    password.setText(u"секрет"_s);
    password.show();
    QVERIFY(QTest::qWaitForWindowExposed(&password));
    // One asterisk per character: the six Cyrillic letters give six asterisks.
    QCOMPARE(password.displayText(), u"******"_s);
}

// One row per command: its menu, menu caption, tool button, tooltip hint and its enabled, visible
// and checkable state before connecting.
void TestMainWindow::commandsAtStart_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("menu");      // empty: no menu item
    QTest::addColumn<QString>("menuText");
    QTest::addColumn<QString>("button");    // empty: no tool button
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("toggle");

    QTest::newRow("connect") << u"connectCommand"_s << u"Файл"_s << u"Подключить БД"_s << u"connectButton"_s
                             << u"Подключить БД"_s << true << true << false;
    QTest::newRow("exit") << u"exitCommand"_s << u"Файл"_s << u"Выход"_s << QString() << QString() << true << true
                          << false;
    // The expected menu caption ends in a space, and the comparison is exact.
    QTest::newRow("add") << u"addCommand"_s << u"Редактирование"_s << u"Добавить "_s << u"tool_add_TB"_s
                         << u"Добавить"_s << false << true << true;
    QTest::newRow("edit") << u"editCommand"_s << u"Редактирование"_s << u"Редактировать"_s << u"tool_edit_TB"_s
                          << u"Редактировать"_s << false << true << true;
    QTest::newRow("delete") << u"deleteCommand"_s << u"Редактирование"_s << u"Удалить"_s << u"tool_del_TB"_s
                            << u"Удалить"_s << false << true << true;
    QTest::newRow("seek") << u"seekCommand"_s << u"Редактирование"_s << u"Поиск"_s << u"tool_seek_TB"_s
                          << u"Поиск/Обновить"_s << false << true << true;
    QTest::newRow("send") << u"sendCommand"_s << u"Инструменты"_s << u"Отправить"_s << u"tool_send_TB"_s
                          << u"Отправить"_s << false << true << false;
    // Broker clients is the one command that starts both disabled and hidden.
    QTest::newRow("broker clients") << u"brokerClientsCommand"_s << u"Инструменты"_s << u"Клиенты брокера"_s
                                    << u"brokerClientsButton"_s << u"Клиенты брокера"_s << false << false << true;
    // Notice board has only a tool button and no menu item.
    QTest::newRow("notice board") << u"noticeBoardCommand"_s << QString() << QString() << u"noticeBoardButton"_s
                                  << u"Доска объявлений"_s << false << true << false;
    QTest::newRow("about") << u"aboutCommand"_s << u"Справка"_s << u"О программе"_s << QString() << QString() << true
                           << true << false;
    QTest::newRow("help") << u"helpCommand"_s << u"Справка"_s << u"Помощь"_s << QString() << QString() << true << true
                          << false;
}

void TestMainWindow::commandsAtStart()
{
    QFETCH(QString, command);
    QFETCH(QString, menu);
    QFETCH(QString, menuText);
    QFETCH(QString, button);
    QFETCH(QString, hint);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(bool, toggle);

    auto *action = find<QAction>(command);
    QVERIFY(action);
    QCOMPARE(action->isEnabled(), enabled);
    QCOMPARE(action->isVisible(), visible);
    QCOMPARE(action->isCheckable(), toggle);

    // The menu item is the same action, under the right menu with the right text.
    QMenu *owningMenu = nullptr;
    // Every menu under the menu bar is scanned; if several held the action, the last one found
    // would be kept.
    const auto menus = m_window->menuBar()->findChildren<QMenu *>();
    for (QMenu *m : menus) {
        if (m->actions().contains(action))
            owningMenu = m;
    }
    if (menu.isEmpty()) {
        QVERIFY(!owningMenu);
    } else {
        QVERIFY(owningMenu);
        // The "&" before a letter only marks the Alt key; the caption reads as designed.
        QCOMPARE(QString(owningMenu->title()).remove(u'&'), menu);
        QCOMPARE(QString(action->text()).remove(u'&'), menuText);
    }

    // findChild with an empty name matches any tool button. That is why the no-button case checks
    // the toolbar's widget for the action instead of using this pointer.
    auto *toolButton = find<QToolButton>(button);
    if (button.isEmpty()) {
        QVERIFY(!m_window->toolBar->widgetForAction(action));
    } else {
        QVERIFY(toolButton);
        QCOMPARE(toolButton->defaultAction(), action);
        // The hint names the command's key.
        QCOMPARE(toolButton->toolTip(), hint + u" ("_s + action->shortcut().toString(QKeySequence::NativeText) + u')');
        QCOMPARE(toolButton->isEnabled(), enabled);
        QCOMPARE(toolButton->isVisibleTo(m_window.get()), visible);
        if (visible)
            QCOMPARE(toolButton->size(), QSize(25, 25));
    }
}

void TestMainWindow::onlyFourCommandsReactBeforeConnecting()
{
    QStringList reacting;
    const auto actions = m_window->findChildren<QAction *>();
    for (QAction *action : actions) {
        // An action counts as reacting when it is enabled and visible and is neither a separator
        // nor a submenu entry. Unnamed actions are listed by their text, so a failure names them.
        if (action->isEnabled() && action->isVisible() && !action->isSeparator() && !action->menu())
            reacting.append(action->objectName().isEmpty() ? action->text() : action->objectName());
    }
    // Sorted so the comparison does not depend on the order of children.
    reacting.sort();
    QCOMPARE(reacting, (QStringList{u"aboutCommand"_s, u"connectCommand"_s, u"exitCommand"_s, u"helpCommand"_s}));

    // Nothing that selects or shows session data is open either.
    QVERIFY(!find<QComboBox>(u"name_session_LookCombo"_s)->isEnabled());
    QVERIFY(!find<QTabWidget>(u"cxPageControl1"_s)->isVisibleTo(m_window.get()));
}

void TestMainWindow::toggleCommandIsReleasedAfterItRuns_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << u"addCommand"_s;
    QTest::newRow("edit") << u"editCommand"_s;
    QTest::newRow("delete") << u"deleteCommand"_s;
    QTest::newRow("seek") << u"seekCommand"_s;
}

void TestMainWindow::toggleCommandIsReleasedAfterItRuns()
{
    QFETCH(QString, command);
    auto *action = find<QAction>(command);
    QVERIFY(action);
    // The commands start disabled, and a click on a disabled button would not trigger anything, so
    // the action is enabled first.
    action->setEnabled(true);
    auto *button = qobject_cast<QToolButton *>(m_window->toolBar->widgetForAction(action));
    QVERIFY(button);
    // A real mouse click through the toolbar button. Afterwards both the checkable action and its
    // button must be unchecked again.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!action->isChecked());
    QVERIFY(!button->isChecked());
}

void TestMainWindow::layoutTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");

    // The expected caption has two spaces between its words, and the comparison is exact.
    QTest::newRow("session box") << u"sessionGroupBox"_s << u"Выбор торговой  сессии"_s << true;
    QTest::newRow("number caption") << u"sessionNumberCaption"_s << u"Номер сессии:"_s << true;
    // The number label keeps its placeholder text while hidden before connecting.
    QTest::newRow("number") << u"sessionNumberLabel"_s << u"[ ... ]"_s << false;
    QTest::newRow("date caption") << u"sessionDateCaption"_s << u"Дата проведения сессии: "_s << true;
    QTest::newRow("date") << u"sessionDateLabel"_s << QString() << false;
    QTest::newRow("stage caption") << u"sessionStageCaption"_s << u"Стадия сессии:"_s << true;
    QTest::newRow("stage") << u"sessionStageLabel"_s << QString() << false;
    QTest::newRow("exchange date caption") << u"exchangeDateCaption"_s << u"Текущая биржевая дата:"_s << true;
    QTest::newRow("exchange date") << u"exchangeDateLabel"_s << QString() << false;
    QTest::newRow("change client") << u"changeClientButton"_s << u"Изменить данные клиента брокера"_s << false;
    QTest::newRow("goods group caption") << u"goodsGroupCaption"_s << u"Товарная группа"_s << true;
    QTest::newRow("bid count caption") << u"bidCountCaption"_s << u"Количество заявок:"_s << true;
}

void TestMainWindow::layoutTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QString, text);
    QFETCH(bool, visible);

    auto *widget = find<QWidget>(objectName);
    QVERIFY(widget);
    QCOMPARE(textOf(widget), text);
    // Visible within its own page: the editing page itself is hidden with the page control.
    QCOMPARE(widget->isVisibleTo(widget->parentWidget()), visible);
}

void TestMainWindow::layoutSizes_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("width");   // -1: not fixed
    QTest::addColumn<int>("height");  // -1: not fixed

    // A -1 in a column skips that dimension for the row.
    QTest::newRow("info strip") << u"infoStrip"_s << -1 << 71;
    QTest::newRow("info grid") << u"cxGrid1"_s << 510 << -1;
    QTest::newRow("session strip") << u"sessionStrip"_s << -1 << 70;
    QTest::newRow("session box") << u"name_session_LookCombo"_s << 576 << -1;
    QTest::newRow("goods group box") << u"cbGoodsGroup"_s << 472 << -1;
}

void TestMainWindow::layoutSizes()
{
    QFETCH(QString, objectName);
    QFETCH(int, width);
    QFETCH(int, height);

    auto *widget = find<QWidget>(objectName);
    QVERIFY(widget);
    // A fixed width means the minimum and maximum are equal to the given value.
    if (width >= 0) {
        QCOMPARE(widget->minimumWidth(), width);
        QCOMPARE(widget->maximumWidth(), width);
    }
    // The height check uses the current height and the maximum, not the minimum.
    if (height >= 0) {
        QCOMPARE(widget->height(), height);
        QCOMPARE(widget->maximumHeight(), height);
    }
}

void TestMainWindow::infoGridColumns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("trader") << 0 << u"ФИО трейдера"_s << 142 << false;
    QTest::newRow("trader number") << 1 << u"Рег. № трейдера"_s << 98 << false;
    QTest::newRow("firm") << 2 << u"Участник биржевой торговли"_s << 163 << false;
    QTest::newRow("firm number") << 3 << u"Рег. № участника"_s << 99 << false;
    QTest::newRow("client") << 4 << u"Клиент участника биржевой торговли"_s << 264 << true;
    QTest::newRow("client number") << 5 << u"Рег. № клиента"_s << 90 << true;
    QTest::newRow("agreement") << 6 << u"Тип договора"_s << 88 << true;
    QTest::newRow("branch") << 7 << u"Обособленное структурное подразделение"_s << 264 << true;
}

void TestMainWindow::infoGridColumns()
{
    QFETCH(int, column);
    QFETCH(QString, caption);
    QFETCH(int, width);
    QFETCH(bool, hidden);

    auto *grid = find<QTableView>(u"cxGrid1"_s);
    QVERIFY(grid);
    // Every row expects the model to have eight columns, hidden ones included.
    QCOMPARE(grid->model()->columnCount(), 8);
    QCOMPARE(grid->model()->headerData(column, Qt::Horizontal).toString(), caption);
    QCOMPARE(grid->isColumnHidden(column), hidden);
    // Showing a hidden column later must give it its own width back.
    grid->setColumnHidden(column, false);
    QCOMPARE(grid->columnWidth(column), width);
}

void TestMainWindow::infoGridHoldsOneRecordWithoutScrollBars()
{
    auto *grid = find<QTableView>(u"cxGrid1"_s);
    QVERIFY(grid);
    // The grid shows exactly one info record, and both the first and last info cells must exist.
    QCOMPARE(grid->model()->rowCount(), 1);
    QVERIFY(m_window->infoCell(shell::Tmain_Form::TraderNameColumn));
    QVERIFY(m_window->infoCell(shell::Tmain_Form::FirmBranchColumn));
    QCOMPARE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(grid->palette().color(QPalette::Base), QColor(0xF0, 0xFB, 0xFF)); // 16776176 as $00BBGGRR

    // The header in money green: sample the middle of the first section, away from text.
    const QImage header = grid->horizontalHeader()->grab().toImage();
    QCOMPARE(QColor(header.pixel(2, header.height() / 2)), QColor(0xC0, 0xDC, 0xC0));
}

void TestMainWindow::pageControlHiddenWithThreeTabs()
{
    auto *pages = find<QTabWidget>(u"cxPageControl1"_s);
    QVERIFY(pages);
    QVERIFY(!pages->isVisibleTo(m_window.get()));
    QVERIFY(!pages->isEnabled());
    // Three tabs in this order; of them, only the archive tab's caption is bold.
    QCOMPARE(pages->count(), 3);
    QCOMPARE(pages->tabText(0), u"Поданные заявки"_s);
    QCOMPARE(pages->tabText(1), u"Архив"_s);
    QCOMPARE(pages->tabText(2), u"Редактирование"_s);
    auto *tabBar = pages->findChild<shell::PageTabBar *>();
    QVERIFY(tabBar);
    QVERIFY(!tabBar->isTabBold(0));
    QVERIFY(tabBar->isTabBold(1));
    QVERIFY(!tabBar->isTabBold(2));

    // The editor forms sit on pages without tabs of their own.
    auto *editorPages = find<QStackedWidget>(u"editorPages"_s);
    QVERIFY(editorPages);
    // The stack of editor forms lives inside the third, editing page.
    QVERIFY(pages->widget(2)->isAncestorOf(editorPages));
    QVERIFY(find<QComboBox>(u"cbGoodsGroup"_s));
    // The stat-code combo exists but is hidden on the editing page.
    QVERIFY(!find<QComboBox>(u"cbGoodsGroupStatCode"_s)->isVisibleTo(pages->widget(2)));

    auto *name = find<QLabel>(u"goodsGroupNameLabel"_s);
    QVERIFY(name);
    // The group name is shown at 14 pixels, bold, in green 0x008000.
    QCOMPARE(name->font().pixelSize(), 14);
    QVERIFY(name->font().bold());
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
}

void TestMainWindow::aboutShowsVersion()
{
    // Armed before the trigger, because trigger() returns only after the box has closed.
    const auto box = answerNextMessageBox();
    find<QAction>(u"aboutCommand"_s)->trigger();
    QVERIFY(box->seen);
    QCOMPARE(box->text, u"Версия программы: 1.0.23.2"_s);
    QCOMPARE(box->icon, QMessageBox::Information);
    // The about box offers OK and no other button.
    QCOMPARE(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TestMainWindow::messageBoxShowsTextAsPlainText_data()
{
    QTest::addColumn<platform::MessageIcon>("icon");
    QTest::addColumn<QMessageBox::Icon>("shown");
    QTest::newRow("plain") << platform::MessageIcon::None << QMessageBox::NoIcon;
    QTest::newRow("information") << platform::MessageIcon::Information << QMessageBox::Information;
    QTest::newRow("warning") << platform::MessageIcon::Warning << QMessageBox::Warning;
    QTest::newRow("error") << platform::MessageIcon::Critical << QMessageBox::Critical;
}

// A server's text with markup in it is shown as the characters it is, never as rich text.
void TestMainWindow::messageBoxShowsTextAsPlainText()
{
    QFETCH(platform::MessageIcon, icon);
    QFETCH(QMessageBox::Icon, shown);
    // Server text with bold markup and a link, which must appear character for character.
    const QString serverText = u"<b>Лот</b> отклонен: <a href=\"http://example.invalid\">подробнее</a>"_s;
    const auto box = platform::createMessageBox(m_window.get(), serverText, icon);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->text(), serverText);
    QCOMPARE(box->icon(), shown);
    // The box has an empty title and only an OK button, whatever the icon.
    QCOMPARE(box->windowTitle(), QString());
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // QMessageBox's internal label, by its object name; its format is checked too, not just the
    // box's.
    auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestMainWindow::helpOpensFileBesideExecutable()
{
    // The help path must lie in the executable's folder. An empty file is created there, and the
    // guard removes it even when a check fails.
    const QString path = shell::helpFilePath();
    QCOMPARE(QFileInfo(path).absolutePath(), QCoreApplication::applicationDirPath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto removeFile = qScopeGuard([&path] { QFile::remove(path); });

    UrlRecorder recorder;
    // File URLs go to the recorder's open slot instead of a real viewer; the guard removes the
    // handler at scope exit.
    QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"file"_s); });

    find<QAction>(u"helpCommand"_s)->trigger();
    // Exactly one URL is opened: the local help file.
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
}

void TestMainWindow::helpWithoutFileSaysSo()
{
    // The help file is removed so the missing-file branch runs.
    QFile::remove(shell::helpFilePath());
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"file"_s); });

    const auto box = answerNextMessageBox();
    find<QAction>(u"helpCommand"_s)->trigger();
    QVERIFY(box->seen);
    QVERIFY2(box->text.startsWith(u"Файл справки не найден"_s), qPrintable(box->text));
    QVERIFY(box->text.contains(u"MarlowHelp.chm"_s));
    // With the file missing, nothing is handed to the URL handler.
    QVERIFY(recorder.opened.isEmpty());
}

void TestMainWindow::commandErrorIsShownAndWindowStaysUsable_data()
{
    // kind 0 throws a UserError, 1 a std::runtime_error, and 2 a value that is not an exception.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user error") << 0 << u"Сервис не доступен"_s;
    QTest::newRow("std exception") << 1 << u"Ошибка разбора ответа"_s;
    QTest::newRow("anything else") << 2 << u"Непредвиденная ошибка"_s;
}

void TestMainWindow::commandErrorIsShownAndWindowStaysUsable()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);

    QAction action;
    // The throwing slot is connected through connectSafely. Each kind must reach the user as a
    // critical box with an empty title rather than escaping trigger(): the UserError and
    // runtime_error texts are shown as thrown, and the int gets a generic text.
    shell::connectSafely(&action, &QAction::triggered, m_window.get(), [kind] {
        if (kind == 0)
            throw platform::UserError(u"Сервис не доступен"_s);
        if (kind == 1)
            throw std::runtime_error("Ошибка разбора ответа");
        throw 42;
    });
    const auto box = answerNextMessageBox();
    action.trigger();
    QVERIFY(box->seen);
    QCOMPARE(box->text, expected);
    QCOMPARE(box->title, QString());
    QCOMPARE(box->icon, QMessageBox::Critical);

    // The window goes on answering commands after the error.
    QVERIFY(m_window->isVisible());
    // A second box opening and closing shows the first box's loop has ended and the window still
    // handles commands.
    const auto about = answerNextMessageBox();
    m_window->aboutCommand->trigger();
    QVERIFY(about->seen);
}

void TestMainWindow::exitClosesWindow()
{
    find<QAction>(u"exitCommand"_s)->trigger();
    // Exit leaves the window hidden.
    QVERIFY(!m_window->isVisible());
}

void TestMainWindow::closingFreesEditorForms()
{
    // Builds editor forms keyed 70 and 71 on the window's own data module and workspace context.
    const auto form = [this](int key) {
        return new bid_editing::TUniForm(m_window->dataMod(), m_window->workspaceContext(), key, 1,
                                         bid_editing::BidColumns {});
    };
    auto *first = form(70);
    auto *second = form(71);
    // QPointers turn null when their widget is deleted, which is how the test sees the forms
    // freed.
    QPointer<QWidget> firstWatch(first);
    QPointer<QWidget> secondWatch(second);
    m_window->editorPages->addWidget(first);
    m_window->editorPages->addWidget(second);
    // Each form is both a page of editorPages and held by a unique_ptr in FormList.
    m_window->FormList.push_back({std::unique_ptr<bid_editing::TUniForm>(first), 70});
    m_window->FormList.push_back({std::unique_ptr<bid_editing::TUniForm>(second), 71});
    // Marks the second form as the current one, as opening it would.
    m_window->current_form = 71;
    m_window->UniForm = second;

    // close() returning true means the close was accepted.
    QVERIFY(m_window->close());
    QVERIFY(firstWatch.isNull());
    QVERIFY(secondWatch.isNull());
    QVERIFY(m_window->FormList.empty());
    // After closing, the form list, the current key, the current form pointer and the page stack
    // are all back to empty or zero.
    QCOMPARE(m_window->current_form, 0);
    QCOMPARE(m_window->UniForm, nullptr);
    QCOMPARE(m_window->editorPages->count(), 0);
}

void TestMainWindow::screenshotUnconnected()
{
    // The screenshot folder comes from QUARREL_SCREENSHOT_DIR, or the temp folder when it is
    // unset, and is created if missing.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR", QDir::tempPath());
    QVERIFY(QDir().mkpath(dir));
    // Renders the unconnected window at 1024 by 768 into a PNG.
    QVERIFY(m_window->grab().save(dir + u"/main_window_unconnected.png"_s));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
