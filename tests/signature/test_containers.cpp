// Key containers of the signer: PKCS#12 files and SoftHSM2 token keys listed in every mode
// with their certificates (their own or the store's), opened with their passwords, the
// Avest family's listing rule, the crypto service's entries and the store's subjects.

#include "key_fixture.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/cert_info.h"
#include "signature/certificate_store.h"
#include "signature/zlmSSVCore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/cms.h>
#include <openssl/err.h>

using namespace signature;
using keyfixture::TestCertificate;
using namespace Qt::StringLiterals;

#if defined(__SANITIZE_ADDRESS__)
// libp11 loses the copy of the PIN it keeps for logging in again (a leak of the library, which
// the leak suppressions name). The fast unwinder stops inside libcrypto's strdup and never
// reaches libp11's frame, so the full unwinder is used for this test's allocations.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

// Lets the listing mode enum serve as a QTest data column in filtersByMode_data.
Q_DECLARE_METATYPE(signature::TSimpleSignVerify::TSignContainerList)

namespace {

// A non-ASCII password, used for both PKCS#12 files written in initTestCase.
const QString kP12Password = QStringLiteral("пароль-1");
const QString kPin = QStringLiteral("1234");

// A provider with fixed containers, standing for providers this machine does not have.
class FakeProvider : public KeyProvider
{
public:
    FakeProvider(std::uint32_t type, QString name, QList<ContainerDescription> containers)
        : m_type(type), m_name(std::move(name)), m_containers(std::move(containers))
    {
    }
    std::uint32_t type() const override { return m_type; }
    QString name() const override { return m_name; }
    // Returns each container's fqcn, which is the name that describeContainer looks up.
    QList<QString> containerNames() override
    {
        QList<QString> names;
        for (const ContainerDescription &c : m_containers)
            names.append(c.fqcn);
        return names;
    }
    ContainerDescription describeContainer(const QString &name) override
    {
        for (const ContainerDescription &c : m_containers) {
            if (c.fqcn == name)
                return c;
        }
        // A name not in the fixed list gets NTE_BAD_KEYSET.
        raiseCryptoError(codes::NTE_BAD_KEYSET);
    }
    // Opening is refused for every name. The slots that use this class only list containers.
    OpenedKey openContainer(const QString &, const QString &) override { raiseCryptoError(codes::NTE_BAD_KEYSET); }

private:
    std::uint32_t m_type;
    QString m_name;
    QList<ContainerDescription> m_containers;
};

ContainerDescription fakeContainer(const QString &name, const QByteArray &certificate)
{
    ContainerDescription c;
    c.containerName = name;
    // The FQCN is "\\.\FAKE\" followed by the name, while containerName keeps only the short name
    // that ContainerName() reports.
    c.fqcn = QStringLiteral("\\\\.\\FAKE\\") + name;
    c.certificate = certificate;
    return c;
}

QStringList containerNames(const ContainerList &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names.append(list.info(i)->ContainerName());
    // Sorted so that comparisons do not depend on the order providers list their containers.
    names.sort();
    return names;
}

// Returns the first entry with that short name, or nullptr if none has it.
const TContainerInfo *byName(const ContainerList &list, const QString &name)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list.info(i)->ContainerName() == name)
            return list.info(i);
    }
    return nullptr;
}

} // namespace

class TestContainers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsContainersWithTheirCertificateNames();
    void filtersByMode_data();
    void filtersByMode();
    void opensContainerKeys_data();
    void opensContainerKeys();
    void refusesNamesOutsideTheContainerFolder_data();
    void refusesNamesOutsideTheContainerFolder();
    void tokenModuleThatIsNotThere_data();
    void tokenModuleThatIsNotThere();
    void avestFamilyListing_data();
    void avestFamilyListing();
    void typeRegisteredTwiceIsListedTwice();
    void appendsCryptoServiceCertificates();
    void listsStoreSubjects();
    void propertiesStartWithTheirDefaults();
    void trustFolderCompletesChains();

private:
    SignatureSettings settings() const;
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // The temporary folder lives as long as the test object and holds the containers, store and
    // token folders.
    QTemporaryDir m_dir;
    TestCertificate m_ca;
    TestCertificate m_ivanov;
    TestCertificate m_petrov;
    TestCertificate m_sidorov;
    // Saved from the token at creation, because the token key's FQCN includes it.
    QString m_tokenSerial;
};

