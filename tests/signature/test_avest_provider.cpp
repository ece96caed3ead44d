// The Avest route's library: loading with its 20 entry points and AvCmInit, the release by
// the last holder, the cases where the route is simply absent, the failure text of
// CheckAvestResult, and the merging of an attribute certificate into a subject — all
// against a fake companion library that logs every call with its numeric arguments.

#include "fake_avest/fake_avest_handle.h"
#include "key_fixture.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "signature/Wcrypt2Errors.h"
#include "signature/avest_attributes.h"
#include "signature/avest_library.h"
#include "signature/cert_info.h"
#include "signature/zlmSSVCore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>


using namespace signature;
using namespace Qt::StringLiterals;
using testsupport::TestCertificate;

namespace {

// Trade-permission OID handed to ReadAvestAttributeCertificate and used in the attribute test
// data.
const QString kTradeOid = QStringLiteral("1.3.6.1.4.1.55443.1");

// A provider of the Avest family with no containers: its presence opens the Avest route.
class AvestProvider : public KeyProvider
{
public:
    explicit AvestProvider(std::uint32_t type) : m_type(type) {}
    std::uint32_t type() const override { return m_type; }
    QString name() const override { return QStringLiteral("Avest CSP Bel Pro"); }
    QList<QString> containerNames() override { return {}; }
    // The container list is empty, so any request to describe or open a container raises
    // NTE_BAD_KEYSET.
    ContainerDescription describeContainer(const QString &) override { raiseCryptoError(codes::NTE_BAD_KEYSET); }
    OpenedKey openContainer(const QString &, const QString &) override { raiseCryptoError(codes::NTE_BAD_KEYSET); }

private:
    std::uint32_t m_type;
};

// The signer gets the library path from settings and one provider of type 423; the library itself
// is loaded only when a later call checks the Avest route.
std::unique_ptr<TSimpleSignVerify> avestSigner(const QString &libraryPath)
{
    SignatureSettings settings;
    settings.avestLibraryPath = libraryPath;
    auto signer = std::make_unique<TSimpleSignVerify>(settings);
    signer->providers().add(std::make_unique<AvestProvider>(423));
    return signer;
}

// Reads the AvestEntryPoints table as a flat array of function pointers; true when every slot is
// null, which is how an unloaded library leaves it.
bool tableIsEmpty()
{
    const auto *entries = reinterpret_cast<const void *const *>(&AvestEntryPoints);
    for (std::size_t i = 0; i < sizeof(AvestEntryPoints) / sizeof(void *); ++i) {
        if (entries[i])
            return false;
    }
    return true;
}

bool tableIsFull()
{
    const auto *entries = reinterpret_cast<const void *const *>(&AvestEntryPoints);
    for (std::size_t i = 0; i < sizeof(AvestEntryPoints) / sizeof(void *); ++i) {
        if (!entries[i])
            return false;
    }
    // Every slot set and exactly 20 slots, matching the header comment's count of entry points.
    return sizeof(AvestEntryPoints) / sizeof(void *) == 20;
}

} // namespace

class TestAvestProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void noLibraryMeansNoRoute_data();
    void noLibraryMeansNoRoute();
    void loadsInitialisesAndLastHolderReleases();
    void brokenLibraryIsReported();
    void checkAvestResultMessage_data();
    void checkAvestResultMessage();
    void readsAttributeCertificate_data();
    void readsAttributeCertificate();
    void attributeStepFailureNamesTheStep();
    void fakeLibrarySignsAndVerifies();

private:
    FakeAvestHandle m_fake;
    FakeAvestHandle m_incomplete;
    QTemporaryDir m_dir;
};

void TestAvestProvider::initTestCase()
{
    // Both fakes are opened by the test itself, so their logs show what the signer called on the
    // same loaded objects.
    QVERIFY(m_fake.open(FAKE_AVEST_PATH));
    QVERIFY(m_incomplete.open(FAKE_AVEST_INCOMPLETE_PATH));
    QVERIFY(m_dir.isValid());
}

void TestAvestProvider::init()
{
    // Each test starts with empty logs and no armed failures, and with no library left loaded by
    // an earlier test's signers.
    m_fake.reset();
    m_incomplete.reset();
    QVERIFY(!AvestLibrary::isLoaded());
}

