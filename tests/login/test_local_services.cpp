// The login dialog and the signer against exchange-sim's local services, as on a trader's
// computer: certificates held by the crypto service (their password typed in the dialog),
// the identity card through its signing service, and a batch signed by the crypto service.
#include "login/zlmClientLogin.h"
#include "platform/ansi_codec.h"
#include "platform/software_id.h"
#include "signature/zlmSSVCore.h"
#include "support/connect_driver.h"
#include "support/sim_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using testsupport::ConnectDriver;
using testsupport::LoginAnswer;

Q_DECLARE_METATYPE(testsupport::LoginAnswer)

class TestLocalServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logsInThroughTheLocalServices_data();
    void logsInThroughTheLocalServices();
    void batchSignedByTheCryptoService();

private:
    // Keys only in the simulator's services: the key folders are empty.
    login::SignerConfiguration signerConfiguration() const;

    testsupport::SimProcess m_sim;
    QTemporaryDir m_emptyFolder;
};

void TestLocalServices::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(m_sim.cryptoPort() != 0);
}

login::SignerConfiguration TestLocalServices::signerConfiguration() const
{
    login::SignerConfiguration configuration;
    configuration.settings.containersFolder = m_emptyFolder.path();
    configuration.settings.storeFolder = m_emptyFolder.path();
    configuration.settings.pkcs11Modules = signature::Pkcs11Modules::none();
    configuration.settings.avestLibraryPath.clear();
    const int cryptoPort = m_sim.cryptoPort();
    const QString cardUrl = m_sim.idCardUrl().toString();
    configuration.installServices = [cryptoPort, cardUrl](signature::TSimpleSignVerify &signer) {
        signer.setCryptoPort(cryptoPort);
        signer.setIdCardReaderURL(cardUrl);
    };
    return configuration;
}

void TestLocalServices::logsInThroughTheLocalServices_data()
{
    QTest::addColumn<LoginAnswer>("answer");
    QTest::addColumn<int>("trader"); // 0: refused
    QTest::addColumn<QString>("message");
    QTest::newRow("crypto service, Иванов") << LoginAnswer::byCertificate(u"Иванов"_s, u"ivanov-cs"_s) << 17 << QString();
    QTest::newRow("crypto service, Сидоров")
        << LoginAnswer::byCertificate(u"Сидоров"_s, u"petrov-cs"_s) << 25 << QString();
    QTest::newRow("crypto service, wrong password")
        << LoginAnswer::byCertificate(u"Иванов"_s, u"ivanov-key"_s) << 0
        << u"Неверный пароль к ключу сертификата"_s;
    QTest::newRow("identity card") << LoginAnswer::byIdCard() << 18 << QString();
}

// The dialog lists the crypto service's certificates beside the (here absent) containers,
// asks for the certificate's password, and the temporary key signed by the service or the
// card opens a session for the certificate's trader.
void TestLocalServices::logsInThroughTheLocalServices()
{
    QFETCH(LoginAnswer, answer);
    QFETCH(int, trader);
    QFETCH(QString, message);

    login::TClientLogin component;
    component.setCaption(u"Вход"_s);
    component.setSoftwareID(platform::SoftwareID);
    component.setLoginURL(m_sim.baseUrl().toString() + u"/scripts/LoginSrv.dll"_s);
    component.setSignerConfiguration(signerConfiguration());

    ConnectDriver driver(answer);
    const bool loggedIn = component.Execute();

    QCOMPARE(loggedIn, trader != 0);
    QCOMPARE(component.TraderID(), trader);
    QCOMPARE(component.SessionKey().size(), trader != 0 ? 32 : 0);
    if (!message.isEmpty()) {
        QCOMPARE(driver.messagesShown.size(), 1);
        QVERIFY2(driver.messagesShown.first().contains(message), qPrintable(driver.messagesShown.first()));
    } else {
        QVERIFY2(driver.messagesShown.isEmpty(), qPrintable(driver.messagesShown.join(u'\n')));
    }
}

