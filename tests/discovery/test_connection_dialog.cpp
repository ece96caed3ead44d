// The connection dialog against a scripted discovery service on loopback: its modes, the
// tips and their links, the start delay, abort and retry, and the proxy settings.
#include "discovery/zlmPathLoaderConnectionFm.h"

#include "discovery/proxy_environment.h"
#include "discovery/zlmPathLoaderThread.h"
#include "noticeboard/zlmRichEditURL.h"
#include "platform/software_id.h"
#include "support/dialog_testing.h"
#include "support/scripted_http_server.h"
#include "support/url_recorder.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QUrlQuery>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using discovery::ConnectionDialogArgs;
using discovery::ProxyEnvironment;
using discovery::TfmPathLoaderConnection;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;
using testsupport::child;

using testsupport::saveScreenshot;

namespace {

// Upper bound for every wait on the dialog or the server; it only comes into play when a test is
// failing.
constexpr int kWaitMs = 30'000;
// Used as the dialog's caption, and expected again in the Title line of the support mail.
const QString kCaption = u"Подключение к ЗЕЛМ"_s;
// Appears again after the software ID in the mail's ID line.
const QString kMenuId = u"7"_s;
const QString kSupportMail = u"help@zelm.example"_s;
// The tip shown when only support can help. When proxy settings are allowed, the rows expect a
// space and the mail link after it.
const QString kSupportRemedy = u"* Свяжитесь со службой технической поддержки."_s;

// GetDllPathAndMenu's answer as a Delphi SOAP server writes it.
QByteArray discoveryAnswer(bool result, const QString &menu, const QString &paths, const QString &msg)
{
    // part makes one xsd:string element: part("Menu", u"A&B") gives <Menu
    // xsi:type="xsd:string">A&amp;B</Menu>.
    const auto part = [](const char *name, const QString &value) {
        return QByteArray("<") + name + " xsi:type=\"xsd:string\">" + value.toHtmlEscaped().toUtf8() + "</" + name + ">";
    };
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
                      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                      " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                      "<NS1:GetDllPathAndMenuResponse xmlns:NS1=\"urn:uPathLoaderIntf-IPathLoaderSrv\">"
                      "<return xsi:type=\"xsd:boolean\">")
           + (result ? "true" : "false") + "</return>" + part("Menu", menu) + part("Paths", paths)
           + part("Msg", msg) + "</NS1:GetDllPathAndMenuResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A successful answer whose Paths field holds four URLs separated by tabs; proxyReturned expects
// that string back unchanged.
ScriptedResponse trueAnswer(const QString &menu = u"Основной"_s)
{
    return ScriptedResponse::xml(discoveryAnswer(true, menu, u"http://a/1\thttp://a/2\thttp://a/3\thttp://a/4"_s, {}));
}

// The service refuses: result false, menu and paths empty, and msg as the explanation.
ScriptedResponse falseAnswer(const QString &msg)
{
    return ScriptedResponse::xml(discoveryAnswer(false, {}, {}, msg));
}

// An HTML error page with the given HTTP status and no SOAP body, so the dialog can go only by the
// status code.
ScriptedResponse statusAnswer(int status)
{
    ScriptedResponse response;
    response.status = status;
    response.body = "<html><body>error</body></html>";
    response.headers = {{"Content-Type", "text/html"}};
    return response;
}

using testsupport::UrlRecorder;

QString tipsText(TfmPathLoaderConnection &dialog)
{
    return child<noticeboard::TRichEditURL>(&dialog, u"redtTips"_s)->toPlainText();
}

// "item=caption" of the import menu's visible items, in menu order.
QStringList offeredProxies(TfmPathLoaderConnection &dialog)
{
    QStringList visible;
    for (QAction *item : child<QMenu>(&dialog, u"pmnuProxy"_s)->actions()) {
        // Hidden items are skipped; the object name tells items apart even when two captions are
        // the same.
        if (item->isVisible())
            visible.append(item->objectName() + u'=' + item->text());
    }
    return visible;
}

// All seven widgets must share one enabled state. A mix aborts the whole test run through qFatal
// instead of yielding a misleading true or false.
bool proxyFieldsEnabled(TfmPathLoaderConnection &dialog)
{
    bool all = true;
    bool any = false;
    for (const QString &name : {u"edtProxyServer"_s, u"edtProxyUser"_s, u"edtProxyPassword"_s, u"lblProxyServer"_s,
                                u"lblProxyUser"_s, u"lblProxyPassword"_s, u"btnImportProxy"_s}) {
        const bool enabled = child<QWidget>(&dialog, name)->isEnabled();
        all = all && enabled;
        any = any || enabled;
    }
    // all and any differ only when some of the widgets, but not all, are enabled.
    if (all != any)
        qFatal("the proxy fields are not enabled alike");
    return all;
}

// Clicks the middle of the first occurrence of `text` in the tips.
void clickInTips(TfmPathLoaderConnection &dialog, const QString &text)
{
    auto *tips = child<noticeboard::TRichEditURL>(&dialog, u"redtTips"_s);
    // find returns a null cursor when the text is absent, which qFatal turns into an immediate
    // stop.
    QTextCursor found = tips->document()->find(text);
    if (found.isNull())
        qFatal("not in the tips: %s", qPrintable(text));
    QTextCursor at(tips->document());
    // The cursor goes to the middle character: for a 20-character text starting at position 40,
    // that is position 50.
    at.setPosition(found.selectionStart() + int(text.size() / 2));
    tips->setTextCursor(at);
    // Scrolling first makes cursorRect describe a spot inside the visible viewport.
    tips->ensureCursorVisible();
    const QRect before = tips->cursorRect(at);
    at.movePosition(QTextCursor::NextCharacter);
    const QRect after = tips->cursorRect(at);
    // The click lands halfway between that character's left edge and the next character's, at the
    // character's vertical centre.
    QTest::mouseClick(tips->viewport(), Qt::LeftButton, {}, QPoint((before.left() + after.left()) / 2, before.center().y()));
}

} // namespace

