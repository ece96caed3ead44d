// The message board as the connect sequence runs it: the wait window while the notices
// thread asks the service, then the notices window, or the failure in a message box. Against
// a scripted HTTP server for the answers a test chooses, and against the built exchange-sim.
#include "noticeboard/zlmBackgroundFm.h"
#include "noticeboard/zlmMessageBoard.h"
#include "noticeboard/zlmMessageBoardFm.h"
#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/software_id.h"
#include "soap/envelope_reader.h"
#include "support/soap_answer.h"
#include "support/dialog_testing.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using noticeboard::TfmBackground;
using noticeboard::TfmMessageBoard;
using noticeboard::TMessageBoard;
using testsupport::child;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

using testsupport::saveScreenshot;

namespace {

// Builds a GetNotices SOAP reply whose return flag is `result` and whose Response text is
// HTML-escaped before it goes into the XML, so markup characters in a test's notice text reach the
// board as text rather than as XML elements.
QByteArray noticesAnswer(bool result, const QString &response)
{
    return testsupport::soapResponse("urn:ZELMInfoIntf-IZELMInfo", "GetNotices",
                                     "<return xsi:type=\"xsd:boolean\">" + QByteArray(result ? "true" : "false")
                                         + "</return><Response xsi:type=\"xsd:string\">"
                                         + response.toHtmlEscaped().toUtf8() + "</Response>");
}

// What the user saw while Execute ran: the modal windows in order, and what each showed.
struct SeenWindows
{
    // The windows in the order they became the active modal widget. A window of any other class is
    // recorded by its class name, so an unexpected dialog shows up in the comparisons instead of
    // passing unnoticed.
    QStringList order;          // "wait", "notices", "box"
    QString waitText;
    QSize waitSize;
    bool waitFrameless = false;
    QString noticesTitle;
    QString noticesText;
    QString boxTitle;
    QString boxText;
};

// Watches the modal windows while `run` (an Execute) is under way: records each new one,
// closes the notices window and answers message boxes with OK. With `escapeWait` the wait
// window is closed with Escape as soon as it shows.
SeenWindows watchModals(const std::function<void()> &run, const QString &screenshotPrefix, bool escapeWait = false)
{
    // A 10 ms timer can watch the windows because Execute runs each modal window's own event loop,
    // and that loop keeps delivering this timer's timeouts while run() has not returned.
    SeenWindows seen;
    QPointer<QWidget> last;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // A window that is still the active modal one is skipped, so each window is recorded and
        // answered once although it stays active across many polls. Because `last` is a QPointer,
        // it becomes null once its window is deleted, so a later window at the same address still
        // counts as new.
        if (!modal || modal == last)
            return;
        last = modal;
        if (auto *wait = qobject_cast<TfmBackground *>(modal)) {
            seen.order.append(u"wait"_s);
            seen.waitText = child<QLabel>(wait, u"lbBackgroundMessage"_s)->text();
            seen.waitSize = wait->size();
            seen.waitFrameless = wait->windowFlags().testFlag(Qt::FramelessWindowHint);
            saveScreenshot(*wait, screenshotPrefix + u"_wait"_s);
            // The Escape key goes to the wait window right after it is recorded, before the
            // notices thread can have an answer.
            if (escapeWait)
                QTest::keyClick(wait, Qt::Key_Escape);
        } else if (auto *board = qobject_cast<TfmMessageBoard *>(modal)) {
            seen.order.append(u"notices"_s);
            seen.noticesTitle = board->windowTitle();
            seen.noticesText = child<QPlainTextEdit>(board, u"memNotices"_s)->toPlainText();
            saveScreenshot(*board, screenshotPrefix + u"_notices"_s);
            // Clicking Close ends the notices window's modal loop so that Execute can go on and
            // return.
            child<QPushButton>(board, u"btnClose"_s)->click();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.order.append(u"box"_s);
            seen.boxTitle = box->windowTitle();
            seen.boxText = box->text();
            saveScreenshot(*box, screenshotPrefix + u"_box"_s);
            // OK closes the message box, which is the last window Execute shows on a failure.
            box->button(QMessageBox::Ok)->click();
        } else {
            seen.order.append(QString::fromLatin1(modal->metaObject()->className()));
            // An unexpected modal window is closed so that run() is not left blocked on it.
            modal->close();
        }
    });
    poll.start();
    // run() returns only after Execute's last modal window has closed, and only then does polling
    // stop.
    run();
    poll.stop();
    return seen;
}

} // namespace

class TestMessageBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void displayText_data();
    void displayText();
    void defaults();
    void showsTheNoticesWithEmptyLinesBetween();
    void blankTextShowsNoWindow_data();
    void blankTextShowsNoWindow();
    void failureShownInAMessageBox_data();
    void failureShownInAMessageBox();
    void missingUrlOrSoftwareIdAsksNothing_data();
    void missingUrlOrSoftwareIdAsksNothing();
    void escapeAbandonsTheRequest();
    void showsTheNoticesOfTheSimulator();

private:
    // A board for the scripted server's notices address.
    void prepare(TMessageBoard &board, ScriptedHttpServer &server);
    // A board as the connect sequence sets it up for a notices address.
    static void prepare(TMessageBoard &board, const QString &url);
};

void TestMessageBoard::initTestCase()
{
    testsupport::loadTahoma();
}

void TestMessageBoard::cleanup()
{
    // Each test ends only once every notices thread has finished. If waitForAll returns false the
    // test fails, so a thread still running cannot carry over into the next test's server or
    // windows.
    QVERIFY(noticeboard::TMessageBoardThread::waitForAll());
}

void TestMessageBoard::prepare(TMessageBoard &board, ScriptedHttpServer &server)
{
    // listen must succeed before server.url can give an address with the bound port.
    QVERIFY(server.listen());
    // Blanks around the address, as a line of a settings file may bring them.
    prepare(board, u"  "_s + server.url(u"/zelm/scripts/ZELMInfo.dll"_s).toString() + u" "_s);
}

void TestMessageBoard::prepare(TMessageBoard &board, const QString &url)
{
    board.setCaption(u"Доска объявлений ЗЕЛМ"_s);
    // This SoftwareID is what showsTheNoticesWithEmptyLinesBetween expects as the single Request
    // part of the call.
    board.setSoftwareID(platform::SoftwareID);
    board.setURL(url);
}

void TestMessageBoard::displayText_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("shown");

    // Every line break, whether LF or CRLF, becomes an empty line between notices, so
    // "A\r\nB\r\nC" gives "A\n\nB\n\nC". An empty line that is already in the text is doubled as
    // well.
    QTest::newRow("two lines") << u"A\nB"_s << u"A\n\nB"_s;
    QTest::newRow("CR LF breaks") << u"A\r\nB\r\nC"_s << u"A\n\nB\n\nC"_s;
    QTest::newRow("one line kept as it is") << u" A "_s << u" A "_s;
    QTest::newRow("empty line inside doubled too") << u"A\n\nB"_s << u"A\n\n\n\nB"_s;
    // Text made only of blanks and breaks becomes empty, the same as an empty answer.
    // blankTextShowsNoWindow relies on this.
    QTest::newRow("blanks and breaks") << u" \n\t\r\n  "_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestMessageBoard::displayText()
{
    QFETCH(QString, response);
    QFETCH(QString, shown);
    QCOMPARE(noticeboard::noticesDisplayText(response), shown);
}

void TestMessageBoard::defaults()
{
    TMessageBoard board;
    QCOMPARE(board.Caption(), u"Доска объявлений"_s);
    QCOMPARE(board.About(), u"ZELM MessageBoard v1.01"_s);
    // setAbout has no effect: the fixed text is still returned afterwards.
    board.setAbout(u"другое"_s);
    QCOMPARE(board.About(), u"ZELM MessageBoard v1.01"_s);
    // Every connection setting starts empty. With no URL or no SoftwareID, Execute asks nothing,
    // as missingUrlOrSoftwareIdAsksNothing shows.
    QVERIFY(board.URL().isEmpty() && board.SoftwareID().isEmpty() && board.Proxy().isEmpty()
            && board.ProxyUserName().isEmpty() && board.ProxyPassword().isEmpty());
}

