// The discovery component: which discovery list it asks, the choice among several
// connections, what it publishes, and what it keeps when the user gives up. The connection
// dialog and the choice dialog are the real ones, answered as a user would, against a
// scripted discovery service on loopback and against exchange-sim.
#include "discovery/zlmPathLoader.h"

#include "discovery/zlmPathLoaderMenuFm.h"
#include "discovery/zlmPathLoaderThread.h"
#include "platform/software_id.h"
#include "platform/user_error.h"
#include "shell/application_setup.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using discovery::TfmPathLoaderMenu;
using discovery::TPathLoader;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;
using URLType = discovery::TPathLoader::TPathLoaderURLType;

namespace {

// The service path is appended to each list URL. The request target adds "/soap/IPathLoaderSrv"
// after it.
const QString DiscoveryPath = u"/scripts/PathLoaderSrv.dll"_s;

// HTML escaping covers &, < and >, which is enough for element text.
QByteArray xmlText(const QString &text)
{
    // CR is written as a reference, or the XML reader would fold CR LF into LF.
    return text.toHtmlEscaped().replace(u"\r"_s, u"&#13;"_s).toUtf8();
}

// The service's true answer as a SOAP server writes it.
ScriptedResponse discoveryAnswer(const QString &menu, const QString &paths)
{
    // The SOAP body carries the Menu and Paths texts, an empty Msg and a true result. The escaped
    // texts are spliced between raw string pieces.
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"
 xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
 xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body
 SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<NS1:GetDllPathAndMenuResponse xmlns:NS1="urn:uPathLoaderIntf-IPathLoaderSrv">
<Menu xsi:type="xsd:string">)" + xmlText(menu) + R"(</Menu>
<Paths xsi:type="xsd:string">)" + xmlText(paths) + R"(</Paths>
<Msg xsi:type="xsd:string"></Msg>
<return xsi:type="xsd:boolean">true</return>
</NS1:GetDllPathAndMenuResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>)";
    return ScriptedResponse::xml(body);
}

// A single connection's four addresses, TAB-separated. Split on TAB they give the Paths list
// expected when one connection is taken.
const QString FourUrls = u"https://a.test/app\thttps://a.test/upd\thttps://a.test/login\thttps://a.test/info"_s;

// The prefix goes before the service path, so a test can tell from the request target which list
// was asked. For example, "/default" gives server.url("/default/scripts/PathLoaderSrv.dll").
QString discoveryUrl(const ScriptedHttpServer &server, const QString &prefix = {})
{
    return server.url(prefix + DiscoveryPath).toString();
}

// A loader that asks `server` at once, on a desktop without any proxy or browser.
void prepare(TPathLoader &loader, const ScriptedHttpServer &server)
{
    loader.setCaption(u"Торги с применением формульного ценообразования. Подача заявок"_s);
    // With a zero delay the attempt starts immediately.
    loader.setConnectionDelay(0);
    loader.setSoftwareID(platform::SoftwareID);
    // The custom type with a one-entry list means the loader asks only this server.
    loader.setPathLoaderURLType(URLType::plCustom);
    loader.setPathLoaderURL({discoveryUrl(server)});
    discovery::ProxyEnvironment desktop;
    // Opening a URL does nothing, so no browser is launched during the tests.
    desktop.openUrl = [](const QUrl &) { };
    loader.setProxyEnvironment(desktop);
}

void saveScreenshot(QWidget *window, const QString &name)
{
    // Screenshots are written only when QUARREL_SCREENSHOT_DIR is set; otherwise the helper does
    // nothing.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // A failed save fails the current test.
    QVERIFY(window->grab().save(dir + u'/' + name));
}

// Answers the modal windows Execute opens, as the user would, when they appear: the
// connection dialog when it turns to showing a failure, and the connection choice. Unless a
// test says otherwise, a failure is looked at and the dialog closed, and the choice closed.
class DialogDriver : public QObject
{
public:
    // The default handlers close whatever appears, so an unexpected dialog cannot leave Execute
    // blocked in its modal loop.
    std::function<void(QDialog *)> onFailure = [](QDialog *dialog) { dialog->close(); };
    std::function<void(TfmPathLoaderMenu *)> onChoice = [](TfmPathLoaderMenu *menu) { menu->close(); };