// Each test gets a fresh scripted server in init. Every link the dialog opens is captured in
// m_opened instead of reaching a real browser or mail client.
class TestConnectionDialog : public QObject
{
    Q_OBJECT

private:
    // A dialog as ExecuteConnectionDialog sets it up, shown without its own modal loop so
    // that the test can wait on it.
    std::unique_ptr<TfmPathLoaderConnection> openDialog(bool allowSetProxy, int delay, const QString &proxy = {})
    {
        ConnectionDialogArgs args;
        args.Caption = kCaption;
        // The URL carries a trailing CR LF; mailLinkCarriesTheFailure still expects URL[0] to be
        // m_url alone.
        args.PathLoaderURL = m_url + u"\r\n"_s;
        args.Delay = delay;
        args.AllowSetProxy = allowSetProxy;
        args.SoftwareID = platform::SoftwareID;
        args.MenuID = kMenuId;
        args.SupportMail = kSupportMail;
        args.Proxy = proxy;
        auto dialog = std::make_unique<TfmPathLoaderConnection>(m_environment);
        dialog->setArguments(args);
        // The delay is given twice, in the arguments and to startDelay. With 3, tmrDelay ticks
        // every 100 ms and the first request goes out after about 3 seconds.
        dialog->startDelay(delay);
        dialog->centreOnScreen();
        // show rather than exec, so the test keeps its own event loop and can inspect the dialog
        // while it works.
        dialog->show();
        return dialog;
    }

    // Arguments for ExecuteConnectionDialog, which runs its own modal loop; here the URL has no CR
    // LF and the delay is 0 unless a test changes it.
    ConnectionDialogArgs executeArgs() const
    {
        ConnectionDialogArgs args;
        args.Caption = kCaption;
        args.PathLoaderURL = m_url;
        args.Delay = 0;
        args.SoftwareID = platform::SoftwareID;
        args.MenuID = kMenuId;
        args.SupportMail = kSupportMail;
        return args;
    }

    // Replaced in init for every test, and destroyed in cleanup only after every loader thread has
    // ended.
    std::unique_ptr<ScriptedHttpServer> m_server;
    // Full URL of the service path on the loopback server.
    QString m_url;
    // Handed to each dialog; tests set its browser and proxies before opening one.
    ProxyEnvironment m_environment;
    // Receives the URLs that QDesktopServices would otherwise open.
    UrlRecorder m_opened;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void failuresExplained_data();
    void failuresExplained();
    void noProxySettingsOffered();
    void firstAttemptWaitsForTheDelay();
    void proxyReturned_data();
    void proxyReturned();
    void closedWithoutResult_data();
    void closedWithoutResult();
    void abortThenRetry();
    void mailLinkCarriesTheFailure();
    void onlyWebAndMailLinksOpen_data();
    void onlyWebAndMailLinksOpen();
    void proxyImportMenu_data();
    void proxyImportMenu();
    void desktopTakenInWhenDetected_data();
    void desktopTakenInWhenDetected();
    void detectionEndingAfterTheDialogIsDropped();
    void escapeKeepsItOpen();
    void groupBoxHintOverItsWord();
    void keepsItsMiddleInsideTheWorkArea_data();
    void keepsItsMiddleInsideTheWorkArea();
};

void TestConnectionDialog::initTestCase()
{
    testsupport::loadTahoma();
    // All five schemes, file and javascript included, are routed to m_opened, so a link that gets
    // opened when it should not is recorded rather than acted on.
    for (const QString &scheme : {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"javascript"_s})
        QDesktopServices::setUrlHandler(scheme, &m_opened, "open");
}

void TestConnectionDialog::cleanupTestCase()
{
    // The handlers point at m_opened, so they are removed before it is destroyed along with the
    // test object.
    for (const QString &scheme : {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"javascript"_s})
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestConnectionDialog::init()
{
    // A new server per test, so queued responses and recorded requests never carry over between
    // tests.
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_server->listen());
    m_url = m_server->url(u"/scripts/PathLoaderSrv.dll"_s).toString();
    // The real desktop's link handling, whose handlers the test has replaced per scheme.
    m_environment = ProxyEnvironment{};
    m_environment.openUrl = discovery::desktopLinkOpener();
    // Links recorded by the previous test are forgotten.
    m_opened.opened.clear();
}

