// The login dialog and the signer against exchange-sim's local services, as on a trader's
// computer: certificates held by the crypto service (their password typed in the dialog),
// the identity card through its signing service, and a batch signed by the crypto service.
#include "login/zlmClientLogin.h"
#include "platform/software_id.h"
#include "signature/zlmSSVCore.h"
#include "support/connect_driver.h"
#include "support/sim_process.h"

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
    configuration.settings.pkcs11ModulePath.clear();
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

QTEST_MAIN(TestLocalServices)
#include "test_local_services.moc"