    // Counters and the last status text are read by the tests after Execute returns.
    int failuresSeen = 0;
    QString lastFailureStatus;
    int choicesSeen = 0;

    // The filter is installed application-wide, so Show events of widgets created inside Execute's
    // modal loops are seen too. The destructor removes it.
    DialogDriver() { qApp->installEventFilter(this); }
    ~DialogDriver() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only Show events matter. The filter always returns false, so every event continues to
        // its widget.
        if (event->type() != QEvent::Show)
            return false;
        // The retry button shows when the dialog gives up on an attempt; answered once the
        // window has finished showing it.
        if (auto *menu = qobject_cast<TfmPathLoaderMenu *>(watched)) {
            // A choice is counted as soon as it shows, even if its handler never runs.
            ++choicesSeen;
            // The handler is queued with a zero timer, so it runs from the dialog's own event loop
            // after the show finishes. The QPointer skips it if the dialog is already gone.
            QTimer::singleShot(0, this, [this, menu = QPointer(menu)] {
                if (menu)
                    onChoice(menu);
            });
        } else if (watched->objectName() == u"btnTryAgain") {
            // The retry button's top-level window is taken as the connection dialog. If it is not
            // a QDialog, nothing is counted.
            auto *dialog = qobject_cast<QDialog *>(static_cast<QWidget *>(watched)->window());
            if (!dialog)
                return false;
            ++failuresSeen;
            QTimer::singleShot(0, this, [this, dialog = QPointer(dialog)] {
                if (!dialog)
                    return;
                // The status text is read before the handler runs, because the handler may close
                // the dialog.
                if (auto *status = dialog->findChild<QLabel *>(u"lblStatus"_s))
                    lastFailureStatus = status->text();
                onFailure(dialog);
            });
        }
        return false;
    }
};

void clickChoice(TfmPathLoaderMenu *menu, int index)
{
    // at() expects index to be within the shown buttons.
    QTest::mouseClick(menu->choiceButtons().at(index), Qt::LeftButton);
}

} // namespace

class TestPathLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void publishedPropertiesAndDefaults();
    void choiceDialogPlacesOneButtonPerLine_data();
    void choiceDialogPlacesOneButtonPerLine();
    void choiceBelongsToTheShownMainWindow_data();
    void choiceBelongsToTheShownMainWindow();
    void asksTheListOfItsType_data();
    void asksTheListOfItsType();
    void publishesTheChosenConnection_data();
    void publishesTheChosenConnection();
    void connectionWithoutAddressesIsAnError();
    void closedAfterFailureKeepsTheErrorAndTheOldProxy();
    void proxyEnteredAfterFailureIsWrittenBack();
    void findsTheServicesOfExchangeSim_data();
    void findsTheServicesOfExchangeSim();
};