SignatureSettings TestContainers::settings() const
{
    SignatureSettings s;
    s.containersFolder = path(QStringLiteral("containers"));
    s.storeFolder = path(QStringLiteral("store"));
    // Points the token provider at the token library's module file.
    s.pkcs11Modules = Pkcs11Modules::moduleFile(keyfixture::SoftHsmToken::modulePath());
    return s;
}

void TestContainers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The containers and store folders must exist before files are written into them.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("containers")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("store")));
    m_ca = keyfixture::makeRsaCa(QStringLiteral("Тестовый УЦ"));
    QVERIFY(!m_ca.isNull());

    // A software container whose certificate is readable, and one that hides it.
    m_ivanov = keyfixture::issue(m_ca, QStringLiteral("Иванов Иван"), QStringLiteral("ООО \"Зерно\""));
    QVERIFY(!m_ivanov.isNull());
    // This PKCS#12 file's certificate can be read without the password, so it is listed with its
    // certificate.
    QVERIFY(keyfixture::writeReadablePkcs12(path(QStringLiteral("containers/Иванов.p12")), m_ivanov, kP12Password));
    const TestCertificate hidden = keyfixture::issue(m_ca, QStringLiteral("Скрытый"));
    QVERIFY(!hidden.isNull());
    // This one is written with the password, and its certificate is hidden until it is opened.
    QVERIFY(keyfixture::writeFile(path(QStringLiteral("containers/encrypted.pfx")), hidden.pkcs12(kP12Password, u"hidden"_s)));
    // Not a container. It must never be listed, and asking for it by name is refused.
    QVERIFY(keyfixture::writeFile(path(QStringLiteral("containers/readme.txt")), "not a container"));

    // A token with one key and its certificate, and one key whose certificate is only in
    // the store.
    keyfixture::SoftHsmToken token;
    QVERIFY2(token.create(path(QStringLiteral("hsm")), QStringLiteral("Торги"), kPin), qPrintable(token.lastError()));
    m_tokenSerial = token.serialNumber();
    m_petrov = keyfixture::issue(m_ca, QStringLiteral("Петров Пётр"));
    QVERIFY(!m_petrov.isNull());
    // Key id "01" with its certificate on the token: the last argument is true.
    QVERIFY2(token.importKey(m_petrov, QStringLiteral("01"), QStringLiteral("Петров"), true), qPrintable(token.lastError()));
    m_sidorov = keyfixture::issue(m_ca, QStringLiteral("Сидоров Сидор"));
    QVERIFY(!m_sidorov.isNull());
    // Key id "02" with no certificate on the token. Its certificate goes only into the store
    // below.
    QVERIFY2(token.importKey(m_sidorov, QStringLiteral("02"), QStringLiteral("Сидоров"), false), qPrintable(token.lastError()));
    QVERIFY(keyfixture::writeFile(path(QStringLiteral("store/sidorov.cer")), m_sidorov.der()));
}

