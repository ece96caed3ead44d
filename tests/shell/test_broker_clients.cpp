// The broker's client, agreement type and firm branch in the info grid, against exchange-sim:
// broker 1002 (trader 25) serves 2001 (commission, one branch), 2002 (both kinds, no branch)
// and 2003 (no agreement); broker 1006 (trader 26) serves 2004 (agency, six-character number)
// and 2005 (both kinds, two branches).
#include "shell/broker_clients.h"

#include "support/list_choice.h"
#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "support/sim_process.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using shell::BrokerClients;

namespace {

// The info grid's columns as the main window lays them out.
enum Column { TraderName, TraderRegNumber, FirmName, FirmRegNumber, ClientName, ClientRegNumber, AgreementType, FirmBranch };
// Matches the eight entries of Column, so ColumnWidths and the loops below can be indexed by
// Column values.
constexpr int ColumnCount = 8;
// Widths in Column order. FirmBranch's 264 is the amount the tests expect the grid to widen by
// when the branch column appears, as in 945 + 264 and 510 + 264.
constexpr int ColumnWidths[ColumnCount] = {142, 98, 163, 99, 264, 90, 88, 264};

// The text the message handler receives when the chosen client has neither kind of agreement; the
// "none" row of agreementsOfTheChosenClient compares against it.
const QString NoAgreementText = u"У выбранного Вами клиента отсутствуют договор комиссии или договор поручения!"_s;

// The info strip of the main window: a one-record grid with the client columns hidden, the
// "Клиенты брокера" command, and the broker's-client behaviour on top.
struct InfoStrip
{
    // Builds a one-row grid holding only the trader's data and a hidden, disabled command, then
    // hands grid, model and command to BrokerClients. The tests can then see LoadBrokerClients and
    // ToggleClientColumns change them.
    explicit InfoStrip(server::Tdata_Mod &data)
    {
        window.resize(1260, 120);
        auto *layout = new QVBoxLayout(&window);
        model = new QStandardItemModel(0, ColumnCount, &window);
        grid = new QTableView(&window);
        grid->setObjectName(u"cxGrid1"_s);
        grid->setModel(model);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionMode(QAbstractItemView::NoSelection);
        grid->setFocusPolicy(Qt::NoFocus);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setFixedHeight(71);
        grid->verticalHeader()->hide();
        // Starts at the narrow width. The tests expect 510 whenever the client columns are hidden.
        grid->setFixedWidth(BrokerClients::NarrowGridWidth);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        const QStringList captions {u"ФИО трейдера"_s, u"Рег. № трейдера"_s, u"Участник биржевой торговли"_s,
                                    u"Рег. № участника"_s, u"Клиент участника биржевой торговли"_s, u"Рег. № клиента"_s,
                                    u"Тип договора"_s, u"Обособленное структурное подразделение"_s};
        model->setHorizontalHeaderLabels(captions);
        // Only four entries: trader.value(column) gives an empty string for ClientName through
        // FirmBranch, so every client cell starts empty.
        const QStringList trader {u"Сидоров Павел Николаевич"_s, u"ТР-0025"_s, u"ООО «БрокерИнвест»"_s, u"1002045"_s};
        QList<QStandardItem *> record;
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QStandardItem(trader.value(column));
            // Without ItemIsEditable, QAbstractItemView::edit opens no editor. A cell can show a
            // list only after the item is made editable, which the agreement check in
            // openingTheBranchListEndsTheAgreementChoice relies on.
            item->setFlags(Qt::ItemIsEnabled);
            record.append(item);
            grid->horizontalHeader()->resizeSection(column, ColumnWidths[column]);
        }
        model->appendRow(record);
        // Hides the four client columns, from ClientName to FirmBranch, so the grid starts as the
        // narrow trader-only strip.
        for (int column = ClientName; column < ColumnCount; ++column)
            grid->setColumnHidden(column, true);
        layout->addWidget(grid);
        layout->addStretch(1);

        command = new QAction(u"Клиенты брокера"_s, &window);
        // Checkable so the tests can read through isChecked whether the client columns are shown.
        command->setCheckable(true);
        command->setVisible(false);
        command->setEnabled(false);

        // The Columns value tells BrokerClients which model columns hold the client name,
        // registration number, agreement type and branch.
        clients = std::make_unique<BrokerClients>(data, grid, model, command,
                                                  BrokerClients::Columns {ClientName, ClientRegNumber, AgreementType, FirmBranch},
                                                  &window);
        // Collects messages instead of showing them, so a test can compare the exact texts, or the
        // lack of any.
        clients->setMessageHandler([this](const QString &text) { messages.append(text); });
        window.show();
    }

