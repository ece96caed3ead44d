// HTTPS through the transport against a real TLS server on loopback: which certificates are
// trusted, and the words a refused one is reported in (the address and what is wrong).
#include "sim/pki/cert_factory.h"
#include "soap/http_transport.h"

#include "support/scripted_http_server.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using soap::HttpTransport;
using soap::TransportError;
using soap::TransportSettings;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

namespace {

// subjectAltName contents: GeneralNames with one dNSName or one iPAddress.
QByteArray altName(bool ip, const QByteArray &value)
{
    // Builds the tag for an iPAddress or dNSName, then a one-byte DER length, then the value. A
    // single length byte can only describe contents under 128 bytes; the four address bytes and
    // the short names used here stay within that.
    const QByteArray name = QByteArray(1, ip ? '\x87' : '\x82') + char(value.size()) + value;
    // Wraps the name in a SEQUENCE in the same way. For Loopback the name takes 6 bytes (tag,
    // length 4, four address bytes), so the whole value is 8 bytes and starts 0x30 0x06.
    return QByteArray(1, '\x30') + char(name.size()) + name;
}

const QByteArray Loopback = QByteArray::fromHex("7f000001");

// Makes a leaf certificate for TLS server use, issued by `issuer`, with the given subjectAltName.
// The self-signed row passes an empty issuer.
pki::IssuedCertificate serverCertificate(const pki::IssuedCertificate &issuer, const QByteArray &altNames,
                                         const QDateTime &notAfter = {})
{
    pki::CertificateRequest request;
    request.subject = {{u"CN"_s, u"test server"_s}};
    request.keyUsage = u"critical,digitalSignature"_s;
    request.extendedKeyUsage = u"serverAuth"_s;
    request.rawExtensions = {{u"2.5.29.17"_s, altNames}};
    // Without an end date the factory's default validity applies. With one, the certificate covers
    // the 30 days up to that date, so passing yesterday gives a certificate that has already
    // expired.
    if (notAfter.isValid()) {
        request.notBefore = notAfter.addDays(-30);
        request.notAfter = notAfter;
    }
    return pki::makeCertificate(request, issuer);
}

} // namespace

// Each test slot starts its own server. The CA and its bundle file are made once in initTestCase
// and shared by every slot.
class TestTlsTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void certificateDecidesTrust_data();
    void certificateDecidesTrust();
    void sharedBundleServesEveryTransport();
    void unreadableBundleIsAnError_data();
    void unreadableBundleIsAnError();

private:
    QString writeBundle(const QString &name, const QByteArray &pem);

    // Holds the bundle files. It lives as long as the test object, so the paths stay valid in
    // every slot.
    QTemporaryDir m_dir;
    pki::IssuedCertificate m_ca;
    // Path of a PEM file that holds only the test CA; used wherever the CA should be trusted.
    QString m_caBundle;
};

void TestTlsTrust::initTestCase()
{
    m_ca = pki::makeCa(u"Test TLS CA"_s);
    QVERIFY(!m_ca.isNull());
    m_caBundle = writeBundle(u"ca.pem"_s, m_ca.pem());
}

QString TestTlsTrust::writeBundle(const QString &name, const QByteArray &pem)
{
    QFile file(m_dir.filePath(name));
    // Returns an empty path when the file cannot be opened or the write comes up short.
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size())
        return {};
    return file.fileName();
}

void TestTlsTrust::certificateDecidesTrust_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("problem"); // empty: accepted
    // Each row gives a kind of certificate, whether the test CA goes into the transport's bundle,
    // and the reason expected in the refusal.
    QTest::newRow("issued by a trusted CA") << u"good"_s << true << QString();
    QTest::newRow("issuer not trusted") << u"good"_s << false
                                        << u"сертификат сервера выдан центром сертификации, которому нет доверия"_s;
    QTest::newRow("self-signed") << u"self-signed"_s << false
                                 << u"сертификат сервера самоподписанный и не входит в число доверенных"_s;
    // This certificate is still issued by the trusted CA, so the only thing wrong is that its
    // dNSName does not match the IP address in the URL.
    QTest::newRow("issued for another name") << u"other-name"_s << true
                                             << u"сертификат сервера выдан не на имя «127.0.0.1»"_s;
    // This certificate keeps the loopback name and a trusted issuer, so only its date is wrong.
    QTest::newRow("expired") << u"expired"_s << true << u"срок действия сертификата сервера истёк"_s;
}

