// exchange-sim's login service over HTTP: password and signature logins as the client makes
// them, the session they open, what it refuses and how strictly it reads a call; and, in
// process, the lifetime of a one-time key and of the simulated certification authority.
#include "sim_calls.h"

#include "platform/software_id.h"
#include "signature/cms_handles.h"
#include "sim/certificate_authority.h"
#include "sim/database.h"
#include "sim/login_service.h"
#include "sim/signed_temp_key.h"
#include "soap/soap_client.h"
#include "support/cert_factory.h"
#include "support/sim_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace {

// Full path of the login endpoint, set on the simulator's base URL by pointAtSim and by
// failStatusCoversLogin.
const QString LoginPath = u"/scripts/LoginSrv.dll/soap/ILoginSRV"_s;
// Taken from LoginService, so calls over HTTP and calls to the in-process service use the same
// namespace.
const QString Ns = sim::LoginService::Namespace;
// Namespace of the login records, bound to the prefix NS2 in the inline records below.
const QString LoginClasses = u"urn:LoginClasses"_s;
// Namespace of the certificate record, bound to the prefix NS3.
const QString CryptoClasses = u"urn:CryptoClasses"_s;
// These refusal texts are compared whole, not as fragments.
const QString WrongUserOrPassword = u"Неверное имя пользователя или пароль"_s;
const QString BadSignature = u"Подпись временного ключа неверна"_s;
const QString NotRegistered = u"Сертификат не зарегистрирован на бирже"_s;

// "пароль" in Windows-1251, the client's 8-bit code page.
const QByteArray Parol1251 = QByteArray::fromHex("EFE0F0EEEBFC");

// Upper-case hex of the MD5, the form the Password field carries; one row sends the lower-case
// form and expects it to be accepted as well.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}


// The properties go in the order Login, Password, IDApplication, ApplicationVersion; the
// malformed-call rows rely on that order when they swap the first two.
SoapValue authorisationData(const QString &login, const QString &digest, const QString &app = platform::SoftwareID)
{
    return simtest::inlineRecord(u"AuthorisationData"_s, u"NS2"_s, u"TAuthorisationData"_s, LoginClasses,
                  {SoapValue::string(u"Login"_s, login), SoapValue::string(u"Password"_s, digest),
                   SoapValue::string(u"IDApplication"_s, app), SoapValue::string(u"ApplicationVersion"_s, u"1.0.23.2"_s)});
}

// Same layout as authorisationData, with TempKey and TempKeySignature in place of the login and
// password, typed TAuthorisationDataEDS.
SoapValue authorisationDataEds(const QString &key, const QString &signature, const QString &app = platform::SoftwareID)
{
    return simtest::inlineRecord(u"AuthorisationData"_s, u"NS2"_s, u"TAuthorisationDataEDS"_s, LoginClasses,
                  {SoapValue::string(u"TempKey"_s, key), SoapValue::string(u"TempKeySignature"_s, signature),
                   SoapValue::string(u"IDApplication"_s, app), SoapValue::string(u"ApplicationVersion"_s, u"1.0.23.2"_s)});
}

// The in/out record a client sends zeroed; the answer returns it filled, and sessionOf reads four
// of its properties.
SoapValue emptyUserData()
{
    return simtest::inlineRecord(u"AuthorizedUserData"_s, u"NS2"_s, u"TAuthorizedUserData"_s, LoginClasses,
                  {SoapValue::string(u"SessionKey"_s, {}), SoapValue::integer(u"IDTrader"_s, 0),
                   SoapValue::integer(u"IDFirm"_s, 0), SoapValue::integer(u"IDRole"_s, 0),
                   SoapValue::integer(u"ErrorCode"_s, 0), SoapValue::string(u"WarningMessage"_s, {}),
                   SoapValue::string(u"IDLanguage"_s, {})});
}

// The zeroed out-record of a signature login, with SubjectInfo and IssuerInfo as empty SOAP-ENC
// arrays.
SoapValue emptyCertificateData()
{
    auto emptyArray = [](const QString &name) {
        SoapValue array(name);
        array.setXsiType(u"SOAP-ENC:Array"_s);
        return array;
    };
    return simtest::inlineRecord(u"SignerCertificateData"_s, u"NS3"_s, u"TSignerCertificateData"_s, CryptoClasses,
                  {SoapValue::string(u"SerialNumber"_s, {}), SoapValue::string(u"PublicKey"_s, {}),
                   SoapValue::real(u"ValidFrom"_s, 0), SoapValue::real(u"ValidTo"_s, 0),
                   SoapValue::integer(u"ProviderType"_s, 0), emptyArray(u"SubjectInfo"_s),
                   emptyArray(u"IssuerInfo"_s)});
}

// The action comes from defaultAction, so a correct call needs only the method name; the malformed
// rows build their calls by hand instead.
soap::SoapRequest request(const QString &method, const QList<SoapValue> &parameters)
{
    return {Ns, method, soap::SoapRequest::defaultAction(Ns, method), parameters};
}

// The four values a login returns in AuthorizedUserData; the zeros stand until a successful answer
// is read.
struct Session
{
    QString key;
    int trader = 0;
    int firm = 0;
    int role = 0;
};