void TestPathLoader::initTestCase()
{
    // The application is set up once for all tests, before any loader or dialog is created.
    shell::setUpApplication(*qApp);
    // Requests to the loopback servers must not be sent to a proxy of the machine running
    // the tests when no proxy is configured in the dialog.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

// Runs after every test function and every data row.
void TestPathLoader::cleanup()
{
    // An attempt still running would call into a server the next test no longer has.
    QVERIFY(discovery::TPathLoaderThread::waitForAll());
}

void TestPathLoader::publishedPropertiesAndDefaults()
{
    TPathLoader loader;
    const QMetaObject *meta = loader.metaObject();
    QStringList names;
    // Starting at propertyOffset skips the properties inherited from QObject, so only the loader's
    // own appear, in declaration order.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    // Only the first twelve are compared, so properties declared after them do not affect this
    // check.
    QCOMPARE(names.mid(0, 12),
             QStringList({u"About"_s, u"Caption"_s, u"ConnectionDelay"_s, u"AllowSetProxy"_s, u"SoftwareID"_s,
                          u"MenuID"_s, u"PathLoaderURLType"_s, u"PathLoaderURL"_s, u"Proxy"_s, u"ProxyUserName"_s,
                          u"ProxyPassword"_s, u"Language"_s}));

    QCOMPARE(loader.About(), u"PathLoader Client Component v2.02"_s);
    // The write of About is accepted but has no effect: reading it back still gives the fixed
    // version text.
    QVERIFY(loader.setProperty("About", u"v9"_s));
    QCOMPARE(loader.property("About").toString(), u"PathLoader Client Component v2.02"_s);

    // The default delay is 3, proxy setting is allowed, the list type is plDefault and the
    // language is Russian.
    QCOMPARE(loader.ConnectionDelay(), 3);
    QVERIFY(loader.AllowSetProxy());
    QCOMPARE(loader.PathLoaderURLType(), URLType::plDefault);
    QCOMPARE(loader.Language(), TPathLoader::TPathLoaderLanguage::plRussian);
    QCOMPARE(loader.SupportMail(), u"support@zelm.example"_s);
    const QStringList defaultList {u"http://pathloader.zelm.example/scripts/PathLoaderSrv.dll"_s,
                                   u"http://192.0.2.10/scripts/PathLoaderSrv.dll"_s,
                                   u"http://192.0.2.11/scripts/PathLoaderSrv.dll"_s};
    QCOMPARE(loader.DefaultPathLoaderURL(), defaultList);
    // Before any setter is called, the custom list equals the default list.
    QCOMPARE(loader.PathLoaderURL(), defaultList);
    QCOMPARE(loader.LocalPathLoaderURL(), QStringList {u"http://10.0.0.10/scripts/PathLoaderSrv.dll"_s});

    // The setter takes a copy: changing the given list later changes nothing here.
    QStringList custom {u"http://one.test/scripts/PathLoaderSrv.dll"_s};
    loader.setPathLoaderURL(custom);
    custom.append(u"http://two.test/scripts/PathLoaderSrv.dll"_s);
    QCOMPARE(loader.PathLoaderURL().size(), 1);
}

void TestPathLoader::choiceDialogPlacesOneButtonPerLine_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("clientHeight");

    // Client height grows by 40 px for each line beyond two. Three lines give 141 + 40 = 181; five
    // give 141 + 3 × 40 = 261.
    QTest::newRow("two lines fill the placeholders' room") << QStringList {u"Основной"_s, u"Резервный"_s} << 141;
    QTest::newRow("three lines, 40 px more")
        << QStringList {u"Основной"_s, u"Резервный"_s, u"Торги & аукционы"_s} << 181;
    QTest::newRow("five lines") << QStringList {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s} << 261;
}

void TestPathLoader::choiceDialogPlacesOneButtonPerLine()
{
    QFETCH(QStringList, lines);
    QFETCH(int, clientHeight);

    TfmPathLoaderMenu menu;
    // Before any choices are added, the dialog has its fixed 330 × 141 size.
    QCOMPARE(menu.size(), QSize(330, 141));
    QCOMPARE(menu.gbChoice->title(), u"Выберите подключение:"_s);
    menu.addChoices(lines);
    menu.show();
    QVERIFY(QTest::qWaitForWindowExposed(&menu));

    QCOMPARE(menu.size(), QSize(330, clientHeight));
    // Once real choices are added, the two placeholders are hidden.
    QVERIFY(!menu.btnDummy1->isVisible());
    QVERIFY(!menu.btnDummy2->isVisible());
    const auto &buttons = menu.choiceButtons();
    QCOMPARE(buttons.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QPushButton *button = buttons.at(i);
        QVERIFY(button->isVisible());
        // Button i sits at y = 24 + 40 × i, so the third is at 104. Its x, width and height are
        // copied from the first placeholder.
        QCOMPARE(button->geometry(), QRect(menu.btnDummy1->x(), 24 + 40 * i, menu.btnDummy1->width(),
                                           menu.btnDummy1->height()));
        // The whole button lies inside the group box.
        QVERIFY(menu.gbChoice->rect().contains(button->geometry()));
        // A server's "&" is shown as it stands, not taken for a shortcut marker.
        QCOMPARE(button->text(), QString(lines.at(i)).replace(u"&"_s, u"&&"_s));
    }
    // A screenshot is saved for the three-line row only.
    if (lines.size() == 3)
        saveScreenshot(&menu, u"path_loader_choice_three.png"_s);
}

