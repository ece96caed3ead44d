// Key tokens found with no set-up: SoftHSM2 reached only through the module registry (a
// module file in this test's own p11-kit configuration, no module path given to the signer),
// tokens of one label and key id told apart by their serial numbers, each PIN reaching its
// own token, certificates shown by tokens that hide their keys, keys that want the PIN for
// every signature, the "none" setting, and a token added while the signer lives.

#include "key_fixture.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/pkcs11_provider.h"
#include "signature/zlmSSVCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <libp11.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace signature;
using keyfixture::TestCertificate;
using namespace Qt::StringLiterals;

#if defined(__SANITIZE_ADDRESS__)
// libp11 loses the copy of the PIN it keeps for logging in again (a leak of the library, which
// the leak suppressions name); the full unwinder reaches libp11's frame.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace {

const QString kLabel = u"Торги"_s;
const QString kPinA = u"1111"_s;
const QString kPinB = u"2222"_s;
const QString kPinHidden = u"3333"_s;
constexpr std::uint32_t kTokenType = 76;
const QString kSystemSoftHsmRegistration = u"/usr/share/p11-kit/modules/softhsm2.module"_s;

// p11-kit reads no user configuration in a process run by root: the test then runs again as
// the unprivileged user, when the build can be reached by that user.
bool everyFolderOpenToOthers(const QString &path)
{
    QFileInfo info(path);
    for (QString folder = info.absolutePath(); !folder.isEmpty() && folder != u"/"_s;
         folder = QFileInfo(folder).absolutePath()) {
        struct stat status{};
        if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !(status.st_mode & S_IXOTH))
            return false;
    }
    struct stat status{};
    return ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &status) == 0 && (status.st_mode & S_IXOTH);
}

void runAsUnprivilegedUserWhenRoot(int argc, char **argv)
{
    const char *setpriv = "/usr/bin/setpriv";
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0 || !everyFolderOpenToOthers(QString::fromLocal8Bit(argv[0])))
        return;
    std::vector<char *> arguments{const_cast<char *>(setpriv), const_cast<char *>("--reuid=65534"),
                                  const_cast<char *>("--regid=65534"), const_cast<char *>("--clear-groups")};
    arguments.insert(arguments.end(), argv, argv + argc);
    arguments.push_back(nullptr);
    ::execv(setpriv, arguments.data());
}

QStringList tokenNames(const ContainerList &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i) {
        if (list.info(i)->ProviderType() == kTokenType)
            names.append(list.info(i)->FQCN());
    }
    names.sort();
    return names;
}

// A card put into a reader while the signer lives: a token made in the free slot through a
// registry module of this process's own. SoftHSM2 shows no token another process makes after
// it started, only the ones made through it. Returns the new token's serial number, or an
// empty text with the reason in `error`.
QString insertToken(const QString &label, const QString &pin, const TestCertificate &owner, QString &error)
{
    const QByteArray soPin("87654321");
    const QByteArray userPin = pin.toUtf8();
    const QByteArray tokenLabel = label.toUtf8();
    QByteArray keyLabel("Вставлен");
    unsigned char id[] = {0x01};

    PKCS11_CTX *context = PKCS11_CTX_new();
    if (PKCS11_CTX_load(context, QFile::encodeName(Pkcs11Provider::registryModulePath()).constData()) != 0) {
        PKCS11_CTX_free(context);
        error = u"the registry's module does not load"_s;
        return {};
    }
    PKCS11_SLOT *slotList = nullptr;
    unsigned int count = 0;
    // The slot whose token is (not) initialised and (has) the label, from a fresh list.
    auto find = [&](bool initialised) -> PKCS11_SLOT * {
        if (slotList)
            PKCS11_release_all_slots(context, slotList, count);
        slotList = nullptr;
        count = 0;
        if (PKCS11_enumerate_slots(context, &slotList, &count) != 0)
            return nullptr;
        for (unsigned int i = 0; i < count; ++i) {
            const PKCS11_TOKEN *token = slotList[i].token;
            if (token && bool(token->initialized) == initialised
                && (!initialised || QByteArray(token->label).trimmed() == tokenLabel))
                return &slotList[i];
        }
        return nullptr;
    };

    QString serial;
    PKCS11_SLOT *slot = find(false);
    if (!slot || PKCS11_init_token(slot->token, soPin.constData(), tokenLabel.constData()) != 0)
        error = u"no free slot to make a token in"_s;
    else if (!(slot = find(true)))
        error = u"the new token is not listed"_s;
    else if (PKCS11_open_session(slot, 1) != 0 || PKCS11_login(slot, 1, soPin.constData()) != 0
             || PKCS11_init_pin(slot->token, userPin.constData()) != 0 || PKCS11_logout(slot) != 0
             || PKCS11_login(slot, 0, userPin.constData()) != 0
             || PKCS11_store_private_key(slot->token, owner.key(), keyLabel.data(), id, sizeof id) != 0
             || PKCS11_store_certificate(slot->token, owner.x509(), keyLabel.data(), id, sizeof id, nullptr) != 0)
        error = u"the new token takes no user PIN, key or certificate"_s;
    else
        serial = QString::fromUtf8(slot->token->serialnr).trimmed();
    ERR_clear_error();
    if (slotList)
        PKCS11_release_all_slots(context, slotList, count);
    PKCS11_CTX_unload(context);
    PKCS11_CTX_free(context);
    return serial;
}

} // namespace