    // The grid has a single record, so every accessor reads row 0.
    QString text(int column) const { return model->item(0, column)->text(); }
    QModelIndex index(int column) const { return model->index(0, column); }
    bool shown(int column) const { return !grid->isColumnHidden(column); }
    QList<bool> clientColumnsShown() const
    {
        return {shown(ClientName), shown(ClientRegNumber), shown(AgreementType), shown(FirmBranch)};
    }

    // Opens the cell's list as a click does; null when the cell is plain text.
    QComboBox *openList(int column)
    {
        // Returns null both when the cell is not editable and when its editor is not a list box.
        grid->edit(index(column));
        return qobject_cast<QComboBox *>(grid->indexWidget(index(column)));
    }

    // Picks `item` in the cell's list and waits until the choice has been handled.
    void choose(int column, const QString &item)
    {
        QComboBox *box = openList(column);
        // A failed QVERIFY2 returns only from this helper. The caller goes on, but the test is
        // already marked failed.
        QVERIFY2(box, "the cell opens no list");
        testfixture::chooseFromList(box, item);
        // Stops if chooseFromList failed, instead of waiting for an editor that may never close.
        if (QTest::currentTestFailed())
            return;
        // The editor widget disappears once the choice has been committed, so later reads see the
        // handled value.
        QTRY_VERIFY(!grid->indexWidget(index(column)));
    }

    QWidget window;
    QStandardItemModel *model = nullptr;
    QTableView *grid = nullptr;
    QAction *command = nullptr;
    // Declared after window, so it is destroyed before the grid, model and command it was given.
    std::unique_ptr<BrokerClients> clients;
    QStringList messages;
};

} // namespace

class TestBrokerClients : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clientsAreLoadedAnewOnEachCall();
    void firmWithoutClientsKeepsTheCommandHidden();
    void columnsAndWidthFollowTheClientAndItsBranches();
    void agreementsOfTheChosenClient_data();
    void agreementsOfTheChosenClient();
    void aNewClientDropsTheBranchOfThePreviousOne_data();
    void aNewClientDropsTheBranchOfThePreviousOne();
    void clientFirmOfTheBranchRequest_data();
    void clientFirmOfTheBranchRequest();
    void openingTheBranchListEndsTheAgreementChoice();
    void serverErrorsReachTheCaller();

private:
    // Loads the broker's clients and makes sure the client columns are shown afterwards.
    void load(int trader, int firm);
    // The "id_firm_client" of the branch request made since the last call, -1 when none was.
    int branchRequestFirm();

    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<InfoStrip> m_strip;
};

// One simulator and one Tdata_Mod serve every test function. Only the InfoStrip is rebuilt for
// each test.
void TestBrokerClients::initTestCase()
{
    // The window font and Russian standard buttons, so the screenshots show what a trader sees.
    shell::setUpApplication(*qApp);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_data = std::make_unique<server::Tdata_Mod>();
    m_data->setApplicationServer(m_sim.baseUrl().toString());
}

void TestBrokerClients::init()
{
    m_strip = std::make_unique<InfoStrip>(*m_data);
    // Closing the branch dataset means branchRequestFirm reports only requests made during the
    // current test.
    m_data->firm_branch_CDS.close();
}

void TestBrokerClients::cleanup()
{
    m_strip.reset();
}

void TestBrokerClients::load(int trader, int firm)
{
    m_strip->clients->LoadBrokerClients(trader, firm);
    // ToggleClientColumns flips the state, so it is called only when show_client_combo reports the
    // columns hidden. Calling it unconditionally would hide them.
    if (!m_strip->clients->show_client_combo())
        m_strip->clients->ToggleClientColumns();
}

int TestBrokerClients::branchRequestFirm()
{
    server::ClientDataSet &branches = m_data->firm_branch_CDS;
    // The dataset is active only if a branch request opened it. Its id_firm_client parameter is
    // the firm that was asked for.
    const int firm = branches.isActive() ? branches.paramByName(u"id_firm_client").value.toInt() : -1;
    // Closing it here makes each call report only the request made since the previous call.
    branches.close();
    return firm;
}

