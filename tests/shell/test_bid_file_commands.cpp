// "Сохранить" and "Открыть" in the main window against exchange-sim: when they may be used,
// a lot typed, saved and opened again, and files that are damaged, foreign or hold values
// the editor refuses, each with its message and without a lot half added.
#include "bid_editing/bid_file_check.h"
#include "bid_editing/uni_form.h"
#include "drafts/bid_file.h"
#include "platform/message_box.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/bid_file_problems_dialog.h"
#include "shell/main.h"
#include "support/connect_driver.h"
#include "support/list_choice.h"
#include "support/metal_lot.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {
// The session and group typeOneLot chooses; the file records the group, and opening checks it
// against the group chosen.
const QString MetalSession = u"Торги металлопрокатом с формульным ценообразованием"_s;
const QString MetalGroup = u"Металлопрокат и металлоизделия"_s;

// The lot's cells without its local number, which opening gives afresh.
drafts::CellMap withoutLocalId(drafts::CellMap cells)
{
    // "id_good" is the local number; opening gives each lot a new one, so it is left out of
    // comparisons.
    cells.remove(u"id_good"_s);
    return cells;
}
} // namespace

// init builds a new window for each test but does not log in; typeOneLot does. The file dialogs
// and the problems dialog are replaced by handlers that record what was asked and answer from the
// test's fields.
class TestBidFileCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commandsFollowTheEditorShown();
    void savedLotsOpenAgain();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void theDialogListsWhatFailed();

private:
    // Connects, chooses the metal session and group and types one whole lot.
    void typeOneLot();
    QByteArray savedFile();
    QString writeFile(const QString &name, const QByteArray &bytes);
    void screenshot(QWidget *widget, const QString &name);
    bid_editing::TUniForm *editor() const { return m_window->getUniFormObj(); }

    testsupport::SimProcess m_sim;
    std::unique_ptr<testsupport::ClientFolder> m_client;
    QTemporaryDir m_dataHome;
    // Holds the file saved and opened, the damaged files written by the tests and each test's
    // draft store.
    QTemporaryDir m_files;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    QStringList m_messages;
    // The path the chooser returns for both Save and Open; tests that write a damaged file point
    // it there before opening.
    QString m_chosenPath;
    // Each chooser call in order, so a test can tell a save from an open.
    QList<shell::Tmain_Form::BidFileDialog> m_dialogsAsked;
    // Each check passed to the problems handler; empty means opening found no per-lot problem.
    QList<bid_editing::BidFileCheck> m_checksShown;
    // The handler's answer: false takes no lot, true takes the lots that passed.
    // badFilesChangeNothing tries both.
    bool m_takeValid = false;
};

