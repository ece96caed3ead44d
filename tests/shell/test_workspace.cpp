// The main window's workspace against exchange-sim: choosing sessions and goods groups, the
// editors kept per goods group, the commands on each tab, and a whole trader's workflow from
// an empty editor to a submitted, found, reopened and deleted lot.
#include "bid_editing/delivery_period_frame.h"
#include "bid_editing/editor_driver.h"
#include "bid_editing/payment_terms_frame.h"
#include "bid_editing/uni_form.h"
#include "platform/message_box.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/broker_clients.h"
#include "shell/main.h"
#include "shell/main_context.h"
#include "support/connect_driver.h"
#include "support/list_choice.h"
#include "support/metal_lot.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"
#include "views/uni_arch_view.h"
#include "views/uni_view.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>

using namespace Qt::Literals::StringLiterals;

namespace {
// Display names the tests pick from the session and goods-group boxes. chooseSession and
// chooseGoodsGroup wait until the box or label shows exactly this text, so each must match an
// entry the simulator lists, character for character.
const QString MetalSession = u"Торги металлопрокатом с формульным ценообразованием"_s;
const QString FarmSession = u"Торги сельскохозяйственной продукцией"_s;
const QString MetalGroup = u"Металлопрокат и металлоизделия"_s;
const QString TimberGroup = u"Лесоматериалы и пиломатериалы"_s;
} // namespace

// The lot submitted last: the exchange numbers lots upwards.
QModelIndex newestLot(views::TUniView &view)
{
    // Only top-level rows are scanned, and the row with the largest idGood wins. The strict
    // comparison keeps the earlier row on a tie. For ids 7, 12 and 9 the result is row 1. An empty
    // model gives an invalid index, which callers check with isValid.
    QModelIndex newest;
    for (int row = 0; row < view.model().rowCount(); ++row) {
        const QModelIndex index = view.model().index(row, 0);
        if (!newest.isValid() || view.model().idGood(index) > view.model().idGood(newest))
            newest = index;
    }
    return newest;
}

// Qt Test runs each private slot as one test. initTestCase runs once, and init and cleanup run
// around every test. Each slot ending in _data supplies the rows its namesake runs once per row.
class TestWorkspace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectingFillsTheInfoStripAndOpensTheWorkingArea_data();
    void connectingFillsTheInfoStripAndOpensTheWorkingArea();
    void sessionListOpenedAndClosedChangesNothing();
    void eachSessionChoiceBuildsFreshViews_data();
    void eachSessionChoiceBuildsFreshViews();
    void goodsGroupsKeepTheirEditors();
    void chosenBoxesIgnoreWheelAndArrowKeys_data();
    void chosenBoxesIgnoreWheelAndArrowKeys();
    void deletingFromAllBidsIsRefused();
    void deletingOnTheArchiveTabSparesTheEditor();
    void sendingThatFailsDoesNotRefreshTheView_data();
    void sendingThatFailsDoesNotRefreshTheView();
    void archiveNeedsItsOwnSession();
    void wholeWorkflow();

private:
    void connectAs(int trader, int firm);
    void chooseSession(const QString &name);
    void chooseGoodsGroup(const QString &name);
    void fillLot(const QModelIndex &row);
    void screenshot(const QString &name);
    // Returns whichever editor the window currently holds. Tests verify the pointer before using
    // it, because it is only expected to be set once a goods group has been chosen.
    bid_editing::TUniForm *editor() const { return m_window->getUniFormObj(); }

    // Started once in initTestCase and kept for the whole run. The window and data module are
    // rebuilt for each test, but the simulator is not.
    testsupport::SimProcess m_sim;
    // Built from the simulator's port; init hands its executable path to each new window.
    std::unique_ptr<testsupport::ClientFolder> m_client;
    // Lives for the whole run, because initTestCase points XDG_DATA_HOME at it once.
    QTemporaryDir m_dataHome;
    // Held by pointer so init can replace it. The old temporary folder and the draft file in it
    // are deleted when it is replaced.
    std::unique_ptr<QTemporaryDir> m_drafts;
    // Declared before m_window, and the window is constructed from *m_data, so the data module
    // must outlive the window.
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    // Everything the window reported through its message and question handlers during the current
    // test. These lists stand in for the dialogs a trader would see.
    QStringList m_messages;
    QList<platform::MessageIcon> m_icons;
    QStringList m_questions;
    // The answer the question handler gives to every question. init resets it to yes, and a test
    // sets it before the command that asks.
    bool m_answerYes = true;
};