class TestTokens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tokensOfOneLabelAndKeyIdAreTwoContainers();
    void eachTokenOpensWithItsOwnPin_data();
    void eachTokenOpensWithItsOwnPin();
    void wrongPinTouchesOnlyItsToken();
    void nameWithoutSerialNumberFittingTwoTokensOpensNone();
    void hiddenKeysListTheirCertificates_data();
    void hiddenKeysListTheirCertificates();
    void noneListsNoToken();
    void tokenAddedLaterAppearsOnTheNextListing();

private:
    // The signer of a desk with no set-up: no software containers, no store, the registry's
    // tokens.
    SignatureSettings registrySettings() const;
    QString nameOf(const keyfixture::SoftHsmToken &token, const QString &keyId) const
    {
        return u"\\\\.\\"_s + token.label() + u"\\"_s + token.serialNumber() + u"\\"_s + keyId;
    }

    QTemporaryDir m_dir;
    TestCertificate m_ca;
    TestCertificate m_ownerA;
    TestCertificate m_ownerB;
    TestCertificate m_hiddenOwner;
    TestCertificate m_everySignatureOwner;
    TestCertificate m_noIdOwner;
    keyfixture::SoftHsmToken m_tokenA;
    keyfixture::SoftHsmToken m_tokenB;
    keyfixture::SoftHsmToken m_hiddenToken;
};

SignatureSettings TestTokens::registrySettings() const
{
    SignatureSettings settings;
    settings.containersFolder = m_dir.filePath(u"no containers"_s);
    settings.storeFolder = m_dir.filePath(u"no store"_s);
    settings.pkcs11Modules = Pkcs11Modules::systemRegistry();
    return settings;
}

