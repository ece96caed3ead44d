// The login service's contract as the client speaks it: the password digest, the server's
// date-times, the records in both directions, and the calls on the wire.
#include "login/LoginIntf.h"
#include "login/md5.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"
#include "soap/soap_client.h"
#include "support/soap_answer.h"
#include "support/scripted_http_server.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

namespace {

// A login answer the way the server writes it: the record as a multi-reference value.
QByteArray loginAnswer(const QByteArray &operation, const QByteArray &userFields, const QByteArray &extraParts = {},
                       const QByteArray &extraRefs = {})
{
    // The record travels as a multi-reference value: the response element holds only an href to
    // "#1", and the TAuthorizedUserData with id="1" follows it in urn:LoginClasses, so the client
    // must resolve the reference to read the fields. Extra parts go inside the response after that
    // reference; extra referenced records go after the user record.
    return testsupport::soapEnvelope("<NS1:" + operation + "Response xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                                     "<AuthorizedUserData href=\"#1\"/>" + extraParts + "</NS1:" + operation
                                     + "Response><NS2:TAuthorizedUserData id=\"1\" xsi:type=\"NS2:TAuthorizedUserData\" "
                                       "xmlns:NS2=\"urn:LoginClasses\">" + userFields + "</NS2:TAuthorizedUserData>"
                                     + extraRefs);
}

// Session K-1, trader 17, firm 1001 and role 3: the values the wire tests below expect back in
// TAuthorizedUserData.
const QByteArray UserFields = "<SessionKey xsi:type=\"xsd:string\">K-1</SessionKey>"
                              "<IDTrader xsi:type=\"xsd:int\">17</IDTrader><IDFirm xsi:type=\"xsd:int\">1001</IDFirm>"
                              "<IDRole xsi:type=\"xsd:int\">3</IDRole>";

// Parses the client's own request with the same envelope reader used for answers, so a test can
// inspect the operation element and its parts the way the server would receive them.
soap::SoapResponse asServerReadsIt(const QByteArray &request)
{
    return soap::readEnvelope(request);
}

} // namespace

class TestLoginContract : public QObject
{
    Q_OBJECT

private slots:
    void md5Digest_data();
    void md5Digest();
    void passwordDigestIsOverWindows1251Bytes();
    void delphiDateTimes_data();
    void delphiDateTimes();
    void passwordLoginOnTheWire();
    void signatureLoginOnTheWire();
    void answerWithErrorCodeIsTakenAsItCame();
    void answersTheServerMayShorten_data();
    void answersTheServerMayShorten();
    void faultCarriesTheServerText();
    void endpointIsTrimmed();
};

// Digests are written in uppercase hex, and md5Digest compares the strings exactly, so
// md5DigestToHex must produce uppercase.
void TestLoginContract::md5Digest_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("hex");
    // The test suite of RFC 1321.
    QTest::newRow("empty") << QByteArray() << u"D41D8CD98F00B204E9800998ECF8427E"_s;
    QTest::newRow("a") << QByteArray("a") << u"0CC175B9C0F1B6A831C399E269772661"_s;
    QTest::newRow("abc") << QByteArray("abc") << u"900150983CD24FB0D6963F7D28E17F72"_s;
    QTest::newRow("message digest") << QByteArray("message digest") << u"F96B697D7CB7938D525A2F31AAF161D0"_s;
    QTest::newRow("80 digits")
        << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
        << u"57EDF4A22BE3C955AC49DA2E2107B67A"_s;
}

void TestLoginContract::md5Digest()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, hex);
    QCOMPARE(login::md5DigestToHex(login::md5(input)), hex);
}

// The UTF-8 check fails if the digest is taken over UTF-8 bytes, whose Cyrillic letters are two
// bytes each. "demo" is ASCII and hashes the same under either encoding; its digest is the
// Password field that passwordLoginOnTheWire expects on the wire.
void TestLoginContract::passwordDigestIsOverWindows1251Bytes()
{
    // "пароль" in Windows-1251 is EF E0 F0 EE EB FC.
    const QString password = u"пароль"_s;
    QCOMPARE(login::passwordDigest(password), login::md5DigestToHex(login::md5(QByteArray::fromHex("efe0f0eeebfc"))));
    QVERIFY(login::passwordDigest(password) != login::md5DigestToHex(login::md5(password.toUtf8())));
    QCOMPARE(login::passwordDigest(u"demo"_s), u"FEF19BB75F0B0FA01EE56F7DF47E9BB7"_s);
}