void TestConnectionDialog::cleanup()
{
    // Every loader thread must end before the server goes, so no late attempt talks to a destroyed
    // server; a thread still running fails the test.
    QVERIFY(discovery::TPathLoaderThread::waitForAll());
    m_server.reset();
}

void TestConnectionDialog::failuresExplained_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("tips"); // each in the tips, in this order
    QTest::addColumn<bool>("proxyEnabled");

    // Tips are looked for in order, and the test replaces %URL% with m_url.
    const QString mailLink = u"(mailto:"_s + kSupportMail + u")"_s;
    QTest::newRow("407")
        << statusAnswer(407) << u"Ошибка соединения"_s
        << QStringList{u"Ошибка:\n(407) Необходима авторизация прокси\n\nРекомендации по устранению:\n"
                       u"* Проверьте настройки прокси-сервера"_s}
        << true;
    QTest::newRow("404") << statusAnswer(404) << u"Ошибка соединения"_s
                         << QStringList{u"(404) Ресурс не найден"_s, kSupportRemedy + u" "_s + mailLink} << true;
    QTest::newRow("503") << statusAnswer(503) << u"Ошибка соединения"_s
                         << QStringList{u"(503) Сервис недоступен"_s, u"* Повторите попытку через несколько минут"_s}
                         << true;
    // The service itself answered, so only this row expects the proxy fields disabled; the markup
    // in msg must come out as text.
    QTest::newRow("refused by the service")
        << falseAnswer(u"Приложение <b>не зарегистрировано</b>"_s) << u"Ошибка обработки запроса на подключение"_s
        << QStringList{u"Ошибка:\nПриложение <b>не зарегистрировано</b>\n"_s, kSupportRemedy + u" "_s + mailLink}
        << false;
    // The server closes the connection without answering.
    QTest::newRow("connection dropped")
        << ScriptedResponse::drop() << u"Ошибка соединения"_s
        << QStringList{u"* Проверьте Ваше соединение с Интернет\n* Если соединение"_s,
                       u"* Проверьте из браузера доступность адреса %URL%\n"_s,
                       u"блокируют ли они соединение данного приложения с адресом %URL%"_s}
        << true;
}

void TestConnectionDialog::failuresExplained()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, status);
    QFETCH(QStringList, tips);
    QFETCH(bool, proxyEnabled);
    m_server->setDefaultResponse(response);

    auto dialog = openDialog(true, 0);
    // The middle is measured while the dialog is still small, before the failure grows it.
    const int middle = dialog->frameGeometry().center().y();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->showMode(), int(TfmPathLoaderConnection::Failed), kWaitMs);

    QCOMPARE(child<QLabel>(dialog.get(), u"lblStatus"_s)->text(), status);
    // Grown about its old middle, which leaves room on the screen for the whole window.
    QVERIFY(qAbs(dialog->frameGeometry().center().y() - middle) <= 1);
    QVERIFY(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    const QString shown = tipsText(*dialog);
    qsizetype from = 0;
    // Each tip is searched for after the end of the previous match, so the order of the tips is
    // checked too.
    for (QString expected : tips) {
        expected.replace(u"%URL%"_s, m_url);
        const qsizetype at = shown.indexOf(expected, from);
        QVERIFY2(at >= 0, qPrintable(u"missing in the tips: "_s + expected + u"\n--- tips:\n"_s + shown));
        from = at + expected.size();
    }
    QCOMPARE(proxyFieldsEnabled(*dialog), proxyEnabled);
    QVERIFY(child<QWidget>(dialog.get(), u"imgError"_s)->isVisible());
    QVERIFY(!child<QWidget>(dialog.get(), u"imgConnection"_s)->isVisible());
    QVERIFY(child<QWidget>(dialog.get(), u"btnTryAgain"_s)->isVisible());
    QVERIFY(!child<QWidget>(dialog.get(), u"btnAbort"_s)->isVisible());
    QVERIFY(child<QWidget>(dialog.get(), u"pnlTips"_s)->isVisible());
    QVERIFY(child<QWidget>(dialog.get(), u"pnlProxy"_s)->isVisible());
    // 420 wide. The connecting height is 64 plus 49, the tips panel adds 228 and the proxy panel
    // 127, 468 in all.
    QCOMPARE(dialog->size(), QSize(420, 64 + 228 + 49 + 127));
    // Only the 407 row saves a screenshot.
    if (QTest::currentDataTag() == "407"_ba)
        saveScreenshot(*dialog, u"connection_dialog_mode2"_s);
}

