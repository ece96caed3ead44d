// The editors' lots kept in the draft store against exchange-sim: edits reach the store
// within a second, "Выход" and a new start bring every value back on "Да", "Нет" keeps the
// draft, and a lot leaves it only when the exchange accepted it.
#include "bid_editing/editor_driver.h"
#include "bid_editing/uni_form.h"
#include "drafts/draft_store.h"
#include "platform/message_box.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/draft_keeper.h"
#include "shell/main.h"
#include "support/connect_driver.h"
#include "support/list_choice.h"
#include "support/metal_lot.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace {
// The session and goods group every start picks; openMetalEditor chooses them from the lists by
// these exact captions, so they must match what exchange-sim offers.
const QString MetalSession = u"Торги металлопрокатом с формульным ценообразованием"_s;
const QString MetalGroup = u"Металлопрокат и металлоизделия"_s;
// The one message sendCommand raises when the exchange accepted the lot;
// onlyAnAcceptedLotLeavesTheDraft tells acceptance from refusal by comparing the single message
// with it.
const QString SentMessage = u"Заявка передана! Проверьте ее наличие в торговой системе!"_s;
// Capture 1 is the number of lots offered and capture 2 the date in dd.MM.yyyy, which
// exitThenRestoreBringsEveryValueBack compares with today. The question handler and
// restoreQuestions also use it to tell this question from any other the window asks.
const QRegularExpression RestoreQuestion(u"^Восстановить (\\d+) неотправленных лотов, сохранённых "
                                         u"(\\d\\d\\.\\d\\d\\.\\d{4}) в \\d\\d:\\d\\d\\?$"_s);

// A copy of a lot's cells without "id_good", the local number a restore gives afresh, so the typed
// and the restored lot can be compared value by value.
drafts::CellMap withoutId(drafts::CellMap cells)
{
    cells.remove(u"id_good"_s);
    return cells;
}

// The same for a record map, such as a sub-lot or the payment terms.
QVariantMap withoutId(QVariantMap record)
{
    record.remove(u"id_good"_s);
    return record;
}
} // namespace

// Each test plays a program run, "Выход" and a new start by calling start several times on one
// store file. The exchange-sim process and client folder live for the whole run; the store is new
// for each test.
class TestAutosave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exitThenRestoreBringsEveryValueBack();
    void onlyAnAcceptedLotLeavesTheDraft_data();
    void onlyAnAcceptedLotLeavesTheDraft();
    void declinedDraftIsKeptWithNewLots();

private:
    // A new main window on the test's store, as a new start of the program.
    void start();
    void exitProgram();
    void openMetalEditor();
    QModelIndex addLot();
    drafts::DraftKey key() const;
    std::optional<drafts::StoredDraft> stored() const;
    QStringList restoreQuestions() const;
    bid_editing::TUniForm *editor() const { return m_window->getUniFormObj(); }

    // Started once in initTestCase; its port is what ClientFolder points the client at.
    testsupport::SimProcess m_sim;
    std::unique_ptr<testsupport::ClientFolder> m_client;
    QTemporaryDir m_dataHome;
    // Recreated by init, so each test begins on an empty store and no draft of an earlier test is
    // offered back.
    std::unique_ptr<QTemporaryDir> m_storeDir;
    QString m_storePath;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    QStringList m_messages;
    QStringList m_questions;
    // The answer start's handler gives the restore question: true is "Да", false is "Нет". init
    // resets it to true.
    bool m_restore = true;
    // When not empty, start puts it into sSessionKey after the login, in place of the key the
    // login gave; the "refused" row uses it so that sending fails.
    QString m_sessionKey;
};

void TestAutosave::initTestCase()
{
    shell::setUpApplication(*qApp);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_client = std::make_unique<testsupport::ClientFolder>(m_sim.port());
    QVERIFY(m_client->isValid());
    // Set before any window exists, so everything the program keeps under the data folder goes
    // into the temporary directory.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
}

void TestAutosave::init()
{
    m_storeDir = std::make_unique<QTemporaryDir>();
    m_storePath = m_storeDir->filePath(u"drafts.sqlite"_s);
    m_restore = true;
    m_sessionKey.clear();
}

void TestAutosave::cleanup()
{
    m_window.reset();
    m_data.reset();
}