void TestContainers::listsContainersWithTheirCertificateNames()
{
    TSimpleSignVerify signer(settings());
    ContainerList list;
    // The encrypted file is missing from this mode. The key whose certificate is only in the store
    // is still listed.
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    QCOMPARE(containerNames(list), QStringList({QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидоров")}));

    TCertInfo ivanovInfo;
    GetCertificateInfoFromContext(m_ivanov.x509(), ivanovInfo);
    const TContainerInfo *ivanov = byName(list, QStringLiteral("Иванов"));
    QCOMPARE(ivanov->ProviderType(), 75u);
    QCOMPARE(ivanov->ProviderName(), QStringLiteral("ZELM PKCS#12 Provider"));
    // The PKCS#12 FQCN keeps the file name with its extension, while ContainerName drops it.
    QCOMPARE(ivanov->FQCN(), QStringLiteral("\\\\.\\PKCS12\\Иванов.p12"));
    QVERIFY(ivanov->IsPasswordSet());
    QVERIFY(ivanov->IsCertInCont());
    // The container's certificate name is the same CertName that TCertInfo builds for that
    // certificate.
    QCOMPARE(ivanov->CertContName(), ivanovInfo.CertName);
    QVERIFY(ivanov->CertContName().contains(QStringLiteral("Иванов Иван")));
    QCOMPARE(ivanov->CertData().CertEncodedData, m_ivanov.der());

    const TContainerInfo *petrov = byName(list, QStringLiteral("Петров"));
    QCOMPARE(petrov->ProviderType(), 76u);
    QCOMPARE(petrov->ProviderName(), QStringLiteral("ZELM PKCS#11 Token Provider"));
    // The token FQCN is the token label, the token serial and the key id, joined by backslashes.
    QCOMPARE(petrov->FQCN(), QStringLiteral("\\\\.\\Торги\\") + m_tokenSerial + QStringLiteral("\\01"));
    QVERIFY(petrov->IsCertInCont());
    QVERIFY(petrov->CertContName().contains(QStringLiteral("Петров Пётр")));
    QCOMPARE(petrov->KeySpec(), AT_SIGNATURE);

    // The list text is the name the container is opened with.
    for (int i = 0; i < list.count(); ++i)
        QCOMPARE(list.text(i), list.info(i)->FQCN());

    const TContainerInfo *sidorov = byName(list, QStringLiteral("Сидоров"));
    // This key's certificate is found in the store folder, and CertData then holds the store
    // certificate's name.
    QVERIFY(!sidorov->IsCertInCont());
    QVERIFY(sidorov->IsCertInStor());
    QVERIFY(sidorov->CertStorName().contains(QStringLiteral("Сидоров Сидор")));
    QCOMPARE(sidorov->CertData().CertName, sidorov->CertStorName());
}

void TestContainers::filtersByMode_data()
{
    QTest::addColumn<TSimpleSignVerify::TSignContainerList>("mode");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("with certificate") << TSimpleSignVerify::coListWithCert
                                      << QStringList{QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидоров")};
    // Lists the containers that have no certificate of their own, including the one whose
    // certificate only the store holds.
    QTest::newRow("without own certificate, store's kept")
        << TSimpleSignVerify::coListWithoutCert << QStringList{QStringLiteral("encrypted"), QStringLiteral("Сидоров")};
    // Every container except readme.txt.
    QTest::newRow("all") << TSimpleSignVerify::coListAll
                         << QStringList{QStringLiteral("encrypted"), QStringLiteral("Иванов"), QStringLiteral("Петров"),
                                        QStringLiteral("Сидоров")};
    // Leaves out the key whose certificate is only in the store.
    QTest::newRow("only the container's certificate")
        << TSimpleSignVerify::coListOnlyContainerCert << QStringList{QStringLiteral("Иванов"), QStringLiteral("Петров")};
}

void TestContainers::filtersByMode()
{
    QFETCH(TSimpleSignVerify::TSignContainerList, mode);
    QFETCH(QStringList, expected);
    TSimpleSignVerify signer(settings());
    ContainerList list;
    // The leftover entry must be gone afterwards, which shows that GetContainerList clears the
    // list before filling it.
    list.add(QStringLiteral("left over"), std::make_unique<TContainerInfo>());
    signer.GetContainerList(list, mode);
    expected.sort();
    QCOMPARE(containerNames(list), expected);
    // In this mode no listed entry may carry a store certificate.
    if (mode == TSimpleSignVerify::coListOnlyContainerCert) {
        for (int i = 0; i < list.count(); ++i)
            QVERIFY(!list.info(i)->IsCertInStor());
    }
}

void TestContainers::opensContainerKeys_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<quint32>("error");
    QTest::addColumn<QString>("certificateName");
    // An error column of 0 means the open must succeed. Otherwise it names the code the
    // ECryptoError must carry.
    QTest::newRow("PKCS#12, right password") << "Иванов" << kP12Password << 0u << "Иванов Иван";
    // For PKCS#12, a wrong password and an empty one both give SCARD_E_INVALID_CHV, while a wrong
    // token PIN gives SCARD_W_WRONG_CHV.
    QTest::newRow("PKCS#12, wrong password") << "Иванов" << "пароль-2" << codes::SCARD_E_INVALID_CHV << "";
    QTest::newRow("PKCS#12, empty password") << "Иванов" << "" << codes::SCARD_E_INVALID_CHV << "";
    // The hidden certificate becomes available once the file is opened with its password.
    QTest::newRow("PKCS#12 hiding its certificate") << "encrypted" << kP12Password << 0u << "Скрытый";
    QTest::newRow("token, right PIN") << "Петров" << kPin << 0u << "Петров Пётр";
    QTest::newRow("token, wrong PIN") << "Петров" << "0000" << codes::SCARD_W_WRONG_CHV << "";
    // The token key is paired with its certificate from the store.
    QTest::newRow("token key, store's certificate") << "Сидоров" << kPin << 0u << "Сидоров Сидор";
}

void TestContainers::opensContainerKeys()
{
    QFETCH(QString, container);
    QFETCH(QString, password);
    QFETCH(quint32, error);
    QFETCH(QString, certificateName);
    TSimpleSignVerify signer(settings());
    ContainerList list;
    // coListAll is used so that every row's container can be found, the encrypted one included.
    signer.GetContainerList(list, TSimpleSignVerify::coListAll);
    const TContainerInfo *info = byName(list, container);
    QVERIFY(info);
    try {
        const OpenedKey opened = signer.openContainerKey(*info, password);
        // If a row expects an error, reaching this line fails the test.
        QCOMPARE(error, 0u);
        QVERIFY(opened.key() && opened.certificate());
        TCertInfo described;
        GetCertificateInfoFromContext(opened.certificate(), described);
        QVERIFY2(described.CertName.contains(certificateName), qPrintable(described.CertName));
        // Signing and verifying proves that the returned key belongs to the returned certificate.
        QVERIFY(keyfixture::signsAndVerifies(opened.certificate(), opened.key()));
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), error);
        // The error's message and name both follow from the code alone.
        QCOMPARE(e.message(), CryptoErrorText(error));
        QCOMPARE(e.ErrorMessage(), CryptoErrorName(error));
    }
    // A wrong PIN leaves the token usable with the right one.
    if (error != 0 && info->ProviderType() == 76) {
        const OpenedKey opened = signer.openContainerKey(*info, kPin);
        QVERIFY(keyfixture::signsAndVerifies(opened.certificate(), opened.key()));
    }
}

void TestContainers::refusesNamesOutsideTheContainerFolder_data()
{
    QTest::addColumn<QString>("name");
    // Both parent-folder steps and paths outside the containers folder are refused, not only names
    // that do not exist.
    QTest::newRow("parent folder") << "\\\\.\\PKCS12\\..\\containers\\Иванов.p12";
    QTest::newRow("relative path") << "../containers/Иванов.p12";
    QTest::newRow("absolute path") << "/etc/passwd";
    QTest::newRow("not a container file") << "readme.txt";
    QTest::newRow("no such file") << "Нет.p12";
}

void TestContainers::refusesNamesOutsideTheContainerFolder()
{
    QFETCH(QString, name);
    TSimpleSignVerify signer(settings());
    TContainerInfo info;
    try {
        // Asks through provider type 75, the one that lists the PKCS#12 files.
        signer.GetContainerInfo(name, info, 75);
        QFAIL("a container outside the folder was described");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), codes::NTE_BAD_KEYSET);
        QCOMPARE(e.message(), QStringLiteral("Ключевой набор не существует"));
    }
    // The FQCN is set to the requested name even when the container is refused.
    QCOMPARE(info.FQCN(), name);
}

