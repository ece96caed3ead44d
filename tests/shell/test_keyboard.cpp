// The client worked from the keyboard, and the layout a trader leaves behind: every command
// has its keys, the keys run the same handlers as the buttons, Tab walks the dialogs as the
// eye reads them, and the window's place and the grids' column widths come back on the next
// run (or the default layout, when what was kept cannot be read).
#include "bid_editing/editor_driver.h"
#include "bid_editing/uni_form.h"
#include "discovery/zlmPathLoaderConnectionFm.h"
#include "login/zlmClientLoginFm.h"
#include "platform/layout_memory.h"
#include "platform/software_id.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "signature/zlmSSVCore.h"
#include "support/connect_driver.h"
#include "support/list_choice.h"
#include "support/metal_lot.h"
#include "support/scripted_http_server.h"
#include "support/signer_fixture.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"
#include "views/uni_arch_view.h"
#include "views/uni_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString MetalSession = u"Торги металлопрокатом с формульным ценообразованием"_s;
const QString MetalGroup = u"Металлопрокат и металлоизделия"_s;
constexpr int MetalSessionNumber = 512;

// The letter after "&" in a caption, upper-cased; empty without one.
QString acceleratorOf(const QString &caption)
{
    const qsizetype marker = caption.indexOf(u'&');
    if (marker < 0 || marker + 1 >= caption.size() || caption.at(marker + 1) == u'&')
        return {};
    return caption.mid(marker + 1, 1).toUpper();
}

// Object names of the widgets Tab visits from `start`, once round.
QStringList tabChain(QWidget *window, QWidget *start)
{
    start->setFocus(Qt::TabFocusReason);
    QStringList chain;
    for (int step = 0; step < 40; ++step) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return chain << u"(no focus)"_s;
        const QString name = focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                                            : focus->objectName();
        if (!chain.isEmpty() && name == chain.first())
            break;
        // A text with links takes a Tab for each link before it lets go.
        if (chain.isEmpty() || chain.last() != name)
            chain.append(name);
        QTest::keyClick(focus, Qt::Key_Tab);
        QApplication::processEvents();
    }
    Q_UNUSED(window);
    return chain;
}

int visibleColumn(const QTreeView &tree, int nth)
{
    for (int c = 0; c < tree.model()->columnCount(); ++c) {
        if (!tree.isColumnHidden(c) && nth-- == 0)
            return c;
    }
    return -1;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void everyMenuCommandNamesItsKeys();
    void keyRunsTheCommand_data();
    void keyRunsTheCommand();
    void deleteInACellEditorDeletesTextNotTheLot();
    void tabWalksTheLoginDialog_data();
    void tabWalksTheLoginDialog();
    void tabWalksTheConnectionDialog();
    void windowGeometrySurvivesReopening_data();
    void windowGeometrySurvivesReopening();
    void columnWidthsSurviveReopening();
    void damagedLayoutFileGivesTheDefaultLayout_data();
    void damagedLayoutFileGivesTheDefaultLayout();

private:
    std::unique_ptr<shell::Tmain_Form> openWindow(bool rememberLayout);
    void connectWindow(shell::Tmain_Form &window);
    void backToWindow(shell::Tmain_Form &window);
    void chooseSession(shell::Tmain_Form &window);
    void chooseGoodsGroup(shell::Tmain_Form &window);
    QString layoutFile() const { return m_configHome.filePath(u"quarrel/layout.ini"_s); }
    void screenshot(QWidget *window, const QString &name);

    testsupport::SimProcess m_sim;
    std::unique_ptr<testsupport::ClientFolder> m_client;
    QTemporaryDir m_dataHome;
    QTemporaryDir m_configHome;
    std::unique_ptr<server::Tdata_Mod> m_data;
    QStringList m_messages;
};

void TestKeyboard::initTestCase()
{
    shell::setUpApplication(*qApp);
    // The layout file, key containers and the update component's work folder stay here.
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_client = std::make_unique<testsupport::ClientFolder>(m_sim.port());
    QVERIFY(m_client->isValid());
}

