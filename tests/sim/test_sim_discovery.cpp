// exchange-sim's discovery service over HTTP: the connections it offers lead back to the
// simulator, its refusals, and how strictly it reads a call.
#include "discovery/discovery_answer.h"
#include "discovery/zlmPathLoaderIntf.h"
#include "platform/software_id.h"
#include "soap/soap_client.h"
#include "support/sim_process.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using discovery::IPathLoaderSrv;
using soap::SoapValue;

namespace {

// The service's mount point alone; the endpoint path of IPathLoaderSrv is appended to it for
// proper calls, while the bare path is used once to expect an HTTP 404 rather than a SOAP fault.
const QString BasePath = u"/scripts/PathLoaderSrv.dll"_s;
// Used both as the request element and, joined to the namespace with '#', as the SOAP action in
// the malformed-call rows.
const QString Method = u"GetDllPathAndMenu"_s;

// Gathers the boolean result of one GetDllPathAndMenu call together with its three out strings, so
// a test can check them side by side.
struct Answer
{
    bool result = false;
    QString menu;
    QString paths;
    QString msg;
};

} // namespace

class TestSimDiscovery : public QObject
{
    Q_OBJECT

private slots:
    // Starts the one simulator process this class shares; a failed start aborts the run with the
    // process's own error text.
    void initTestCase();
    void offersConnectionsOnItsOwnPort_data();
    void offersConnectionsOnItsOwnPort();
    void refusesUnknownApplicationOrMenu_data();
    void refusesUnknownApplicationOrMenu();
    void faultsOnMalformedCalls_data();
    void faultsOnMalformedCalls();

private:
    Answer ask(const QString &softwareId, const QString &menuId);
    // Defaults to the full SOAP endpoint; only faultsOnMalformedCalls passes another path.
    QUrl endpoint(const QString &path = BasePath + IPathLoaderSrv::EndpointPath) const;

    testsupport::SimProcess m_sim;
};

void TestSimDiscovery::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
}

QUrl TestSimDiscovery::endpoint(const QString &path) const
{
    // Keeps the scheme, host and port this run's simulator got and replaces only the path.
    QUrl url = m_sim.baseUrl();
    url.setPath(path);
    return url;
}

Answer TestSimDiscovery::ask(const QString &softwareId, const QString &menuId)
{
    // A new client for each call, so no state carries over from one data row to the next; the out
    // strings land straight in the Answer fields.
    soap::SoapClient client;
    client.setUrl(endpoint());
    Answer answer;
    answer.result = IPathLoaderSrv(client).GetDllPathAndMenu(softwareId, menuId, answer.menu, answer.paths, answer.msg);
    return answer;
}

void TestSimDiscovery::offersConnectionsOnItsOwnPort_data()
{
    QTest::addColumn<QString>("menuId");
    QTest::addColumn<QStringList>("captions");
    // Captions are expected in this order; an empty menu id yields two connections, menu 1 one,
    // and menu 3 three.
    QTest::newRow("no menu") << QString() << QStringList{u"Основной сервер ЗЕЛМ"_s, u"Резервный сервер ЗЕЛМ"_s};
    QTest::newRow("menu 1") << u"1"_s << QStringList{u"Основной сервер ЗЕЛМ"_s};
    QTest::newRow("menu 3") << u"3"_s
                            << QStringList{u"Основной сервер ЗЕЛМ"_s, u"Резервный сервер ЗЕЛМ"_s, u"Учебный сервер ЗЕЛМ"_s};
}

void TestSimDiscovery::offersConnectionsOnItsOwnPort()
{
    QFETCH(QString, menuId);
    QFETCH(QStringList, captions);
    const Answer answer = ask(platform::SoftwareID, menuId);
    QVERIFY2(answer.result, qPrintable(answer.msg));
    // A success must also leave the message empty, not only set the result.
    QCOMPARE(answer.msg, QString());

    // Built from the running simulator's URL, because its port differs between runs.
    const QString base = m_sim.baseUrl().toString();
    const QList<discovery::Connection> connections = discovery::parseConnections(answer.menu, answer.paths);
    // The counts must agree first so the loop below can index both lists; for "menu 3" that is
    // three.
    QCOMPARE(connections.size(), captions.size());
    for (qsizetype i = 0; i < connections.size(); ++i) {
        QCOMPARE(connections.at(i).caption, captions.at(i));
        // Each connection carries the same four URLs: the simulator's base and three script paths
        // under it, all on its own port.
        QCOMPARE(connections.at(i).urls, (QStringList{base, base + u"/scripts/UpdateSrv.dll"_s,
                                                      base + u"/scripts/LoginSrv.dll"_s, base + u"/scripts/ZELMInfo.dll"_s}));
    }
}