void TestConnectionDialog::noProxySettingsOffered()
{
    // Whatever the failure, only support can help when the proxy is not the user's to set.
    m_server->setDefaultResponse(statusAnswer(407));
    // Delay 3, with proxy settings not allowed.
    auto dialog = openDialog(false, 3);
    // A 100 ms timer counts the delay down.
    QCOMPARE(child<QTimer>(dialog.get(), u"tmrDelay"_s)->interval(), 100);
    QVERIFY(!child<QWidget>(dialog.get(), u"pnlProxy"_s)->isVisible());
    // Without the proxy panel the connecting dialog is 64 + 49 = 113 pixels high.
    QCOMPARE(dialog->size(), QSize(420, 64 + 49));

    QTRY_COMPARE_WITH_TIMEOUT(dialog->showMode(), int(TfmPathLoaderConnection::Failed), kWaitMs);
    // Even a 407 ends with the support remedy, and no mail link appears.
    QVERIFY(tipsText(*dialog).endsWith(u"Рекомендации по устранению:\n"_s + kSupportRemedy));
    QVERIFY(!tipsText(*dialog).contains(u"mailto:"_s));
    QVERIFY(!child<QWidget>(dialog.get(), u"pnlProxy"_s)->isVisible());
    QVERIFY(!proxyFieldsEnabled(*dialog));
    // Failed without the proxy panel: the tips panel's 228 is added, 341 in all.
    QCOMPARE(dialog->size(), QSize(420, 64 + 228 + 49));

    QTest::mouseClick(child<QPushButton>(dialog.get(), u"btnTryAgain"_s), Qt::LeftButton);
    // Try again switches the dialog to Connecting at once.
    QCOMPARE(dialog->showMode(), int(TfmPathLoaderConnection::Connecting));
    QVERIFY(!child<QWidget>(dialog.get(), u"pnlProxy"_s)->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->showMode(), int(TfmPathLoaderConnection::Failed), kWaitMs);
    // Two attempts, so two requests on the server.
    QCOMPARE(m_server->requests().size(), 2);
}

void TestConnectionDialog::firstAttemptWaitsForTheDelay()
{
    m_server->setDefaultResponse(trueAnswer());
    QElapsedTimer clock;
    clock.start();
    auto dialog = openDialog(true, 3);
    QCOMPARE(child<QLabel>(dialog.get(), u"lblStatus"_s)->text(), u"Идет соединение с ЗЕЛМ"_s);
    QVERIFY(child<QWidget>(dialog.get(), u"imgConnection"_s)->isVisible());
    QVERIFY(child<QWidget>(dialog.get(), u"btnAbort"_s)->isVisible());
    QVERIFY(!child<QWidget>(dialog.get(), u"pnlProxy"_s)->isVisible());
    QCOMPARE(dialog->size(), QSize(420, 64 + 49));
    saveScreenshot(*dialog, u"connection_dialog_mode0"_s);

    // The spies start after show; the delay keeps the request from going out before requested
    // exists.
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    QSignalSpy requested(m_server.get(), &ScriptedHttpServer::requestReceived);
    QVERIFY(requested.wait(kWaitMs));
    // Not before the delay (a coarse timer may fire a little early); no upper bound.
    QVERIFY2(clock.elapsed() >= 2800, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, kWaitMs);
    // menuList gives back the Menu value of the accepted answer.
    QCOMPARE(dialog->menuList(), u"Основной"_s);
}

void TestConnectionDialog::proxyReturned_data()
{
    QTest::addColumn<QString>("systemProxy");
    QTest::addColumn<bool>("typeServerAsProxy");
    QTest::addColumn<bool>("expectSystemProxyReturnedEmpty");

    // Untouched field: the system proxy shows in it but is handed back empty.
    QTest::newRow("left as the system proxy") << u"system-proxy.invalid:3128"_s << false << true;
    QTest::newRow("typed") << u"system-proxy.invalid:3128"_s << true << false;
}