Session sessionOf(const soap::SoapResponse &answer)
{
    const SoapValue &data = answer.requiredPart(u"AuthorizedUserData");
    return {data.child(u"SessionKey")->toString(), data.child(u"IDTrader")->toInt(), data.child(u"IDFirm")->toInt(),
            data.child(u"IDRole")->toInt()};
}

// The message of the fault `call` ends with, or "" when it succeeds.
template <typename Call>
QString refusal(Call call)
{
    // Only SoapFault is caught; a transport error or any other exception leaves the helper and
    // fails the test.
    try {
        call();
    } catch (const soap::SoapFault &fault) {
        return fault.message();
    }
    return {};
}

using namespace signature::cms;

// A container exported by the simulator, opened as the client's PKCS#12 provider does.
testsupport::TestCertificate openContainer(const QString &path, const QString &password)
{
    QFile file(path);
    // An unreadable file gives a null certificate, just as a wrong password does below.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const BioPtr bio = readOnlyBio(bytes);
    // d2i_PKCS12_bio returns null for bytes that are not PKCS#12, which the check that follows
    // catches.
    std::unique_ptr<PKCS12, OpenSslDeleter<PKCS12_free>> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    STACK_OF(X509) *chain = nullptr;
    const QByteArray pass = password.toUtf8();
    // PKCS12_parse fails on a wrong password; writesTheContainersAndTheAuthority relies on the
    // resulting null certificate.
    if (!p12 || PKCS12_parse(p12.get(), pass.constData(), &key, &certificate, &chain) != 1)
        return {};
    // The chain is not needed, so it is freed here; the certificate and the key are handed to
    // shared pointers that free them.
    sk_X509_pop_free(chain, X509_free);
    return testsupport::TestCertificate(std::shared_ptr<X509>(certificate, X509_free),
                                        std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

// The signature text the client sends: provider type, "!!!", Base64 of a detached CMS
// SignedData over `content` with the signer's certificate included.
QString signatureText(const testsupport::TestCertificate &signer, const QByteArray &content, int providerType = 75)
{
    const BioPtr data = readOnlyBio(content);
    // CMS_DETACHED leaves the content out of the structure, and CMS_BINARY signs the bytes as
    // given, without text conversion; CMS_sign includes the signer's certificate by default.
    const CmsPtr cms(CMS_sign(signer.x509(), signer.key(), nullptr, data.get(), CMS_DETACHED | CMS_BINARY));
    const BioPtr out(BIO_new(BIO_s_mem()));
    // Any failure gives an empty text.
    if (!cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1)
        return {};
    char *der = nullptr;
    // The pointer belongs to the memory BIO, so the bytes are copied into a QByteArray before out
    // is freed.
    const long size = BIO_get_mem_data(out.get(), &der);
    return QString::number(providerType) + u"!!!"_s + QString::fromLatin1(QByteArray(der, size).toBase64());
}

} // namespace

// Shares one simulator process and one client pointed at its login endpoint; the in-process tests
// at the end use neither.
class TestSimLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void writesTheContainersAndTheAuthority();
    void faultsOnMalformedCalls_data();
    void faultsOnMalformedCalls();
    void tellsItsClock();
    void logsInByPassword_data();
    void logsInByPassword();
    void sessionKeyOfALoginSubmitsLots();
    void logsInBySignature_data();
    void logsInBySignature();
    void takesATempKeyOnce();
    void refusesSmsLogin_data();
    void refusesSmsLogin();
    void failStatusCoversLogin();

    // In process, with a clock of the test's own.
    void tempKeyExpiresAfterFiveMinutes();
    void authorityOutlivesRestartsUntilReset();
    void chainLifetimesAtTheSigningTime_data();
    void chainLifetimesAtTheSigningTime();

private:
    soap::SoapResponse call(const QString &method, const QList<SoapValue> &parameters);
    Session loginByPassword(const QString &login, const QString &digest, const QString &app = platform::SoftwareID);
    void pointAtSim();
    QString tempKey();
    soap::SoapResponse loginBySignature(const QString &key, const QString &signature);
    QString container(const QString &folder, const QString &name) const;

    testsupport::SimProcess m_sim;
    soap::SoapClient m_client;
};

void TestSimLogin::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // pointAtSim reads the base URL of the started process, so it has to come after start.
    pointAtSim();
}

// Called again after any restart, because the simulator then listens on a new port.
void TestSimLogin::pointAtSim()
{
    QUrl url = m_sim.baseUrl();
    url.setPath(LoginPath);
    m_client.setUrl(url);
}

soap::SoapResponse TestSimLogin::call(const QString &method, const QList<SoapValue> &parameters)
{
    return m_client.call(request(method, parameters));
}

Session TestSimLogin::loginByPassword(const QString &login, const QString &digest, const QString &app)
{
    // LoginByPassword takes the credentials record and then the zeroed user record.
    return sessionOf(call(u"LoginByPassword"_s, {authorisationData(login, digest, app), emptyUserData()}));
}

