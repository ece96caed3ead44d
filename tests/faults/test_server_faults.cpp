// Faults of the application server met through the real windows: exchange-sim dying in the
// middle of WriteLot, answers cut short, inflating past the client's limit or never coming,
// and a reference list of hundreds of thousands of entries. Each case checks what the trader
// reads, that the window goes on working, and that no lot is lost or stored twice.
#include "bid_editing/editor_driver.h"
#include "bid_editing/uni_form.h"
#include "platform/message_box.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "soap/http_transport.h"
#include "soap/inflate_response.h"
#include "soap/soap_client.h"
#include "support/connect_driver.h"
#include "support/list_choice.h"
#include "support/metal_lot.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUuid>

#include <sys/resource.h>
#include <zlib.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString MetalSession = u"Торги металлопрокатом с формульным ценообразованием"_s;
const QString MetalGroup = u"Металлопрокат и металлоизделия"_s;
const QString TimberGroup = u"Лесоматериалы и пиломатериалы"_s;
const QString CannotSend = u"Не могу передать заявку серверу торговой системы !"_s;
const QString Sent = u"Заявка передана! Проверьте ее наличие в торговой системе!"_s;
constexpr int Trader = 17;
constexpr int MetalSessionId = 512;
constexpr int MetalGoodsGroup = 28;

// One question to exchange-sim's SQLite file, on a connection of its own that is closed
// again, so that the simulator can be stopped and started around it.
QVariant simScalar(const QString &dataDir, const QString &sql, const QVariantList &values = {})
{
    const QString name = QUuid::createUuid().toString();
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(QDir(dataDir).filePath(u"exchange-sim.sqlite"_s));
        if (!db.open())
            qFatal("cannot open the simulator's database: %s", qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        if (query.next())
            result = query.value(0);
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Lots (not sub-lots) of the demo trader in the metal session.
int storedLots(const QString &dataDir)
{
    return simScalar(dataDir, u"SELECT count(*) FROM lot WHERE add_good = -1 AND id_trader = ? AND id_session = ?"_s,
                     {Trader, MetalSessionId})
        .toInt();
}

// Lot rows stored without all their values: what a half-applied submission would leave.
int incompleteLots(const QString &dataDir)
{
    return simScalar(dataDir,
                     u"SELECT count(*) FROM lot l WHERE (SELECT count(*) FROM lot_value v WHERE v.id_good = l.id_good) "
                     "<> (SELECT count(*) FROM bid_template t WHERE t.id_bid_type = l.id_stat_group)"_s)
        .toInt();
}

// A bare zlib stream, as the servers send, that inflates to `size` zero bytes. Made chunk
// by chunk so that the test itself never holds the inflated size.
QByteArray zlibBomb(qint64 size)
{
    z_stream stream {};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        qFatal("deflateInit failed");
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (qint64 left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const qint64 take = std::min<qint64>(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            stream.avail_in = uInt(take);
            left -= take;
        }
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            status = deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (status == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    return out;
}

[[maybe_unused]] qint64 peakResidentBytes() // unused under AddressSanitizer
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// How the application server misbehaves in a scripted case.
enum class Fault {
    CutShort,     // promises more body than it sends, then closes
    ClosedSilent, // closes the connection without a byte of answer
    ZlibBomb,     // a small compressed answer that inflates past the client's limit
    NoAnswer,     // takes the request and never answers
};

testsupport::ScriptedResponse faultyAnswer(Fault fault)
{
    testsupport::ScriptedResponse response;
    switch (fault) {
    case Fault::CutShort:
        response.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"Content-Length", "4096"}, {"Connection", "close"}};
        response.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SOAP-ENV:Envelope "
                        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><NS1:";
        break;
    case Fault::ClosedSilent:
        response = testsupport::ScriptedResponse::drop();
        break;
    case Fault::ZlibBomb: {
        // Half as much again as the client's limit, made once.
        static const QByteArray bomb = zlibBomb(soap::DefaultInflateLimit + soap::DefaultInflateLimit / 2);
        response.body = bomb;
        break;
    }
    case Fault::NoAnswer:
        response.delayMs = 600'000;
        break;
    }
    return response;
}

// Reads and closes every message box that comes up while it lives: what the central
// handler shows when a command fails.
class MessageBoxReader
{
public:
    MessageBoxReader()
    {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->done(QMessageBox::Ok);
            }
        });
        m_poll.start();
    }

    QStringList texts;