// Days count from 1899-12-30 and the fraction is the time of day. For example, 2.75 is two days on
// (1900-01-01) plus 0.75 × 24 = 18:00. For -1.25, the whole part gives 29 December and the
// fraction is added as 06:00; it does not reach back further.
void TestLoginContract::delphiDateTimes_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("day 0") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QTest::newRow("day 2, 18:00") << 2.75 << QDateTime(QDate(1900, 1, 1), QTime(18, 0));
    QTest::newRow("2026 noon") << 46369.5 << QDateTime(QDate(2026, 12, 13), QTime(12, 0));
    // The test runs in Central European time: the clocks went forward at 2:00 that day.
    QTest::newRow("noon of a clock change") << 46110.5 << QDateTime(QDate(2026, 3, 29), QTime(12, 0));
    QTest::newRow("before 1899: fraction is the time") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
}

void TestLoginContract::delphiDateTimes()
{
    QFETCH(double, days);
    QFETCH(QDateTime, time);
    QCOMPARE(login::fromDelphiDateTime(days), time);
    // The way back is checked only for days of zero or more, so the negative row tests only the
    // reading direction.
    if (days >= 0)
        QCOMPARE(login::toDelphiDateTime(time), days);
    // NaN and an out-of-range count must give an invalid QDateTime rather than some date.
    QVERIFY(!login::fromDelphiDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());
    QVERIFY(!login::fromDelphiDateTime(1e300).isValid());
}

void TestLoginContract::passwordLoginOnTheWire()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // Only one answer is queued, so the test passes only if LoginByPassword makes exactly one
    // request.
    server.enqueue(ScriptedResponse::xml(loginAnswer("LoginByPassword", UserFields)));
    soap::SoapClient rio;
    rio.setUrl(server.url(u"/soap/ILoginSRV"_s));
    login::ILogin service(rio);
    login::TAuthorisationData request{u"ivanov"_s, login::passwordDigest(u"demo"_s), u"{GUID}"_s, u"1.0.23.2"_s};
    login::TAuthorizedUserData answer;
    service.LoginByPassword(request, answer);
    QCOMPARE(answer.SessionKey, u"K-1"_s);
    QCOMPARE(answer.IDTrader, 17);
    QCOMPARE(answer.IDFirm, 1001);
    QCOMPARE(answer.IDRole, 3);

    const testsupport::RecordedRequest sent = server.requests().constFirst();
    QCOMPARE(sent.header("SOAPAction"), QByteArray("\"urn:LoginIntf-ILogin#LoginByPassword\""));
    const soap::SoapResponse seen = asServerReadsIt(sent.body);
    QCOMPARE(seen.namespaceUri, u"urn:LoginIntf-ILogin"_s);
    QCOMPARE(seen.element, u"LoginByPassword"_s);
    // Two parts: the out record TAuthorizedUserData is written into the request as the second
    // part, beside the input AuthorisationData.
    QCOMPARE(seen.parts.size(), 2);
    const soap::SoapValue &data = seen.parts.at(0);
    QCOMPARE(data.name(), u"AuthorisationData"_s);
    QCOMPARE(data.typeName(), u"TAuthorisationData"_s);
    QStringList fields;
    for (const soap::SoapValue &field : data.children())
        fields << field.name() + u'=' + field.text();
    // QStringList comparison is ordered, so the fields must go out in this order: Login, Password,
    // IDApplication, ApplicationVersion.
    QCOMPARE(fields, QStringList({u"Login=ivanov"_s, u"Parqqhmk=OP78LJ5V8QHXZ8GGHZOP5Z794J75P499"_s,
                                  u"IDApplication={GUID}"_s, u"ApplicationVersion=1.0.23.2"_s}));
    // The type is bound to its unit's namespace in the request itself.
    QVERIFY(sent.body.contains("xmlns:NS2=\"urn:LoginClasses\""));
    QCOMPARE(seen.parts.at(1).typeName(), u"TAuthorizedUserData"_s);
}

