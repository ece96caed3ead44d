// exchange-sim's notices service over HTTP: the notices of the client application at the
// address discovery hands out, the refusal of an unknown application, and how strictly it
// reads a call.
#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/software_id.h"
#include "soap/soap_client.h"
#include "support/sim_process.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using noticeboard::IZELMInfo;
using soap::SoapValue;

// Test fixture that starts one simulator process and points one SOAP client at its notices
// endpoint; every slot reuses both, and each X_data slot feeds its rows to the X slot of the same
// name.
class TestSimNotices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersTheNoticesOfTheApplication();
    void refusesAnUnknownApplication_data();
    void refusesAnUnknownApplication();
    void faultsOnMalformedCalls_data();
    void faultsOnMalformedCalls();

private:
    testsupport::SimProcess m_sim;
    soap::SoapClient m_client;
};

// Runs once before every slot, so a failed start stops the whole run with the process's error
// text. The endpoint URL comes from the simulator's base URL plus the DLL path, passed through
// noticesEndpoint.
void TestSimNotices::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The notices base URL as the seeded discovery menus give it.
    m_client.setUrl(QUrl(noticeboard::noticesEndpoint(m_sim.baseUrl().toString() + u"/scripts/ZELMInfo.dll"_s)));
}

void TestSimNotices::answersTheNoticesOfTheApplication()
{
    IZELMInfo service(m_client);
    QString response;
    QVERIFY(service.GetNotices(platform::SoftwareID, response));
    // Split on '\n' only, so an answer with CRLF line ends would leave a '\r' in each line and
    // fail the check below.
    const QStringList notices = response.split(u'\n');
    QCOMPARE(notices.size(), 4);
    for (const QString &notice : notices)
        QVERIFY2(!notice.trimmed().isEmpty() && !notice.contains(u'\r'), qPrintable(notice));
    QVERIFY(notices.first().startsWith(u"Уважаемые участники торгов!"_s));
    QVERIFY(response.contains(u"http://"_s));
    QVERIFY(response.contains(u"https://"_s));
}

// Three application IDs the service must not recognise. The lower-case copy of the registered ID
// expects the comparison to be case-sensitive.
void TestSimNotices::refusesAnUnknownApplication_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("another GUID") << u"{00000000-0000-0000-0000-000000000000}"_s;
    QTest::newRow("lower-case GUID") << platform::SoftwareID.toLower();
    QTest::newRow("empty") << QString();
}

// A refused ID comes back as a false result plus the fixed refusal text in response, not as a SOAP
// fault.
void TestSimNotices::refusesAnUnknownApplication()
{
    QFETCH(QString, request);
    IZELMInfo service(m_client);
    QString response;
    QVERIFY(!service.GetNotices(request, response));
    QCOMPARE(response, u"Приложение не зарегистрировано на сервере объявлений"_s);
}

// Each row breaks the otherwise valid call built from ns, method, action and request in one
// respect. It is paired with a fragment the fault message must contain.
void TestSimNotices::faultsOnMalformedCalls_data()
{
    QTest::addColumn<QString>("ns");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<SoapValue>>("parameters");
    QTest::addColumn<QString>("message");

    const QString ns = IZELMInfo::Namespace;
    const QString method = u"GetNotices"_s;
    const QString action = ns + u"#GetNotices"_s;
    const SoapValue request = SoapValue::string(u"Request"_s, platform::SoftwareID);

    QTest::newRow("wrong namespace") << u"urn:ZELMInfoIntf"_s << method << action << QList{request}
                                     << u"пространстве имён"_s;
    QTest::newRow("unknown method") << ns << u"GetNotice"_s << ns + u"#GetNotice"_s << QList{request}
                                    << u"не найден в интерфейсе IZELMInfo"_s;
    QTest::newRow("action without method") << ns << method << ns << QList{request} << u"действие SOAP"_s;
    // Same value under a lower-case parameter name: names must match exactly.
    QTest::newRow("parameter name case") << ns << method << action
                                         << QList{SoapValue::string(u"request"_s, platform::SoftwareID)}
                                         << u"ожидаются"_s;
    QTest::newRow("parameter missing") << ns << method << action << QList<SoapValue>{} << u"ожидаются"_s;
    QTest::newRow("extra parameter") << ns << method << action
                                     << QList{request, SoapValue::string(u"Response"_s, {})} << u"ожидаются"_s;
}

// Calls the client directly rather than through IZELMInfo so the envelope can be malformed. Every
// row must raise a SoapFault carrying the client fault code.
void TestSimNotices::faultsOnMalformedCalls()
{
    QFETCH(QString, ns);
    QFETCH(QString, method);
    QFETCH(QString, action);
    QFETCH(QList<SoapValue>, parameters);
    QFETCH(QString, message);

    try {
        m_client.call({ns, method, action, parameters});
        // Reached only when the call returns without throwing.
        QFAIL("a malformed call must fail");
    } catch (const soap::SoapFault &fault) {
        QCOMPARE(fault.faultCode(), u"SOAP-ENV:Client"_s);
        // A substring check, so the rest of the message text may vary.
        QVERIFY2(fault.message().contains(message), qPrintable(fault.message()));
    }
}

QTEST_GUILESS_MAIN(TestSimNotices)
#include "test_sim_notices.moc"