void TestKeyboard::cleanup()
{
    m_messages.clear();
    QFile::remove(layoutFile());
}

std::unique_ptr<shell::Tmain_Form> TestKeyboard::openWindow(bool rememberLayout)
{
    if (!m_data)
        m_data = std::make_unique<server::Tdata_Mod>();
    auto window = std::make_unique<shell::Tmain_Form>(*m_data);
    window->setExecutablePath(m_client->executablePath());
    window->setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    window->setQuestionHandler([](const QString &, const QString &) { return true; });
    if (rememberLayout) {
        window->showWithSavedLayout();
    } else {
        window->resize(1280, 900);
        window->show();
    }
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the main window did not become active");
    return window;
}

void TestKeyboard::connectWindow(shell::Tmain_Form &window)
{
    {
        testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
        window.connectCommand->trigger();
    }
    QCOMPARE(window.active_connect, 1);
    // The login and notices windows have gone; the keys go to the main window again.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The keys go to the main window once a list that dropped down has gone.
void TestKeyboard::backToWindow(shell::Tmain_Form &window)
{
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Off screen, the hidden list can stay the active window; a trader's click on the
    // window makes it active again.
    window.windowHandle()->requestActivate();
    QTRY_COMPARE(QApplication::activeWindow(), &window);
}

void TestKeyboard::chooseSession(shell::Tmain_Form &window)
{
    testfixture::chooseFromList(window.name_session_LookCombo, MetalSession);
    QTRY_COMPARE(window.sessionNumberLabel->text(), QString::number(MetalSessionNumber));
    QTRY_COMPARE(window.NameSessionLookComboChanged, 0);
    backToWindow(window);
}

void TestKeyboard::chooseGoodsGroup(shell::Tmain_Form &window)
{
    window.cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(window.cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(window.goodsGroupNameLabel->text(), MetalGroup);
    QVERIFY(window.getUniFormObj());
    backToWindow(window);
}

void TestKeyboard::screenshot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(window->grab().save(dir + u"/keyboard_"_s + name + u".png"_s));
}

// Each menu opens with Alt and its own letter, each item has its own letter in its menu, and
// each command has keys of its own, named in its hint; no two commands share a key.
void TestKeyboard::everyMenuCommandNamesItsKeys()
{
    const auto window = openWindow(false);
    QStringList menuLetters;
    QHash<QString, QString> keyOwners;
    int commands = 0;
    for (QAction *menuAction : window->menuBar()->actions()) {
        const QString letter = acceleratorOf(menuAction->text());
        QVERIFY2(!letter.isEmpty(), qPrintable(menuAction->text()));
        QVERIFY2(!menuLetters.contains(letter), qPrintable(menuAction->text()));
        menuLetters.append(letter);

        QStringList itemLetters;
        for (QAction *action : menuAction->menu()->actions()) {
            if (action->isSeparator())
                continue;
            ++commands;
            const QString caption = action->text();
            const QString itemLetter = acceleratorOf(caption);
            QVERIFY2(!itemLetter.isEmpty(), qPrintable(caption));
            QVERIFY2(!itemLetters.contains(itemLetter), qPrintable(caption));
            itemLetters.append(itemLetter);

            QVERIFY2(!action->shortcuts().isEmpty(), qPrintable(caption));
            const QString keyText = action->shortcut().toString(QKeySequence::NativeText);
            QVERIFY2(action->toolTip().endsWith(u" ("_s + keyText + u')'), qPrintable(action->toolTip()));
            for (const QKeySequence &key : action->shortcuts()) {
                const QString owner = keyOwners.value(key.toString());
                QVERIFY2(owner.isEmpty(), qPrintable(key.toString() + u" is taken by "_s + owner));
                keyOwners.insert(key.toString(), action->objectName());
            }
        }
    }
    QCOMPARE(commands, 12);

    // The tool buttons show the same hints, and the one without a menu item has keys too.
    for (QToolButton *button : window->toolBar->findChildren<QToolButton *>()) {
        QAction *action = button->defaultAction();
        if (!action || !action->isVisible())
            continue;
        QVERIFY2(!action->shortcuts().isEmpty(), qPrintable(button->objectName()));
        QCOMPARE(button->toolTip(), action->toolTip());
        QVERIFY(!button->accessibleName().isEmpty());
    }
    QCOMPARE(window->addCommand->toolTip(), u"Добавить (Ins)"_s);
    screenshot(window.get(), u"menu_keys"_s);
}

void TestKeyboard::keyRunsTheCommand_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("command");

    QTest::newRow("Ins adds a lot") << int(Qt::Key_Insert) << Qt::KeyboardModifiers() << u"add"_s;
    QTest::newRow("Ctrl+N adds a lot") << int(Qt::Key_N) << Qt::KeyboardModifiers(Qt::ControlModifier) << u"add"_s;
    QTest::newRow("Del deletes the focused lot") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << u"delete"_s;
    QTest::newRow("Ctrl+Enter sends the focused lot")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << u"send"_s;
    QTest::newRow("F5 loads the submitted bids") << int(Qt::Key_F5) << Qt::KeyboardModifiers() << u"seek"_s;
}