void TestBrokerClients::clientsAreLoadedAnewOnEachCall()
{
    InfoStrip &s = *m_strip;
    const QStringList expected {u"ЗАО «Лесторг»"_s, u"ИП Ковалёв А. В."_s, u"ООО «АгроЭкспорт»"_s};
    s.clients->LoadBrokerClients(25, 1002);
    QCOMPARE(s.clients->clientNames(), expected);
    QVERIFY(s.command->isVisible());
    QVERIFY(s.command->isEnabled());

    // LoadBrokerClients leaves the client columns hidden, so they are shown explicitly before the
    // client cell is used.
    s.clients->ToggleClientColumns();
    s.choose(ClientName, u"ЗАО «Лесторг»"_s);
    // Client 2001 has only a commission agreement, so the cell is filled directly rather than
    // becoming a list.
    QCOMPARE(s.text(AgreementType), u"Комиссии"_s);

    // The next session's list replaces this one, and the client chosen before is gone.
    s.clients->LoadBrokerClients(25, 1002);
    QCOMPARE(s.clients->clientNames(), expected);
    QCOMPARE(s.text(ClientName), QString());
    QCOMPARE(s.text(ClientRegNumber), QString());
    QCOMPARE(s.text(AgreementType), QString());
    QCOMPARE(s.clients->reg_number_client(), QString());
    QVERIFY(s.clients->vid_firm_branch().isNull());

    s.clients->LoadBrokerClients(26, 1006);
    QCOMPARE(s.clients->clientNames(), QStringList({u"ООО «Двина-Агро»"_s, u"ЧУП «Полесье»"_s}));
    // A click on the cell opens the list box with these clients.
    QTest::mouseClick(s.grid->viewport(), Qt::LeftButton, {}, s.grid->visualRect(s.index(ClientName)).center());
    auto *box = qobject_cast<QComboBox *>(s.grid->indexWidget(s.index(ClientName)));
    QVERIFY(box);
    QCOMPARE(box->objectName(), u"ClientComboBox"_s);
    QCOMPARE(box->count(), 2);
}

void TestBrokerClients::firmWithoutClientsKeepsTheCommandHidden()
{
    InfoStrip &s = *m_strip;
    // Trader 17 of firm 1001 has no clients in the simulator.
    s.clients->LoadBrokerClients(17, 1001);
    QVERIFY(s.clients->clientNames().isEmpty());
    QVERIFY(!s.command->isVisible());
    QVERIFY(!s.command->isEnabled());
}

void TestBrokerClients::columnsAndWidthFollowTheClientAndItsBranches()
{
    InfoStrip &s = *m_strip;
    using Shown = QList<bool>;
    s.clients->LoadBrokerClients(25, 1002);
    // Loading alone does not widen the grid. The client columns stay hidden until toggled.
    QCOMPARE(s.grid->width(), 510);

    s.clients->ToggleClientColumns();
    QCOMPARE(s.clientColumnsShown(), Shown({true, true, true, false}));
    // The branch column stays hidden until a client with branches is chosen.
    QCOMPARE(s.grid->width(), 945);
    QVERIFY(s.command->isChecked());
    QCOMPARE(s.clients->show_client_combo(), 1);

    s.choose(ClientName, u"ЗАО «Лесторг»"_s);
    QCOMPARE(s.clientColumnsShown(), Shown({true, true, true, true}));
    QCOMPARE(s.grid->width(), 945 + 264);
    // Choosing the same client again must not add the branch column's width a second time.
    s.choose(ClientName, u"ЗАО «Лесторг»"_s);
    QCOMPARE(s.grid->width(), 945 + 264);
    s.choose(FirmBranch, u"ОП «Лесторг-Витебск»"_s);
    QCOMPARE(s.clients->vid_firm_branch(), QVariant(201));

    // Hiding drops the branch; showing again brings its column back, empty.
    s.clients->ToggleClientColumns();
    QCOMPARE(s.clientColumnsShown(), Shown({false, false, false, false}));
    QCOMPARE(s.grid->width(), 510);
    QVERIFY(!s.command->isChecked());
    QCOMPARE(s.clients->show_client_combo(), 0);
    QVERIFY(s.clients->vid_firm_branch().isNull());
    QCOMPARE(s.text(FirmBranch), QString());

    s.clients->ToggleClientColumns();
    QCOMPARE(s.clientColumnsShown(), Shown({true, true, true, true}));
    QCOMPARE(s.grid->width(), 945 + 264);

    s.choose(ClientName, u"ООО «АгроЭкспорт»"_s);
    QCOMPARE(s.clientColumnsShown(), Shown({true, true, true, false}));
    QCOMPARE(s.grid->width(), 945);
    s.choose(ClientName, u"ООО «АгроЭкспорт»"_s);
    QCOMPARE(s.grid->width(), 945);

    // A firm without clients has no client columns, but its own branches widen the grid.
    InfoStrip own(*m_data);
    own.clients->GetFirmBranchData(17, 1001);
    QCOMPARE(own.clientColumnsShown(), Shown({false, false, false, true}));
    QCOMPARE(own.grid->width(), 510 + 264);
    // The list starts with an empty entry; choosing it clears the branch, as at the end of
    // openingTheBranchListEndsTheAgreementChoice.
    QCOMPARE(own.clients->branchNames(), QStringList({QString(), u"Филиал «Гомельский»"_s, u"Филиал «Брестский»"_s}));
}