void TestMessageBoard::showsTheNoticesWithEmptyLinesBetween()
{
    ScriptedHttpServer server;
    TMessageBoard board;
    prepare(board, server);
    // Slow enough for the wait window to be seen, also on a loaded machine.
    ScriptedResponse answer = ScriptedResponse::xml(noticesAnswer(true, u"Объявление A\nОбъявление B"_s));
    answer.delayMs = 1000;
    server.enqueue(answer);

    const SeenWindows seen = watchModals([&] { board.Execute(); }, u"message_board"_s);

    // The wait window comes first and the notices window follows it, with no message box in
    // between.
    QCOMPARE(seen.order, (QStringList{u"wait"_s, u"notices"_s}));
    QCOMPARE(seen.waitText, u"Ожидайте, идет получение данных..."_s);
    // The wait window must have this exact size in pixels and must have no frame.
    QCOMPARE(seen.waitSize, QSize(413, 98));
    QVERIFY(seen.waitFrameless);
    // The notices window's title is the caption given to setCaption in prepare.
    QCOMPARE(seen.noticesTitle, u"Доска объявлений ЗЕЛМ"_s);
    QCOMPARE(seen.noticesText, u"Объявление A\n\nОбъявление B"_s);

    // One call, at the trimmed address plus the interface's path, with the SoftwareID.
    const QList<testsupport::RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    // The blanks that prepare put around the address are gone, and "/soap/IZELMInfo" is appended
    // to its path.
    QCOMPARE(requests.first().target, QByteArray("/zelm/scripts/ZELMInfo.dll/soap/IZELMInfo"));
    // SOAPAction is the interface namespace, then '#', then the method name, all inside double
    // quotes.
    QCOMPARE(requests.first().header("SOAPAction"), QByteArray("\"urn:ZELMInfoIntf-IZELMInfo#GetNotices\""));
    const soap::SoapResponse call = soap::readEnvelope(requests.first().body);
    QCOMPARE(call.element, u"GetNotices"_s);
    QCOMPARE(call.namespaceUri, u"urn:ZELMInfoIntf-IZELMInfo"_s);
    // The call carries exactly one part, named Request, and it holds the SoftwareID.
    QCOMPARE(call.parts.size(), 1);
    QCOMPARE(call.parts.first().name(), u"Request"_s);
    QCOMPARE(call.parts.first().toString(), platform::SoftwareID);
}

void TestMessageBoard::blankTextShowsNoWindow_data()
{
    QTest::addColumn<QString>("response");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks and line breaks") << u"  \n \r\n\t\n"_s;
}

void TestMessageBoard::blankTextShowsNoWindow()
{
    QFETCH(QString, response);
    ScriptedHttpServer server;
    TMessageBoard board;
    prepare(board, server);
    ScriptedResponse answer = ScriptedResponse::xml(noticesAnswer(true, response));
    // The delay keeps the request open long enough for the wait window to be polled before the
    // blank answer closes it.
    answer.delayMs = 1000;
    server.enqueue(answer);

    const SeenWindows seen = watchModals([&] { board.Execute(); }, u"message_board_blank"_s);

    // A successful but blank answer leaves only the wait window: neither a notices window nor a
    // box appears, even though the service was asked once.
    QCOMPARE(seen.order, QStringList{u"wait"_s});
    QCOMPARE(server.requests().size(), 1);
}

void TestMessageBoard::failureShownInAMessageBox_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<QString>("text");

    // With a false return flag, the box shows the service's Response text as it stands, with no
    // status code in front of it.
    QTest::newRow("false answer: the service's text, no code")
        << ScriptedResponse::xml(noticesAnswer(false, u"Доска объявлений временно закрыта"_s))
        << u"Доска объявлений временно закрыта"_s;
    // For an HTTP error, the box text is the status code in parentheses followed by a description;
    // the HTML body of the 503 page is not shown.
    ScriptedResponse unavailable;
    unavailable.status = 503;
    unavailable.body = "<html><body>Service Unavailable</body></html>";
    QTest::newRow("HTTP 503") << unavailable << u"(503) Сервис недоступен"_s;
    ScriptedResponse missing;
    missing.status = 404;
    // A 404 with no body at all still gives a box with its code and description.
    QTest::newRow("HTTP 404") << missing << u"(404) Ресурс не найден"_s;
}