void TestPathLoader::choiceBelongsToTheShownMainWindow_data()
{
    QTest::addColumn<bool>("mainWindowShown");
    QTest::newRow("main window shown") << true;
    QTest::newRow("start-up, main window hidden") << false;
}

void TestPathLoader::choiceBelongsToTheShownMainWindow()
{
    QFETCH(bool, mainWindowShown);
    // The main window is a plain widget that is either shown and exposed, or never shown.
    QWidget mainWindow;
    if (mainWindowShown) {
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    }
    DialogDriver driver;
    QWidget *owner = &mainWindow;
    // The handler records which widget owns the choice dialog, then picks the second button.
    driver.onChoice = [&owner](TfmPathLoaderMenu *dialog) {
        owner = dialog->parentWidget();
        clickChoice(dialog, 1);
    };
    // ChooseConnection returns the index of the clicked button.
    QCOMPARE(discovery::ChooseConnection(u"Выбор"_s, {u"A"_s, u"B"_s}, &mainWindow), 1);
    // A shown main window becomes the dialog's parent; a hidden one gives no parent at all.
    QCOMPARE(owner, mainWindowShown ? &mainWindow : nullptr);
}

void TestPathLoader::asksTheListOfItsType_data()
{
    QTest::addColumn<URLType>("type");
    QTest::addColumn<bool>("customListEmpty");
    QTest::addColumn<QString>("askedPrefix");

    // Each list is placed behind its own prefix on the same server, so the request target names
    // the list that was asked.
    QTest::newRow("default") << URLType::plDefault << false << u"/default"_s;
    QTest::newRow("local") << URLType::plLocal << false << u"/local"_s;
    QTest::newRow("custom") << URLType::plCustom << false << u"/custom"_s;
    // plCustom with an empty custom list falls back to the default list.
    QTest::newRow("custom but empty: the default list") << URLType::plCustom << true << u"/default"_s;
}

void TestPathLoader::asksTheListOfItsType()
{
    QFETCH(URLType, type);
    QFETCH(bool, customListEmpty);
    QFETCH(QString, askedPrefix);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setDefaultResponse(discoveryAnswer(u"Основной"_s, FourUrls));
    TPathLoader loader;
    prepare(loader, server);
    loader.setDefaultPathLoaderURL({discoveryUrl(server, u"/default"_s)});
    loader.setLocalPathLoaderURL({discoveryUrl(server, u"/local"_s)});
    loader.setPathLoaderURL(customListEmpty ? QStringList() : QStringList {discoveryUrl(server, u"/custom"_s)});
    loader.setPathLoaderURLType(type);

    DialogDriver driver;
    // On failure, the message shows the dialog's last status text and the loader's error.
    QVERIFY2(loader.Execute(), qPrintable(driver.lastFailureStatus + u' ' + loader.ErrorMessage()));
    const auto requests = server.requests();
    // The first URL answers, so exactly one request is made.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().target, (askedPrefix + DiscoveryPath + u"/soap/IPathLoaderSrv"_s).toUtf8());
    // The request body carries the software ID.
    QVERIFY(requests.first().body.contains(platform::SoftwareID.toUtf8()));
}