void TestAutosave::start()
{
    // Window before data, since the window is built on the data; the lists are cleared so each
    // start is judged only by what it asked and said.
    m_window.reset();
    m_data.reset();
    m_messages.clear();
    m_questions.clear();
    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    m_window->setDraftStorePath(m_storePath);
    m_window->setExecutablePath(m_client->executablePath());
    m_window->setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    // Records every question; answers the restore question with m_restore and any other question
    // with yes.
    m_window->setQuestionHandler([this](const QString &, const QString &text) {
        m_questions.append(text);
        return RestoreQuestion.match(text).hasMatch() ? m_restore : true;
    });
    m_window->resize(1280, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    m_window->connectCommand->trigger();
    QCOMPARE(m_window->id_trader, 17);
    // The discovery address is part of the draft key, so stored() can only find the draft once it
    // is known.
    QVERIFY(!m_window->sDiscoveryAddress.isEmpty());
    // Set after the login, which would otherwise put its own key in place.
    if (!m_sessionKey.isEmpty())
        m_window->sSessionKey = m_sessionKey;
}

void TestAutosave::exitProgram()
{
    m_window->exitCommand->trigger();
    // After "Выход" no form remains in FormList.
    QVERIFY(m_window->FormList.empty());
}

void TestAutosave::openMetalEditor()
{
    testfixture::chooseFromList(m_window->name_session_LookCombo, MetalSession);
    QTRY_COMPARE(m_window->NameSessionLookComboChanged, 0);
    // Switches the page by index, without the tab click a trader would make.
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(m_window->cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), MetalGroup);
    QVERIFY(editor());
}

QModelIndex TestAutosave::addLot()
{
    // The new lot is the last row: with one lot already there, lotCount() is 2 and the lot filled
    // is index(1, 0).
    m_window->addCommand->trigger();
    const QModelIndex lot = editor()->model().index(editor()->model().lotCount() - 1, 0);
    testfixture::fillMetalLot(*editor(), lot);
    return lot;
}

drafts::DraftKey TestAutosave::key() const
{
    // The key the store files a draft under: discovery address, trader, session number as text and
    // current form. It depends on the session and group chosen, so stored() is only meaningful
    // after openMetalEditor.
    return {m_window->sDiscoveryAddress, m_window->id_trader, QString::number(m_window->id_session),
            m_window->current_form};
}

std::optional<drafts::StoredDraft> TestAutosave::stored() const
{
    // A new DraftStore on the same path each call, so it reads what is in the file, not what the
    // window holds.
    return drafts::DraftStore(m_storePath).load(key());
}

QStringList TestAutosave::restoreQuestions() const
{
    // Only questions matching RestoreQuestion count; any other question the window asked is left
    // out.
    QStringList found;
    for (const QString &question : m_questions) {
        if (RestoreQuestion.match(question).hasMatch())
            found.append(question);
    }
    return found;
}

void TestAutosave::exitThenRestoreBringsEveryValueBack()
{
    start();
    openMetalEditor();
    const QModelIndex lot = addLot();
    if (QTest::currentTestFailed())
        return;
    // A sub-lot of its own quantity, and the lot collapsed to its totals.
    const testfixture::EditorDriver cells(*editor());
    QTreeView *tree = editor()->cxTreeList1;
    // Space on the IS_SUBLOTS cell adds one sub-lot under the lot, which then gets its own
    // quantity, 4.
    tree->setCurrentIndex(cells.cell(lot, u"IS_SUBLOTS"));
    QTest::keyClick(tree, Qt::Key_Space);
    const QModelIndex sub = editor()->model().index(0, 0, lot);
    cells.type(cells.cell(sub, u"LOT_VALUE"), u"4"_s);
    if (QTest::currentTestFailed())
        return;

    // The last edit reaches the store within a second.
    QElapsedTimer clock;
    clock.start();
    // Polls the file until the first lot's first sub-lot holds "4". value(0) gives an empty entry
    // while nothing is stored yet, so the expression can be evaluated on every poll.
    QTRY_VERIFY_WITH_TIMEOUT(stored() && stored()->snapshot.lots.value(0).subLots.value(0).value(u"LOT_VALUE"_s)
                                 == std::optional(u"4"_s),
                             1000);
    QVERIFY(clock.elapsed() <= 1000);

    // Collapsed, the lot's row shows the total, 14, with the sub-lot's 4 in it; the collapsed
    // state is kept in the draft too.
    tree->collapse(lot);
    QCOMPARE(cells.text(lot, u"LOT_VALUE"), u"14"_s);
    // The snapshot before "Выход" is what the restored lot is checked against.
    const drafts::DraftSnapshot typed = editor()->snapshot();
    exitProgram();

    start();
    openMetalEditor();
    QCOMPARE(restoreQuestions().size(), 1);
    const QRegularExpressionMatch asked = RestoreQuestion.match(restoreQuestions().first());
    QCOMPARE(asked.captured(1), u"1"_s);
    QCOMPARE(asked.captured(2), QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));

    const drafts::DraftSnapshot back = editor()->snapshot();
    QCOMPARE(back.lots.size(), 1);
    const drafts::LotSnapshot &before = typed.lots.first();
    const drafts::LotSnapshot &after = back.lots.first();
    // Every cell the typed lot had must come back with its value; keys only the restored lot has
    // are not checked.
    const drafts::CellMap beforeCells = withoutId(before.cells);
    const drafts::CellMap afterCells = withoutId(after.cells);
    for (auto it = beforeCells.cbegin(); it != beforeCells.cend(); ++it)
        QVERIFY2(afterCells.value(it.key()) == *it, qPrintable(it.key()));
    QCOMPARE(after.subLots.size(), 1);
    QVERIFY(withoutId(after.subLots.first()) == withoutId(before.subLots.first()));
    QCOMPARE(withoutId(after.paymentTerms), withoutId(before.paymentTerms));
    QVERIFY(after.deliveryPeriod == before.deliveryPeriod);
    QVERIFY(after.collapsed);
    // The restored lot is a new lot with a new local number, not the old one.
    QVERIFY(after.localLotId != before.localLotId);
    // Shown as it was left: collapsed, with the totals.
    const QModelIndex restored = editor()->model().index(0, 0);
    QVERIFY(!editor()->cxTreeList1->isExpanded(restored));
    QCOMPARE(testfixture::EditorDriver(*editor()).text(restored, u"LOT_VALUE"), u"14"_s);
}