void TestAvestProvider::noLibraryMeansNoRoute_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fakeLog");
    // Each row's fakeLog is the full call log expected from the complete fake; an empty string
    // means it was never called.
    QTest::newRow("no library set") << "" << "";
    QTest::newRow("no such file") << "/nonexistent/libAvCryptMail.so" << "";
    // Missing the last entry point: looked up in order, AvCmInit never called.
    QTest::newRow("an entry point missing") << FAKE_AVEST_INCOMPLETE_PATH << "";
    QTest::newRow("AvCmInit fails") << FAKE_AVEST_PATH
                                    << "AvCmInit(1)\nAvCmGetErrorInfo(0,3895066885,1,0,p,8)\n"
                                       "AvCmGetErrorInfo(0,3895066885,1,p,p,8)";
}

void TestAvestProvider::noLibraryMeansNoRoute()
{
    QFETCH(QString, path);
    QFETCH(QString, fakeLog);
    // Armed in every row, but only the last row loads the fake and reaches AvCmInit; in the other
    // rows the failure stays unused until init resets it.
    m_fake.failNext("AvCmInit", 0xE82A0105);
    {
        const auto signer = avestSigner(path);
        const auto types = signer->GetCryptoProvidersType();
        // The provider types list 75 along with the added 423, and both Avest checks report true
        // from the provider alone while the library stays unloaded.
        QCOMPARE(types, QList<std::uint32_t>({75, 423}));
        QVERIFY(signer->isAvestExists());
        QVERIFY(signer->isAvestBelProExists());
        QVERIFY(!signer->isAvestLibraryLoaded());
        QVERIFY(!AvestLibrary::isLoaded());
        QVERIFY(tableIsEmpty());
        // The incomplete library is never called: a missing entry point stops loading before
        // AvCmInit.
        QCOMPARE(m_incomplete.log(), QStringList());
    }
    // The log is read after the signer is destroyed. In the failing-init row no AvCmInit(2)
    // follows, so a library that did not initialise is not released with a second AvCmInit call.
    QCOMPARE(m_fake.log().join(QLatin1Char('\n')), fakeLog);
}

void TestAvestProvider::loadsInitialisesAndLastHolderReleases()
{
    auto first = avestSigner(QStringLiteral(FAKE_AVEST_PATH));
    auto second = avestSigner(QStringLiteral(FAKE_AVEST_PATH));
    // The first signer loads and initialises the library. The repeated check and the second signer
    // reuse it, so the log holds a single AvCmInit(1).
    first->ensureAvestChecked();
    QVERIFY(first->isAvestLibraryLoaded());
    QVERIFY(tableIsFull());
    first->ensureAvestChecked();
    second->GetCryptoProvidersType();
    QVERIFY(second->isAvestLibraryLoaded());
    QCOMPARE(m_fake.log(), QStringList{QStringLiteral("AvCmInit(1)")});

    // Destroying the first holder changes nothing while the second still holds the library.
    first.reset();
    QVERIFY(tableIsFull());
    QCOMPARE(m_fake.log(), QStringList{QStringLiteral("AvCmInit(1)")});
    second.reset();
    // The last holder's release calls AvCmInit(2), then clears the entry table and unloads.
    QCOMPARE(m_fake.log(), QStringList({QStringLiteral("AvCmInit(1)"), QStringLiteral("AvCmInit(2)")}));
    QVERIFY(tableIsEmpty());
    QVERIFY(!AvestLibrary::isLoaded());

    // A signer without an Avest provider never touches the library.
    SignatureSettings settings;
    settings.avestLibraryPath = QStringLiteral(FAKE_AVEST_PATH);
    TSimpleSignVerify plain(settings);
    plain.GetCryptoProvidersType();
    QVERIFY(!plain.isAvestExists());
    QVERIFY(!plain.isAvestLibraryLoaded());
}

