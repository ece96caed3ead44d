// The three login threads over real HTTP on loopback: against exchange-sim for the logins
// that succeed and the refusals it makes, against a scripted server for what must be seen on
// the wire, HTTP failures and a stopped attempt.
#include "login/LoginIntf.h"
#include "login/md5.h"
#include "login/zlmClientLoginThread.h"
#include "login/zlmClientLoginThreadDS.h"
#include "login/zlmClientLoginThreadIDCard.h"
#include "platform/software_id.h"
#include "signature/zlmSSVCore.h"
#include "key_fixture.h"
#include "soap/envelope_reader.h"
#include "support/soap_answer.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"

#include <QDir>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

using namespace Qt::Literals::StringLiterals;
using login::LoginConnection;
using signature::TSimpleSignVerify;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;
using testsupport::TestCertificate;

namespace {

// The thread sends every request to this base path with "/soap/ILoginSRV" appended;
// signedKeyTravelsWithItsProviderType checks that exact target on each recorded request.
const QString LoginBase = u"/scripts/LoginSrv.dll"_s;
const QString ContainerPassword = u"ключ-1"_s;
// The PIN the SoftHSM token is created with in initTestCase. The token rows pass it as the login
// password, and nothingSecretIsLogged requires that it never appears in the log.
const QString TokenPin = u"Pin-7305Q"_s;

// Wraps the given part elements in a SOAP response for the urn:LoginIntf-ILogin namespace under
// the operation's name. Only scriptedLogin uses it.
QByteArray response(const QByteArray &operation, const QByteArray &parts)
{
    return testsupport::soapResponse("urn:LoginIntf-ILogin", operation, parts);
}

// A scripted login server: answers each operation by its SOAPAction and keeps what it got.
ScriptedResponse scriptedLogin(const testsupport::RecordedRequest &request)
{
    // Dispatch is by substring of the SOAPAction header. Any action that is neither GetTempKey nor
    // GetServerDateTime gets a login answer: session key "S", trader 7, firm 8, role 9. The answer
    // is named LoginByPassword only when the action says so, and LoginByElectronicSignature
    // otherwise.
    const QByteArray action = request.header("SOAPAction");
    if (action.contains("#GetTempKey"))
        return ScriptedResponse::xml(response("GetTempKey", "<TempKey>KEY-0123456789</TempKey>"));
    if (action.contains("#GetServerDateTime"))
        return ScriptedResponse::xml(response("GetServerDateTime", "<return>46369.5</return>"));
    return ScriptedResponse::xml(response(
        action.contains("#LoginByPassword") ? "LoginByPassword" : "LoginByElectronicSignature",
        "<AuthorizedUserData><SessionKey>S</SessionKey><IDTrader>7</IDTrader><IDFirm>8</IDFirm>"
        "<IDRole>9</IDRole></AuthorizedUserData>"));
}

// Builds a SOAP Server fault whose faultstring is the HTML-escaped text in UTF-8, so characters
// such as < or & in the text cannot break the envelope. It is served with status 500 to check that
// the fault text reaches the dialog unchanged.
QByteArray faultBody(const QString &text)
{
    return testsupport::soapEnvelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>"
                                     + text.toHtmlEscaped().toUtf8() + "</faultstring></SOAP-ENV:Fault>");
}