void TestLoginContract::signatureLoginOnTheWire()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The scripted server answers in queue order, so these three answers must match the order of
    // the calls below: GetTempKey, GetServerDateTime, LoginByElectronicSignature.
    server.enqueue(ScriptedResponse::xml(testsupport::soapEnvelope(
        "<NS1:GetTempKeyResponse xmlns:NS1=\"urn:LoginIntf-ILogin\"><TempKey xsi:type=\"xsd:string\">T-42</TempKey>"
        "</NS1:GetTempKeyResponse>")));
    server.enqueue(ScriptedResponse::xml(testsupport::soapEnvelope(
        "<NS1:GetServerDateTimeResponse xmlns:NS1=\"urn:LoginIntf-ILogin\"><return xsi:type=\"xsd:double\">46369.5"
        "</return></NS1:GetServerDateTimeResponse>")));
    // The certificate arrives as a second referenced record in urn:CryptoClasses, with SubjectInfo
    // as a SOAP-encoded array of one OID record.
    server.enqueue(ScriptedResponse::xml(loginAnswer(
        "LoginByElectronicSignature", UserFields, "<SignerCertificateData href=\"#2\"/>",
        "<NS3:TSignerCertificateData id=\"2\" xsi:type=\"NS3:TSignerCertificateData\" xmlns:NS3=\"urn:CryptoClasses\">"
        "<SerialNumber xsi:type=\"xsd:string\">0A</SerialNumber><ProviderType xsi:type=\"xsd:int\">75</ProviderType>"
        "<SubjectInfo xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS3:TCertificateOIDRec[1]\">"
        "<item xsi:type=\"NS3:TCertificateOIDRec\"><OIDName xsi:type=\"xsd:string\">CN</OIDName>"
        "<OIDValue xsi:type=\"xsd:string\">Иванов</OIDValue></item></SubjectInfo></NS3:TSignerCertificateData>")));
    soap::SoapClient rio;
    rio.setUrl(server.url(u"/soap/ILoginSRV"_s));
    login::ILogin service(rio);

    QString key;
    service.GetTempKey(key);
    QCOMPARE(key, u"T-42"_s);
    // 46369.5 reads as noon on 2026-12-13, the same conversion as the "2026 noon" row of
    // delphiDateTimes.
    QCOMPARE(login::fromDelphiDateTime(service.GetServerDateTime()), QDateTime(QDate(2026, 12, 13), QTime(12, 0)));
    login::TAuthorizedUserData answer;
    login::TSignerCertificateData certificate;
    service.LoginByElectronicSignature({key, u"75!!!TUlJ"_s, u"{GUID}"_s, u"1"_s}, answer, certificate);
    QCOMPARE(answer.IDTrader, 17);
    QCOMPARE(certificate.ProviderType, 75);
    QCOMPARE(certificate.SubjectInfo.size(), 1);
    QCOMPARE(certificate.SubjectInfo.constFirst().OIDValue, u"Иванов"_s);

    const QList<testsupport::RecordedRequest> sent = server.requests();
    QCOMPARE(sent.at(0).header("SOAPAction"), QByteArray("\"urn:LoginIntf-ILogin#GetTempKey\""));
    QCOMPARE(sent.at(1).header("SOAPAction"), QByteArray("\"urn:LoginIntf-ILogin#GetServerDateTime\""));
    const soap::SoapResponse seen = asServerReadsIt(sent.at(2).body);
    QCOMPARE(seen.element, u"LoginByElectronicSignature"_s);
    QStringList parts;
    for (const soap::SoapValue &part : seen.parts)
        parts << part.name() + u':' + part.typeName();
    // The signature login sends three parts, the input TAuthorisationDataEDS and both out records,
    // in this order.
    QCOMPARE(parts, QStringList({u"AuthorisationData:TAuthorisationDataEDS"_s,
                                 u"AuthorizedUserData:TAuthorizedUserData"_s,
                                 u"SignerCertificateData:TSignerCertificateData"_s}));
    QCOMPARE(seen.parts.at(0).child(u"TempKeySignature")->text(), u"75!!!TUlJ"_s);
    // Here the request binds NS2 to urn:CryptoClasses, whereas the password request binds NS2 to
    // urn:LoginClasses. The prefix therefore depends on the request, and the test checks the
    // binding rather than a fixed prefix.
    QVERIFY(sent.at(2).body.contains("xmlns:NS2=\"urn:CryptoClasses\""));
}