// The keys pressed on the real window, where a trader's focus is, do what the buttons do.
void TestKeyboard::keyRunsTheCommand()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, command);

    const auto window = openWindow(false);
    connectWindow(*window);
    chooseSession(*window);
    if (QTest::currentTestFailed())
        return;

    if (command == u"seek") {
        views::TUniView *view = window->UniView;
        QVERIFY(view);
        view->cbxNaprav->setCurrentText(u"продажа"_s);
        view->cbxView->setCurrentText(u"Мои заявки"_s);
        window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::SubmittedBidsPage);
        view->cxDBTreeList1->setFocus();
        QCOMPARE(view->sessionOfView(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        QCOMPARE(view->sessionOfView(), MetalSessionNumber);
        QVERIFY(window->editCommand->isEnabled());
        QVERIFY(!window->seekCommand->isChecked());
        return;
    }

    chooseGoodsGroup(*window);
    if (QTest::currentTestFailed())
        return;
    bid_editing::TUniForm *editor = window->getUniFormObj();
    editor->cxTreeList1->setFocus();
    if (command == u"add") {
        const int before = editor->model().lotCount();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        QCOMPARE(editor->model().lotCount(), before + 1);
        QVERIFY(!window->addCommand->isChecked());
        return;
    }

    window->addCommand->trigger();
    QCOMPARE(editor->model().lotCount(), 1);
    const QModelIndex lot = editor->model().index(0, 0);
    if (command == u"send") {
        testfixture::fillMetalLot(*editor, lot);
        if (QTest::currentTestFailed())
            return;
        backToWindow(*window);
    }
    editor->cxTreeList1->setCurrentIndex(lot);
    editor->cxTreeList1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    if (command == u"delete") {
        QCOMPARE(editor->model().lotCount(), 0);
    } else {
        QCOMPARE(m_messages, QStringList{u"Заявка передана! Проверьте ее наличие в торговой системе!"_s});
        QCOMPARE(window->sSaveForSession, QString::number(MetalSessionNumber));
    }
}

// A cell being edited keeps Del for its text; the lot stays.
void TestKeyboard::deleteInACellEditorDeletesTextNotTheLot()
{
    const auto window = openWindow(false);
    connectWindow(*window);
    chooseSession(*window);
    chooseGoodsGroup(*window);
    if (QTest::currentTestFailed())
        return;
    bid_editing::TUniForm *editor = window->getUniFormObj();
    window->addCommand->trigger();
    QCOMPARE(editor->model().lotCount(), 1);

    const testfixture::EditorDriver cells(*editor);
    const QModelIndex lot = editor->model().index(0, 0);
    cells.choose(cells.cell(lot, u"NAME_GOOD"), u"Арматура стальная А500С"_s);
    if (QTest::currentTestFailed())
        return;
    backToWindow(*window);
    auto *edit = qobject_cast<QLineEdit *>(cells.openEditor(cells.cell(lot, u"YEAR_PRODUCTION")));
    QVERIFY(edit);
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    edit->setText(u"2025"_s);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(editor->model().lotCount(), 1);
}