void TestAvestProvider::brokenLibraryIsReported()
{
    const QString path = m_dir.filePath(QStringLiteral("libAvCryptMail.so"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not a loadable object, so dlopen fails on a file that does exist.
    file.write(QByteArray(4096, 'x'));
    file.close();
    const auto signer = avestSigner(path);
    try {
        signer->GetCryptoProvidersType();
        // Unlike a missing file, an existing but unloadable library has to raise a UserError
        // rather than make the route silently absent.
        QFAIL("a library that cannot be loaded was taken for absent");
    } catch (const platform::UserError &e) {
        QCOMPARE(e.message(), QStringLiteral("сбой при обращении к AvestCSP : код ошибки 193"));
    }
    QVERIFY(!signer->isAvestLibraryLoaded());
}

void TestAvestProvider::checkAvestResultMessage_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<quint64>("session");
    QTest::addColumn<QString>("message");
    // The expected trailing numbers equal the code minus 0xE82A0100 modulo 2^32: 0xE82A0126 gives
    // 38, 0xE82A0101 gives 1, and 5 wraps around to 399900421.
    QTest::newRow("success") << "AvCmLogin" << 0u << quint64(0) << "";
    QTest::newRow("no attribute certificate") << "AvCmOpenCertEnumAttr" << 0xE82A0126u << quint64(5)
                                              << "Ошибка E82A0126 (AvCmOpenCertEnumAttr) 38";
    QTest::newRow("a step name") << "AvCmGetMsg1" << 0xE82A0101u << quint64(0) << "Ошибка E82A0101 (AvCmGetMsg1) 1";
    QTest::newRow("below the base wraps") << "AvCmMsgSign" << 5u << quint64(0) << "Ошибка 00000005 (AvCmMsgSign) 399900421";
}

void TestAvestProvider::checkAvestResultMessage()
{
    QFETCH(QString, operation);
    QFETCH(quint32, code);
    QFETCH(quint64, session);
    QFETCH(QString, message);
    const auto signer = avestSigner(QStringLiteral(FAKE_AVEST_PATH));
    signer->ensureAvestChecked();
    // Cleared after loading so that the log holds only what CheckAvestResult calls.
    m_fake.reset();
    try {
        // A zero code returns without any library call; any other code throws after fetching the
        // error description.
        CheckAvestResult(operation, code, AvCmHandle(session));
        QVERIFY(message.isEmpty());
        QCOMPARE(m_fake.log(), QStringList());
    } catch (const platform::UserError &e) {
        QCOMPARE(e.message(), message);
        // The description is fetched in two calls: first with a null buffer to learn the size,
        // then with a buffer. Session and code both appear in decimal.
        QCOMPARE(m_fake.log(), QStringList({QStringLiteral("AvCmGetErrorInfo(%1,%2,1,0,p,8)").arg(session).arg(code),
                                            QStringLiteral("AvCmGetErrorInfo(%1,%2,1,p,p,8)").arg(session).arg(code)}));
    }
}

void TestAvestProvider::readsAttributeCertificate_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");
    // Subject lines are "OID=value" pairs joined by CRLF; the expected results keep that
    // separator, while the fake takes LF-separated input.
    const QString subject = QStringLiteral("2.5.4.3=Иванов\r\n2.5.4.7=Гомель\r\n2.5.4.9=ул. Старая\r\n2.5.4.10=Зерно");
    // Without the trade OID among the attributes, the subject is returned unchanged even though
    // other attributes are present.
    QTest::newRow("no trade permission: nothing changes") << u"2.5.4.7=Минск\n2.5.4.10=Другая"_s << subject << subject;
    // The kind of person is named under its own OID, which the mapping then folds into
    // the one OID the server reads.
    QTest::newRow("address, date, person kind, mapped OID")
        << kTradeOid + u"=11\n2.5.4.7=Минск\n1.3.6.1.4.1.12656.113.4.1=05.03.2021\n2.5.29.37=1.2.643.6.3.1.2.2=да\n"
                       "1.3.6.1.4.1.12656.113.1=Устав"_s
        << subject
        << u"2.5.4.3=Иванов\r\n2.5.4.10=Зерно\r\n"_s + kTradeOid
               + u"=11\r\n2.5.4.7=Минск\r\n1.3.6.1.4.1.12156.2.2.2.4=44260\r\n1.2.643.6.3.1.2.1=Физическое лицо\r\n"
                 "1.3.6.1.4.1.12156.2.2.2.1=Устав\r\n"_s;
    // Lines whose OIDs the attribute certificate carries leave their place in the subject, and the
    // new values are appended after the remaining lines.
    QTest::newRow("an attribute replaces its line") << kTradeOid + u"=99\n2.5.4.3=Петров"_s << subject
                                                     << u"2.5.4.7=Гомель\r\n2.5.4.9=ул. Старая\r\n2.5.4.10=Зерно\r\n"_s
                                                            + kTradeOid + u"=99\r\n2.5.4.3=Петров\r\n"_s;
}