// The key and certificate of a PKCS#12 file, for importing into a token.
TestCertificate readPkcs12(const QString &path, const QString &password)
{
    QFile file(path);
    // An unreadable file and a failed parse both give a null TestCertificate, which initTestCase
    // rejects through isNull().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(bytes.constData());
    // d2i_PKCS12 reads from the cursor and advances it. PKCS12_parse runs only if decoding
    // succeeded, because && short-circuits. Passing nullptr for the CA list drops any chain
    // certificates.
    PKCS12 *p12 = d2i_PKCS12(nullptr, &cursor, long(bytes.size()));
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    const bool parsed = p12 && PKCS12_parse(p12, password.toUtf8().constData(), &key, &certificate, nullptr) == 1;
    // The container is freed on both paths. OpenSSL's free functions accept null, so a failed
    // decode needs no separate branch.
    PKCS12_free(p12);
    if (!parsed)
        return {};
    // The key and certificate that PKCS12_parse hands back are owned by the caller. Wrapping them
    // in shared_ptr with their OpenSSL free functions releases them when the last TestCertificate
    // copy goes away.
    return TestCertificate(std::shared_ptr<X509>(certificate, X509_free), std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

} // namespace

// Stands for the login dialog: hands out the inputs, records every callback.
class Dialog : public QObject
{
    Q_OBJECT

public:
    // Brace-initialised with six values: software ID, version, login URL, then three more.
    // nothingSecretIsLogged puts a proxy user and password in the fifth and sixth.
    LoginConnection connection;
    QString user;
    QString password;
    signature::TContainerInfo container;
    login::SignerConfiguration signer;

    // Each callback bumps its counter, so a test can check that exactly one kind of callback came,
    // or, with results + errors == 0, that none came at all.
    int results = 0;
    int errors = 0;
    QString sessionKey;
    int trader = 0;
    int firm = 0;
    int role = 0;
    QString error;
    // Starts at -1 so that a 0 seen afterwards proves the failure callback set it.
    int code = -1;

    // The input is supplied as a lambda that reads user, password and connection when it is
    // invoked, not as values copied here. The returned QPointer becomes null once the thread
    // object is destroyed.
    QPointer<login::LoginThread> startPassword()
    {
        return login::TClienLoginThread::start(
                   this, [this] { return login::PasswordLoginInput{user, password, connection}; }, success(), failure())
            .data();
    }
    // The certificate attempt also takes the signer configuration. Its password field serves as
    // the container password or as the token PIN, as the data rows show.
    QPointer<login::LoginThread> startCertificate()
    {
        return login::TClienLoginThreadDS::start(
                   this, signer, [this] { return login::CertificateLoginInput{container, password, connection}; },
                   success(), failure())
            .data();
    }
    // The identity-card attempt needs only the connection; it takes no user name or password.
    QPointer<login::LoginThread> startIdCard()
    {
        return login::TClienLoginThreadIDCard::start(this, signer, [this] { return connection; }, success(), failure())
            .data();
    }

signals:
    // Emitted by both callbacks, so finish() can wait for either outcome on a single signal.
    void done();

private:
    login::TSendDataToLoginComponenent success()
    {
        return [this](const QString &key, int t, int f, int r) {
            ++results;
            sessionKey = key;
            trader = t;
            firm = f;
            role = r;
            emit done();
        };
    }
    login::TSendErrorToLoginComponent failure()
    {
        return [this](const QString &message, int errorCode) {
            ++errors;
            error = message;
            code = errorCode;
            emit done();
        };
    }
};

class TestLoginThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void passwordLoginAgainstTheExchange_data();
    void passwordLoginAgainstTheExchange();
    void certificateLoginAgainstTheExchange_data();
    void certificateLoginAgainstTheExchange();
    void signedKeyTravelsWithItsProviderType();
    void failuresReachTheDialog_data();
    void failuresReachTheDialog();
    void signerFailureStopsBeforeTheLogin();
    void identityCardWithoutItsServiceFails();
    void stoppedAttemptNeverCallsBack();
    void nothingSecretIsLogged();

private:
    // Runs the attempt to its callback; false when none came.
    bool finish(Dialog &dialog);
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    signature::TContainerInfo listedContainer(std::uint32_t providerType) const;

    // Holds the copied container and the SoftHSM token for the whole run; every test uses it
    // through path().
    QTemporaryDir m_dir;
    // The exchange simulator is started once in initTestCase and shared by every test that logs in
    // against the exchange.
    testsupport::SimProcess m_sim;
    // Filled in initTestCase and copied into each dialog's signer configuration, so all threads
    // see the same containers, store and PKCS#11 module.
    signature::SignatureSettings m_settings;
};

void TestLoginThreads::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Without the simulator every exchange test would fail, so the whole case stops here with its
    // error text.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));

    // The trader's container as the exchange hands it out, installed as the demo installs it,
    // and the same key on a token.
    QVERIFY(QDir(m_dir.path()).mkpath(u"containers"_s));
    // The container the simulator exports is copied into the containers folder, which is where the
    // signer's container list looks.
    const QString exported = QDir(m_sim.dataDir()).filePath(u"containers/ivanov.p12"_s);
    QVERIFY2(QFile::copy(exported, path(u"containers/ivanov.p12"_s)), qPrintable(exported));
    // "ivanov-key" is the same password the PKCS#12 data row later logs in with. The parsed key is
    // then imported into the token, so both rows log in as the same trader.
    const TestCertificate ivanov = readPkcs12(exported, u"ivanov-key"_s);
    QVERIFY(!ivanov.isNull());
    keyfixture::SoftHsmToken token;
    QVERIFY2(token.create(path(u"hsm"_s), u"Торги"_s, TokenPin), qPrintable(token.lastError()));
    QVERIFY2(token.importKey(ivanov, u"01"_s, u"Иванов на токене"_s, true), qPrintable(token.lastError()));

    // These three settings direct every signer built from m_settings to the copied container, a
    // scratch store and the SoftHSM module that holds the token.
    m_settings.containersFolder = path(u"containers"_s);
    m_settings.storeFolder = path(u"store"_s);
    m_settings.pkcs11Modules = signature::Pkcs11Modules::moduleFile(keyfixture::SoftHsmToken::modulePath());
}