namespace {

// What the openssl tool makes of a detached DER signature over `content`, checked against
// the simulator's authority: its exit code 0 when the signature and the chain hold.
int opensslVerify(const QByteArray &signatureDer, const QByteArray &content, const QString &authorityPem)
{
    QTemporaryDir dir;
    const auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    if (!write(u"signature.der"_s, signatureDer) || !write(u"content"_s, content))
        return -1;
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"cms"_s, u"-verify"_s, u"-binary"_s, u"-inform"_s, u"DER"_s, u"-in"_s,
                                 dir.filePath(u"signature.der"_s), u"-content"_s, dir.filePath(u"content"_s),
                                 u"-CAfile"_s, authorityPem, u"-out"_s, dir.filePath(u"verified"_s)});
    if (!openssl.waitForFinished(60000))
        return -1;
    return openssl.exitStatus() == QProcess::NormalExit ? openssl.exitCode() : -1;
}

} // namespace

// A batch of three, signed by the crypto service with one password: three signatures in
// order, each "99999!!!" and the service's text, each a signature that the openssl tool
// accepts over its own item with the simulator's authority; and the service's verdict on one.
void TestLocalServices::batchSignedByTheCryptoService()
{
    signature::TSimpleSignVerify signer(signerConfiguration().settings);
    signerConfiguration().installServices(signer);
    signature::ContainerList containers;
    signer.GetContainerList(containers, signature::TSimpleSignVerify::coListWithCert);
    const signature::TContainerInfo *ivanov = nullptr;
    for (int i = 0; i < containers.count(); ++i) {
        if (containers.info(i)->ContainerName().startsWith(u"Иванов Иван Иванович"_s))
            ivanov = containers.info(i);
    }
    QVERIFY2(ivanov, qPrintable(signer.cryptoServiceListError()));

    const QStringList items{u"первый"_s, u"второй: с двоеточием"_s, u"третий"_s};
    QString joined;
    signer.SignStringArrayByCont(ivanov, u"ivanov-cs"_s, items.join(u"@!@!@!"_s), joined, nullptr,
                                 QDateTime::currentDateTime(), false);

    const QStringList signatures = joined.split(u"@!@!@!"_s);
    QCOMPARE(signatures.size(), items.size());
    const QString authority = QDir(m_sim.dataDir()).filePath(u"ca.pem"_s);
    for (int i = 0; i < items.size(); ++i) {
        QVERIFY2(signatures.at(i).startsWith(u"99999!!!"_s), qPrintable(signatures.at(i).left(20)));
        // The service's text is base64 of the DER message, and the signer encodes that text again.
        const QByteArray serviceText = QByteArray::fromBase64(signatures.at(i).mid(8).toLatin1());
        const QByteArray der = QByteArray::fromBase64(serviceText);
        QCOMPARE(opensslVerify(der, platform::toAnsi(items.at(i)), authority), 0);
        QVERIFY(opensslVerify(der, platform::toAnsi(items.value((i + 1) % items.size())), authority) != 0);
    }

    // The signer's own check of such a signature goes back to the crypto service.
    const QByteArray firstServiceText = QByteArray::fromBase64(signatures.first().mid(8).toLatin1());
    signature::TEDInfo verdict;
    signature::TCertInfo certificate;
    signer.Verify(platform::toAnsi(items.first()), firstServiceText, verdict, &certificate, QDateTime(),
                  int(signature::TSimpleSignVerify::kCryptoServiceProviderType));
    QVERIFY2(verdict.Valid, qPrintable(verdict.CertTrustStatusErrorDescription));
    signer.Verify(platform::toAnsi(items.last()), firstServiceText, verdict, &certificate, QDateTime(),
                  int(signature::TSimpleSignVerify::kCryptoServiceProviderType));
    QVERIFY(!verdict.SignValid);
    QVERIFY(!verdict.Valid);
}

QTEST_MAIN(TestLocalServices)
#include "test_local_services.moc"