void TestAvestProvider::readsAttributeCertificate()
{
    QFETCH(QString, attributes);
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    const auto signer = avestSigner(QStringLiteral(FAKE_AVEST_PATH));
    signer->ensureAvestChecked();
    // The values come in the system code page.
    m_fake.addAttributeCertificate(platform::toAnsi(attributes).constData());
    AvCmHandle session = 0;
    AvCmHandle enumeration = 0;
    AvCmHandle certificate = 0;
    // The same login, enumeration and fetch sequence as in attributeStepFailureNamesTheStep yields
    // the handle of the attribute certificate just added to the fake.
    const AvCmCertEnumFilter filter{803, 0, nullptr};
    QCOMPARE(AvestEntryPoints.AvCmLogin(0, nullptr, &session, 1), 0u);
    QCOMPARE(AvestEntryPoints.AvCmOpenCertEnum(session, 1, &filter, &enumeration, 0x8000), 0u);
    QCOMPARE(AvestEntryPoints.AvCmEnumGet(enumeration, &certificate, 0x80), 0u);
    // Marks where the log stands, so that only the calls made by ReadAvestAttributeCertificate are
    // checked below.
    const qsizetype before = m_fake.log().size();

    TCertInfo info;
    info.SubjectString = subject;
    ReadAvestAttributeCertificate(session, certificate, info, kTradeOid);
    QCOMPARE(info.SubjectString, expected);
    // SubjectOIDString stays empty when nothing was merged, and otherwise equals the merged
    // subject.
    QCOMPARE(info.SubjectOIDString(), expected == subject ? QString() : expected);

    const QStringList log = m_fake.log().mid(before);
    const QString h = QString::number(certificate);
    QVERIFY(log.size() >= 4);
    // Each attribute is read with the same size-then-data pair of calls: a null buffer first, then
    // the buffer.
    QCOMPARE(log.at(0), QStringLiteral("AvCmGetCertAttr(%1,804,0,0,p,0)").arg(h));
    QCOMPARE(log.at(1), QStringLiteral("AvCmGetCertAttr(%1,804,0,p,p,0)").arg(h));
    QCOMPARE(log.at(2), QStringLiteral("AvCmGetCertAttr(%1,4162,0,0,p,0)").arg(h));
    QCOMPARE(log.at(3), QStringLiteral("AvCmGetCertAttr(%1,4162,0,p,p,0)").arg(h));
    // The reads with attribute 4163 at index 1 are expected only when the subject was changed.
    if (expected != subject) {
        QVERIFY(log.contains(QStringLiteral("AvCmGetCertAttr(%1,4163,1,0,p,0)").arg(h)));
        QVERIFY(log.contains(QStringLiteral("AvCmGetCertAttr(%1,4163,1,p,p,0)").arg(h)));
    }
}

void TestAvestProvider::attributeStepFailureNamesTheStep()
{
    const auto signer = avestSigner(QStringLiteral(FAKE_AVEST_PATH));
    signer->ensureAvestChecked();
    m_fake.addAttributeCertificate(kTradeOid.toLatin1().append("=11").constData());
    AvCmHandle session = 0;
    AvCmHandle enumeration = 0;
    AvCmHandle certificate = 0;
    const AvCmCertEnumFilter filter{803, 0, nullptr};
    QCOMPARE(AvestEntryPoints.AvCmLogin(0, nullptr, &session, 1), 0u);
    QCOMPARE(AvestEntryPoints.AvCmOpenCertEnum(session, 1, &filter, &enumeration, 0x8000), 0u);
    QCOMPARE(AvestEntryPoints.AvCmEnumGet(enumeration, &certificate, 0x80), 0u);
    // The next AvCmGetCertAttr call, the first one the reader makes, returns this code instead of
    // doing its work.
    m_fake.failNext("AvCmGetCertAttr", 0xE82A0110);
    TCertInfo info;
    try {
        ReadAvestAttributeCertificate(session, certificate, info, kTradeOid);
        QFAIL("a failed step was not reported");
    } catch (const platform::UserError &e) {
        // The operation in the text joins the entry point name and a step label, so the message
        // tells which read failed; 0xE82A0110 gives 16 by the same rule as in
        // checkAvestResultMessage.
        QCOMPARE(e.message(), QStringLiteral("Ошибка E82A0110 (AvCmGetCertAttrAVCM_ATTR_COUNT1) 16"));
    }
}