private:
    QTimer m_poll;
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void serverDiesInWriteLot_data();
    void serverDiesInWriteLot();
    void brokenAnswerToWriteLot_data();
    void brokenAnswerToWriteLot();
    void brokenAnswerToGoodsGroups_data();
    void brokenAnswerToGoodsGroups();
    void hugeGoodsList();

private:
    void startSim(const QStringList &arguments = {});
    void openWindow();
    void connectAndFillLot();
    void setTimeout(int ms);
    bid_editing::TUniForm *editor() const { return m_window->getUniFormObj(); }
    QString lotGoods() const;

    std::unique_ptr<testsupport::SimProcess> m_sim;
    std::unique_ptr<testsupport::ClientFolder> m_client;
    QTemporaryDir m_dataHome;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    QStringList m_messages;
};

void TestServerFaults::initTestCase()
{
    shell::setUpApplication(*qApp);
    // The update component's work folder goes here, not into the user's own.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
}

void TestServerFaults::init()
{
    m_messages.clear();
}

void TestServerFaults::cleanup()
{
    m_window.reset();
    m_data.reset();
    m_client.reset();
    m_sim.reset();
}

void TestServerFaults::startSim(const QStringList &arguments)
{
    m_sim = std::make_unique<testsupport::SimProcess>();
    QVERIFY2(m_sim->start(arguments), qPrintable(m_sim->errorString()));
    m_client = std::make_unique<testsupport::ClientFolder>(m_sim->port());
    QVERIFY(m_client->isValid());
}

void TestServerFaults::openWindow()
{
    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    m_window->setExecutablePath(m_client->executablePath());
    m_window->setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    m_window->setQuestionHandler([](const QString &, const QString &) { return true; });
    m_window->resize(1280, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Connects as trader 17, takes the metal session and goods group and fills one lot, ready
// to send.
void TestServerFaults::connectAndFillLot()
{
    openWindow();
    if (QTest::currentTestFailed())
        return;
    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    m_window->connectCommand->trigger();
    QCOMPARE(m_window->id_trader, Trader);

    testfixture::chooseFromList(m_window->name_session_LookCombo, MetalSession);
    QTRY_COMPARE(m_window->NameSessionLookComboChanged, 0);
    QCOMPARE(m_window->id_session, MetalSessionId);
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(m_window->cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), MetalGroup);
    m_window->addCommand->trigger();
    QVERIFY(editor());
    testfixture::fillMetalLot(*editor(), editor()->model().index(0, 0));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// Both application-server clients: the remote datasets and the bid loader.
void TestServerFaults::setTimeout(int ms)
{
    for (soap::SoapClient *client : {&m_data->SoapConnection1.client(), &m_data->HTTPRIO1}) {
        soap::TransportSettings settings = client->transport().settings();
        settings.timeoutMs = ms;
        client->transport().setSettings(settings);
    }
}

QString TestServerFaults::lotGoods() const
{
    return testfixture::EditorDriver(*editor()).text(editor()->model().index(0, 0), u"NAME_GOOD");
}

void TestServerFaults::serverDiesInWriteLot_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("storedBeforeResend");
    QTest::addColumn<QString>("resendAnswer");
    // Nothing of the lot may survive the crash; the resend stores it.
    QTest::newRow("before commit") << u"WriteLot:before-commit"_s << 0 << Sent;
    // The lot is stored but the trader never heard so; the resend is recognised.
    QTest::newRow("after commit") << u"WriteLot:after-commit"_s << 1 << QString();
}

void TestServerFaults::serverDiesInWriteLot()
{
    QFETCH(QString, point);
    QFETCH(int, storedBeforeResend);
    QFETCH(QString, resendAnswer);
    startSim({u"--die-in"_s, point});
    if (QTest::currentTestFailed())
        return;
    connectAndFillLot();
    if (QTest::currentTestFailed())
        return;
    const QString dataDir = m_sim->dataDir();
    const int before = storedLots(dataDir);
    const QString goods = lotGoods();

    m_window->sendCommand->trigger();
    QCOMPARE(m_messages, QStringList {CannotSend});
    // The lot stays in the editor, as it was, for another try.
    QCOMPARE(editor()->model().lotCount(), 1);
    QCOMPARE(lotGoods(), goods);

    // The server comes back on its data, at the same address.
    const quint16 port = m_sim->port();
    QVERIFY2(m_sim->restart({u"--port"_s, QString::number(port)}), qPrintable(m_sim->errorString()));
    QCOMPARE(storedLots(dataDir), before + storedBeforeResend);
    QCOMPARE(incompleteLots(dataDir), 0);

    m_messages.clear();
    m_window->sendCommand->trigger();
    QCOMPARE(int(m_messages.size()), 1);
    if (resendAnswer.isEmpty()) {
        const QString number = simScalar(dataDir, u"SELECT num_lot FROM lot WHERE add_good = -1 ORDER BY id_good DESC"_s).toString();
        QCOMPARE(m_messages.first(), u"Лот № %1 уже принят торговой системой; повторно он не подан."_s.arg(number));
    } else {
        QCOMPARE(m_messages.first(), resendAnswer);
    }
    QCOMPARE(storedLots(dataDir), before + 1);
    QCOMPARE(incompleteLots(dataDir), 0);

    // Changed, the same editor row is a new bid.
    const testfixture::EditorDriver cells(*editor());
    const QModelIndex lot = editor()->model().index(0, 0);
    cells.type(cells.cell(lot, u"LOT_VALUE"), u"12"_s);
    m_messages.clear();
    m_window->sendCommand->trigger();
    QCOMPARE(m_messages, QStringList {Sent});
    QCOMPARE(storedLots(dataDir), before + 2);
}

void TestServerFaults::brokenAnswerToWriteLot_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("cut short") << Fault::CutShort;
    QTest::newRow("closed without answer") << Fault::ClosedSilent;
    QTest::newRow("zlib bomb") << Fault::ZlibBomb;
    QTest::newRow("no answer") << Fault::NoAnswer;
}