void TestKeyboard::tabWalksTheLoginDialog_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("expected");
    // Tab enters the ways of logging in at the chosen one; the arrow keys move between them.
    QTest::newRow("certificate") << u"RadioButtonLoginByEDS"_s
                                 << QStringList{u"RadioButtonLoginByEDS"_s,
                                                u"ComboBoxLoginByEDSCertificateID"_s,
                                                u"ButtonRefreshCertificateList"_s,
                                                u"ButtonImportKey"_s,
                                                u"EditLoginByEDSCertificatePassword"_s,
                                                u"ButtonLogin"_s,
                                                u"ButtonCancel"_s};
    QTest::newRow("password") << u"RadioButtonLoginByPassword"_s
                              << QStringList{u"RadioButtonLoginByPassword"_s, u"EditLoginByPasswordUserName"_s,
                                             u"EditLoginByPasswordUserPassword"_s, u"ButtonLogin"_s,
                                             u"ButtonCancel"_s};
}

// Tab goes down the dialog panel by panel, past what the chosen way of logging in does not
// use, and each field is named by the label beside it.
void TestKeyboard::tabWalksTheLoginDialog()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, expected);

    QTemporaryDir containers;
    QVERIFY(containers.isValid());
    const login::SignerConfiguration signer = testsupport::cryptoServiceSigner(containers.path());
    login::TfmClientLogin dialog;
    dialog.setConnection(platform::SoftwareID, u"1.0.0.0"_s, u"http://127.0.0.1:1/login"_s, {}, {}, {});
    dialog.setSignerConfiguration(signer);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *certificates = dialog.findChild<QComboBox *>(u"ComboBoxLoginByEDSCertificateID"_s);
    QTRY_COMPARE_WITH_TIMEOUT(certificates->currentText(), testsupport::cryptoServiceHolder(), 20000);

    auto *radio = dialog.findChild<QRadioButton *>(mode);
    QVERIFY(radio);
    QTest::mouseClick(radio, Qt::LeftButton);
    if (mode == u"RadioButtonLoginByPassword") {
        dialog.findChild<QLineEdit *>(u"EditLoginByPasswordUserName"_s)->setText(u"ivanov"_s);
        dialog.findChild<QLineEdit *>(u"EditLoginByPasswordUserPassword"_s)->setText(u"demo"_s);
    } else {
        QTRY_VERIFY(dialog.findChild<QLineEdit *>(u"EditLoginByEDSCertificatePassword"_s)->isVisible());
        dialog.findChild<QLineEdit *>(u"EditLoginByEDSCertificatePassword"_s)->setText(u"секрет"_s);
    }
    QTRY_VERIFY(dialog.findChild<QPushButton *>(u"ButtonLogin"_s)->isEnabled());

    QCOMPARE(tabChain(&dialog, radio), expected);
    // Up from the password way is the card, down from the certificate way too.
    radio->setFocus(Qt::TabFocusReason);
    QTest::keyClick(radio, mode == u"RadioButtonLoginByEDS" ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget()->objectName(), u"RadioButtonLoginByIDCard"_s);
    QCOMPARE(dialog.loginMode(), login::lmIDCard);

    for (const char16_t *name : {u"LabelLoginByPasswordUserName", u"LabelLoginByPasswordUserPassword",
                                 u"LabelLoginByEDSCertificateID", u"LabelLoginByEDSCertificatePassword"}) {
        auto *label = dialog.findChild<QLabel *>(QString::fromUtf16(name));
        QVERIFY(label && label->buddy());
        QCOMPARE(label->buddy()->accessibleName(), label->text());
    }
    QVERIFY(!dialog.findChild<QPushButton *>(u"ButtonRefreshCertificateList"_s)->accessibleName().isEmpty());
    QVERIFY(!dialog.findChild<QPushButton *>(u"ButtonImportKey"_s)->accessibleName().isEmpty());
    dialog.reject();
}