void TestLoginThreads::cleanup()
{
    // Each test must leave no login thread running; a thread still alive here would outlive the
    // Dialog whose callbacks it holds.
    QVERIFY(login::LoginThread::waitForAll());
}

bool TestLoginThreads::finish(Dialog &dialog)
{
    // The spy is created after the attempt has started. It therefore records done only if the
    // callback arrives while wait() runs the event loop; it waits at most 30 s.
    QSignalSpy spy(&dialog, &Dialog::done);
    return spy.wait(30'000);
}

signature::TContainerInfo TestLoginThreads::listedContainer(std::uint32_t providerType) const
{
    // A fresh signer over m_settings lists only containers that have certificates and returns the
    // first one of the requested provider type. When none matches it returns an empty info, which
    // callers detect by its empty FQCN.
    TSimpleSignVerify signer(m_settings);
    signature::ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    for (int i = 0; i < list.count(); ++i) {
        if (list.info(i) && list.info(i)->ProviderType() == providerType)
            return *list.info(i);
    }
    return {};
}

void TestLoginThreads::passwordLoginAgainstTheExchange_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("firm");
    QTest::addColumn<QString>("error");
    // Trader and firm are the simulator's values for each user. The refusal row expects no IDs,
    // only the exchange's message text.
    QTest::newRow("demo trader") << u"ivanov"_s << u"demo"_s << 17 << 1001 << QString();
    QTest::newRow("Cyrillic password, hashed over Windows-1251") << u"petrov"_s << u"пароль"_s << 25 << 1002 << QString();
    QTest::newRow("wrong password") << u"ivanov"_s << u"demo1"_s << 0 << 0 << u"Неверное имя пользователя или пароль"_s;
}

void TestLoginThreads::passwordLoginAgainstTheExchange()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, trader);
    QFETCH(int, firm);
    QFETCH(QString, error);
    Dialog dialog;
    // Blanks around the address, as a hand-edited configuration may have them.
    dialog.connection = {platform::SoftwareID, u"1.0.23.2"_s,
                         u"  "_s + m_sim.baseUrl().toString() + LoginBase + u" \t"_s, {}, {}, {}};
    dialog.user = user;
    dialog.password = password;
    dialog.startPassword();
    QVERIFY(finish(dialog));
    // On success the role and session key come from the simulator and are not fixed here, so only
    // their plausibility is checked: a role above 0 and a key of at least 16 characters.
    if (error.isEmpty()) {
        QCOMPARE(dialog.errors, 0);
        QCOMPARE(dialog.trader, trader);
        QCOMPARE(dialog.firm, firm);
        QVERIFY(dialog.role > 0);
        QVERIFY(dialog.sessionKey.size() >= 16);
    } else {
        QCOMPARE(dialog.results, 0);
        QCOMPARE(dialog.error, error);
        // A refusal from the exchange arrives as code 0, unlike HTTP failures, which carry their
        // status code.
        QCOMPARE(dialog.code, 0);
    }
}

void TestLoginThreads::certificateLoginAgainstTheExchange_data()
{
    QTest::addColumn<uint>("providerType");
    QTest::addColumn<QString>("password");
    // Both provider types come from m_settings, so the rows follow whatever types the signature
    // settings use.
    QTest::newRow("PKCS#12 container") << uint(m_settings.pkcs12ProviderType) << u"ivanov-key"_s;
    QTest::newRow("key on a token") << uint(m_settings.pkcs11ProviderType) << TokenPin;
}

void TestLoginThreads::certificateLoginAgainstTheExchange()
{
    QFETCH(uint, providerType);
    QFETCH(QString, password);
    Dialog dialog;
    dialog.connection = {platform::SoftwareID, u"1.0.23.2"_s, m_sim.baseUrl().toString() + LoginBase, {}, {}, {}};
    dialog.container = listedContainer(providerType);
    QVERIFY2(!dialog.container.FQCN().isEmpty(), "the container is listed with its certificate");
    dialog.password = password;
    dialog.signer.settings = m_settings;
    dialog.startCertificate();
    QVERIFY(finish(dialog));
    QVERIFY2(dialog.errors == 0, qPrintable(dialog.error));
    // The file container and the token hold the same ivanov key, so both rows expect the IDs that
    // the "demo trader" password row gets.
    QCOMPARE(dialog.trader, 17);
    QCOMPARE(dialog.firm, 1001);
}