void TestLoginContract::answerWithErrorCodeIsTakenAsItCame()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // ErrorCode 5 and a warning sit inside an otherwise normal record. The call neither throws nor
    // drops the session key; it hands the whole record back for the caller to judge.
    server.enqueue(ScriptedResponse::xml(loginAnswer(
        "LoginByPassword", UserFields + "<ErrorCode xsi:type=\"xsd:int\">5</ErrorCode>"
                                        "<WarningMessage xsi:type=\"xsd:string\">Смените пароль</WarningMessage>")));
    soap::SoapClient rio;
    rio.setUrl(server.url(u"/soap/ILoginSRV"_s));
    login::ILogin service(rio);
    login::TAuthorizedUserData answer;
    service.LoginByPassword({}, answer);
    QCOMPARE(answer.SessionKey, u"K-1"_s);
    QCOMPARE(answer.IDTrader, 17);
    QCOMPARE(answer.ErrorCode, 5);
}

// Three ways a server may leave out the certificate: no part at all, an xsi:nil part, or a
// reference to a record with no fields.
void TestLoginContract::answersTheServerMayShorten_data()
{
    QTest::addColumn<QByteArray>("extraPart");
    QTest::addColumn<QByteArray>("extraRef");
    QTest::newRow("no certificate part") << QByteArray() << QByteArray();
    QTest::newRow("nil certificate") << QByteArray("<SignerCertificateData xsi:nil=\"true\"/>") << QByteArray();
    QTest::newRow("empty certificate")
        << QByteArray("<SignerCertificateData href=\"#2\"/>")
        << QByteArray("<NS3:TSignerCertificateData id=\"2\" xsi:type=\"NS3:TSignerCertificateData\" "
                      "xmlns:NS3=\"urn:CryptoClasses\"/>");
}

void TestLoginContract::answersTheServerMayShorten()
{
    QFETCH(QByteArray, extraPart);
    QFETCH(QByteArray, extraRef);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedResponse::xml(loginAnswer("LoginByElectronicSignature", UserFields, extraPart, extraRef)));
    soap::SoapClient rio;
    rio.setUrl(server.url(u"/soap/ILoginSRV"_s));
    login::ILogin service(rio);
    login::TAuthorizedUserData answer;
    login::TSignerCertificateData certificate;
    // Pre-filling the out record shows that the call resets it in each shortened case, instead of
    // leaving the caller's old values.
    certificate.SerialNumber = u"stale"_s;
    service.LoginByElectronicSignature({}, answer, certificate);
    QCOMPARE(answer.IDFirm, 1001);
    QVERIFY(certificate.SerialNumber.isEmpty());
    QVERIFY(certificate.SubjectInfo.isEmpty());
}

void TestLoginContract::faultCarriesTheServerText()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // A SOAP fault sent with HTTP status 500 must still be parsed as a fault, not reported as a
    // transport error.
    server.enqueue(ScriptedResponse::xml(
        testsupport::soapEnvelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                 "<faultstring>Неверное имя пользователя или пароль</faultstring>"
                 "<detail><NS1:ELoginException xmlns:NS1=\"urn:LoginClasses\"/></detail></SOAP-ENV:Fault>"),
        500));
    soap::SoapClient rio;
    rio.setUrl(server.url(u"/soap/ILoginSRV"_s));
    login::ILogin service(rio);
    login::TAuthorizedUserData answer;
    try {
        service.LoginByPassword({}, answer);
        // Reached only if LoginByPassword returns normally, which this test treats as a failure.
        QFAIL("a fault must throw");
    } catch (const soap::SoapFault &fault) {
        // The exception's message is the faultstring text exactly, Cyrillic included, so the
        // dialog can show the server's own wording.
        QCOMPARE(fault.message(), u"Неверное имя пользователя или пароль"_s);
    }
}

void TestLoginContract::endpointIsTrimmed()
{
    // Surrounding spaces and tabs are trimmed before "/soap/ILoginSRV" is appended to the login
    // URL.
    QCOMPARE(login::loginEndpoint(u"  http://host/scripts/LoginSrv.dll \t"_s),
             u"http://host/scripts/LoginSrv.dll/soap/ILoginSRV"_s);
}

QTEST_GUILESS_MAIN(TestLoginContract)
#include "test_login_contract.moc"