void TestConnectionDialog::proxyReturned()
{
    QFETCH(QString, systemProxy);
    QFETCH(bool, typeServerAsProxy);
    QFETCH(bool, expectSystemProxyReturnedEmpty);
    // The system proxy is a host that does not resolve. In the untouched row the request still
    // reaches the scripted server, and its target shows it went there directly.
    m_environment.systemProxy = systemProxy;
    m_server->setDefaultResponse(trueAnswer());

    ConnectionDialogArgs args = executeArgs();
    args.Delay = 3;
    args.ProxyUserName = u"ivan"_s;
    args.ProxyPassword = u"секрет"_s;
    // In the typed row the scripted server acts as the proxy.
    const QString typedProxy = u"127.0.0.1:"_s + QString::number(m_server->port());
    if (typeServerAsProxy) {
        // A host that does not resolve: only the typed proxy can reach the scripted service.
        args.PathLoaderURL = u"http://discovery.invalid/scripts/PathLoaderSrv.dll"_s;
    }

    // ExecuteConnectionDialog blocks in its modal loop, so a zero-time single shot, run by that
    // loop, drives the dialog from inside it.
    bool driven = false;
    QString shownProxy;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<TfmPathLoaderConnection *>(QApplication::activeModalWidget());
        // If no dialog is modal yet, driven stays false and the test fails below.
        if (!dialog)
            return;
        driven = true;
        shownProxy = child<QLineEdit>(dialog, u"edtProxyServer"_s)->text();
        if (typeServerAsProxy) {
            // Stop before the first attempt, type the proxy, try again.
            QTest::mouseClick(child<QPushButton>(dialog, u"btnAbort"_s), Qt::LeftButton);
            saveScreenshot(*dialog, u"connection_dialog_mode1"_s);
            auto *edit = child<QLineEdit>(dialog, u"edtProxyServer"_s);
            edit->clear();
            QTest::keyClicks(edit, typedProxy);
            QTest::mouseClick(child<QPushButton>(dialog, u"btnTryAgain"_s), Qt::LeftButton);
        }
    });
    // Returns true once the dialog has accepted an answer, and fills args.
    QVERIFY(discovery::ExecuteConnectionDialog(args, m_environment));

    QVERIFY(driven);
    QCOMPARE(shownProxy, systemProxy);
    QCOMPARE(args.Menu, u"Основной"_s);
    QCOMPARE(args.Paths, u"http://a/1\thttp://a/2\thttp://a/3\thttp://a/4"_s);
    // The proxy credentials come back exactly as they went in.
    QCOMPARE(args.ProxyUserName, u"ivan"_s);
    QCOMPARE(args.ProxyPassword, u"секрет"_s);
    // One request in either row: in the typed row the aborted first attempt never went out,
    // because the delay of 3 had not run down.
    QCOMPARE(m_server->requests().size(), 1);
    const QByteArray target = m_server->requests().first().target;
    if (expectSystemProxyReturnedEmpty) {
        QCOMPARE(args.Proxy, QString());
        // Origin form: the request went straight to the server.
        QCOMPARE(target, "/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"_ba);
    } else {
        QCOMPARE(args.Proxy, typedProxy);
        // Absolute form, which HTTP uses for requests sent through a proxy, so the typed proxy
        // carried it. In both rows the path gains /soap/IPathLoaderSrv.
        QCOMPARE(target, "http://discovery.invalid/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"_ba);
    }
}

void TestConnectionDialog::closedWithoutResult_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<bool>("waitForFailure");
    QTest::addColumn<QString>("errorText");

    // The successful answer is held back 1.5 seconds, long enough to close the dialog while it is
    // pending.
    ScriptedResponse slow = trueAnswer();
    slow.delayMs = 1500;
    QTest::newRow("after a failure") << statusAnswer(404) << true << u"(404) Ресурс не найден"_s;
    QTest::newRow("while connecting") << slow << false << QString();
}

void TestConnectionDialog::closedWithoutResult()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(bool, waitForFailure);
    QFETCH(QString, errorText);
    m_server->setDefaultResponse(response);

    ConnectionDialogArgs args = executeArgs();
    // The scripted server serves as the proxy too; the given proxy is kept either way.
    const QString proxy = u"127.0.0.1:"_s + QString::number(m_server->port());
    args.Proxy = proxy;
    args.Menu = u"old"_s;
    // A 10 ms poll finds the modal dialog and closes it once the row's moment has come, then stops
    // so that it closes the dialog only once.
    auto *poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [&, poll] {
        auto *dialog = qobject_cast<TfmPathLoaderConnection *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const bool ready = waitForFailure ? dialog->showMode() == TfmPathLoaderConnection::Failed
                                          : dialog->inProcess() && !m_server->requests().isEmpty();
        if (!ready)
            return;
        poll->stop();
        dialog->close();
    });
    poll->start();
    const bool result = discovery::ExecuteConnectionDialog(args, m_environment);
    // Deleted after the modal loop returns; the lambda captures locals by reference, and they live
    // until then.
    delete poll;

    QVERIFY(!result);
    // ErrorText holds the failure's message, or nothing when the dialog was closed mid-attempt.
    QCOMPARE(args.ErrorText, errorText);
    // The old menu is cleared even though no new one arrived.
    QCOMPARE(args.Menu, QString());
    QCOMPARE(args.Proxy, proxy);
    // The abandoned attempt's late answer reaches nothing.
    QVERIFY(discovery::TPathLoaderThread::waitForAll());
}