void TestContainers::tokenModuleThatIsNotThere_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<quint32>("error");
    // A module path naming no file is a token provider that is not installed.
    QTest::newRow("no such module") << u"/nonexistent/libtoken.so"_s << 0u;
    // A file that does not load fails the listing, as a provider that cannot be opened does.
    QTest::newRow("not a module") << u"containers/readme.txt"_s << codes::NTE_PROVIDER_DLL_FAIL;
}

void TestContainers::tokenModuleThatIsNotThere()
{
    QFETCH(QString, module);
    QFETCH(quint32, error);
    SignatureSettings s = settings();
    // Absolute module paths are used as given. Relative ones are resolved inside the temporary
    // folder.
    s.pkcs11Modules = Pkcs11Modules::moduleFile(module.startsWith(QLatin1Char('/')) ? module : path(module));
    TSimpleSignVerify signer(s);
    ContainerList list;
    try {
        signer.GetContainerList(list, TSimpleSignVerify::coListAll);
        QCOMPARE(error, 0u);
        // Without the token module, only the two PKCS#12 files are listed, and only type 75 is
        // reported.
        QCOMPARE(containerNames(list), QStringList({u"encrypted"_s, u"Иванов"_s}));
        QCOMPARE(signer.GetCryptoProvidersType(), QList<std::uint32_t>{75});
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), error);
    }
}

void TestContainers::avestFamilyListing_data()
{
    QTest::addColumn<QList<quint32>>("types");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<quint32>>("reported");
    QTest::addColumn<bool>("belPro");
    // The reported types always start with 75, even though the containers folder does not exist.
    QTest::newRow("422 alone is listed") << QList<quint32>{422} << QStringList{u"c422"_s} << QList<quint32>{75, 422} << false;
    // Once type 423 is registered, the containers of type 422 are skipped whatever the
    // registration order, and the BelPro flag is set.
    QTest::newRow("422 skipped beside 423") << QList<quint32>{422, 423} << QStringList{u"c423"_s}
                                            << QList<quint32>{75, 422, 423} << true;
    QTest::newRow("423 first, 422 still skipped") << QList<quint32>{423, 422} << QStringList{u"c423"_s}
                                                  << QList<quint32>{75, 423, 422} << true;
    // Type 24 is neither reported nor listed.
    QTest::newRow("types below 25 are not reported") << QList<quint32>{24, 420} << QStringList{u"c420"_s}
                                                     << QList<quint32>{75, 420} << false;
}