// After a failed attempt: the tips, the retry button, then the proxy fields from the top, the
// import button beside the server field it fills.
void TestKeyboard::tabWalksTheConnectionDialog()
{
    testsupport::ScriptedHttpServer server;
    QVERIFY(server.listen());
    testsupport::ScriptedResponse proxyRefusal;
    proxyRefusal.status = 407;
    proxyRefusal.body = "<html><body>Proxy Authentication Required</body></html>";
    server.setDefaultResponse(proxyRefusal);

    discovery::ConnectionDialogArgs args;
    args.Caption = u"Подключение"_s;
    args.PathLoaderURL = server.url(u"/scripts/PathLoaderSrv.dll"_s).toString();
    args.Delay = 0;
    args.SoftwareID = platform::SoftwareID;
    discovery::TfmPathLoaderConnection dialog(discovery::ProxyEnvironment{});
    dialog.setArguments(args);
    dialog.startDelay(args.Delay);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.showMode(), int(discovery::TfmPathLoaderConnection::Failed), 20000);

    auto *retry = dialog.findChild<QPushButton *>(u"btnTryAgain"_s);
    QCOMPARE(tabChain(&dialog, retry), (QStringList{u"btnTryAgain"_s, u"edtProxyServer"_s, u"btnImportProxy"_s,
                                                    u"edtProxyUser"_s, u"edtProxyPassword"_s, u"redtTips"_s}));
    for (const char16_t *name : {u"lblProxyServer", u"lblProxyUser", u"lblProxyPassword"}) {
        auto *label = dialog.findChild<QLabel *>(QString::fromUtf16(name));
        QVERIFY(label && label->buddy());
        QCOMPARE(label->buddy()->accessibleName(), label->text());
    }
    dialog.reject();
}

void TestKeyboard::windowGeometrySurvivesReopening_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::newRow("placed by the trader") << false;
    QTest::newRow("maximised") << true;
}

void TestKeyboard::windowGeometrySurvivesReopening()
{
    QFETCH(bool, maximised);
    const QRect placed(40, 30, 1100, 820);
    {
        const auto first = openWindow(true);
        // Nothing kept yet: the window opens maximised, as it always did.
        QTRY_VERIFY(first->isMaximized());
        first->showNormal();
        QTRY_VERIFY(!first->isMaximized());
        first->setGeometry(placed);
        QTRY_COMPARE(first->geometry().size(), placed.size());
        if (maximised) {
            first->showMaximized();
            QTRY_VERIFY(first->isMaximized());
        }
        QVERIFY(first->close());
    }
    QVERIFY(QFile::exists(layoutFile()));

    const auto second = openWindow(true);
    QTRY_COMPARE(second->isMaximized(), maximised);
    // Restored from a maximised window, the size it goes back to is the one it had.
    QTRY_COMPARE(second->normalGeometry().size(), placed.size());
    if (!maximised)
        QCOMPARE(second->geometry(), placed);
}