void TestBrokerClients::agreementsOfTheChosenClient_data()
{
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("firm");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("regNumber");
    QTest::addColumn<int>("clientFirm");
    QTest::addColumn<QString>("agreement");    // the cell's text after the choice
    QTest::addColumn<bool>("agreementList");   // whether the cell became a list
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("branchRequestFirm"); // -1: no branch request

    // Branches are asked for only for clients 2001 and 2002. Neither a six-character number nor a
    // client without agreements leads to a request.
    QTest::newRow("commission") << 25 << 1002 << u"ЗАО «Лесторг»"_s << u"2001112"_s << 2001 << u"Комиссии"_s << false
                                << QStringList() << 2001;
    QTest::newRow("agency, six-character number")
        << 26 << 1006 << u"ЧУП «Полесье»"_s << u"200415"_s << 2004 << u"Поручения"_s << false << QStringList() << -1;
    QTest::newRow("both kinds") << 25 << 1002 << u"ООО «АгроЭкспорт»"_s << u"2002113"_s << 2002 << QString() << true
                                << QStringList() << 2002;
    QTest::newRow("none") << 25 << 1002 << u"ИП Ковалёв А. В."_s << u"2003114"_s << 2003 << QString() << false
                          << QStringList {NoAgreementText} << -1;
}

void TestBrokerClients::agreementsOfTheChosenClient()
{
    QFETCH(int, trader);
    QFETCH(int, firm);
    QFETCH(QString, client);
    QFETCH(QString, regNumber);
    QFETCH(int, clientFirm);
    QFETCH(QString, agreement);
    QFETCH(bool, agreementList);
    QFETCH(QStringList, messages);
    QFETCH(int, branchRequestFirm);

    InfoStrip &s = *m_strip;
    load(trader, firm);
    s.choose(ClientName, client);
    QCOMPARE(s.text(ClientName), client);
    QCOMPARE(s.text(ClientRegNumber), regNumber);
    QCOMPARE(s.clients->clientName(), client);
    QCOMPARE(s.clients->reg_number_client(), regNumber);
    QCOMPARE(s.clients->id_firm_client(), clientFirm);
    QCOMPARE(s.text(AgreementType), agreement);
    // The flag is 1 only for a client with both kinds, whose agreement cell becomes a list.
    QCOMPARE(s.clients->iShowAgreementsComboBox(), agreementList ? 1 : 0);
    QCOMPARE(s.messages, messages);
    // this-> is needed because the fetched local branchRequestFirm hides the member function of
    // the same name.
    QCOMPARE(this->branchRequestFirm(), branchRequestFirm);

    QComboBox *types = s.openList(AgreementType);
    QCOMPARE(types != nullptr, agreementList);
    if (!types)
        return;
    QCOMPARE(types->objectName(), u"ClAgreementsComboBox"_s);
    testfixture::chooseFromList(types, u"Поручения"_s);
    // The choice is committed asynchronously, so the comparison is retried until the cell shows
    // it.
    QTRY_COMPARE(s.text(AgreementType), u"Поручения"_s);
}

void TestBrokerClients::aNewClientDropsTheBranchOfThePreviousOne_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("a client without branches") << u"ООО «АгроЭкспорт»"_s;
    QTest::newRow("a client without agreements") << u"ИП Ковалёв А. В."_s;
}

void TestBrokerClients::aNewClientDropsTheBranchOfThePreviousOne()
{
    QFETCH(QString, next);
    InfoStrip &s = *m_strip;
    load(25, 1002);
    s.choose(ClientName, u"ЗАО «Лесторг»"_s);
    s.choose(FirmBranch, u"ОП «Лесторг-Витебск»"_s);
    // firmBranch gives the branch id as text, while vid_firm_branch gives it as a number (201 in
    // the previous test).
    QCOMPARE(s.clients->firmBranch(), std::optional<QString>(u"201"_s));

    s.choose(ClientName, next);
    QCOMPARE(s.clients->firmBranch(), std::nullopt);
    QVERIFY(!s.shown(FirmBranch));
    QCOMPARE(s.text(FirmBranch), QString());
    QCOMPARE(s.clients->branchNames(), QStringList());
    // Back to the width of the three client columns once the branch column is hidden again.
    QCOMPARE(s.grid->width(), 945);
}