// The bid loader's answer goes wrong on the way: the trader is told the lot was not passed,
// the lot stays, and sending again once the server answers properly stores it once.
void TestServerFaults::brokenAnswerToWriteLot()
{
    QFETCH(Fault, fault);
    startSim();
    if (QTest::currentTestFailed())
        return;
    connectAndFillLot();
    if (QTest::currentTestFailed())
        return;
    const QString dataDir = m_sim->dataDir();
    const int before = storedLots(dataDir);
    const QString goods = lotGoods();

    testsupport::ScriptedHttpServer broken;
    QVERIFY(broken.listen());
    broken.setDefaultResponse(faultyAnswer(fault));
    m_data->setApplicationServer(u"http://127.0.0.1:%1"_s.arg(broken.port()));
    if (fault == Fault::NoAnswer)
        setTimeout(2000);
    m_window->sendCommand->trigger();
    QCOMPARE(m_messages, QStringList {CannotSend});
    QCOMPARE(editor()->model().lotCount(), 1);
    QCOMPARE(lotGoods(), goods);
    // A lot is never sent twice behind the trader's back.
    int writeLots = 0;
    for (const testsupport::RecordedRequest &request : broken.requests())
        writeLots += request.header("SOAPAction").contains("#WriteLot") ? 1 : 0;
    QCOMPARE(writeLots, 1);
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer freed blocks wait in quarantine and every block is padded, so the
    // resident size says nothing there about what the inflater held.
    if (fault == Fault::ZlibBomb)
        QVERIFY2(peakResidentBytes() < soap::DefaultInflateLimit * 2 + 256 * 1024 * 1024,
                 qPrintable(QString::number(peakResidentBytes())));
#endif

    setTimeout(soap::TransportSettings {}.timeoutMs);
    m_data->setApplicationServer(m_sim->baseUrl().toString());
    m_messages.clear();
    m_window->sendCommand->trigger();
    QCOMPARE(m_messages, QStringList {Sent});
    QCOMPARE(storedLots(dataDir), before + 1);
}

void TestServerFaults::brokenAnswerToGoodsGroups_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("words");
    QTest::newRow("cut short") << Fault::CutShort << u"Ответ сервера оборван"_s;
    QTest::newRow("zlib bomb") << Fault::ZlibBomb << u"превышает 256 МБ"_s;
    QTest::newRow("no answer") << Fault::NoAnswer << u"Время ожидания ответа сервера истекло (2 с)"_s;
}