QString TestSimLogin::tempKey()
{
    // GetTempKey has an in/out TempKey that is sent empty; the key comes back in the part of that
    // name.
    return call(u"GetTempKey"_s, {SoapValue::string(u"TempKey"_s, {})}).requiredPart(u"TempKey").toString();
}

soap::SoapResponse TestSimLogin::loginBySignature(const QString &key, const QString &signature)
{
    // Three parameters in this order: the credentials, the user record and the certificate record.
    return call(u"LoginByElectronicSignature"_s,
                {authorisationDataEds(key, signature), emptyUserData(), emptyCertificateData()});
}

QString TestSimLogin::container(const QString &folder, const QString &name) const
{
    // Containers sit as <name>.p12 in a folder under the simulator's data directory.
    return QDir(m_sim.dataDir()).absoluteFilePath(folder + u'/' + name + u".p12"_s);
}

void TestSimLogin::writesTheContainersAndTheAuthority()
{
    // ca.pem is the authority the simulator wrote into its data directory.
    QFile caFile(QDir(m_sim.dataDir()).absoluteFilePath(u"ca.pem"_s));
    QVERIFY(caFile.open(QIODevice::ReadOnly));
    const QByteArray caPem = caFile.readAll();
    const BioPtr caBio = readOnlyBio(caPem);
    const X509Ptr ca(PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr));
    QVERIFY(ca);

    const QList<std::tuple<QString, QString, QString, QString>> containers {
        {u"containers"_s, u"ivanov"_s, u"ivanov-key"_s, u"Иванов Иван Иванович"_s},
        {u"containers"_s, u"petrov"_s, u"petrov-key"_s, u"Сидоров Павел Николаевич"_s},
        {u"containers-test"_s, u"petrova-expired"_s, u"petrova-key"_s, u"Петрова Анна Сергеевна"_s},
        {u"containers-test"_s, u"kuznetsov-revoked"_s, u"kuznetsov-key"_s, u"Кузнецов Олег Викторович"_s},
    };
    // Each container must open with its password and not with "wrong", and its common name is a
    // person's full name, which need not match the file name.
    for (const auto &[folder, name, password, fio] : containers) {
        const testsupport::TestCertificate opened = openContainer(container(folder, name), password);
        QVERIFY2(!opened.isNull(), qPrintable(name));
        QVERIFY(openContainer(container(folder, name), u"wrong"_s).isNull());
        char cn[256] = {};
        // The common name is read into a fixed buffer and taken as UTF-8.
        X509_NAME_get_text_by_NID(X509_get_subject_name(opened.x509()), NID_commonName, cn, sizeof cn);
        QCOMPARE(QString::fromUtf8(cn), fio);
        // Issued by the authority of ca.pem.
        QCOMPARE(X509_check_issued(ca.get(), opened.x509()), X509_V_OK);
    }
}

void TestSimLogin::faultsOnMalformedCalls_data()
{
    QTest::addColumn<QString>("ns");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<SoapValue>>("parameters");
    QTest::addColumn<QString>("message");

    // A valid LoginByPassword call; each row changes one part of it and expects a Client fault
    // whose message contains the row's fragment.
    const QString method = u"LoginByPassword"_s;
    const QString action = Ns + u"#LoginByPassword"_s;
    const SoapValue data = authorisationData(u"ivanov"_s, md5Hex("demo"));
    const SoapValue user = emptyUserData();
    SoapValue misnamed = data;
    // Differs from the expected name only in the case of the first letter.
    misnamed.setName(u"authorisationData"_s);
    SoapValue wrongType = data;
    // Valid content declared with the record type of the signature login.
    wrongType.setXsiType(u"NS2:TAuthorisationDataEDS"_s);
    SoapValue reordered = data;
    // Swaps Login and Password, the first two properties.
    std::swap(reordered.children()[0], reordered.children()[1]);
    SoapValue nilData(u"AuthorisationData"_s);
    // A nil record in place of the credentials.
    nilData.setNil(true);

    QTest::newRow("wrong namespace") << u"urn:LoginIntf-ILoginSRV"_s << method << action << QList{data, user}
                                     << u"пространстве имён"_s;
    // The method name is short of one 's'.
    QTest::newRow("unknown method") << Ns << u"LoginByPasword"_s << Ns + u"#LoginByPasword"_s << QList{data, user}
                                    << u"не найден в интерфейсе ILogin"_s;
    QTest::newRow("action of another method") << Ns << method << Ns + u"#GetTempKey"_s << QList{data, user}
                                              << u"действие SOAP"_s;
    QTest::newRow("action without method") << Ns << method << Ns << QList{data, user} << u"действие SOAP"_s;
    // The right parameters in the wrong order are refused.
    QTest::newRow("parameters swapped") << Ns << method << action << QList{user, data} << u"ожидаются"_s;
    QTest::newRow("parameter name case") << Ns << method << action << QList{misnamed, user} << u"ожидаются"_s;
    QTest::newRow("missing in/out parameter") << Ns << method << action << QList{data} << u"ожидаются"_s;
    QTest::newRow("record of another type") << Ns << method << action << QList{wrongType, user}
                                            << u"ожидается «TAuthorisationData»"_s;
    QTest::newRow("properties out of order") << Ns << method << action << QList{reordered, user} << u"Свойства"_s;
    QTest::newRow("request record nil") << Ns << method << action << QList{nilData, user} << u"пустым"_s;
    // GetServerDateTime takes no parameters, so even one is too many.
    QTest::newRow("parameter of a call without any") << Ns << u"GetServerDateTime"_s
                                                     << Ns + u"#GetServerDateTime"_s << QList{user} << u"ожидаются"_s;
}