// A band widened in each view (by the trader) and in the editor (by the program; its bands are
// fixed for the trader) is as wide when the next window builds them.
void TestKeyboard::columnWidthsSurviveReopening()
{
    int editorColumn = -1;
    int editorWidth = 0;
    int viewColumn = -1;
    QList<int> viewWeights;
    QList<int> archiveWeights;
    {
        const auto first = openWindow(true);
        connectWindow(*first);
        chooseSession(*first);
        chooseGoodsGroup(*first);
        if (QTest::currentTestFailed())
            return;
        QTreeView *editorTree = first->getUniFormObj()->cxTreeList1;
        editorColumn = visibleColumn(*editorTree, 2);
        editorWidth = editorTree->columnWidth(editorColumn) + 57;
        // As a drag on the band's edge does it.
        editorTree->header()->resizeSection(editorColumn, editorWidth);
        QCOMPARE(editorTree->columnWidth(editorColumn), editorWidth);

        first->cxPageControl1->setCurrentIndex(shell::Tmain_Form::SubmittedBidsPage);
        QTreeView *bids = first->UniView->cxDBTreeList1;
        viewColumn = visibleColumn(*bids, 1);
        const int widened = bids->columnWidth(viewColumn) + 60;
        bids->header()->resizeSection(viewColumn, widened);
        // The bands fill the grid again; the widened one keeps its width, give or take the
        // rounding of shares.
        QVERIFY2(qAbs(bids->columnWidth(viewColumn) - widened) <= 2,
                 qPrintable(u"%1 instead of %2"_s.arg(bids->columnWidth(viewColumn)).arg(widened)));
        viewWeights = first->UniView->bandWeights();

        first->cxPageControl1->setCurrentIndex(shell::Tmain_Form::ArchivePage);
        QTreeView *archive = first->UniArchView->cxDBTreeList1;
        archive->header()->resizeSection(viewColumn, archive->columnWidth(viewColumn) + 30);
        archiveWeights = first->UniArchView->bandWeights();
        QVERIFY(archiveWeights != viewWeights);
        QVERIFY(first->close());
    }

    const auto second = openWindow(true);
    connectWindow(*second);
    chooseSession(*second);
    chooseGoodsGroup(*second);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(second->getUniFormObj()->cxTreeList1->columnWidth(editorColumn), editorWidth);
    QCOMPARE(second->UniView->bandWeights(), viewWeights);
    QCOMPARE(second->UniArchView->bandWeights(), archiveWeights);
    screenshot(second.get(), u"layout_restored"_s);
}

void TestKeyboard::damagedLayoutFileGivesTheDefaultLayout_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not a settings file") << QByteArray("\x01\x02\xff[[[MainWindow\ngeometry=@ByteArray(\x00\x7f", 30);
    QTest::newRow("geometry of nothing")
        << QByteArray("[MainWindow]\ngeometry=@ByteArray(abc)\nstate=@ByteArray(xyz)\n");
    QTest::newRow("widths that are not widths")
        << QByteArray("[Editor28]\ncolumns=100, abc, -5\n[SubmittedBids]\ncolumns=0, 99999, 10\n");
    QTest::newRow("empty file") << QByteArray();
}

// Whatever was kept, a file that cannot be read back gives the window and grids their default
// layout, and the next close writes a good file over it.
void TestKeyboard::damagedLayoutFileGivesTheDefaultLayout()
{
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(QFileInfo(layoutFile()).absolutePath()));
    {
        QFile file(layoutFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    const platform::LayoutMemory memory;
    QCOMPARE(memory.filePath(), layoutFile());
    QVERIFY(memory.columnWidths(u"Editor28"_s, 2).isEmpty());
    QVERIFY(memory.columnWidths(u"Editor28"_s, 3).isEmpty());
    QVERIFY(memory.columnWidths(u"SubmittedBids"_s, 3).isEmpty());
    {
        const auto window = openWindow(true);
        QTRY_VERIFY(window->isMaximized());
        window->showNormal();
        window->setGeometry(50, 40, 1050, 790);
        QTRY_COMPARE(window->geometry().size(), QSize(1050, 790));
        QVERIFY(window->close());
    }
    memory.saveColumnWidths(u"Editor28"_s, {120, 0, 80});
    QCOMPARE(memory.columnWidths(u"Editor28"_s, 3), (QList<int>{120, 0, 80}));
    const auto reopened = openWindow(true);
    QTRY_VERIFY(!reopened->isMaximized());
    QTRY_COMPARE(reopened->geometry().size(), QSize(1050, 790));
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