void TestConnectionDialog::abortThenRetry()
{
    // The queued refusal, held back 1.5 seconds, answers the first request; the default success
    // answers every later one.
    ScriptedResponse slowRefusal = falseAnswer(u"поздний ответ"_s);
    slowRefusal.delayMs = 1500;
    m_server->enqueue(slowRefusal);
    m_server->setDefaultResponse(trueAnswer(u"Второй"_s));

    auto dialog = openDialog(true, 0);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    // Abort comes only after the request has reached the server, so a real answer is still
    // pending.
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->requests().isEmpty(), kWaitMs);
    QVERIFY(dialog->inProcess());
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"btnAbort"_s), Qt::LeftButton);

    QCOMPARE(dialog->showMode(), int(TfmPathLoaderConnection::Stopped));
    QVERIFY(!dialog->inProcess());
    QCOMPARE(child<QLabel>(dialog.get(), u"lblStatus"_s)->text(), u"Соединение прервано пользователем"_s);
    QVERIFY(child<QWidget>(dialog.get(), u"imgAbort"_s)->isVisible());
    QVERIFY(child<QWidget>(dialog.get(), u"btnTryAgain"_s)->isVisible());
    QVERIFY(!child<QWidget>(dialog.get(), u"pnlTips"_s)->isVisible());
    QVERIFY(proxyFieldsEnabled(*dialog));
    // Stopped shows no tips panel but does show the proxy panel: 64 + 49 + 127 = 240 high.
    QCOMPARE(dialog->size(), QSize(420, 64 + 49 + 127));

    // Past the moment the aborted attempt's answer was due: it changes nothing.
    QTest::qWait(2500);
    QCOMPARE(dialog->showMode(), int(TfmPathLoaderConnection::Stopped));
    // errorMessage stays empty: the refusal arrived after the abort and was dropped.
    QCOMPARE(dialog->errorMessage(), QString());

    QTest::mouseClick(child<QPushButton>(dialog.get(), u"btnTryAgain"_s), Qt::LeftButton);
    QCOMPARE(child<QLabel>(dialog.get(), u"lblStatus"_s)->text(), u"Идет соединение с ЗЕЛМ"_s);
    QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, kWaitMs);
    QCOMPARE(dialog->menuList(), u"Второй"_s);
    // Two requests: the aborted one and the retry.
    QCOMPARE(m_server->requests().size(), 2);
}

void TestConnectionDialog::mailLinkCarriesTheFailure()
{
    // "&", "#" and "%" in the service's words must not cut the prepared message short.
    const QString refusal = u"Доступ закрыт & #1 (100%)"_s;
    m_server->setDefaultResponse(falseAnswer(refusal));
    auto dialog = openDialog(true, 0);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->showMode(), int(TfmPathLoaderConnection::Failed), kWaitMs);

    // Clicking the mail address in the tips hands a mailto URL to the desktop handler, which
    // m_opened records.
    clickInTips(*dialog, u"mailto:"_s + kSupportMail);
    QCOMPARE(m_opened.opened.size(), 1);
    const QUrl mail = m_opened.opened.first();
    QCOMPARE(mail.scheme(), u"mailto"_s);
    QCOMPARE(mail.path(), kSupportMail);
    // Fully encoded, the URL holds no raw space, so spaces in the body must be percent-encoded.
    QVERIFY(!mail.toString(QUrl::FullyEncoded).contains(u' '));

    const QUrlQuery query(mail);
    // Query keys are matched exactly: lower-case subject and capitalised Body.
    QCOMPARE(query.queryItemValue(u"subject"_s, QUrl::FullyDecoded), u"PathLoader Error"_s);
    // Body lines are separated by CR LF.
    const QStringList body = query.queryItemValue(u"Body"_s, QUrl::FullyDecoded).split(u"\r\n"_s);
    QCOMPARE(body.size(), 7); // the last line break ends an empty seventh
    QCOMPARE(body[0], u"Error message: "_s + refusal);
    // "Time = " is 7 characters, so a length over 12 means at least six characters of time follow
    // it.
    QVERIFY2(body[1].startsWith(u"Time = "_s) && body[1].size() > 12, qPrintable(body[1]));
    // The application name is the running executable's name, here the test's.
    QCOMPARE(body[2], u"Application = test_connection_dialog"_s);
    QCOMPARE(body[3], u"Title = "_s + kCaption);
    QCOMPARE(body[4], u"ID = "_s + platform::SoftwareID + u" : "_s + kMenuId);
    QCOMPARE(body[5], u"URL[0] = "_s + m_url);
    // The URL list's final line break names no further URL.
    QCOMPARE(body[6], QString());
}

void TestConnectionDialog::onlyWebAndMailLinksOpen_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened

    // The query, with its &, must survive intact.
    QTest::newRow("http with its query") << u"http://help.example/faq?id=1&x=2"_s << u"http://help.example/faq?id=1&x=2"_s;
    QTest::newRow("www") << u"www.help.example/a"_s << u"http://www.help.example/a"_s;
    // Schemes other than web and mail open nothing, even though handlers for them are registered.
    QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
}

void TestConnectionDialog::onlyWebAndMailLinksOpen()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    m_server->setDefaultResponse(falseAnswer(u"См. "_s + link + u" сейчас"_s));
    auto dialog = openDialog(true, 0);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->showMode(), int(TfmPathLoaderConnection::Failed), kWaitMs);

    clickInTips(*dialog, link);
    if (opened.isEmpty()) {
        QCOMPARE(m_opened.opened.size(), 0);
    } else {
        QCOMPARE(m_opened.opened.size(), 1);
        QCOMPARE(m_opened.opened.first().toString(), opened);
    }
}