void TestSimLogin::faultsOnMalformedCalls()
{
    QFETCH(QString, ns);
    QFETCH(QString, method);
    QFETCH(QString, action);
    QFETCH(QList<SoapValue>, parameters);
    QFETCH(QString, message);

    // Every row here expects a SOAP fault; a transport error would leave this test and fail it.
    try {
        m_client.call({ns, method, action, parameters});
        QFAIL("a malformed call must fail");
    } catch (const soap::SoapFault &fault) {
        QCOMPARE(fault.faultCode(), u"SOAP-ENV:Client"_s);
        QVERIFY2(fault.message().contains(message), qPrintable(fault.message()));
    }
}

void TestSimLogin::tellsItsClock()
{
    // GetServerDateTime returns the local time as its result, while the UTC variant fills its
    // ServerDateTime out parameter.
    const double local = call(u"GetServerDateTime"_s, {}).result().toDouble();
    const double utc = call(u"GetServerUTCDateTime"_s, {SoapValue::real(u"ServerDateTime"_s, 0)})
                           .requiredPart(u"ServerDateTime")
                           .toDouble();
    // The times are counted in days, so one minute is 1/1440 of a unit.
    const double oneMinute = 1.0 / (24 * 60);
    // Each clock must agree with this machine's within a minute, local with local and UTC with
    // UTC.
    QVERIFY(qAbs(local - sim::delphiDateTime(QDateTime::currentDateTime())) < oneMinute);
    QVERIFY(qAbs(utc - sim::delphiDateTime(QDateTime::currentDateTimeUtc())) < oneMinute);
}

void TestSimLogin::logsInByPassword_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QString>("app");
    QTest::addColumn<int>("trader"); // 0: refused
    QTest::addColumn<int>("firm");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("refusal");

    const QString app = platform::SoftwareID;
    // ivanov is trader 17 of firm 1001, with role 1.
    QTest::newRow("ivanov") << u"ivanov"_s << md5Hex("demo") << app << 17 << 1001 << 1 << QString();
    // Blanks around the login are trimmed, while a login that differs in case is refused below.
    QTest::newRow("login with blanks around") << u" ivanov "_s << md5Hex("demo") << app << 17 << 1001 << 1 << QString();
    QTest::newRow("digest in lower case") << u"ivanov"_s << md5Hex("demo").toLower() << app << 17 << 1001 << 1
                                          << QString();
    // The digest of petrov's password in the 8-bit code page is accepted; the same password
    // digested from UTF-8 is refused.
    QTest::newRow("petrov, Windows-1251 digest") << u"petrov"_s << md5Hex(Parol1251) << app << 25 << 1002 << 2
                                                 << QString();
    QTest::newRow("petrov, UTF-8 digest") << u"petrov"_s << md5Hex(u"пароль"_s.toUtf8()) << app << 0 << 0 << 0
                                          << WrongUserOrPassword;
    QTest::newRow("wrong password") << u"ivanov"_s << md5Hex("demo2") << app << 0 << 0 << 0 << WrongUserOrPassword;
    QTest::newRow("login in other case") << u"Ivanov"_s << md5Hex("demo") << app << 0 << 0 << 0 << WrongUserOrPassword;
    QTest::newRow("unknown user") << u"sidorov"_s << md5Hex("demo") << app << 0 << 0 << 0 << WrongUserOrPassword;
    // A trader without a password cannot log in, even with the digest of an empty string.
    QTest::newRow("trader without a password") << u"petrova"_s << md5Hex("") << app << 0 << 0 << 0
                                               << WrongUserOrPassword;
    // An unregistered application gets its own refusal, not the wrong-password one.
    QTest::newRow("unknown application") << u"ivanov"_s << md5Hex("demo") << u"{00000000-0000-0000-0000-000000000000}"_s
                                         << 0 << 0 << 0 << u"Приложение не зарегистрировано на сервере входа"_s;
}