void TestPathLoader::publishesTheChosenConnection_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("paths");
    QTest::addColumn<int>("clickedButton"); // -1: the choice is closed
    QTest::addColumn<int>("buttonsShown");  // 0: no choice offered
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("urls");

    // A single connection is taken without any dialog, and its four addresses become Paths.
    QTest::newRow("one connection is taken without asking")
        << u"Основной"_s << FourUrls << -1 << 0 << true << u"Основной"_s << FourUrls.split(u'\t');
    QTest::newRow("second of two")
        << u"A\nB"_s << u"http://a1.test\thttp://a2.test\nhttp://b1.test\thttp://b2.test\thttp://b3.test\thttp://b4.test"_s
        << 1 << 2 << true << u"B"_s
        << QStringList {u"http://b1.test"_s, u"http://b2.test"_s, u"http://b3.test"_s, u"http://b4.test"_s};
    QTest::newRow("third of three, CR LF lines")
        << u"A\r\nB\r\nТорги & аукционы"_s << u"http://a.test\r\nhttp://b.test\r\nhttp://c1.test\thttp://c2.test"_s
        << 2 << 3 << true << u"Торги & аукционы"_s << QStringList {u"http://c1.test"_s, u"http://c2.test"_s};
    // Closing the choice makes Execute return false and publish no caption or paths.
    QTest::newRow("choice closed") << u"A\nB"_s << u"http://a.test\nhttp://b.test"_s << -1 << 2 << false << QString()
                                   << QStringList();
    // An empty menu offers no choice. Execute returns false, yet ErrorMessage stays empty.
    QTest::newRow("no connection named") << QString() << QString() << -1 << 0 << false << QString() << QStringList();
}

void TestPathLoader::publishesTheChosenConnection()
{
    QFETCH(QString, menu);
    QFETCH(QString, paths);
    QFETCH(int, clickedButton);
    QFETCH(int, buttonsShown);
    QFETCH(bool, connected);
    QFETCH(QString, caption);
    QFETCH(QStringList, urls);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setDefaultResponse(discoveryAnswer(menu, paths));
    TPathLoader loader;
    prepare(loader, server);

    DialogDriver driver;
    int buttonsSeen = 0;
    int clientHeight = 0;
    QString title;
    QPoint offCentre;
    // The handler records the dialog's button count, height, title and centring before it clicks
    // or closes.
    driver.onChoice = [&](TfmPathLoaderMenu *dialog) {
        buttonsSeen = static_cast<int>(dialog->choiceButtons().size());
        clientHeight = dialog->height();
        title = dialog->windowTitle();
        // The offset is measured between the frame's centre and the centre of the screen's
        // available area.
        offCentre = dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
        if (buttonsSeen == 3)
            saveScreenshot(dialog, u"path_loader_choice_execute.png"_s);
        if (clickedButton >= 0)
            clickChoice(dialog, clickedButton);
        else
            dialog->close();
    };

    QCOMPARE(loader.Execute(), connected);
    // None of these rows shows the connection dialog's failure state.
    QCOMPARE(driver.failuresSeen, 0);
    QCOMPARE(driver.choicesSeen, buttonsShown > 0 ? 1 : 0);
    QCOMPARE(buttonsSeen, buttonsShown);
    if (buttonsShown > 0) {
        // The same rule as the layout test applies: three buttons give 141 + 40 = 181.
        QCOMPARE(clientHeight, 141 + 40 * (buttonsShown - 2));
        QCOMPARE(title, loader.Caption());
        // In the middle of the work area, give or take the rounding of an odd size.
        QVERIFY2(offCentre.manhattanLength() <= 2, qPrintable(u"%1,%2"_s.arg(offCentre.x()).arg(offCentre.y())));
    }
    QCOMPARE(loader.MenuCaption(), caption);
    QCOMPARE(loader.Paths(), urls);
    // BasePath is the first URL. value(0) gives an empty string when no URLs are published.
    QCOMPARE(loader.BasePath(), urls.value(0));
    QCOMPARE(loader.ErrorMessage(), QString());
}

void TestPathLoader::connectionWithoutAddressesIsAnError()
{
    // The service names a second connection but gives addresses only for the first.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The menu names two connections, but Paths holds only one line, so B gets no addresses.
    server.setDefaultResponse(discoveryAnswer(u"A\nB"_s, u"http://a.test"_s));
    TPathLoader loader;
    prepare(loader, server);
    DialogDriver driver;
    driver.onChoice = [](TfmPathLoaderMenu *dialog) { clickChoice(dialog, 1); };

    try {
        // Execute throws UserError instead of returning, and the message quotes the chosen caption
        // in double quotes.
        loader.Execute();
        QFAIL("a connection without addresses was taken");
    } catch (const platform::UserError &error) {
        QVERIFY2(error.message().contains(u"\"B\""_s), qPrintable(error.message()));
    }
    // Nothing is published for the connection without addresses.
    QCOMPARE(loader.BasePath(), QString());
    QCOMPARE(loader.Paths(), QStringList());
}