void TestSimDiscovery::refusesUnknownApplicationOrMenu_data()
{
    QTest::addColumn<QString>("softwareId");
    QTest::addColumn<QString>("menuId");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown application") << u"{00000000-0000-0000-0000-000000000000}"_s << QString()
                                         << u"Приложение не зарегистрировано в сервисе подключения"_s;
    // The same identifier lower-cased is refused too, so the application id is matched
    // case-sensitively.
    QTest::newRow("lower-case identifier") << platform::SoftwareID.toLower() << QString()
                                           << u"Приложение не зарегистрировано в сервисе подключения"_s;
    QTest::newRow("unknown menu") << platform::SoftwareID << u"99"_s
                                  << u"Меню подключений «99» не найдено для приложения"_s;
}

void TestSimDiscovery::refusesUnknownApplicationOrMenu()
{
    QFETCH(QString, softwareId);
    QFETCH(QString, menuId);
    QFETCH(QString, reason);
    const Answer answer = ask(softwareId, menuId);
    // A refusal has a false result, exactly the row's message, and both out strings empty.
    QVERIFY(!answer.result);
    QCOMPARE(answer.msg, reason);
    QCOMPARE(answer.menu, QString());
    QCOMPARE(answer.paths, QString());
}

void TestSimDiscovery::faultsOnMalformedCalls_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ns");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<int>("status"); // 0: a fault
    QTest::addColumn<QString>("message");

    // The correct parts of a call; each row below changes one of them.
    const QString path = BasePath + IPathLoaderSrv::EndpointPath;
    const QString ns = IPathLoaderSrv::Namespace;
    const QString action = ns + u'#' + Method;
    const QStringList params {u"SoftwareID"_s, u"MenuID"_s};
    // Without the SOAP path the request never reaches the interface, so it ends in HTTP 404
    // instead of a fault.
    QTest::newRow("without the SOAP path") << BasePath << ns << Method << action << params << 404 << QString();
    QTest::newRow("wrong namespace") << path << u"urn:uPathLoaderIntf-IOther"_s << Method << action << params << 0
                                     << u"пространстве имён"_s;
    QTest::newRow("wrong method") << path << ns << u"GetDllPath"_s << ns + u"#GetDllPath"_s << params << 0
                                  << u"не найден в интерфейсе IPathLoaderSrv"_s;
    QTest::newRow("no action") << path << ns << Method << QString() << params << 0 << u"действие SOAP"_s;
    QTest::newRow("action without method") << path << ns << Method << ns << params << 0 << u"действие SOAP"_s;
    // Only the case differs from "SoftwareID", yet the call is refused, so parameter names are
    // matched exactly.
    QTest::newRow("parameter name case") << path << ns << Method << action
                                         << QStringList{u"SoftwareId"_s, u"MenuID"_s} << 0 << u"ожидаются"_s;
    QTest::newRow("missing parameter") << path << ns << Method << action << QStringList{u"SoftwareID"_s} << 0
                                       << u"ожидаются"_s;
    QTest::newRow("extra parameter") << path << ns << Method << action << (params + QStringList{u"Menu"_s}) << 0
                                     << u"ожидаются"_s;
}

void TestSimDiscovery::faultsOnMalformedCalls()
{
    QFETCH(QString, path);
    QFETCH(QString, ns);
    QFETCH(QString, method);
    QFETCH(QString, action);
    QFETCH(QStringList, parameters);
    QFETCH(int, status);
    QFETCH(QString, message);

    soap::SoapClient client;
    client.setUrl(endpoint(path));
    // Built by hand rather than through IPathLoaderSrv, so the namespace, action and parameter
    // list can be wrong.
    soap::SoapRequest request {ns, method, action, {}};
    // Only SoftwareID gets a value; any other parameter is sent as an empty string.
    for (const QString &name : std::as_const(parameters))
        request.parameters.append(SoapValue::string(name, name == u"SoftwareID" ? platform::SoftwareID : QString()));
    try {
        client.call(request);
        QFAIL("a malformed call must fail");
    } catch (const soap::SoapFault &fault) {
        // A fault on a row that expected an HTTP status fails here.
        QCOMPARE(status, 0);
        QCOMPARE(fault.faultCode(), u"SOAP-ENV:Client"_s);
        QVERIFY2(fault.message().contains(message), qPrintable(fault.message()));
    } catch (const soap::TransportError &error) {
        // A transport error on a fault row fails here, because the received status is compared
        // with 0.
        QCOMPARE(error.statusCode(), status);
    }
}

QTEST_GUILESS_MAIN(TestSimDiscovery)
#include "test_sim_discovery.moc"