void TestTokens::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString module = keyfixture::SoftHsmToken::modulePath();
    if (!QFileInfo::exists(module))
        QSKIP("SoftHSM2 is not installed (tools/ensure-deps.sh installs it)");

    // The user's own registration of SoftHSM2, and the system's one switched off for this
    // program: the tokens are reached through this test's configuration only.
    const QString config = m_dir.filePath(u"home/.config"_s);
    QVERIFY(QDir().mkpath(config + u"/pkcs11/modules"_s));
    QVERIFY(keyfixture::writeFile(config + u"/pkcs11/modules/quarrel-test-softhsm.module"_s,
                                  "module: " + QFile::encodeName(module) + "\n"));
    QVERIFY(keyfixture::writeFile(config + u"/pkcs11/modules/softhsm2.module"_s,
                                  "disable-in: " + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()
                                      + "\n"));
    qputenv("HOME", QFile::encodeName(m_dir.filePath(u"home"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    if (::geteuid() == 0) {
        if (!QFileInfo::exists(kSystemSoftHsmRegistration))
            QSKIP("p11-kit reads no user configuration for root, and the system registers no SoftHSM2");
        qInfo("run by root: p11-kit ignores the user configuration, the system's SoftHSM2 registration is used");
    }

    m_ca = keyfixture::makeRsaCa(u"Тестовый УЦ"_s);
    m_ownerA = keyfixture::issue(m_ca, u"Первый Владелец"_s);
    m_ownerB = keyfixture::issue(m_ca, u"Второй Владелец"_s);
    m_hiddenOwner = keyfixture::issue(m_ca, u"Скрытый Ключ"_s);
    m_everySignatureOwner = keyfixture::issue(m_ca, u"Каждая Подпись"_s);
    m_noIdOwner = keyfixture::issue(m_ca, u"Без Номера"_s);
    QVERIFY(!m_ownerA.isNull() && !m_ownerB.isNull() && !m_hiddenOwner.isNull() && !m_everySignatureOwner.isNull()
            && !m_noIdOwner.isNull());

    // Two cards of one model: the same label, the same key id.
    const QString store = m_dir.filePath(u"hsm"_s);
    QVERIFY2(m_tokenA.create(store, kLabel, kPinA), qPrintable(m_tokenA.lastError()));
    QVERIFY2(m_tokenA.importKey(m_ownerA, u"01"_s, u"Ключ"_s, true), qPrintable(m_tokenA.lastError()));
    QVERIFY2(m_tokenB.create(store, kLabel, kPinB), qPrintable(m_tokenB.lastError()));
    QVERIFY2(m_tokenB.importKey(m_ownerB, u"01"_s, u"Ключ"_s, true), qPrintable(m_tokenB.lastError()));
    QVERIFY(m_tokenA.serialNumber() != m_tokenB.serialNumber());

    // A token that shows nothing of its keys before login, one of them wanting the PIN for
    // every signature.
    QVERIFY2(m_hiddenToken.create(store, u"Скрытый"_s, kPinHidden), qPrintable(m_hiddenToken.lastError()));
    QVERIFY2(m_hiddenToken.importPrivateKeyAndCertificate(m_hiddenOwner, u"0A"_s, u"Скрытый"_s, false),
             qPrintable(m_hiddenToken.lastError()));
    QVERIFY2(m_hiddenToken.importPrivateKeyAndCertificate(m_everySignatureOwner, u"0B"_s, u"Каждая"_s, true),
             qPrintable(m_hiddenToken.lastError()));
    QVERIFY2(m_hiddenToken.importPrivateKeyAndCertificate(m_noIdOwner, QString(), u"Без номера"_s, false),
             qPrintable(m_hiddenToken.lastError()));
}

void TestTokens::tokensOfOneLabelAndKeyIdAreTwoContainers()
{
    TSimpleSignVerify signer(registrySettings());
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    const QString nameA = nameOf(m_tokenA, u"01"_s);
    const QString nameB = nameOf(m_tokenB, u"01"_s);
    QStringList expected{nameA, nameB, nameOf(m_hiddenToken, u"0A"_s), nameOf(m_hiddenToken, u"0B"_s),
                         nameOf(m_hiddenToken, QString())};
    expected.sort();
    QCOMPARE(tokenNames(list), expected);

    const TContainerInfo *a = keyfixture::containerByFqcn(list, nameA);
    const TContainerInfo *b = keyfixture::containerByFqcn(list, nameB);
    QVERIFY(a && b);
    QCOMPARE(a->ContainerName(), u"Ключ"_s);
    QCOMPARE(b->ContainerName(), u"Ключ"_s);
    QCOMPARE(a->CertData().CertEncodedData, m_ownerA.der());
    QCOMPARE(b->CertData().CertEncodedData, m_ownerB.der());
    QCOMPARE(a->ProviderName(), u"ZELM PKCS#11 Token Provider"_s);
}

void TestTokens::eachTokenOpensWithItsOwnPin_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<quint32>("error");
    QTest::newRow("first card, its PIN") << true << kPinA << 0u;
    QTest::newRow("second card, its PIN") << false << kPinB << 0u;
    QTest::newRow("first card, the second's PIN") << true << kPinB << codes::SCARD_W_WRONG_CHV;
    QTest::newRow("second card, the first's PIN") << false << kPinA << codes::SCARD_W_WRONG_CHV;
}

void TestTokens::eachTokenOpensWithItsOwnPin()
{
    QFETCH(bool, first);
    QFETCH(QString, pin);
    QFETCH(quint32, error);
    TSimpleSignVerify signer(registrySettings());
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    const TContainerInfo *container = keyfixture::containerByFqcn(list, nameOf(first ? m_tokenA : m_tokenB, u"01"_s));
    QVERIFY(container);
    try {
        const OpenedKey opened = signer.openContainerKey(*container, pin);
        QCOMPARE(error, 0u);
        QCOMPARE(X509_cmp(opened.certificate(), (first ? m_ownerA : m_ownerB).x509()), 0);
        QVERIFY(keyfixture::signsAndVerifies(opened.certificate(), opened.key()));
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), error);
    }
}

// SoftHSM2 never locks a PIN, but flags a wrong one (CKF_USER_PIN_COUNT_LOW) until the next
// good login: the flags show which token the PIN was tried on.
void TestTokens::wrongPinTouchesOnlyItsToken()
{
    TSimpleSignVerify signer(registrySettings());
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    const TContainerInfo *a = keyfixture::containerByFqcn(list, nameOf(m_tokenA, u"01"_s));
    const TContainerInfo *b = keyfixture::containerByFqcn(list, nameOf(m_tokenB, u"01"_s));
    QVERIFY(a && b);
    // Good logins first: neither token remembers an earlier wrong PIN.
    { const OpenedKey opened = signer.openContainerKey(*a, kPinA); }
    { const OpenedKey opened = signer.openContainerKey(*b, kPinB); }
    QVERIFY(!signer.containerPinStatus(*a).countLow);
    QVERIFY(!signer.containerPinStatus(*b).countLow);

    try {
        signer.openContainerKey(*a, u"9999"_s);
        QFAIL("a wrong PIN opened the key");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), codes::SCARD_W_WRONG_CHV);
        QCOMPARE(e.message(), u"Смарт-карта недоступна - указан неверный PIN-код."_s);
    }
    const PinStatus afterWrongA = signer.containerPinStatus(*a);
    const PinStatus untouchedB = signer.containerPinStatus(*b);
    QVERIFY(afterWrongA.countLow);
    QVERIFY(!afterWrongA.locked);
    QVERIFY(!afterWrongA.protectedAuthenticationPath);
    QVERIFY(!untouchedB.countLow);

    // The right PIN still opens the first card, and clears its flag.
    {
        const OpenedKey opened = signer.openContainerKey(*a, kPinA);
        QVERIFY(keyfixture::signsAndVerifies(opened.certificate(), opened.key()));
    }
    QVERIFY(!signer.containerPinStatus(*a).countLow);
}