void TestPathLoader::closedAfterFailureKeepsTheErrorAndTheOldProxy()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setDefaultResponse(discoveryAnswer(u"Основной"_s, FourUrls));
    TPathLoader loader;
    prepare(loader, server);
    DialogDriver driver;
    // The first run succeeds, so there is a published state for the failed run to clear.
    QVERIFY(loader.Execute());
    QCOMPARE(loader.MenuCaption(), u"Основной"_s);

    // The next run fails at every URL; the user types a proxy, then gives up.
    server.setDefaultResponse(ScriptedResponse::xml("Not Found", 404));
    bool proxyOffered = false;
    driver.onFailure = [&proxyOffered](QDialog *dialog) {
        auto *proxy = dialog->findChild<QLineEdit *>(u"edtProxyServer"_s);
        // The proxy is offered only if the proxy field exists and is enabled. Text typed into it
        // before closing must not be kept.
        proxyOffered = proxy && proxy->isEnabled();
        if (proxyOffered)
            proxy->setText(u"10.1.1.1:3128"_s);
        dialog->close();
    };
    QVERIFY(!loader.Execute());
    QCOMPARE(driver.failuresSeen, 1);
    QVERIFY(proxyOffered);
    QCOMPARE(driver.choicesSeen, 0);
    // The error message holds the HTTP status code followed by the dialog's text for it.
    QCOMPARE(loader.ErrorMessage(), u"(404) Ресурс не найден"_s);
    // Nothing of the earlier success is left, and the proxy typed in the dialog is dropped.
    QCOMPARE(loader.MenuCaption(), QString());
    QCOMPARE(loader.BasePath(), QString());
    QCOMPARE(loader.Paths(), QStringList());
    // The proxy typed before giving up is not written back to the loader.
    QCOMPARE(loader.Proxy(), QString());
}

void TestPathLoader::proxyEnteredAfterFailureIsWrittenBack()
{
    // The direct attempt is refused; the retry goes through the proxy the user enters, which
    // is the same loopback server acting as a proxy.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The queued 503 answers only the first request; later requests get the discovery answer.
    server.enqueue(ScriptedResponse::xml("Service Unavailable", 503));
    server.setDefaultResponse(discoveryAnswer(u"Основной"_s, FourUrls));
    TPathLoader loader;
    prepare(loader, server);
    // The proxy is the same loopback server, addressed by its port.
    const QString proxy = u"127.0.0.1:%1"_s.arg(server.port());

    DialogDriver driver;
    driver.onFailure = [&](QDialog *dialog) {
        auto *proxyEdit = dialog->findChild<QLineEdit *>(u"edtProxyServer"_s);
        auto *user = dialog->findChild<QLineEdit *>(u"edtProxyUser"_s);
        auto *password = dialog->findChild<QLineEdit *>(u"edtProxyPassword"_s);
        auto *retry = dialog->findChild<QPushButton *>(u"btnTryAgain"_s);
        // A second failure, or a dialog without the proxy settings, ends the run.
        if (driver.failuresSeen > 1 || !proxyEdit || !user || !password || !retry) {
            dialog->close();
            return;
        }
        // The proxy address is typed key by key, as a user would.
        QTest::keyClicks(proxyEdit, proxy);
        // QTest types Latin keys only; the Cyrillic names are put in as pasted text.
        user->setText(u"трейдер"_s);
        password->setText(u"пароль:1"_s);
        // Clicking retry makes the dialog try again, through the proxy that was just entered.
        QTest::mouseClick(retry, Qt::LeftButton);
    };

    QVERIFY2(loader.Execute(), qPrintable(loader.ErrorMessage()));
    QCOMPARE(driver.failuresSeen, 1);
    QCOMPARE(loader.Proxy(), proxy);
    QCOMPARE(loader.ProxyUserName(), u"трейдер"_s);
    QCOMPARE(loader.ProxyPassword(), u"пароль:1"_s);
    QCOMPARE(loader.BasePath(), u"https://a.test/app"_s);

    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // The direct request carries only a path as its target, not an absolute URL.
    QVERIFY(!requests.at(0).target.startsWith("http://"));
    // The request through the proxy carries the absolute URL as its target, as a proxy receives
    // it.
    QCOMPARE(requests.at(1).target, (discoveryUrl(server) + u"/soap/IPathLoaderSrv"_s).toUtf8());
    // The Basic credentials decode to the name, a colon, then the password, with the password's
    // own colon kept as typed.
    QCOMPARE(testsupport::decodeBasicCredentials(requests.at(1).header("Proxy-Authorization")),
             u"трейдер:пароль:1"_s.toUtf8());
}