void TestSimLogin::logsInByPassword()
{
    QFETCH(QString, login);
    QFETCH(QString, digest);
    QFETCH(QString, app);
    QFETCH(int, trader);
    QFETCH(int, firm);
    QFETCH(int, role);
    QFETCH(QString, refusal);

    QByteArray raw;
    // Copies the raw body of each response into raw, so the XML form of the answer can be checked.
    m_client.setResponseHook([&raw](const QString &, QByteArray &body) { raw = body; });
    Session session;
    // The :: selects the helper, which the local QString named refusal would otherwise hide.
    const QString refused = ::refusal([&] { session = loginByPassword(login, digest, app); });
    // Cleared at once, so the client keeps no reference to raw after this function returns and raw
    // keeps the first login's answer, not the one made at the end.
    m_client.setResponseHook({});
    QCOMPARE(refused, refusal);
    // Refused rows stop here, having checked only the message.
    if (trader == 0)
        return;
    QCOMPARE(session.trader, trader);
    QCOMPARE(session.firm, firm);
    QCOMPARE(session.role, role);
    // The session key is at least 32 upper-case hex digits.
    QVERIFY2(QRegularExpression(u"^[0-9A-F]{32,}$"_s).match(session.key).hasMatch(), qPrintable(session.key));
    // The record comes the way the login server writes it: referred to, typed in its namespace.
    QVERIFY2(raw.contains("<AuthorizedUserData href=\"#1\">"), raw.constData());
    QVERIFY2(raw.contains("xmlns:NS2=\"urn:LoginClasses\""), raw.constData());
    QVERIFY2(raw.contains("xsi:type=\"NS2:TAuthorizedUserData\""), raw.constData());
    // Every login opens a session of its own.
    QVERIFY(loginByPassword(login, digest, app).key != session.key);
}

void TestSimLogin::sessionKeyOfALoginSubmitsLots()
{
    // A separate client for the loader service, where a written lot carries the session key.
    soap::SoapClient loader;
    loader.setUrl(m_sim.loaderUrl());
    // Prepares one valid lot of bid type 28 through the loader; submit then writes it with a given
    // session key.
    const simtest::LotRows lot = simtest::lotArray(loader, 28, {simtest::validLot()});
    auto submit = [&](const QString &key) {
        return simtest::writeLot(loader, 28, 1, lot.data, 1, simtest::validPaymentTerms(), key);
    };

    const Session session = loginByPassword(u"ivanov"_s, md5Hex("demo"));
    const simtest::WriteAnswer accepted = submit(session.key);
    QVERIFY2(accepted.processed && accepted.message.isEmpty(), qPrintable(accepted.message));

    // A well-formed key that no login produced is refused with a message about the session.
    const simtest::WriteAnswer refused = submit(u"0123456789ABCDEF0123456789ABCDEF"_s);
    QVERIFY2(refused.message.contains(u"Сеанс"_s), qPrintable(refused.message));

    // A restarted exchange still knows the sessions it opened.
    QVERIFY2(m_sim.restart(), qPrintable(m_sim.errorString()));
    pointAtSim(); // it listens on a new port
    loader.setUrl(m_sim.loaderUrl());
    // The key from before the restart is still accepted, so sessions outlive the process.
    const simtest::WriteAnswer afterRestart = submit(session.key);
    QVERIFY2(afterRestart.processed && afterRestart.message.isEmpty(), qPrintable(afterRestart.message));
}

void TestSimLogin::logsInBySignature_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("tamper"); // how the signature goes wrong, if it does
    QTest::addColumn<int>("trader");     // 0: refused
    QTest::addColumn<QString>("refusal");

    QTest::newRow("ivanov") << u"containers"_s << u"ivanov"_s << u"ivanov-key"_s << QString() << 17 << QString();
    QTest::newRow("petrov") << u"containers"_s << u"petrov"_s << u"petrov-key"_s << QString() << 25 << QString();
    QTest::newRow("expired certificate") << u"containers-test"_s << u"petrova-expired"_s << u"petrova-key"_s
                                         << QString() << 0 << u"Срок действия сертификата истёк"_s;
    QTest::newRow("revoked certificate") << u"containers-test"_s << u"kuznetsov-revoked"_s << u"kuznetsov-key"_s
                                         << QString() << 0 << u"Сертификат отозван"_s;
    // An empty name means the signer is made on the fly below, under a foreign authority.
    QTest::newRow("another authority") << QString() << QString() << QString() << QString() << 0 << NotRegistered;
    // "content" signs the key with an extra '0' appended, so the detached signature does not cover
    // the key that is sent.
    QTest::newRow("signature of other bytes") << u"containers"_s << u"ivanov"_s << u"ivanov-key"_s << u"content"_s
                                              << 0 << BadSignature;
    QTest::newRow("signature bytes changed") << u"containers"_s << u"ivanov"_s << u"ivanov-key"_s << u"bytes"_s << 0
                                             << BadSignature;
    // "prefix" drops the "75!!!" part; "base64" puts non-Base64 text after it.
    QTest::newRow("no provider type") << u"containers"_s << u"ivanov"_s << u"ivanov-key"_s << u"prefix"_s << 0
                                      << BadSignature;
    QTest::newRow("not Base64") << u"containers"_s << u"ivanov"_s << u"ivanov-key"_s << u"base64"_s << 0
                                << BadSignature;
}