void TestWorkspace::initTestCase()
{
    // The window as the program shows it, so the screenshots show what a trader sees.
    shell::setUpApplication(*qApp);
    // The simulator's error text becomes the failure message. A failure here ends the whole run,
    // since no test can work without the simulator.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_client = std::make_unique<testsupport::ClientFolder>(m_sim.port());
    QVERIFY(m_client->isValid());
    // The update component's work folder goes here, not into the user's own.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
}

void TestWorkspace::init()
{
    m_messages.clear();
    m_icons.clear();
    m_questions.clear();
    m_answerYes = true;
    // The data module is created first because the window takes a reference to it.
    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    // Each test starts without the lots an earlier one left in the draft store.
    m_drafts = std::make_unique<QTemporaryDir>();
    // Replacing m_drafts only after the window is reset (in cleanup) means the old draft file is
    // no longer in use when its folder goes.
    m_window->setDraftStorePath(m_drafts->filePath(u"drafts.sqlite"_s));
    m_window->setExecutablePath(m_client->executablePath());
    // QFAIL inside the handler marks the test failed and returns from the lambda. The program
    // keeps running, so the failure is reported instead of ending the process.
    m_window->setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon icon) {
        m_messages.append(text);
        m_icons.append(icon);
    });
    // The title is ignored and only the text is recorded. The return value lets a test answer yes
    // or no without a modal dialog.
    m_window->setQuestionHandler([this](const QString &, const QString &text) {
        m_questions.append(text);
        return m_answerYes;
    });
    // A fixed size keeps screenshots comparable between runs. Waiting for exposure lets later
    // focus changes, popups and grab work on a shown window.
    m_window->resize(1280, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWorkspace::cleanup()
{
    // The window goes before the data module it refers to.
    m_window.reset();
    m_data.reset();
}

// "Подключить БД" against exchange-sim, logging in by password as the given trader.
void TestWorkspace::connectAs(int trader, int firm)
{
    // Trader 25 gets one login pair and every other trader the other. The tests call this only
    // with 17 and 25.
    const auto login = trader == 25 ? testsupport::LoginAnswer::byPassword(u"petrov"_s, u"пароль"_s)
                                    : testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s);
    // The driver answers the login window while the connect command runs, and records the name of
    // each window it sees. value(0) yields an empty string if no window appeared, so the check
    // fails instead of reading past the end.
    testsupport::ConnectDriver driver(login);
    m_window->connectCommand->trigger();
    QCOMPARE(driver.windowsSeen.value(0), u"fmClientLogin"_s);
    // The login must map to the expected trader and firm ids, not merely succeed.
    QCOMPARE(m_window->id_trader, trader);
    QCOMPARE(m_window->id_firm, firm);
}

void TestWorkspace::chooseSession(const QString &name)
{
    // The wait covers a change that lands after the list closes, not synchronously with the click.
    testfixture::chooseFromList(m_window->name_session_LookCombo, name);
    QTRY_COMPARE(m_window->name_session_LookCombo->currentText(), name);
    // The close-up runs once the list has gone.
    QTRY_COMPARE(m_window->NameSessionLookComboChanged, 0);
}

void TestWorkspace::chooseGoodsGroup(const QString &name)
{
    // The goods-group box is switched to first, so that it is on screen while chooseFromList
    // operates it.
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(m_window->cbGoodsGroup, name);
    // The label changing shows the window itself handled the choice, not only the box.
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), name);
}

void TestWorkspace::screenshot(const QString &name)
{
    // Screenshots are taken only when this variable names a folder. Otherwise every call does
    // nothing, and the tests write no files.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // For a folder /tmp/s and name workflow_1_session the file is /tmp/s/workflow_1_session.png.
    // grab renders the whole window.
    QVERIFY(m_window->grab().save(dir + u'/' + name + u".png"_s));
}