void TestBidFileCommands::initTestCase()
{
    shell::setUpApplication(*qApp);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_client = std::make_unique<testsupport::ClientFolder>(m_sim.port());
    QVERIFY(m_client->isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
}

void TestBidFileCommands::init()
{
    m_messages.clear();
    m_dialogsAsked.clear();
    m_checksShown.clear();
    m_takeValid = false;
    // Save writes here and Open reads here, unless a test sets another path.
    m_chosenPath = m_files.filePath(u"заявки.json"_s);
    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    m_window->setExecutablePath(m_client->executablePath());
    // Each test its own draft store, so no lot of an earlier test is offered back.
    static int run = 0;
    // The counter keeps counting across init calls: the first test gets drafts-1.sqlite, the
    // second drafts-2.sqlite.
    m_window->setDraftStorePath(m_files.filePath(u"drafts-%1.sqlite"_s.arg(++run)));
    m_window->setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    // Every question, the restore question included, is answered yes.
    m_window->setQuestionHandler([](const QString &, const QString &) { return true; });
    // The second argument is not used; the chooser always returns m_chosenPath.
    m_window->setBidFileChooser([this](shell::Tmain_Form::BidFileDialog kind, const QString &) {
        m_dialogsAsked.append(kind);
        return m_chosenPath;
    });
    // The int argument is not used; the answer is m_takeValid.
    m_window->setBidFileProblemsHandler([this](const bid_editing::BidFileCheck &check, int) {
        m_checksShown.append(check);
        return m_takeValid;
    });
    m_window->resize(1280, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestBidFileCommands::cleanup()
{
    m_window.reset();
    m_data.reset();
}

void TestBidFileCommands::typeOneLot()
{
    // The driver answers the login with this name and password; trader 17 is what exchange-sim
    // gives for it.
    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    m_window->connectCommand->trigger();
    QCOMPARE(m_window->id_trader, 17);
    testfixture::chooseFromList(m_window->name_session_LookCombo, MetalSession);
    QTRY_COMPARE(m_window->NameSessionLookComboChanged, 0);
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(m_window->cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), MetalGroup);
    m_window->addCommand->trigger();
    // The window is new, so the one lot added is row 0.
    testfixture::fillMetalLot(*editor(), editor()->model().index(0, 0));
}

QByteArray TestBidFileCommands::savedFile()
{
    QFile file(m_chosenPath);
    // An empty array when the file cannot be opened, so a save that wrote nothing fails the
    // isEmpty check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestBidFileCommands::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(m_files.filePath(name));
    // An empty path when the file cannot be opened or not every byte was written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

void TestBidFileCommands::screenshot(QWidget *widget, const QString &name)
{
    // Screenshots are taken only when this variable names a folder that exists or can be made;
    // otherwise nothing happens.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return;
    // From the screen, as the trader sees it: a widget painted on request would hide a window
    // that stopped repainting.
    QWidget *window = widget->window();
    if (QTest::qWaitForWindowExposed(window))
        window->screen()->grabWindow(window->winId()).save(dir + u'/' + name + u".png"_s);
}

void TestBidFileCommands::commandsFollowTheEditorShown()
{
    // Tool buttons and "Файл" menu items, disabled until an editor is shown.
    QCOMPARE(m_window->tool_save_TB->defaultAction(), m_window->saveCommand);
    QCOMPARE(m_window->tool_open_TB->defaultAction(), m_window->openCommand);
    QVERIFY(m_window->tool_save_TB->isVisible() && m_window->tool_open_TB->isVisible());
    auto *fileMenu = m_window->menuBar()->findChild<QMenu *>(u"fileMenu"_s);
    QVERIFY(fileMenu->actions().contains(m_window->saveCommand));
    QVERIFY(fileMenu->actions().contains(m_window->openCommand));
    QCOMPARE(m_window->saveCommand->text().remove(u'&'), u"Сохранить"_s);
    QCOMPARE(m_window->openCommand->text().remove(u'&'), u"Открыть"_s);
    QVERIFY(!m_window->saveCommand->isEnabled());
    QVERIFY(!m_window->openCommand->isEnabled());

    typeOneLot();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_window->saveCommand->isEnabled());
    QVERIFY(m_window->openCommand->isEnabled());

    // Ctrl+S saves and Ctrl+Shift+O opens, with the focus in the lots. Off screen, the last
    // drop-down can stay the active window; a trader's click makes the window active again.
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Asks the window system for activation; the shortcuts below only reach the window once it is
    // the active one.
    m_window->windowHandle()->requestActivate();
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
    editor()->cxTreeList1->setFocus();
    // Sent to whatever holds the focus, so the shortcut goes the way a trader's key press does;
    // the chooser must then have been asked exactly once, for Save.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogsAsked, QList {shell::Tmain_Form::BidFileDialog::Save});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_dialogsAsked.size(), 2);
    QCOMPARE(m_dialogsAsked.last(), shell::Tmain_Form::BidFileDialog::Open);
    // The save and the opening of the file just saved raise no message.
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));

    // Leaving the editing page disables both commands; coming back enables them again.
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::SubmittedBidsPage);
    QVERIFY(!m_window->saveCommand->isEnabled());
    QVERIFY(!m_window->openCommand->isEnabled());
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    QVERIFY(m_window->saveCommand->isEnabled());
}