void TestSimLogin::logsInBySignature()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, tamper);
    QFETCH(int, trader);
    QFETCH(QString, refusal);

    testsupport::TestCertificate signer;
    // A certificate shaped like ivanov's, with the same common name and a serial number, but
    // issued by an authority the exchange has not registered.
    if (name.isEmpty()) {
        const testsupport::TestCertificate otherCa = testsupport::makeCa(u"Чужой удостоверяющий центр"_s);
        testsupport::CertificateRequest request;
        request.subject = {{u"CN"_s, u"Иванов Иван Иванович"_s}, {u"serialNumber"_s, u"ТР-0017"_s}};
        signer = testsupport::makeCertificate(request, otherCa);
    } else {
        signer = openContainer(container(folder, name), password);
    }
    QVERIFY(!signer.isNull());

    // Each attempt fetches a fresh key, because a key serves only one attempt.
    const QString key = tempKey();
    QVERIFY(!key.isEmpty());
    QString signature = signatureText(signer, tamper == u"content" ? (key + u'0').toLatin1() : key.toLatin1());
    if (tamper == u"bytes") {
        // Decodes the DER after the separator, flips bits of one byte by XOR with 0x55 and
        // re-encodes the result behind "75!!!".
        QByteArray der = QByteArray::fromBase64(signature.section(u"!!!"_s, 1).toLatin1());
        der[der.size() - 3] = char(der.at(der.size() - 3) ^ 0x55); // inside the signature value
        signature = u"75!!!"_s + QString::fromLatin1(der.toBase64());
    } else if (tamper == u"prefix") {
        signature = signature.section(u"!!!"_s, 1);
    } else if (tamper == u"base64") {
        signature = u"75!!!не подпись"_s;
    }

    soap::SoapResponse answer;
    // The fault message must equal the row's refusal exactly; "" means the login went through.
    QCOMPARE(::refusal([&] { answer = loginBySignature(key, signature); }), refusal);
    if (trader == 0)
        return;
    const Session session = sessionOf(answer);
    QCOMPARE(session.trader, trader);
    QVERIFY(!session.key.isEmpty());

    const SoapValue &certificate = answer.requiredPart(u"SignerCertificateData");
    // The provider type sent with the signature comes back, 75 here.
    QCOMPARE(certificate.child(u"ProviderType")->toInt(), 75);
    QVERIFY(!certificate.child(u"SerialNumber")->toString().isEmpty());
    QVERIFY(!certificate.child(u"PublicKey")->toString().isEmpty());
    // Uses the same day count as the server's times, so the validity period must span today.
    const double today = sim::delphiDateTime(QDateTime::currentDateTime());
    QVERIFY(certificate.child(u"ValidFrom")->toDouble() < today);
    QVERIFY(certificate.child(u"ValidTo")->toDouble() > today);
    QStringList subject;
    for (const SoapValue &item : certificate.child(u"SubjectInfo")->children())
        subject.append(item.child(u"OIDName")->toString() + u'=' + item.child(u"OIDValue")->toString());
    QCOMPARE(subject.size(), 3);
    QVERIFY2(subject.first().startsWith(u"2.5.4.3="_s), qPrintable(subject.join(u"; "_s)));
    QCOMPARE(subject.last(), u"2.5.4.5=ТР-%1"_s.arg(trader, 4, 10, QChar(u'0')));
    // The first issuer item names the simulator's own authority.
    QCOMPARE(certificate.child(u"IssuerInfo")->children().first().child(u"OIDValue")->toString(),
             u"Удостоверяющий центр ЗЕЛМ (exchange-sim)"_s);
}

// A key allows one successful use; repeating the same key and signature afterwards is refused.
void TestSimLogin::takesATempKeyOnce()
{
    const testsupport::TestCertificate ivanov = openContainer(container(u"containers"_s, u"ivanov"_s), u"ivanov-key"_s);
    QVERIFY(!ivanov.isNull());
    const QString key = tempKey();
    const QString signature = signatureText(ivanov, key.toLatin1());
    QCOMPARE(sessionOf(loginBySignature(key, signature)).trader, 17);
    QCOMPARE(refusal([&] { loginBySignature(key, signature); }), u"Временный ключ уже использован"_s);

    // A key the server never gave out, however well signed.
    const QString invented = u"0123456789ABCDEF0123456789ABCDEF"_s;
    QCOMPARE(refusal([&] { loginBySignature(invented, signatureText(ivanov, invented.toLatin1())); }),
             u"Временный ключ не выдавался сервером"_s);

    // A refused attempt spends the key too.
    const QString spent = tempKey();
    QCOMPARE(refusal([&] { loginBySignature(spent, u"75!!!"_s); }), BadSignature);
    QCOMPARE(refusal([&] { loginBySignature(spent, signatureText(ivanov, spent.toLatin1())); }),
             u"Временный ключ уже использован"_s);
}

void TestSimLogin::refusesSmsLogin_data()
{
    // Both SMS-based methods get the same refusal, however well-formed the call is.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QList<SoapValue>>("parameters");
    const SoapValue phone = simtest::inlineRecord(u"AuthorisationData"_s, u"NS2"_s, u"TAuthorisationDataPhone"_s, LoginClasses,
                                   {SoapValue::integer(u"IDTrader"_s, 17), SoapValue::string(u"SMSCode"_s, u"1234"_s),
                                    SoapValue::string(u"IDApplication"_s, platform::SoftwareID)});
    QTest::newRow("LogInBySMSCode") << u"LogInBySMSCode"_s << QList{phone, emptyUserData()};
    QTest::newRow("GetTempCode") << u"GetTempCode"_s
                                 << QList{SoapValue::string(u"ALogin"_s, u"ivanov"_s),
                                          SoapValue::string(u"APasswordHash"_s, md5Hex("demo")),
                                          SoapValue::integer(u"AIDTrader"_s, 0)};
}