void TestWorkspace::connectingFillsTheInfoStripAndOpensTheWorkingArea_data()
{
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("firm");
    QTest::addColumn<QStringList>("infoTexts");
    QTest::addColumn<bool>("broker");
    // One plain firm and one broker firm. The four texts are listed in the order the info strip's
    // columns are read below.
    QTest::newRow("plain firm") << 17 << 1001
                                << QStringList{u"Иванов Иван Иванович"_s, u"ТР-0017"_s, u"ОАО «Металлург»"_s, u"1001017"_s}
                                << false;
    QTest::newRow("broker") << 25 << 1002
                            << QStringList{u"Сидоров Павел Николаевич"_s, u"ТР-0025"_s, u"ООО «БрокерИнвест»"_s, u"1002045"_s}
                            << true;
}

void TestWorkspace::connectingFillsTheInfoStripAndOpensTheWorkingArea()
{
    QFETCH(int, trader);
    QFETCH(int, firm);
    QFETCH(QStringList, infoTexts);
    QFETCH(bool, broker);
    connectAs(trader, firm);

    QStringList shown;
    // The loop treats InfoColumn as consecutive integers from TraderNameColumn to
    // FirmRegNumberColumn, giving one text per column to compare with the four expected.
    for (int column = shell::Tmain_Form::TraderNameColumn; column <= shell::Tmain_Form::FirmRegNumberColumn; ++column)
        shown.append(m_window->infoCell(shell::Tmain_Form::InfoColumn(column))->text());
    QCOMPARE(shown, infoTexts);
    QCOMPARE(m_window->firm_is_broker, broker);
    // The broker registration number is expected to equal the last info text, the firm's
    // registration number column.
    QCOMPARE(m_window->reg_number_broker, infoTexts.last());
    QCOMPARE(m_window->active_connect, 1);
    // The key this login opened: 128 random bits in hexadecimal.
    QCOMPARE(m_window->sSessionKey.size(), 32);
    // After a successful connect the connect command is disabled, and the session box and notice
    // board become usable. The working area opens on the submitted bids page.
    QVERIFY(!m_window->connectCommand->isEnabled());
    QVERIFY(m_window->noticeBoardCommand->isEnabled());
    QVERIFY(m_window->name_session_LookCombo->isEnabled());
    QVERIFY(m_window->cxPageControl1->isVisible());
    QCOMPARE(m_window->cxPageControl1->currentIndex(), int(shell::Tmain_Form::SubmittedBidsPage));
    // The joined messages become the failure text, so a failure shows what the window said.
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestWorkspace::sessionListOpenedAndClosedChangesNothing()
{
    connectAs(17, 1001);
    const QString number = m_window->sessionNumberLabel->text();
    views::SessionLookupCombo *box = m_window->name_session_LookCombo;
    // The list is opened and closed without picking anything.
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QVERIFY(box->count() >= 4); // the list was loaded on opening
    box->hidePopup();
    // A fixed wait is used because the check is that nothing changes, which QTRY cannot wait for.
    // It gives any queued close-up handling time to run.
    QTest::qWait(20);
    QCOMPARE(m_window->sessionNumberLabel->text(), number);
    // Session id 0 and a null UniView mean no session was taken and no views were built.
    QCOMPARE(m_window->id_session, 0);
    QVERIFY(!m_window->UniView);
    QVERIFY(m_messages.isEmpty());
}

void TestWorkspace::eachSessionChoiceBuildsFreshViews_data()
{
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("firm");
    QTest::addColumn<bool>("broker");
    QTest::newRow("plain firm") << 17 << 1001 << false;
    QTest::newRow("broker") << 25 << 1002 << true;
}

void TestWorkspace::eachSessionChoiceBuildsFreshViews()
{
    QFETCH(int, trader);
    QFETCH(int, firm);
    QFETCH(bool, broker);
    connectAs(trader, firm);
    QCOMPARE(m_window->firm_is_broker, broker);

    chooseSession(MetalSession);
    // The id and the label both carry the number the simulator assigns to this session.
    QCOMPARE(m_window->id_session, 512);
    QCOMPARE(m_window->sessionNumberLabel->text(), u"512"_s);
    QVERIFY(m_window->seekCommand->isEnabled());
    // The broker clients command is shown only for a broker firm.
    QCOMPARE(m_window->brokerClientsCommand->isVisible(), broker);
    if (broker) {
        // The broker's clients come again with every session choice, the earlier choice gone.
        m_window->brokerClients->ClientComboBoxPropertiesCloseUp(0);
        QVERIFY(!m_window->reg_number_client.isEmpty());
    }

    // The same session again keeps its views.
    views::TUniView *first = m_window->UniView;
    // chooseFromList is used rather than chooseSession, which would wait for a change that should
    // not happen. Pointer equality afterwards proves the view was not rebuilt.
    testfixture::chooseFromList(m_window->name_session_LookCombo, MetalSession);
    QTest::qWait(20);
    QCOMPARE(m_window->UniView, first);

    chooseSession(FarmSession);
    QCOMPARE(m_window->id_session, 514);
    QCOMPARE(m_window->id_type_market, 2);
    // Flushing deferred deletions removes any views scheduled with deleteLater. The counts below
    // then see only live children, so a stale view cannot make them two.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Exactly one view on each page, and the main window's pointer refers to the one on the
    // submitted bids page.
    QCOMPARE(m_window->submittedBidsPage->findChildren<views::TUniView *>().size(), 1);
    QCOMPARE(m_window->archivePage->findChildren<views::TUniArchView *>().size(), 1);
    QCOMPARE(m_window->UniView->parentWidget(), m_window->submittedBidsPage);
    QCOMPARE(m_window->brokerClientsCommand->isVisible(), broker);
    // The client chosen under the first session is cleared by the new session choice.
    if (broker)
        QVERIFY(m_window->reg_number_client.isEmpty());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestWorkspace::goodsGroupsKeepTheirEditors()
{
    connectAs(17, 1001);
    chooseSession(MetalSession);
    chooseGoodsGroup(MetalGroup);
    bid_editing::TUniForm *metal = editor();
    QVERIFY(metal);
    // The editor built for this group carries bid type 28.
    QCOMPARE(metal->bid_type, 28);
    QVERIFY(m_window->addCommand->isEnabled());
    m_window->addCommand->trigger();
    QCOMPARE(metal->model().lotCount(), 1);
    // The label may update after the command returns, hence the retrying comparison.
    QTRY_COMPARE(m_window->bidCountLabel->text(), u"1"_s);

    chooseGoodsGroup(TimberGroup);
    bid_editing::TUniForm *timber = editor();
    QVERIFY(timber && timber != metal);
    QCOMPARE(timber->model().lotCount(), 0);
    QCOMPARE(m_window->editorPages->currentWidget(), timber);
    // The count is the shown editor's, not the one shown before.
    QCOMPARE(m_window->bidCountLabel->text(), u"0"_s);

    // The same group again neither rebuilds nor reloads its editor; its unsent lot is there.
    chooseGoodsGroup(MetalGroup);
    QCOMPARE(editor(), metal);
    QCOMPARE(m_window->editorPages->currentWidget(), metal);
    QCOMPARE(metal->model().lotCount(), 1);
    QCOMPARE(m_window->bidCountLabel->text(), u"1"_s);
    // Choosing the metal group twice in a row still leaves one editor per group: two in FormList
    // and two pages in the stack.
    chooseGoodsGroup(MetalGroup);
    QCOMPARE(m_window->FormList.size(), size_t(2));
    QCOMPARE(m_window->editorPages->count(), 2);
}

void TestWorkspace::chosenBoxesIgnoreWheelAndArrowKeys_data()
{
    QTest::addColumn<bool>("sessionBox");
    QTest::addColumn<bool>("wheel");
    QTest::newRow("session box, wheel") << true << true;
    QTest::newRow("session box, keys") << true << false;
    QTest::newRow("goods-group box, wheel") << false << true;
    QTest::newRow("goods-group box, keys") << false << false;
}

// Once chosen, a box changes only through its list: a wheel turn or an arrow key over the
// closed box would show another choice than the one the views and the editor were built for.
void TestWorkspace::chosenBoxesIgnoreWheelAndArrowKeys()
{
    QFETCH(bool, sessionBox);
    QFETCH(bool, wheel);
    connectAs(17, 1001);
    chooseSession(MetalSession);
    chooseGoodsGroup(MetalGroup);
    // The cast needs SessionLookupCombo to derive from QComboBox. Both boxes are then driven
    // through the same interface.
    QComboBox *box = sessionBox ? static_cast<QComboBox *>(m_window->name_session_LookCombo) : m_window->cbGoodsGroup;
    // More than two entries, so moving either way from the chosen one has a target.
    QVERIFY(box->count() > 2);
    const QString chosen = box->currentText();
    views::TUniView *view = m_window->UniView;

    // Both ways, so that one of them has somewhere to go wherever the choice stands.
    box->setFocus();
    if (wheel) {
        // Each wheel event lands at the box's centre. ±120 is one notch; two notches one way and
        // three the other mean at least one would move the choice if the box honoured them. The
        // text is checked after every event.
        const QPointF centre(box->width() / 2.0, box->height() / 2.0);
        for (const int delta : {-120, -120, 120, 120, 120}) {
            QWheelEvent turn(centre, box->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &turn);
            QCOMPARE(box->currentText(), chosen);
        }
    } else {
        // Down, up, End, Home and PageDown cover every direction. The text is checked after each
        // key.
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown}) {
            QTest::keyClick(box, key);
            QCOMPARE(box->currentText(), chosen);
        }
    }
    // Lets queued handlers run before checking that neither the window's state nor the data module
    // followed a change.
    QTest::qWait(20);

    QVERIFY(!box->view()->isVisible());
    QCOMPARE(m_window->NameSessionLookComboChanged, 0);
    // The data module's current session row is checked as well as the window's copy, so neither
    // side may have moved.
    QCOMPARE(m_data->sessions_CDS.asInteger(u"id_session"), 512);
    QCOMPARE(m_window->id_session, 512);
    QCOMPARE(m_window->UniView, view);
    // The window's lookup key and the workspace context still refer to the metal group's code, 28.
    QCOMPARE(m_window->findItem(), u"28"_s);
    QCOMPARE(m_window->workspaceContext().goodsGroupText(), MetalGroup);
    QCOMPARE(m_window->workspaceContext().goodsGroupCode(), 28);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestWorkspace::deletingFromAllBidsIsRefused()
{
    connectAs(17, 1001);
    chooseSession(MetalSession);
    views::TUniView *view = m_window->UniView;
    // Sets the direction and the all-bids view mode, then loads the list. pnlAllLot shows the row
    // count, which must be non-zero for a row to be selected.
    view->cbxNaprav->setCurrentText(u"покупка"_s);
    view->cbxView->setCurrentText(u"Все заявки"_s);
    m_window->seekCommand->trigger();
    const QString total = view->pnlAllLot->text();
    QVERIFY(total.toInt() > 0);
    view->cxDBTreeList1->setCurrentIndex(view->model().index(0, 0));

    // The refusal comes before any confirmation, so no question is recorded.
    m_window->tool_del_TBClick();
    QCOMPARE(m_messages, QStringList {u"Удаление заявки в режиме просмотра,отличном от \"Мои заявки\", невозможно!"_s});
    QVERIFY(m_questions.isEmpty());
    // Reloading and getting the same total shows nothing was removed on the exchange.
    m_window->seekCommand->trigger();
    QCOMPARE(view->pnlAllLot->text(), total);
}

// The archive tab deletes nothing: the editor's focused row, out of sight there, stays.
void TestWorkspace::deletingOnTheArchiveTabSparesTheEditor()
{
    connectAs(17, 1001);
    chooseSession(MetalSession);
    chooseGoodsGroup(MetalGroup);
    // Adding a lot gives the editor a focused row, the one a delete on the editing page would act
    // on.
    m_window->addCommand->trigger();
    QVERIFY(editor()->cxTreeList1->currentIndex().isValid());

    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::ArchivePage);
    // On the archive page the delete leaves the editor's lot, asks nothing and reports nothing.
    m_window->tool_del_TBClick();
    QCOMPARE(editor()->model().lotCount(), 1);
    QVERIFY(m_questions.isEmpty());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestWorkspace::sendingThatFailsDoesNotRefreshTheView_data()
{
    QTest::addColumn<QString>("sessionKey");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("message");
    // In the first row the login's key stays and the trader answers no, so nothing is sent and
    // nothing is reported. In the second row the key is replaced and the exchange's refusal is the
    // only message.
    QTest::newRow("answered No") << QString() << false << QString();
    QTest::newRow("refused by the exchange")
        << u"expired-key"_s << true
        << u"Сеанс работы с торговой системой недействителен. Подключитесь к торговой системе заново."_s;
}

// Only a lot the exchange took makes the submitted bids reload on the way back.
void TestWorkspace::sendingThatFailsDoesNotRefreshTheView()
{
    QFETCH(QString, sessionKey);
    QFETCH(bool, answerYes);
    QFETCH(QString, message);
    connectAs(17, 1001);
    // An empty key in the data row means keep the one the login opened.
    if (!sessionKey.isEmpty())
        m_window->sSessionKey = sessionKey;
    chooseSession(MetalSession);
    chooseGoodsGroup(MetalGroup);
    m_window->addCommand->trigger();
    fillLot(editor()->model().index(0, 0));
    // Failures inside fillLot only return from the helper, so the test stops here rather than
    // sending a half-filled lot.
    if (QTest::currentTestFailed())
        return;

    m_answerYes = answerYes;
    m_window->sendCommand->trigger();
    QCOMPARE(m_messages, message.isEmpty() ? QStringList() : QStringList {message});
    // sSaveForSession stays empty, so no refresh is pending. wholeWorkflow shows it set to the
    // session number after a taken lot.
    QCOMPARE(m_window->sSaveForSession, QString());
}

void TestWorkspace::archiveNeedsItsOwnSession()
{
    connectAs(17, 1001);
    chooseSession(MetalSession);
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::ArchivePage);
    views::TUniArchView *archive = m_window->UniArchView;
    archive->cbxNaprav->setCurrentText(u"покупка"_s);
    archive->cbxView->setCurrentText(u"Мои заявки"_s);
    // A search on the archive tab with no archive session chosen warns and loads nothing.
    m_window->tool_seek_TBClick();
    QCOMPARE(m_messages, QStringList {u"Не выбрана сессия из архива!"_s});
    QCOMPARE(m_icons, QList {platform::MessageIcon::Warning});
    m_messages.clear();
    QCOMPARE(archive->model().rowCount(), 0);

    // The archive has its own session box. Choosing the same name there yields a different session
    // number than the main window's 512.
    testfixture::chooseFromList(archive->name_session_LookCombo, MetalSession);
    QTRY_COMPARE(archive->archSessionNumberLabel->text(), u"498"_s);
    m_window->tool_seek_TBClick();
    QVERIFY(archive->model().rowCount() > 0);
    QCOMPARE(archive->sessionOfView(), 498); // its own session, not the main window's 512

    // An archived lot becomes the template of a new one in the editor of its goods group.
    archive->cxDBTreeList1->setCurrentIndex(archive->model().index(0, 0));
    // Editing an archived lot switches to the editing page and puts one lot, with its goods name
    // filled, into the editor.
    m_window->tool_edit_TBClick();
    QCOMPARE(m_window->cxPageControl1->currentIndex(), int(shell::Tmain_Form::EditingPage));
    QVERIFY(editor());
    QCOMPARE(editor()->model().lotCount(), 1);
    const QModelIndex lot = editor()->model().index(0, 0);
    QVERIFY(!testfixture::EditorDriver(*editor()).text(lot, u"NAME_GOOD").isEmpty());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// Fills a lot row through its editors, the way test_uni_form checks each of them.
void TestWorkspace::fillLot(const QModelIndex &lot)
{
    // Works on whichever editor is current, so the metal group must already be chosen.
    testfixture::fillMetalLot(*editor(), lot);
}

void TestWorkspace::wholeWorkflow()
{
    connectAs(17, 1001);
    chooseSession(MetalSession);
    screenshot(u"workflow_1_session"_s);
    chooseGoodsGroup(MetalGroup);
    m_window->addCommand->trigger();
    // The first lot added to an empty editor is row 0.
    const QModelIndex lot = editor()->model().index(0, 0);
    fillLot(lot);
    if (QTest::currentTestFailed())
        return;

    // Ticking "Подлоты" starts a sub-lot carrying the lot's shared values; it gets its own
    // goods, quantity and premium.
    const testfixture::EditorDriver cells(*editor());
    QTreeView *tree = editor()->cxTreeList1;
    // Space on the focused check cell toggles it, which adds one child row under the lot.
    tree->setCurrentIndex(cells.cell(lot, u"IS_SUBLOTS"));
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(editor()->model().rowCount(lot), 1);
    const QModelIndex sub = editor()->model().index(0, 0, lot);
    // The sub-lot's payment terms start as the lot's own.
    QCOMPARE(cells.text(sub, u"USL_OPL"), cells.text(lot, u"USL_OPL"));
    cells.choose(cells.cell(sub, u"NAME_GOOD"), u"Арматура стальная А500С"_s);
    cells.type(cells.cell(sub, u"LOT_VALUE"), u"4"_s);
    // The value is typed with a decimal comma, and the computed start price is shown the same way.
    cells.type(cells.cell(sub, u"START_RATE_BONUS_DISCOUNT"), u"2,5"_s);
    QCOMPARE(cells.text(sub, u"START_PRICE"), u"512,5"_s);
    screenshot(u"workflow_2_lot_filled"_s);

    // The focus is on a sub-lot cell when sending. The expected success message and pending marker
    // show the whole lot was sent, not just that row.
    tree->setCurrentIndex(cells.cell(sub, u"NAME_GOOD"));
    m_window->sendCommand->trigger();
    QCOMPARE(m_messages, QStringList {u"Заявка передана! Проверьте ее наличие в торговой системе!"_s});
    QCOMPARE(m_window->sSaveForSession, u"512"_s);
    m_messages.clear();

    // Back on the submitted bids the view refreshes by itself, once.
    views::TUniView *view = m_window->UniView;
    // The filters are set before switching tabs, because the switch itself triggers the one reload
    // that the emptied sSaveForSession confirms.
    view->cbxNaprav->setCurrentText(u"продажа"_s);
    view->cbxView->setCurrentText(u"Мои заявки"_s);
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::SubmittedBidsPage);
    QVERIFY(m_window->sSaveForSession.isEmpty());
    // The newest lot by idGood is the one just submitted. Its premium comes back as the number
    // 2.5, and it has one sub-lot.
    const QModelIndex found = newestLot(*view);
    QVERIFY(found.isValid());
    QCOMPARE(view->model().fieldValue(found, u"START_RATE_BONUS_DISCOUNT").toDouble(), 2.5);
    QCOMPARE(view->model().rowCount(found), 1);
    view->cxDBTreeList1->setCurrentIndex(found);
    screenshot(u"workflow_3_found"_s);

    // Opened again, it becomes a second lot in the editor.
    m_window->tool_edit_TBClick();
    QCOMPARE(m_window->cxPageControl1->currentIndex(), int(shell::Tmain_Form::EditingPage));
    QCOMPARE(editor()->model().lotCount(), 2);
    const QModelIndex copy = editor()->model().index(1, 0);
    QCOMPARE(cells.text(copy, u"NAME_GOOD"), cells.text(lot, u"NAME_GOOD"));
    QCOMPARE(cells.text(copy, u"USL_OPL"), cells.text(lot, u"USL_OPL"));
    QCOMPARE(editor()->model().rowCount(copy), 1);
    screenshot(u"workflow_4_reopened"_s);

    // And deleted from the trading system.
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::SubmittedBidsPage);
    // Reloading first gives a fresh total to compare against after the delete.
    m_window->seekCommand->trigger();
    const int before = view->pnlAllLot->text().toInt();
    view->cxDBTreeList1->setCurrentIndex(newestLot(*view));
    QVERIFY(m_window->deleteCommand->isEnabled());
    // m_answerYes is still true from init, so the confirmation is accepted and the total drops by
    // exactly one.
    m_window->tool_del_TBClick();
    QCOMPARE(m_questions.last(), u"Вы действительно хотите удалить выбранный Вами лот из торговой системы?"_s);
    QCOMPARE(view->pnlAllLot->text().toInt(), before - 1);
    screenshot(u"workflow_5_deleted"_s);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// QTEST_MAIN creates the application and runs the test slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWorkspace)
#include "test_workspace.moc"