void TestBidFileCommands::savedLotsOpenAgain()
{
    typeOneLot();
    if (QTest::currentTestFailed())
        return;
    m_window->saveCommand->trigger();
    const QByteArray bytes = savedFile();
    QVERIFY(!bytes.isEmpty());
    // The login's session key stays out of the file, whatever else the lot carries.
    QVERIFY(!m_window->sSessionKey.isEmpty());
    // The key is checked non-empty first, so the contains check is not of an empty key.
    QVERIFY(!bytes.contains(m_window->sSessionKey.toUtf8()));
    const drafts::BidFile file = drafts::readBidFile(bytes);
    // The file records the key and the name of the group it was typed in.
    QCOMPARE(file.goodsGroup, 28);
    QCOMPARE(file.goodsGroupName, MetalGroup);
    QCOMPARE(file.snapshot.lots.size(), 1);

    m_window->openCommand->trigger();
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QVERIFY(m_checksShown.isEmpty());
    // Opening adds to the lots shown rather than replacing them: the typed lot plus the opened one
    // make 2, and the count label follows.
    QCOMPARE(editor()->model().lotCount(), 2);
    QCOMPARE(m_window->bidCountLabel->text(), u"2"_s);
    const drafts::DraftSnapshot now = editor()->snapshot();
    const drafts::LotSnapshot &typed = now.lots.at(0);
    const drafts::LotSnapshot &opened = now.lots.at(1);
    QCOMPARE(withoutLocalId(opened.cells), withoutLocalId(typed.cells));
    QVERIFY(opened.localLotId != typed.localLotId);
    // Checked non-null first, so the comparison below is not of two missing values.
    QVERIFY(!typed.paymentTerms.value(u"prepayment_term"_s).isNull());
    QCOMPARE(opened.paymentTerms.value(u"prepayment_term"_s), typed.paymentTerms.value(u"prepayment_term"_s));
    screenshot(m_window.get(), u"bid_file_opened"_s);
}

void TestBidFileCommands::badFilesChangeNothing_data()
{
    // An edit of the saved file: a member path and the value put there, or raw bytes.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("message"); // empty: the check's problems are shown instead
    // When message is empty, the one problem the check lists must carry this reason.
    QTest::addColumn<QString>("reason");

    // Bytes that are not JSON at all; path is empty, so the saved file is not edited.
    QTest::newRow("not the format") << QString() << QVariant() << QByteArray("Лот;Цена\n1;500\n")
                                    << u"Файл не является файлом заявок. Текст JSON нарушен в строке 1."_s << QString();
    QTest::newRow("another version")
        << u"version"_s << QVariant(2) << QByteArray()
        << u"Файл заявок записан в версии формата 2, а программа читает только версию 1."_s << QString();
    // Replaces the group member with another group's key and name; the whole file is refused
    // before any lot is checked.
    QTest::newRow("another goods group")
        << u"goodsGroup"_s
        << QVariant(QVariantMap {{u"key"_s, 35}, {u"name"_s, u"Лесоматериалы и пиломатериалы"_s}}) << QByteArray()
        << u"Файл заявок относится к товарной группе «Лесоматериалы и пиломатериалы». Выберите эту товарную группу "
           "и откройте файл в ней."_s
        << QString();
    // A lot-level problem: the file is read, and the check lists the lot with this reason.
    QTest::newRow("a value not in the reference list")
        << u"NAME_GOOD"_s << QVariant(u"Бетон товарный"_s) << QByteArray() << QString() << u"нет в списке выбора"_s;
    QTest::newRow("a damaged number")
        << u"PRICE_QUOTA"_s << QVariant(u"5OO"_s) << QByteArray() << QString() << u"не является числом"_s;
}