void TestLoginThreads::signedKeyTravelsWithItsProviderType()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setHandler(scriptedLogin);
    Dialog dialog;
    // "{ID}" and "9.9" are distinctive values, so the test can see them echoed in the login
    // request.
    dialog.connection = {u"{ID}"_s, u"9.9"_s, server.url(LoginBase).toString(), {}, {}, {}};
    // The provider type 75 requested here is the one the signature prefix "75!!!" is later
    // expected to carry.
    dialog.container = listedContainer(75);
    dialog.password = u"ivanov-key"_s;
    dialog.signer.settings = m_settings;
    dialog.startCertificate();
    QVERIFY(finish(dialog));
    QVERIFY2(dialog.errors == 0, qPrintable(dialog.error));
    QCOMPARE(dialog.sessionKey, u"S"_s);

    const QList<testsupport::RecordedRequest> requests = server.requests();
    // Three requests are made: the temp key, the server time and then the login. The login is
    // therefore at index 2, and it carries the temp key from the first answer.
    QCOMPARE(requests.size(), 3);
    for (const testsupport::RecordedRequest &request : requests)
        QCOMPARE(request.target, QByteArray("/scripts/LoginSrv.dll/soap/ILoginSRV"));
    const soap::SoapResponse sent = soap::readEnvelope(requests.at(2).body);
    const soap::SoapValue &data = sent.parts.constFirst();
    QCOMPARE(data.child(u"TempKey")->text(), u"KEY-0123456789"_s);
    const QString signature = data.child(u"TempKeySignature")->text();
    // The signature text is the provider type, then "!!!", then base64. Decoding from offset 5
    // with AbortOnBase64DecodingErrors yields nothing if any character is not valid base64.
    QVERIFY2(signature.startsWith(u"75!!!"), qPrintable(signature.left(12)));
    QVERIFY(!QByteArray::fromBase64(signature.mid(5).toLatin1(), QByteArray::AbortOnBase64DecodingErrors).isEmpty());
    QCOMPARE(data.child(u"IDApplication")->text(), u"{ID}"_s);
    QCOMPARE(data.child(u"ApplicationVersion")->text(), u"9.9"_s);
}

void TestLoginThreads::failuresReachTheDialog_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");
    // For the HTTP errors 401 and 503 the dialog gets a fixed Russian message and the status as
    // code. A SOAP fault, even one served with 500, passes its faultstring through with code 0.
    QTest::newRow("401") << 401 << QByteArray("<html>no</html>") << u"Не авторизован"_s << 401;
    QTest::newRow("503") << 503 << QByteArray() << u"Сервис недоступен"_s << 503;
    QTest::newRow("fault keeps its text, code 0")
        << 500 << faultBody(u"Пользователь заблокирован (обратитесь в ЦКО)"_s)
        << u"Пользователь заблокирован (обратитесь в ЦКО)"_s << 0;
}

void TestLoginThreads::failuresReachTheDialog()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(int, code);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    ScriptedResponse answer = ScriptedResponse::xml(body, status);
    // The default response answers every request, so the first request already fails and the login
    // is never reached.
    server.setDefaultResponse(answer);
    Dialog dialog;
    dialog.connection = {u"{ID}"_s, u"1"_s, server.url(LoginBase).toString(), {}, {}, {}};
    dialog.user = u"ivanov"_s;
    dialog.password = u"demo"_s;
    dialog.startPassword();
    QVERIFY(finish(dialog));
    QCOMPARE(dialog.results, 0);
    QCOMPARE(dialog.error, error);
    QCOMPARE(dialog.code, code);
}

void TestLoginThreads::signerFailureStopsBeforeTheLogin()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setHandler(scriptedLogin);
    Dialog dialog;
    dialog.connection = {u"{ID}"_s, u"1"_s, server.url(LoginBase).toString(), {}, {}, {}};
    dialog.container = listedContainer(75);
    // A wrong container password makes signing fail after the temp key and the time were fetched,
    // which gives the two requests checked below.
    dialog.password = u"не тот пароль"_s;
    dialog.signer.settings = m_settings;
    dialog.startCertificate();
    QVERIFY(finish(dialog));
    QCOMPARE(dialog.results, 0);
    QCOMPARE(dialog.code, 0);
    QVERIFY(!dialog.error.isEmpty());
    // The key and the time were asked for; nothing was sent to log in with.
    QCOMPARE(server.requests().size(), 2);
}