// A list the main window loads fails: the message says why, the box keeps what it had, and
// the window takes the next command.
void TestServerFaults::brokenAnswerToGoodsGroups()
{
    QFETCH(Fault, fault);
    QFETCH(QString, words);
    startSim();
    if (QTest::currentTestFailed())
        return;
    connectAndFillLot();
    if (QTest::currentTestFailed())
        return;
    const int groups = m_window->cbGoodsGroup->count();

    testsupport::ScriptedHttpServer broken;
    QVERIFY(broken.listen());
    broken.setDefaultResponse(faultyAnswer(fault));
    m_data->setApplicationServer(u"http://127.0.0.1:%1"_s.arg(broken.port()));
    if (fault == Fault::NoAnswer)
        setTimeout(2000);
    {
        MessageBoxReader reader;
        m_window->cbGoodsGroup->showPopup();
        QTRY_COMPARE(int(reader.texts.size()), 1);
        QVERIFY2(reader.texts.first().contains(words), qPrintable(reader.texts.first()));
    }
    m_window->cbGoodsGroup->hidePopup();
    QTRY_VERIFY(!m_window->cbGoodsGroup->view()->isVisible());
    QCOMPARE(m_window->cbGoodsGroup->count(), groups);
    QCOMPARE(m_window->cbGoodsGroup->currentText(), MetalGroup);
    QCOMPARE(m_window->goodsGroupNameLabel->text(), MetalGroup);
    QCOMPARE(editor()->model().lotCount(), 1);

    setTimeout(soap::TransportSettings {}.timeoutMs);
    m_data->setApplicationServer(m_sim->baseUrl().toString());
    testfixture::chooseFromList(m_window->cbGoodsGroup, TimberGroup);
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), TimberGroup);
    QVERIFY(editor());
    QCOMPARE(editor()->bid_type, 35);
}

// A goods list far longer than any group holds comes in whole, and the trader can pick the
// last one.
void TestServerFaults::hugeGoodsList()
{
    constexpr int Extra = 100'000;
    startSim();
    if (QTest::currentTestFailed())
        return;
    const QString dataDir = m_sim->dataDir();
    m_sim->stop();
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(QDir(dataDir).filePath(u"exchange-sim.sqlite"_s));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO goods (code, group_code, name, okrb_code, unit, unit_code, sort) "
                               "SELECT 9000000 + i, %2, 'Изделие металлическое № ' || i, g.okrb_code, g.unit, g.unit_code, "
                               "100000 + i FROM n, (SELECT * FROM goods WHERE group_code = %2 LIMIT 1) g"_s
                                   .arg(Extra)
                                   .arg(MetalGoodsGroup)));
        }
        QSqlDatabase::removeDatabase(name);
    }
    QVERIFY2(m_sim->restart(), qPrintable(m_sim->errorString()));
    m_client = std::make_unique<testsupport::ClientFolder>(m_sim->port());
    openWindow();
    if (QTest::currentTestFailed())
        return;
    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    m_window->connectCommand->trigger();
    testfixture::chooseFromList(m_window->name_session_LookCombo, MetalSession);
    QTRY_COMPARE(m_window->NameSessionLookComboChanged, 0);
    m_window->cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    testfixture::chooseFromList(m_window->cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), MetalGroup);
    m_window->addCommand->trigger();
    QVERIFY(editor());

    const testfixture::EditorDriver cells(*editor());
    const QModelIndex lot = editor()->model().index(0, 0);
    const QString last = u"Изделие металлическое № %1"_s.arg(Extra);
    // The list is long to lay out; the wait is the list's, with the transport's time-out as
    // the bound on the request itself.
    QPointer<bid_editing::DropDownEditor> combo =
        qobject_cast<bid_editing::DropDownEditor *>(cells.openEditor(cells.cell(lot, u"NAME_GOOD")));
    QVERIFY(combo);
    QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 120'000);
    QVERIFY(combo->count() > Extra);
    const int row = combo->findText(last);
    QVERIFY(row >= 0);
    QSignalSpy closedUp(combo.data(), &bid_editing::DropDownEditor::closedUp);
    combo->view()->setCurrentIndex(combo->view()->model()->index(row, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!combo || !closedUp.isEmpty(), 60'000);
    if (combo)
        QTest::keyClick(combo, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(cells.text(lot, u"NAME_GOOD"), last, 60'000);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

QTEST_MAIN(TestServerFaults)
#include "test_server_faults.moc"