void TestSimLogin::refusesSmsLogin()
{
    QFETCH(QString, method);
    QFETCH(QList<SoapValue>, parameters);
    QCOMPARE(refusal([&] { call(method, parameters); }), u"Вход по SMS-коду не поддерживается"_s);
}

void TestSimLogin::failStatusCoversLogin()
{
    // A process of its own, so the failure status does not reach the shared simulator.
    testsupport::SimProcess failing;
    QVERIFY2(failing.start({u"--fail-status"_s, u"401"_s}), qPrintable(failing.errorString()));
    soap::SoapClient client;
    QUrl url = failing.baseUrl();
    url.setPath(LoginPath);
    client.setUrl(url);
    try {
        // Even a valid password login gets the configured status, which arrives as a
        // TransportError carrying 401.
        client.call(request(u"LoginByPassword"_s, {authorisationData(u"ivanov"_s, md5Hex("demo")), emptyUserData()}));
        QFAIL("the login must fail with the status");
    } catch (const soap::TransportError &error) {
        QCOMPARE(error.statusCode(), 401);
    }
}

namespace {

// The login service in this process, on a state of its own.
struct InProcessLogin
{
    // Members are initialised in declaration order: the folder exists before db opens it, db
    // before the authority and the service that use it, and now before the clock that reads it.
    QTemporaryDir dir;
    // The service's clock returns this value, so a test moves time by assigning to it.
    QDateTime now = QDateTime::currentDateTimeUtc();
    // false on an empty folder seeds fresh state.
    std::unique_ptr<sim::Database> db = std::make_unique<sim::Database>(dir.path(), false);
    sim::CertificateAuthority authority {*db};
    sim::LoginService service {*db, authority, [this] { return now; }};

    // Passes a call to the service the way the HTTP layer would, with the default action, and
    // wraps the answer parts as "<method>Response", so requiredPart works as on a real response;
    // refusals arrive here as platform::UserError.
    soap::SoapResponse invoke(const QString &method, const QList<SoapValue> &parameters)
    {
        soap::SoapResponse call {Ns, method, parameters};
        const sim::SoapAnswer answer = service.invoke(sim::SoapCall(call, soap::SoapRequest::defaultAction(Ns, method)));
        return {Ns, method + u"Response"_s, answer.parts()};
    }
};

} // namespace

void TestSimLogin::tempKeyExpiresAfterFiveMinutes()
{
    InProcessLogin login;
    // Returns the refusal message, or "" if the login went through; with nothing after "75!!!", a
    // key that is still in time fails on its signature.
    auto attempt = [&login](const QString &key) {
        try {
            login.invoke(u"LoginByElectronicSignature"_s,
                         {authorisationDataEds(key, u"75!!!"_s), emptyUserData(), emptyCertificateData()});
        } catch (const platform::UserError &e) {
            return e.message();
        }
        return QString();
    };
    auto newKey = [&login] {
        return login.invoke(u"GetTempKey"_s, {SoapValue::string(u"TempKey"_s, {})}).requiredPart(u"TempKey").toString();
    };

    const QString fresh = newKey();
    // Exactly one lifetime later the key still counts as current, so the attempt fails on the
    // empty signature instead.
    login.now = login.now.addSecs(sim::LoginService::TempKeyLifetimeSecs);
    QCOMPARE(attempt(fresh), BadSignature); // still in time: the signature is what fails

    const QString stale = newKey();
    // now has already moved one lifetime, so stale, issued at that point, is checked at an age of
    // the lifetime plus one second and refused as expired.
    login.now = login.now.addSecs(sim::LoginService::TempKeyLifetimeSecs + 1);
    QCOMPARE(attempt(stale), u"Срок действия временного ключа истёк"_s);
}

void TestSimLogin::authorityOutlivesRestartsUntilReset()
{
    QTemporaryDir dir;
    // Opens the data folder, exports the authority's files into it and returns the authority's PEM
    // together with ivanov's certificate fingerprint; the Database closes when the lambda returns.
    auto authorityPem = [&dir](bool reset) {
        sim::Database db(dir.path(), reset);
        sim::CertificateAuthority authority(db);
        authority.exportFiles(dir.path());
        return std::pair {authority.certificate().pem(),
                          db.scalar(u"SELECT fingerprint FROM trader_certificate WHERE container = 'ivanov'"_s).toString()};
    };
    const auto first = authorityPem(false);
    QVERIFY(!first.first.isEmpty());
    // Reopening without a reset keeps both the authority and ivanov's certificate.
    QCOMPARE(authorityPem(false), first);
    QFile exported(QDir(dir.path()).absoluteFilePath(u"ca.pem"_s));
    QVERIFY(exported.open(QIODevice::ReadOnly));
    // The exported ca.pem holds the same PEM.
    QCOMPARE(exported.readAll(), first.first);

    // A reset makes a new authority and reissues the trader's certificate.
    const auto renewed = authorityPem(true);
    QVERIFY(renewed.first != first.first);
    QVERIFY(renewed.second != first.second);
}