void TestPathLoader::findsTheServicesOfExchangeSim_data()
{
    QTest::addColumn<QString>("menuId");
    QTest::addColumn<int>("clickedButton"); // -1: no choice offered
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("error");

    // The menu ID selects which menu exchange-sim answers with. An unknown ID is refused with the
    // error text given.
    QTest::newRow("menu of one") << u"1"_s << -1 << true << u"Основной сервер ЗЕЛМ"_s << QString();
    QTest::newRow("menu of three, the third")
        << u"3"_s << 2 << true << u"Учебный сервер ЗЕЛМ"_s << QString();
    QTest::newRow("unknown menu refused")
        << u"99"_s << -1 << false << QString() << u"Меню подключений «99» не найдено для приложения"_s;
}

void TestPathLoader::findsTheServicesOfExchangeSim()
{
    QFETCH(QString, menuId);
    QFETCH(int, clickedButton);
    QFETCH(bool, connected);
    QFETCH(QString, caption);
    QFETCH(QString, error);

    // The test fails with the process's error text if exchange-sim does not start.
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    TPathLoader loader;
    // The setup matches prepare but points at exchange-sim's discovery URL and sets a MenuID.
    loader.setConnectionDelay(0);
    loader.setSoftwareID(platform::SoftwareID);
    loader.setMenuID(menuId);
    loader.setPathLoaderURLType(URLType::plCustom);
    loader.setPathLoaderURL({sim.baseUrl().toString() + DiscoveryPath});
    discovery::ProxyEnvironment desktop;
    desktop.openUrl = [](const QUrl &) { };
    loader.setProxyEnvironment(desktop);

    DialogDriver driver;
    driver.onChoice = [&](TfmPathLoaderMenu *dialog) {
        saveScreenshot(dialog, u"path_loader_choice_sim.png"_s);
        // An index beyond the shown buttons closes the choice instead of clicking.
        if (clickedButton >= 0 && clickedButton < dialog->choiceButtons().size())
            clickChoice(dialog, clickedButton);
        else
            dialog->close();
    };
    QCOMPARE(loader.Execute(), connected);
    // A menu of one is taken without asking, so a choice dialog is expected only where a button is
    // to be clicked.
    QCOMPARE(driver.choicesSeen, clickedButton >= 0 ? 1 : 0);
    QCOMPARE(loader.ErrorMessage(), error);
    QCOMPARE(loader.MenuCaption(), caption);
    if (!connected) {
        // A refusal by the service: its own words, and no proxy settings to change.
        QCOMPARE(driver.lastFailureStatus, u"Ошибка обработки запроса на подключение"_s);
        QCOMPARE(loader.Paths(), QStringList());
        return;
    }
    const QString base = sim.baseUrl().toString();
    // The published Paths are the base URL followed by three service URLs under it, and BasePath
    // is the first of them.
    QCOMPARE(loader.Paths(), QStringList({base, base + u"/scripts/UpdateSrv.dll"_s, base + u"/scripts/LoginSrv.dll"_s,
                                          base + u"/scripts/ZELMInfo.dll"_s}));
    QCOMPARE(loader.BasePath(), base);
}

// An application object is created here, because the dialogs and widgets need one.
QTEST_MAIN(TestPathLoader)

#include "test_path_loader.moc"