// A name of the label-only form, as older versions wrote it, fits both cards: no PIN is sent.
void TestTokens::nameWithoutSerialNumberFittingTwoTokensOpensNone()
{
    TSimpleSignVerify signer(registrySettings());
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    TContainerInfo labelOnly;
    labelOnly.setProviderType(kTokenType);
    labelOnly.setFQCN(u"\\\\.\\"_s + kLabel + u"\\01"_s);
    try {
        signer.openContainerKey(labelOnly, u"9999"_s);
        QFAIL("a name fitting two tokens opened one");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), codes::NTE_BAD_KEYSET);
    }
    QVERIFY(!signer.containerPinStatus(*keyfixture::containerByFqcn(list, nameOf(m_tokenA, u"01"_s))).countLow);
    QVERIFY(!signer.containerPinStatus(*keyfixture::containerByFqcn(list, nameOf(m_tokenB, u"01"_s))).countLow);
}

void TestTokens::hiddenKeysListTheirCertificates_data()
{
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<QString>("holder");
    QTest::newRow("private key objects, certificate shown") << u"0A"_s << u"Скрытый Ключ"_s;
    QTest::newRow("key wanting the PIN for every signature") << u"0B"_s << u"Каждая Подпись"_s;
    QTest::newRow("key and certificate without an id") << QString() << u"Без Номера"_s;
}

void TestTokens::hiddenKeysListTheirCertificates()
{
    QFETCH(QString, keyId);
    QFETCH(QString, holder);
    TSimpleSignVerify signer(registrySettings());
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    const TContainerInfo *container = keyfixture::containerByFqcn(list, nameOf(m_hiddenToken, keyId));
    QVERIFY(container);
    QVERIFY(container->IsCertInCont());
    QVERIFY2(container->CertContName().contains(holder), qPrintable(container->CertContName()));
    const OpenedKey opened = signer.openContainerKey(*container, kPinHidden);
    QVERIFY(keyfixture::signsAndVerifies(opened.certificate(), opened.key()));
    // A second signature with the same key asks for the PIN again, and gets it.
    QVERIFY(keyfixture::signsAndVerifies(opened.certificate(), opened.key()));
}

void TestTokens::noneListsNoToken()
{
    SignatureSettings settings = registrySettings();
    settings.pkcs11Modules = Pkcs11Modules::none();
    TSimpleSignVerify signer(settings);
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListAll);
    QCOMPARE(tokenNames(list), QStringList());
    QVERIFY(!signer.GetCryptoProvidersType().contains(kTokenType));
}

// The card is inserted while the dialog is open: "Обновить" lists it.
void TestTokens::tokenAddedLaterAppearsOnTheNextListing()
{
    TSimpleSignVerify signer(registrySettings());
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    const QStringList before = tokenNames(list);
    QCOMPARE(before.size(), 5);

    const TestCertificate owner = keyfixture::issue(m_ca, u"Поздний Владелец"_s);
    QString error;
    // A label with the name's separator and escape character in it.
    const QString serial = insertToken(u"Вставлен\\100%"_s, u"4444"_s, owner, error);
    QVERIFY2(!serial.isEmpty(), qPrintable(error));

    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    const QString name = u"\\\\.\\Вставлен%5C100%25\\"_s + serial + u"\\01"_s;
    QStringList expected = QStringList(before) << name;
    expected.sort();
    QCOMPARE(tokenNames(list), expected);
    const TContainerInfo *container = keyfixture::containerByFqcn(list, name);
    QVERIFY(container);
    const OpenedKey opened = signer.openContainerKey(*container, u"4444"_s);
    QVERIFY(keyfixture::signsAndVerifies(opened.certificate(), opened.key()));
}

int main(int argc, char **argv)
{
    runAsUnprivilegedUserWhenRoot(argc, argv);
    QCoreApplication app(argc, argv);
    TestTokens test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tokens.moc"