void TestTlsTrust::certificateDecidesTrust()
{
    QFETCH(QString, kind);
    QFETCH(bool, trustCa);
    QFETCH(QString, problem);

    // Any kind other than the first three falls to the last branch: the certificate that ended
    // yesterday.
    pki::IssuedCertificate certificate;
    if (kind == u"good")
        certificate = serverCertificate(m_ca, altName(true, Loopback));
    else if (kind == u"self-signed")
        certificate = serverCertificate({}, altName(true, Loopback));
    else if (kind == u"other-name")
        certificate = serverCertificate(m_ca, altName(false, "other.test"));
    else
        certificate = serverCertificate(m_ca, altName(true, Loopback), QDateTime::currentDateTimeUtc().addDays(-1));
    QVERIFY(!certificate.isNull());

    ScriptedHttpServer server;
    // The key is read as EC PEM. If listenTls returns false, the row fails before any request is
    // sent.
    QVERIFY(server.listenTls(QSslCertificate(certificate.pem(), QSsl::Pem),
                             QSslKey(certificate.keyPem(), QSsl::Ec, QSsl::Pem)));
    server.setDefaultResponse(ScriptedResponse::xml("<ok/>"));
    TransportSettings settings;
    // With no bundle of its own and no shared bundle set, the transport does not trust the test
    // CA; this is how the untrusted rows are built.
    if (trustCa)
        settings.caBundlePath = m_caBundle;
    HttpTransport transport(settings);
    const QUrl url = server.url(u"/soap/Imarl_Loader"_s);
    // The server must hand out an https URL, otherwise this row would never go through TLS.
    QCOMPARE(url.scheme(), u"https"_s);

    try {
        // A refused certificate is thrown as TransportError, so reaching the next line means the
        // handshake and the request both went through.
        const soap::HttpResult result = transport.post(url, "urn:test", "<call/>");
        QVERIFY2(problem.isEmpty(), "the certificate must have been refused");
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, "<ok/>");
    } catch (const TransportError &error) {
        // The expected message is the address with its port, then the reason. For a row that
        // expects acceptance, the placeholder text makes the comparison fail and shows the actual
        // error.
        QCOMPARE(error.message(), u"Не удалось установить защищённое соединение с сервером 127.0.0.1:%1: %2"_s
                                      .arg(url.port())
                                      .arg(problem.isEmpty() ? u"(accepted expected)"_s : problem));
        // The refusal must come during the handshake, before the server records any request.
        QVERIFY(server.requests().isEmpty());
    }
}

// A transport whose settings name no bundle trusts the process's shared one.
void TestTlsTrust::sharedBundleServesEveryTransport()
{
    // The shared bundle is process-wide state, so this test sets it and clears it again before it
    // ends.
    const pki::IssuedCertificate certificate = serverCertificate(m_ca, altName(true, Loopback));
    ScriptedHttpServer server;
    QVERIFY(server.listenTls(QSslCertificate(certificate.pem(), QSsl::Pem),
                             QSslKey(certificate.keyPem(), QSsl::Ec, QSsl::Pem)));
    server.setDefaultResponse(ScriptedResponse::xml("<ok/>"));
    const QUrl url = server.url(u"/soap/Imarl_Loader"_s);

    soap::setSharedCaBundle(m_caBundle);
    QCOMPARE(soap::sharedCaBundle(), m_caBundle);
    // A default-built transport has no bundle path of its own, so this success comes from the
    // shared bundle.
    QCOMPARE(HttpTransport().post(url, "urn:test", "<call/>").status, 200);

    soap::setSharedCaBundle({});
    // Once the shared bundle is cleared, the same certificate is refused, which shows the earlier
    // success came from the shared setting.
    QVERIFY_THROWS_EXCEPTION(TransportError, HttpTransport().post(url, "urn:test", "<call/>"));
}

void TestTlsTrust::unreadableBundleIsAnError_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents"); // null: the file is not made
    QTest::addColumn<QString>("message");     // %1: the path
    // The last two rows expect the same message: plain text with no PEM block and a PEM private
    // key both count as having no certificate.
    QTest::newRow("missing") << u"missing.pem"_s << QByteArray() << u"Файл доверенных сертификатов «%1» не найден"_s;
    QTest::newRow("no certificate") << u"notes.pem"_s << QByteArray("just text\n")
                                    << u"В файле доверенных сертификатов «%1» нет ни одного сертификата в формате PEM"_s;
    QTest::newRow("a key, not a certificate") << u"key.pem"_s << m_ca.keyPem()
                                              << u"В файле доверенных сертификатов «%1» нет ни одного сертификата в формате PEM"_s;
}

// Named but unusable: said so, both when set as the shared bundle and when a transport's own,
// and the shared bundle in force is kept.
void TestTlsTrust::unreadableBundleIsAnError()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    // Null contents mean the file is never written, so the path points at nothing. An empty path
    // means writeBundle itself failed.
    const QString path = contents.isNull() ? m_dir.filePath(file) : writeBundle(file, contents);
    QVERIFY(!path.isEmpty());

    // A usable shared bundle is set first, so the test can check that the refused call leaves it
    // in place.
    soap::setSharedCaBundle(m_caBundle);
    try {
        // Setting the shared bundle checks the file straight away and throws UserError.
        soap::setSharedCaBundle(path);
        QFAIL("an unusable bundle must be refused");
    } catch (const platform::UserError &error) {
        QCOMPARE(error.message(), message.arg(path));
    }
    QCOMPARE(soap::sharedCaBundle(), m_caBundle);
    // Cleared so the transport below has only its own bundle and the tests that follow start with
    // no shared bundle.
    soap::setSharedCaBundle({});

    TransportSettings settings;
    settings.caBundlePath = path;
    try {
        // Nothing listens on port 1. The expected message is the bundle error, not a connection
        // error, so the bundle must be checked before any connection is tried.
        HttpTransport(settings).post(QUrl(u"https://127.0.0.1:1/"_s), "urn:test", "<call/>");
        QFAIL("an unusable bundle must stop the call");
    } catch (const TransportError &error) {
        QCOMPARE(error.message(), message.arg(path));
    }
}

// Runs the tests with a QCoreApplication and no GUI application.
QTEST_GUILESS_MAIN(TestTlsTrust)
#include "test_tls_trust.moc"