void TestBrokerClients::clientFirmOfTheBranchRequest_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("regNumber");
    QTest::addColumn<int>("requested");
    QTest::addColumn<QStringList>("branches");

    // The requested firm is the registration number without its last three characters: 2001112
    // gives 2001, and 20011120 gives 20011. That firm has no branches, so the list stays empty.
    QTest::newRow("seven digits") << u"ЗАО «Лесторг»"_s << u"2001112"_s << 2001
                                  << QStringList {QString(), u"ОП «Лесторг-Витебск»"_s};
    QTest::newRow("eight digits") << u"ЗАО «Лесторг»"_s << u"20011120"_s << 20011 << QStringList();
    // A six-character number, such as 200415, leads to no request at all.
    QTest::newRow("six characters") << u"ЧУП «Полесье»"_s << u"200415"_s << -1 << QStringList();
    QTest::newRow("no client name") << QString() << u"2001112"_s << -1 << QStringList();
    QTest::newRow("not a number") << u"ЗАО «Лесторг»"_s << u"20A1112"_s << -1 << QStringList();
}

void TestBrokerClients::clientFirmOfTheBranchRequest()
{
    QFETCH(QString, client);
    QFETCH(QString, regNumber);
    QFETCH(int, requested);
    QFETCH(QStringList, branches);

    InfoStrip &s = *m_strip;
    load(25, 1002);
    // The cells are written directly, bypassing the list. GetFirmBranchData then reads the client
    // name and number from the grid.
    s.model->item(0, ClientName)->setText(client);
    s.model->item(0, ClientRegNumber)->setText(regNumber);
    s.clients->GetFirmBranchData(25, 1002);
    QCOMPARE(branchRequestFirm(), requested);
    QCOMPARE(s.clients->branchNames(), branches);
    // The branch column is shown exactly when the request returned branches.
    QCOMPARE(s.shown(FirmBranch), !branches.isEmpty());
}

void TestBrokerClients::openingTheBranchListEndsTheAgreementChoice()
{
    InfoStrip &s = *m_strip;
    load(26, 1006);
    s.choose(ClientName, u"ООО «Двина-Агро»"_s);
    // Client "ООО «Двина-Агро»" (2004? no, 2005) has both kinds of agreement, so its agreement
    // cell is a list.
    QCOMPARE(s.clients->iShowAgreementsComboBox(), 1);
    s.choose(AgreementType, u"Комиссии"_s);
    QCOMPARE(s.text(AgreementType), u"Комиссии"_s);

    QComboBox *branches = s.openList(FirmBranch);
    QVERIFY(branches);
    QCOMPARE(branches->objectName(), u"FirmBranchComboBox"_s);
    // Opening the popup is enough: the agreement choice ends before any branch is picked.
    branches->showPopup();
    QCOMPARE(s.clients->iShowAgreementsComboBox(), 0);
    // The agreement cell loses ItemIsEditable, which is why openList returns null for it later.
    QVERIFY(!(s.index(AgreementType).flags() & Qt::ItemIsEditable));
    testfixture::chooseFromList(branches, u"Филиал «Оршанский»"_s);
    QTRY_VERIFY(!s.grid->indexWidget(s.index(FirmBranch)));

    QCOMPARE(s.clients->vid_firm_branch(), QVariant(206));
    QCOMPARE(s.text(FirmBranch), u"Филиал «Оршанский»"_s);
    QCOMPARE(s.text(AgreementType), u"Комиссии"_s);
    QVERIFY(!s.openList(AgreementType));

    // A screenshot is written only when the variable names a folder; otherwise this step is
    // skipped.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(s.window.grab().save(dir + u"/broker_clients_info_grid.png"_s));
    }

    // Choosing the empty first entry clears both the branch id and the cell's text.
    s.choose(FirmBranch, QString());
    QVERIFY(s.clients->vid_firm_branch().isNull());
    QCOMPARE(s.text(FirmBranch), QString());
}

void TestBrokerClients::serverErrorsReachTheCaller()
{
    // A port nobody listens on.
    QTcpServer probe;
    // Listening on an OS-chosen local port and closing it at once yields a port that was free a
    // moment ago, so connecting to it is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    // A separate data module, so the shared one keeps pointing at the simulator for the other
    // tests.
    server::Tdata_Mod unreachable;
    unreachable.setApplicationServer(u"http://127.0.0.1:%1"_s.arg(port));
    InfoStrip s(unreachable);
    // The connection failure reaches the caller as a UserError, and the command is not shown.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, s.clients->LoadBrokerClients(25, 1002));
    QVERIFY(!s.command->isVisible());
}

QTEST_MAIN(TestBrokerClients)
#include "test_broker_clients.moc"