void TestMessageBoard::failureShownInAMessageBox()
{
    QFETCH(ScriptedResponse, answer);
    QFETCH(QString, text);
    ScriptedHttpServer server;
    TMessageBoard board;
    prepare(board, server);
    answer.delayMs = 1000;
    // setDefaultResponse, unlike enqueue, gives this failure to every request the server receives.
    server.setDefaultResponse(answer);

    // The screenshot name comes from the row tag up to its first colon, with blanks turned into
    // underscores. "false answer: the service's text, no code" gives "false_answer", and "HTTP
    // 503" gives "HTTP_503".
    const QString row = QString::fromLatin1(QTest::currentDataTag()).section(u':', 0, 0).replace(u' ', u'_');
    const SeenWindows seen = watchModals([&] { board.Execute(); }, u"message_board_failure_"_s + row);

    QCOMPARE(seen.order, (QStringList{u"wait"_s, u"box"_s}));
    QCOMPARE(seen.boxText, text);
    // The failure box has an empty title, not the board's caption.
    QCOMPARE(seen.boxTitle, QString());
}

void TestMessageBoard::missingUrlOrSoftwareIdAsksNothing_data()
{
    QTest::addColumn<bool>("withUrl");
    QTest::addColumn<bool>("withSoftwareId");
    QTest::newRow("no URL") << false << true;
    QTest::newRow("no SoftwareID") << true << false;
}

void TestMessageBoard::missingUrlOrSoftwareIdAsksNothing()
{
    QFETCH(bool, withUrl);
    QFETCH(bool, withSoftwareId);
    ScriptedHttpServer server;
    TMessageBoard board;
    prepare(board, server);
    server.setDefaultResponse(ScriptedResponse::xml(noticesAnswer(true, u"A"_s)));
    // Only one of the two settings is cleared after prepare, so each row shows that this setting
    // alone stops the request.
    if (!withUrl)
        board.setURL(QString());
    if (!withSoftwareId)
        board.setSoftwareID(QString());

    const SeenWindows seen = watchModals([&] { board.Execute(); }, u"message_board_missing"_s);

    // Not even the wait window appears, so Execute returns before any request is started. On
    // failure, the windows that were seen are printed.
    QVERIFY2(seen.order.isEmpty(), qPrintable(seen.order.join(u',')));
    QVERIFY(server.requests().isEmpty());
}

void TestMessageBoard::escapeAbandonsTheRequest()
{
    ScriptedHttpServer server;
    TMessageBoard board;
    prepare(board, server);
    ScriptedResponse late = ScriptedResponse::xml(noticesAnswer(true, u"A\nB"_s));
    // Three seconds keeps the answer pending well after Escape has closed the wait window.
    late.delayMs = 3000;
    server.enqueue(late);

    const SeenWindows seen = watchModals([&] { board.Execute(); }, u"message_board_escape"_s, true);

    // Escape ends Execute with only the wait window seen; the late answer opens no notices window.
    QCOMPARE(seen.order, QStringList{u"wait"_s});
    // The abandoned thread ends without calling back into a window that is gone.
    QVERIFY(noticeboard::TMessageBoardThread::waitForAll());
    // After the thread has ended, no modal window is left open.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestMessageBoard::showsTheNoticesOfTheSimulator()
{
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    TMessageBoard board;
    // The simulator's base URL plus the DLL path, with no surrounding blanks, unlike the address
    // set up for the scripted server.
    prepare(board, sim.baseUrl().toString() + u"/scripts/ZELMInfo.dll"_s);

    const SeenWindows seen = watchModals([&] { board.Execute(); }, u"message_board_sim"_s);

    // Only the last window is checked, so the result does not depend on whether the wait window
    // was polled before the simulator answered.
    QCOMPARE(seen.order.last(), u"notices"_s);
    const QStringList lines = seen.noticesText.split(u'\n');
    // Four notices, an empty line between each two.
    QCOMPARE(lines.size(), 7);
    // With 7 lines, indexes 1, 3 and 5 must be empty and 0, 2, 4 and 6 must hold the notices.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i).isEmpty(), i % 2 == 1);
    // At least one of the simulator's notices holds a web address.
    QVERIFY(seen.noticesText.contains(u"http://"_s));

    // An application the service does not know is told so, without a code.
    board.setSoftwareID(u"{00000000-0000-0000-0000-000000000000}"_s);
    const SeenWindows refused = watchModals([&] { board.Execute(); }, u"message_board_sim_refused"_s);
    // The refusal comes as a message box after the wait window, and its text is the service's own
    // message.
    QCOMPARE(refused.order.last(), u"box"_s);
    QCOMPARE(refused.boxText, u"Приложение не зарегистрировано на сервере объявлений"_s);
}

QTEST_MAIN(TestMessageBoard)
#include "test_message_board.moc"