void TestConnectionDialog::proxyImportMenu_data()
{
    // A discovery::BrowserIndex value; the rows use 1 for Firefox, 2 for Opera, 3 for Chrome and 5
    // for another browser.
    QTest::addColumn<int>("browser");
    QTest::addColumn<QString>("systemProxy");
    QTest::addColumn<QString>("defaultProxy");
    QTest::addColumn<QStringList>("shown"); // "item=caption" of the visible items, in menu order

    QTest::newRow("Firefox with its own proxy")
        << 1 << u"sys.example:3128"_s << u"fox.example:8080"_s
        << QStringList{u"miFirefox=fox.example:8080"_s, u"miIE=sys.example:3128"_s};
    // An empty proxy is captioned "без прокси".
    QTest::newRow("Opera without a proxy")
        << 2 << u"sys.example:3128"_s << QString() << QStringList{u"miOpera=без прокси"_s, u"miIE=sys.example:3128"_s};
    // The same proxy appears under both items; the two are not merged.
    QTest::newRow("Chrome offers the system proxy twice")
        << 3 << u"sys.example:3128"_s << u"sys.example:3128"_s
        << QStringList{u"miChrome=sys.example:3128"_s, u"miIE=sys.example:3128"_s};
    QTest::newRow("another browser, no system proxy") << 5 << QString() << QString() << QStringList{u"miIE=без прокси"_s};
}

void TestConnectionDialog::proxyImportMenu()
{
    QFETCH(int, browser);
    QFETCH(QString, systemProxy);
    QFETCH(QString, defaultProxy);
    QFETCH(QStringList, shown);
    m_environment.browser = static_cast<discovery::BrowserIndex>(browser);
    m_environment.systemProxy = systemProxy;
    m_environment.defaultProxy = defaultProxy;

    // A 60-second delay keeps any request from going out during the test, as the final check of
    // zero requests confirms. Abort makes the proxy fields, import button included, usable.
    auto dialog = openDialog(true, 60, u"typed.example:1"_s);
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"btnAbort"_s), Qt::LeftButton);
    auto *menu = child<QMenu>(dialog.get(), u"pmnuProxy"_s);
    QCOMPARE(offeredProxies(*dialog), shown);

    QTest::mouseClick(child<QPushButton>(dialog.get(), u"btnImportProxy"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    auto *edit = child<QLineEdit>(dialog.get(), u"edtProxyServer"_s);
    // The browser's own item sits at position browser − 1: Firefox 1 at 0, Opera 2 at 1, Chrome 3
    // at 2. Browser 0 or 5 uses position 4.
    QAction *browserItem = menu->actions().at(browser == 0 || browser == 5 ? 4 : browser - 1);
    browserItem->trigger();
    menu->close();
    // An item whose data is 0 must fill in the system proxy; any other item fills in the browser's
    // own proxy.
    QCOMPARE(edit->text(), browserItem->data().toInt() == 0 ? systemProxy : defaultProxy);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestConnectionDialog::desktopTakenInWhenDetected_data()
{
    QTest::addColumn<QString>("givenProxy"); // from the settings
    QTest::addColumn<QString>("typed");      // typed before the desktop is known; empty: nothing
    QTest::addColumn<QString>("shown");      // in the field once it is known
    QTest::addColumn<QString>("returned");   // the proxy handed on

    QTest::newRow("field left alone follows the desktop")
        << QString() << QString() << u"sys.example:3128"_s << QString();
    QTest::newRow("typed text stays") << QString() << u"typed.example:1"_s << u"typed.example:1"_s
                                      << u"typed.example:1"_s;
    QTest::newRow("proxy of the settings stays") << u"conf.example:2"_s << QString() << u"conf.example:2"_s
                                                 << u"conf.example:2"_s;
}

// The desktop is examined while the dialog shows; what it finds fills the field and the
// import menu only where the user has not decided.
void TestConnectionDialog::desktopTakenInWhenDetected()
{
    QFETCH(QString, givenProxy);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, returned);
    // Started but not finished, so the dialog opens while detection is still pending.
    QPromise<ProxyEnvironment> detection;
    detection.start();
    // Before detection the environment is empty, so the menu offers only miIE with no proxy.
    m_environment = ProxyEnvironment{};
    auto dialog = openDialog(true, 60, givenProxy);
    dialog->takeProxyEnvironment(detection.future());
    auto *edit = child<QLineEdit>(dialog.get(), u"edtProxyServer"_s);
    QCOMPARE(edit->text(), givenProxy);
    QCOMPARE(offeredProxies(*dialog), QStringList{u"miIE=без прокси"_s});
    if (!typed.isEmpty()) {
        // Abort first, so the typing happens with no attempt running.
        QTest::mouseClick(child<QPushButton>(dialog.get(), u"btnAbort"_s), Qt::LeftButton);
        edit->clear();
        QTest::keyClicks(edit, typed);
    }

    ProxyEnvironment desktop;
    desktop.browser = discovery::BrowserIndex::Firefox;
    desktop.systemProxy = u"sys.example:3128"_s;
    desktop.defaultProxy = u"fox.example:8080"_s;
    // Adding the result and finishing the promise lets the dialog pick it up on the event loop,
    // hence the QTRY below.
    detection.addResult(desktop);
    detection.finish();
    QTRY_COMPARE_WITH_TIMEOUT(offeredProxies(*dialog),
                              (QStringList{u"miFirefox=fox.example:8080"_s, u"miIE=sys.example:3128"_s}), kWaitMs);
    QCOMPARE(edit->text(), shown);
    // effectiveProxy is the proxy the dialog would hand on: empty when the field merely follows
    // the desktop, its text otherwise.
    QCOMPARE(dialog->effectiveProxy(), returned);
    QCOMPARE(m_server->requests().size(), 0);
}

// A dialog closed while the desktop is still examined is not called back when that ends.
void TestConnectionDialog::detectionEndingAfterTheDialogIsDropped()
{
    QPromise<ProxyEnvironment> detection;
    detection.start();
    auto dialog = openDialog(true, 60);
    dialog->takeProxyEnvironment(detection.future());
    // takeProxyEnvironment leaves a future watcher among the dialog's children; the QPointer
    // tracks whether it still exists.
    QPointer<QObject> watcher = dialog->findChild<QFutureWatcherBase *>();
    QVERIFY(watcher);
    dialog.reset();
    // Destroying the dialog destroyed the watcher along with it.
    QVERIFY(!watcher);
    ProxyEnvironment desktop;
    desktop.systemProxy = u"late.example:3128"_s;
    detection.addResult(desktop);
    detection.finish();
    // Lets any queued delivery run, so any call into the destroyed dialog would happen during this
    // wait.
    QTest::qWait(50);
}

// Esc, pressed to dismiss the error text, must not close the dialog: closing ends the
// program. The window's close button still closes it, abandoning nothing.
void TestConnectionDialog::escapeKeepsItOpen()
{
    m_server->setDefaultResponse(statusAnswer(503));
    auto dialog = openDialog(true, 0);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->showMode(), int(TfmPathLoaderConnection::Failed), kWaitMs);
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    child<QLineEdit>(dialog.get(), u"edtProxyServer"_s)->setFocus();
    // Esc goes both to the dialog itself and to the focused proxy field.
    for (QWidget *target : {static_cast<QWidget *>(dialog.get()), QApplication::focusWidget()}) {
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    QVERIFY(dialog->isVisible());
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(dialog->showMode(), int(TfmPathLoaderConnection::Failed));

    // close returns true and rejects the dialog exactly once.
    QVERIFY(dialog->close());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(rejected.count(), 1);
}

void TestConnectionDialog::groupBoxHintOverItsWord()
{
    auto dialog = openDialog(true, 60);
    // Abort so that no attempt runs and the proxy panel is shown.
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"btnAbort"_s), Qt::LeftButton);
    auto *box = child<QGroupBox>(dialog.get(), u"gbProxy"_s);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // Coordinates are in the group box's own frame: (200, 60) gets no tooltip, while (80, 8), near
    // its top edge, does.
    QHelpEvent outside(QEvent::ToolTip, QPoint(200, 60), box->mapToGlobal(QPoint(200, 60)));
    QApplication::sendEvent(box, &outside);
    QVERIFY(!QToolTip::isVisible());

    QHelpEvent over(QEvent::ToolTip, QPoint(80, 8), box->mapToGlobal(QPoint(80, 8)));
    QApplication::sendEvent(box, &over);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kWaitMs);
    QVERIFY(QToolTip::text().startsWith(u"Прокси – промежуточный компьютер"_s));
    // Hidden so that the tooltip does not linger into later tests.
    QToolTip::hideText();
}