void TestSimLogin::chainLifetimesAtTheSigningTime_data()
{
    QTest::addColumn<int>("rootEnds");         // days from now the root's lifetime ends
    QTest::addColumn<int>("intermediateStarts"); // days from now the intermediate's begins
    QTest::addColumn<int>("intermediateEnds");
    // Whether the check should give Good rather than OutsideLifetime.
    QTest::addColumn<bool>("good");
    // Signed ten days ago.
    QTest::newRow("all in force") << 365 << -60 << 300 << true;
    // The intermediate ended on day -20, before the signing on day -10.
    QTest::newRow("intermediate expired before the signing") << 365 << -60 << -20 << false;
    // The intermediate begins on day -5, after the signing on day -10.
    QTest::newRow("intermediate not yet valid at the signing") << 365 << -5 << 300 << false;
    // The root ended on day -20, before the signing on day -10.
    QTest::newRow("root expired before the signing") << -20 << -60 << 300 << false;
    // Expired by now but in force at the signing on day -10, so the row is still good.
    QTest::newRow("intermediate expired since the signing") << 365 << -60 << -5 << true;
}

// Every certificate of the chain, not the signer's alone, must have been in force when the
// temporary key was signed.
void TestSimLogin::chainLifetimesAtTheSigningTime()
{
    QFETCH(int, rootEnds);
    QFETCH(int, intermediateStarts);
    QFETCH(int, intermediateEnds);
    QFETCH(bool, good);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    testsupport::CertificateRequest rootRequest;
    rootRequest.subject = {{u"CN"_s, u"Корневой УЦ"_s}};
    rootRequest.isCa = true;
    // The root, and by the copy below the intermediate too, are CA certificates whose key usage
    // list is emptied.
    rootRequest.keyUsage.clear();
    rootRequest.notBefore = now.addDays(-100);
    rootRequest.notAfter = now.addDays(rootEnds);
    const testsupport::TestCertificate root = testsupport::makeCertificate(rootRequest);
    // Copies isCa and the cleared key usage from the root, then replaces the subject and the
    // lifetime.
    testsupport::CertificateRequest intermediateRequest = rootRequest;
    intermediateRequest.subject = {{u"CN"_s, u"Промежуточный УЦ"_s}};
    intermediateRequest.notBefore = now.addDays(intermediateStarts);
    intermediateRequest.notAfter = now.addDays(intermediateEnds);
    const testsupport::TestCertificate intermediate = testsupport::makeCertificate(intermediateRequest, root);
    testsupport::CertificateRequest signerRequest;
    signerRequest.subject = {{u"CN"_s, u"Иванов Иван Иванович"_s}};
    // The signer spans days -30 to 200 and is in force at the signing, so only the CA lifetimes
    // decide each row.
    signerRequest.notBefore = now.addDays(-30);
    signerRequest.notAfter = now.addDays(200);
    const testsupport::TestCertificate signer = testsupport::makeCertificate(signerRequest, intermediate);
    QVERIFY(!root.isNull() && !intermediate.isNull() && !signer.isNull());

    // A detached signature carrying the intermediate, with a signing time of ten days ago.
    const QByteArray content("temp key");
    STACK_OF(X509) *carried = sk_X509_new_null();
    // The stack only points at the intermediate's certificate; sk_X509_free below releases the
    // stack alone, and the certificate stays owned by intermediate.
    sk_X509_push(carried, intermediate.x509());
    const BioPtr data = readOnlyBio(content);
    // CMS_PARTIAL stops CMS_sign before signing, so a signing time can be added before CMS_final
    // computes the signature over the data.
    constexpr unsigned int flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
    const CmsPtr cms(CMS_sign(signer.x509(), signer.key(), carried, nullptr, flags));
    sk_X509_free(carried);
    QVERIFY(cms);
    CMS_SignerInfo *info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    // The signing time is set to ten days before now.
    const AsnTimePtr signedAt(ASN1_TIME_set(nullptr, time_t(now.addDays(-10).toSecsSinceEpoch())));
    QVERIFY(CMS_signed_add1_attr_by_NID(info, NID_pkcs9_signingTime, signedAt->type, signedAt.get(), -1) == 1);
    QVERIFY(CMS_final(cms.get(), data.get(), nullptr, flags) == 1);
    const BioPtr out(BIO_new(BIO_s_mem()));
    QVERIFY(i2d_CMS_bio(out.get(), cms.get()) == 1);
    char *der = nullptr;
    const long size = BIO_get_mem_data(out.get(), &der);
    const QString text = u"75!!!"_s + QString::fromLatin1(QByteArray(der, size).toBase64());

    // Only the root is given as the trust anchor, so the intermediate has to be taken from the
    // signature itself.
    const sim::SignatureCheck check = sim::checkTempKeySignature(text, content, root.x509(), now);
    // A bad row must be refused because of a lifetime, with OutsideLifetime, and not for any other
    // reason.
    QCOMPARE(int(check.verdict), int(good ? sim::SignatureVerdict::Good : sim::SignatureVerdict::OutsideLifetime));
}

QTEST_GUILESS_MAIN(TestSimLogin)
#include "test_sim_login.moc"