void TestBidFileCommands::badFilesChangeNothing()
{
    QFETCH(QString, path);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, raw);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    typeOneLot();
    if (QTest::currentTestFailed())
        return;
    m_window->saveCommand->trigger();
    QJsonObject root = QJsonDocument::fromJson(savedFile()).object();
    // The file-level members are replaced at the root.
    if (path == u"version" || path == u"goodsGroup") {
        root.insert(path, QJsonValue::fromVariant(value));
    } else if (!path.isEmpty()) {
        // The value goes into a second lot, so that the first one is there to be taken.
        QJsonArray lots = root.value(u"lots"_s).toArray();
        QJsonObject lot = lots.at(0).toObject();
        QJsonObject cells = lot.value(u"cells"_s).toObject();
        cells.insert(path, value.toString());
        lot.insert(u"cells"_s, cells);
        lots.append(lot);
        root.insert(u"lots"_s, lots);
    }
    // Raw bytes, when given, are written instead of the edited JSON.
    m_chosenPath = writeFile(u"bad.json"_s, raw.isEmpty() ? QJsonDocument(root).toJson() : raw);
    // What the editor holds before opening; a refused or declined open must leave it exactly so.
    const drafts::DraftSnapshot before = editor()->snapshot();

    // Each file is opened twice, answering "take nothing" and then "take valid". A file-level
    // message ends the loop after the first pass, since the handler is never reached.
    for (const bool takeValid : {false, true}) {
        m_takeValid = takeValid;
        m_messages.clear();
        m_checksShown.clear();
        m_window->openCommand->trigger();
        if (!message.isEmpty()) {
            QCOMPARE(m_messages, QStringList {message});
            QVERIFY(m_checksShown.isEmpty());
            // Nothing of the file is half added.
            QCOMPARE(editor()->snapshot(), before);
            break;
        }
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
        QCOMPARE(m_checksShown.size(), 1);
        const bid_editing::BidFileCheck &check = m_checksShown.first();
        QCOMPARE(check.problems.size(), 1);
        QCOMPARE(check.problems.first().lot, 2);
        QCOMPARE(check.problems.first().reason, reason);
        QCOMPARE(check.validLots, QList<int> {0});
        if (!takeValid) {
            QCOMPARE(editor()->snapshot(), before);
        } else {
            // Only the lot that passed comes in.
            QCOMPARE(editor()->model().lotCount(), 2);
            QCOMPARE(withoutLocalId(editor()->snapshot().lots.at(1).cells), withoutLocalId(before.lots.at(0).cells));
        }
    }
}

void TestBidFileCommands::theDialogListsWhatFailed()
{
    typeOneLot();
    if (QTest::currentTestFailed())
        return;
    m_window->saveCommand->trigger();
    QJsonObject root = QJsonDocument::fromJson(savedFile()).object();
    QJsonArray lots = root.value(u"lots"_s).toArray();
    QJsonObject lot = lots.at(0).toObject();
    QJsonObject cells = lot.value(u"cells"_s).toObject();
    cells.insert(u"NAME_GOOD"_s, u"Бетон товарный"_s);
    lot.insert(u"cells"_s, cells);
    // Here the only lot is the damaged one, so no lot passes.
    lots.replace(0, lot);
    root.insert(u"lots"_s, lots);
    m_chosenPath = writeFile(u"one-bad.json"_s, QJsonDocument(root).toJson());

    // An empty handler makes the window show its own problems dialog.
    m_window->setBidFileProblemsHandler({}); // the program's own dialog
    QStringList rowSeen;
    // Starts true, so a dialog that never appeared fails the check below.
    bool takeEnabled = true;
    // The dialog opens after the reference lists were asked for; answered once it is up.
    QTimer answer;
    answer.setInterval(20);
    // The dialog is modal and blocks inside trigger; the timer polls every 20 ms, reads the first
    // row, then clicks "take nothing", which closes the dialog and lets trigger return.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<shell::BidFileProblemsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        QTableWidget *table = dialog->problemsTable;
        for (int c = 0; c < table->columnCount(); ++c)
            rowSeen.append(table->item(0, c)->text());
        takeEnabled = dialog->takeValidButton->isEnabled();
        screenshot(dialog, u"bid_file_problems"_s);
        dialog->takeNothingButton->click();
    });
    answer.start();
    const int lotsBefore = editor()->model().lotCount();
    m_window->openCommand->trigger();
    // The row: the lot number counted from 1, the first column's caption, the value refused and
    // the reason.
    QCOMPARE(rowSeen, (QStringList {u"1"_s, editor()->editor().columns().columns.at(0).caption, u"Бетон товарный"_s,
                                    u"нет в списке выбора"_s}));
    QVERIFY(!takeEnabled); // no lot passed
    // Declining adds no lot.
    QCOMPARE(editor()->model().lotCount(), lotsBefore);
}

QTEST_MAIN(TestBidFileCommands)
#include "test_bid_file_commands.moc"