void TestContainers::avestFamilyListing()
{
    QFETCH(QList<quint32>, types);
    QFETCH(QStringList, expected);
    QFETCH(QList<quint32>, reported);
    QFETCH(bool, belPro);
    SignatureSettings s;
    // A folder that does not exist, so the PKCS#12 provider adds no containers of its own.
    s.containersFolder = path(QStringLiteral("no such folder"));
    TSimpleSignVerify signer(s);
    for (const quint32 type : types) {
        const QString name = QStringLiteral("c%1").arg(type);
        // One fake provider for each type, each holding one container named "c" plus the type
        // number, with a readable certificate.
        signer.providers().add(std::make_unique<FakeProvider>(
            type, QStringLiteral("Avest CSP %1").arg(type), QList<ContainerDescription>{fakeContainer(name, m_ivanov.der())}));
    }
    ContainerList list;
    // No Avest library is set: the Avest providers list, the route stays closed, no error.
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    QCOMPARE(containerNames(list), expected);
    QCOMPARE(signer.GetCryptoProvidersType(), reported);
    QVERIFY(signer.isAvestChecked());
    QVERIFY(signer.isAvestExists());
    QCOMPARE(signer.isAvestBelProExists(), belPro);
    QVERIFY(!signer.isAvestLibraryLoaded());
}

void TestContainers::typeRegisteredTwiceIsListedTwice()
{
    SignatureSettings s;
    s.containersFolder = path(QStringLiteral("no such folder"));
    TSimpleSignVerify signer(s);
    // An empty lister keeps the crypto service's entries out of this list.
    signer.setCryptoServiceLister({});
    // Two providers of one type: the type's default provider (the first) answers for both.
    signer.providers().add(std::make_unique<FakeProvider>(
        80, u"first"_s, QList<ContainerDescription>{fakeContainer(u"a"_s, m_ivanov.der())}));
    signer.providers().add(std::make_unique<FakeProvider>(
        80, u"second"_s, QList<ContainerDescription>{fakeContainer(u"b"_s, m_ivanov.der())}));
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    QCOMPARE(containerNames(list), QStringList({u"a"_s, u"a"_s}));
    QCOMPARE(signer.GetCryptoProvidersType(), QList<std::uint32_t>({75, 80, 80}));
}

void TestContainers::appendsCryptoServiceCertificates()
{
    TSimpleSignVerify signer(settings());
    ContainerList list;
    // A crypto service that does not answer adds nothing and raises nothing.
    signer.setCryptoServiceLister([](const TSimpleSignVerify &, QList<TSimpleSignVerify::CryptoServiceListEntry> &, QString &error) {
        error = QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise");
        return false;
    });
    signer.GetContainerList(list, TSimpleSignVerify::coListOnlyContainerCert);
    // Only the two containers that hold their own certificate.
    const int local = list.count();
    QCOMPARE(local, 2);

    QString askedServer;
    int askedPort = 0;
    // The port set here reaches the lister through the signer passed to it.
    signer.setCryptoPort(50111);
    signer.setCryptoServiceLister([&](const TSimpleSignVerify &asker, QList<TSimpleSignVerify::CryptoServiceListEntry> &out, QString &) {
        askedServer = asker.CryptoServer();
        askedPort = asker.CryptoPort();
        out.append({QStringLiteral("Козлов К. К."), QStringLiteral("ID-7")});
        out.append({QStringLiteral("ООО Ромашка"), QStringLiteral("ID-8")});
        return true;
    });
    // The same list is filled again. A count of local + 2, rather than twice local plus 2, shows
    // it was cleared first.
    signer.GetContainerList(list, TSimpleSignVerify::coListOnlyContainerCert);
    // The server is the default, since none was set.
    QCOMPARE(askedServer, QStringLiteral("127.0.0.1"));
    QCOMPARE(askedPort, 50111);
    QCOMPARE(list.count(), local + 2);
    const TContainerInfo *first = list.info(local);
    QCOMPARE(list.text(local), QStringLiteral("Козлов К. К."));
    QCOMPARE(first->ContainerName(), QStringLiteral("Козлов К. К."));
    // Each service entry gets type 99999 and provider name "Contact". Its FQCN is the service's
    // id, and both its list text and container name are the display name.
    QCOMPARE(first->ProviderType(), 99999u);
    QCOMPARE(first->ProviderName(), QStringLiteral("Contact"));
    QCOMPARE(first->FQCN(), QStringLiteral("ID-7"));
    QVERIFY(first->IsPasswordSet());
    QCOMPARE(list.info(local + 1)->FQCN(), QStringLiteral("ID-8"));
}