// The fake stands for the real library in the signing tests: what it signs, it verifies,
// and a changed content fails.
void TestAvestProvider::fakeLibrarySignsAndVerifies()
{
    const TestCertificate ca = testsupport::makeCa(u"УЦ"_s);
    const TestCertificate certificate = keyfixture::issue(ca, u"Подписант"_s);
    QVERIFY(!certificate.isNull());
    const QString p12 = m_dir.filePath(u"signer.p12"_s);
    QVERIFY(keyfixture::writeFile(p12, certificate.pkcs12(u"secret"_s, u"signer"_s)));
    // The fake's AvCmMsgSign will sign with this PKCS#12 key, so the certificate attribute read
    // back later can be compared with certificate.der().
    QVERIFY(m_fake.setSigner(QFile::encodeName(p12).constData(), "secret"));
    const auto signer = avestSigner(QStringLiteral(FAKE_AVEST_PATH));
    signer->ensureAvestChecked();
    const AvestEntryPointTable &av = AvestEntryPoints;

    const QByteArray data("подписываемые данные");
    AvCmHandle session = 0;
    AvCmHandle message = 0;
    QCOMPARE(av.AvCmLogin(0, nullptr, &session, 1), 0u);
    // The data is opened with flag 0x100 and signed. The signature is then read back with a size
    // query followed by a second call into a buffer of that length.
    QCOMPARE(av.AvCmOpenMsg(session, data.constData(), std::uint32_t(data.size()), &message, 0x100), 0u);
    QCOMPARE(av.AvCmMsgSign(message, 0x2100000), 0u);
    std::uint32_t length = 0;
    QCOMPARE(av.AvCmGetMsg(message, nullptr, &length, 0x2000), 0u);
    QByteArray signature(qsizetype(length), '\0');
    QCOMPARE(av.AvCmGetMsg(message, signature.data(), &length, 0x2000), 0u);
    QCOMPARE(av.AvCmCloseHandle(message, 0), 0u);

    // One pass with the signed data and one with other bytes: verification has to succeed only for
    // the original content.
    for (const QByteArray &content : {data, QByteArray("другие данные")}) {
        AvCmHandle opened = 0;
        AvCmHandle sign = 0;
        AvCmHandle signerCertificate = 0;
        // The signature is reopened with flag 0x200, and the content is attached separately with
        // AvCmSetMsgContent before the signature handle and its certificate are looked up.
        QCOMPARE(av.AvCmOpenMsg(session, signature.constData(), std::uint32_t(signature.size()), &opened, 0x200), 0u);
        QCOMPARE(av.AvCmSetMsgContent(opened, content.constData(), std::uint32_t(content.size()), 0), 0u);
        QCOMPARE(av.AvCmGetMsgSign(opened, 0, &sign, 0), 0u);
        QCOMPARE(av.AvCmFindCertBySign(sign, &signerCertificate, 0), 0u);
        const bool verified = av.AvCmMsgVerifySign(opened, signerCertificate, 0) == 0;
        QCOMPARE(verified, content == data);
        std::uint32_t size = 0;
        // Attribute 45 of the signer's certificate is read with the size-then-data pair and has to
        // equal the certificate's DER encoding.
        QCOMPARE(av.AvCmGetCertAttr(signerCertificate, 45, nullptr, nullptr, &size, 0), 0u);
        QByteArray encoded(qsizetype(size), '\0');
        QCOMPARE(av.AvCmGetCertAttr(signerCertificate, 45, nullptr, encoded.data(), &size, 0), 0u);
        QCOMPARE(encoded, certificate.der());
    }
    QCOMPARE(av.AvCmLogout(session, 0), 0u);
}

QTEST_GUILESS_MAIN(TestAvestProvider)
#include "test_avest_provider.moc"