void TestLoginThreads::identityCardWithoutItsServiceFails()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setHandler(scriptedLogin);
    // A card service address where nothing listens (a port free a moment ago), not the
    // default one, which a simulator may hold.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the listener leaves that port unbound, so
    // connecting to the card service is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString deadCardService = u"http://127.0.0.1:%1/sign_kta_cms"_s.arg(probe.serverPort());
    probe.close();
    Dialog dialog;
    dialog.connection = {u"{ID}"_s, u"1"_s, server.url(LoginBase).toString(), {}, {}, {}};
    dialog.signer.settings = m_settings;
    // The hook runs on the signer the thread builds and points its card reader at the dead
    // address.
    dialog.signer.installServices = [deadCardService](signature::TSimpleSignVerify &signer) {
        signer.setIdCardReaderURL(deadCardService);
    };
    dialog.startIdCard();
    QVERIFY(finish(dialog));
    QCOMPARE(dialog.results, 0);
    QCOMPARE(dialog.code, 0);
    // The error must name the unreachable address. The two requests show the card was asked only
    // after the key and the time, and that no login followed.
    QVERIFY2(dialog.error.contains(deadCardService), qPrintable(dialog.error));
    QCOMPARE(server.requests().size(), 2);
}

void TestLoginThreads::stoppedAttemptNeverCallsBack()
{
    testsupport::SimProcess slow;
    // This separate simulator delays every answer by 1500 ms, so an abort at 300 ms falls while
    // the first request is still waiting.
    QVERIFY2(slow.start({u"--delay-ms"_s, u"1500"_s}), qPrintable(slow.errorString()));
    Dialog dialog;
    dialog.connection = {platform::SoftwareID, u"1"_s, slow.baseUrl().toString() + LoginBase, {}, {}, {}};
    dialog.user = u"ivanov"_s;
    dialog.password = u"demo"_s;
    QPointer<login::LoginThread> thread = dialog.startPassword();
    // The QPointer must still be set here: the thread object exists until the attempt ends.
    QVERIFY(thread);
    QTest::qWait(300);
    thread->abort();
    // The thread ends at once, and nothing arrives afterwards, not even after the answer
    // would have come.
    QVERIFY(login::LoginThread::waitForAll(5'000));
    // Waiting 2 s more covers the point at which the delayed answer would have arrived, 300 + 1500
    // ms after the start.
    QTest::qWait(2'000);
    QCOMPARE(dialog.results + dialog.errors, 0);
}

namespace {

// Kept at file scope because a Qt message handler is a plain function pointer and cannot capture
// state.
QStringList logged;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged.append(message);
}

} // namespace

void TestLoginThreads::nothingSecretIsLogged()
{
    // Every category on, a password login and a token login: no password, PIN, session key
    // or proxy password is in what the client logs.
    QLoggingCategory::setFilterRules(u"*.debug=true"_s);
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    // The guard restores the previous handler and the default filter rules even when a QVERIFY
    // below returns early.
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });

    const QString proxyPassword = u"прокси-секрет"_s;
    Dialog byPassword;
    byPassword.connection = {platform::SoftwareID, u"1"_s, m_sim.baseUrl().toString() + LoginBase, {}, u"proxyuser"_s,
                             proxyPassword};
    byPassword.user = u"petrov"_s;
    byPassword.password = u"пароль"_s;
    byPassword.startPassword();
    QVERIFY(finish(byPassword));
    QCOMPARE(byPassword.trader, 25);

    Dialog byToken;
    // The token login reuses the same connection, so the proxy password is present in both
    // attempts.
    byToken.connection = byPassword.connection;
    byToken.container = listedContainer(m_settings.pkcs11ProviderType);
    byToken.password = TokenPin;
    byToken.signer.settings = m_settings;
    byToken.startCertificate();
    QVERIFY(finish(byToken));
    QCOMPARE(byToken.trader, 17);

    QVERIFY(!logged.isEmpty());
    const QString text = logged.join(u'\n');
    // The digest is checked as well as the plain password. Matching is case-insensitive, so a hex
    // digest logged in the other letter case still counts as a leak.
    for (const QString &secret : {u"пароль"_s, login::passwordDigest(u"пароль"_s), byPassword.sessionKey,
                                  byToken.sessionKey, TokenPin, proxyPassword})
        QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
}

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLoginThreads)
#include "test_login_threads.moc"