void TestContainers::listsStoreSubjects()
{
    QTemporaryDir store;
    // An organisation with a comma in it comes out quoted in the subject text.
    const TestCertificate quoted = keyfixture::issue(m_ca, QStringLiteral("Кузнецов"), QStringLiteral("Рога, копыта"));
    QVERIFY(keyfixture::writeFile(QDir(store.path()).filePath(QStringLiteral("a.cer")), m_sidorov.der()));
    // PEM with two certificates in one file.
    QVERIFY(keyfixture::writeFile(QDir(store.path()).filePath(QStringLiteral("b.pem")), quoted.pem() + m_ca.pem()));
    QVERIFY(keyfixture::writeFile(QDir(store.path()).filePath(QStringLiteral("c.crt")), "garbage"));

    SignatureSettings s;
    s.storeFolder = store.path();
    TSimpleSignVerify signer(s);
    // The leftover entry must be replaced, not kept.
    QStringList subjects{QStringLiteral("left over")};
    signer.GetCertificateList(subjects);
    // The subjects come in this order: a.cer's, then the two from b.pem in file order, with the
    // garbage file skipped. Each subject joins the values with ", ", country first.
    QCOMPARE(subjects, QStringList({QStringLiteral("BY, Сидоров Сидор"), QStringLiteral("BY, \"Рога, копыта\", Кузнецов"),
                                    QStringLiteral("BY, Удостоверяющий центр, Тестовый УЦ")}));
}

void TestContainers::propertiesStartWithTheirDefaults()
{
    TSimpleSignVerify signer(SignatureSettings{});
    QCOMPARE(signer.About(), QStringLiteral("ZELM ClientDSLogin v0.8"));
    // setProperty reports success, yet About keeps its fixed text.
    QVERIFY(signer.setProperty("About", QStringLiteral("другая версия")));
    QCOMPARE(signer.About(), QStringLiteral("ZELM ClientDSLogin v0.8"));
    QCOMPARE(signer.ChainEngine(), TSimpleSignVerify::ceCurrentUser);
    QCOMPARE(signer.SiteCRL(), TSimpleSignVerify::scStore);
    QCOMPARE(signer.DirectoryCRL(), QString());
    QCOMPARE(signer.CryptoServer(), QStringLiteral("127.0.0.1"));
    QCOMPARE(signer.CryptoPort(), 49018);
    QCOMPARE(signer.CryptoSendTimeOut(), 300);
    QCOMPARE(signer.CryptoReciveTimeOut(), 600);
    QCOMPARE(signer.IdCardReaderURL(), QString());
    // The family check stays false until containers are listed.
    QVERIFY(!signer.isAvestChecked());
}

// The trust folder's root makes a chain trusted; without it the same chain is not.
void TestContainers::trustFolderCompletesChains()
{
    QTemporaryDir trust;
    QTemporaryDir empty;
    QVERIFY(keyfixture::writeFile(QDir(trust.path()).filePath(u"root.der"_s), m_ca.der()));
    for (const bool withRoot : {true, false}) {
        // An empty folder still gives a valid store, with no roots in it.
        const TrustStore store = loadTrustStore(withRoot ? trust.path() : empty.path());
        QVERIFY(store);
        X509_STORE_CTX *context = X509_STORE_CTX_new();
        // No untrusted intermediates are given, so the chain must run straight from the trader
        // certificate to a root in the store.
        QVERIFY(X509_STORE_CTX_init(context, store.get(), m_ivanov.x509(), nullptr) == 1);
        const bool verified = X509_verify_cert(context) == 1;
        const int error = X509_STORE_CTX_get_error(context);
        X509_STORE_CTX_free(context);
        QCOMPARE(verified, withRoot);
        if (!withRoot)
            QCOMPARE(error, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    }
}

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestContainers)
#include "test_containers.moc"