void TestAutosave::onlyAnAcceptedLotLeavesTheDraft_data()
{
    QTest::addColumn<QString>("sessionKey");
    QTest::addColumn<bool>("offeredAgain");
    // "accepted" keeps the login's key, so sending succeeds; "refused" sends with "expired-key",
    // the exchange refuses and the lot must be offered again.
    QTest::newRow("accepted") << QString() << false;
    QTest::newRow("refused") << u"expired-key"_s << true;
}

void TestAutosave::onlyAnAcceptedLotLeavesTheDraft()
{
    QFETCH(QString, sessionKey);
    QFETCH(bool, offeredAgain);
    m_sessionKey = sessionKey;
    start();
    openMetalEditor();
    const QModelIndex lot = addLot();
    if (QTest::currentTestFailed())
        return;
    // Waits until the draft is in the store, so what is tested is that sending removes it, not
    // that it never got there.
    QTRY_VERIFY_WITH_TIMEOUT(stored().has_value(), 1000);
    editor()->cxTreeList1->setCurrentIndex(lot);
    m_window->sendCommand->trigger();
    // One message either way; it equals SentMessage only when the exchange accepted.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first() == SentMessage, !offeredAgain);
    exitProgram();

    // Cleared so the second start keeps the key of its own login.
    m_sessionKey.clear();
    start();
    openMetalEditor();
    QCOMPARE(restoreQuestions().size(), offeredAgain ? 1 : 0);
    QCOMPARE(editor()->model().lotCount(), offeredAgain ? 1 : 0);
}

// "Нет" leaves the draft as it was; lots typed afterwards join it rather than replace it.
void TestAutosave::declinedDraftIsKeptWithNewLots()
{
    start();
    openMetalEditor();
    addLot();
    if (QTest::currentTestFailed())
        return;
    const QString firstGood = testfixture::EditorDriver(*editor()).text(editor()->model().index(0, 0), u"NAME_GOOD");
    exitProgram();

    // "Нет" on the next start: no lot is shown, but the draft stays in the store.
    m_restore = false;
    start();
    openMetalEditor();
    QCOMPARE(restoreQuestions().size(), 1);
    QCOMPARE(editor()->model().lotCount(), 0);
    // flush writes at once what is pending, so the store can be read without waiting for the
    // autosave.
    QVERIFY(m_window->draftKeeper().flush());
    QCOMPARE(stored()->snapshot.lots.size(), 1);

    m_window->addCommand->trigger();
    const testfixture::EditorDriver cells(*editor());
    cells.type(cells.cell(editor()->model().index(0, 0), u"LOT_VALUE"), u"7"_s);
    QVERIFY(m_window->draftKeeper().flush());
    // The new lot comes first and the kept one second, each with its own local number.
    const QList<drafts::LotSnapshot> lots = stored()->snapshot.lots;
    QCOMPARE(lots.size(), 2);
    QCOMPARE(lots.at(0).cells.value(u"LOT_VALUE"_s), std::optional(u"7"_s));
    QCOMPARE(lots.at(1).cells.value(u"NAME_GOOD"_s), std::optional(firstGood));
    QVERIFY(lots.at(0).localLotId != lots.at(1).localLotId);
    exitProgram();

    m_restore = true;
    start();
    openMetalEditor();
    // The next start offers both lots: the question names 2.
    QCOMPARE(RestoreQuestion.match(restoreQuestions().value(0)).captured(1), u"2"_s);
    QCOMPARE(editor()->model().lotCount(), 2);
}

QTEST_MAIN(TestAutosave)
#include "test_autosave.moc"