void TestConnectionDialog::keepsItsMiddleInsideTheWorkArea_data()
{
    QTest::addColumn<int>("oldTop");
    QTest::addColumn<int>("oldHeight");
    QTest::addColumn<int>("newHeight");
    QTest::addColumn<int>("top");
    const int bottom = 767; // work area 0..767

    // Growing by 355 moves the top up by 177.5 pixels to keep the middle, and the row expects 123
    // from 300.
    QTest::newRow("grows about its middle") << 300 << 113 << 468 << 123;
    // Shrinking by 355 moves the top down, and the row expects 300 from 123. Both rows match a
    // shift of 177, with the half pixel dropped.
    QTest::newRow("shrinks about its middle") << 123 << 468 << 113 << 300;
    // 20 − 177 would lie above the work area, so the top is held at 0.
    QTest::newRow("held below the top") << 20 << 113 << 468 << 0;
    // 600 − 177 = 423 would put the bottom at 891, past 767, so the top becomes 768 − 468 = 300.
    QTest::newRow("held above the bottom") << 600 << 113 << 468 << bottom + 1 - 468;
}

void TestConnectionDialog::keepsItsMiddleInsideTheWorkArea()
{
    QFETCH(int, oldTop);
    QFETCH(int, oldHeight);
    QFETCH(int, newHeight);
    QFETCH(int, top);
    // QRect(0, 0, 1024, 768) has bottom() 767, the bound the rows use.
    QCOMPARE(discovery::centredTopInWorkArea(oldTop, oldHeight, newHeight, QRect(0, 0, 1024, 768)), top);
}

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestConnectionDialog)
#include "test_connection_dialog.moc"
