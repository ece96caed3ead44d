// The login dialog with keys as traders hold them: a key file added with "Добавить ключ…", a
// search for certificates that a slow reader holds up, and the warnings a token gives about
// its PIN before one is typed or sent.
#include "login/pin_notice.h"
#include "login/key_file_import.h"
#include "login/secret_text.h"
#include "login/signer_task.h"
#include "login/zlmClientLoginFm.h"
#include "login/zlmEnterPasswordForm.h"

#include "key_fixture.h"
#include "login_dialog_driving.h"
#include "platform/software_id.h"
#include "signature/Wcrypt2Errors.h"
#include "signature/key_provider.h"
#include "signature/zlmSSVCore.h"
#include "support/dialog_testing.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QAbstractItemView>
#include <QScreen>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <array>
#include <atomic>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using login::TfmClientLogin;
using signature::PinStatus;
using testsupport::child;

namespace {

// Upper bound for every wait in these tests: the QTRY timeouts and each gate's tryAcquire, so a
// gated search that no test releases is still let go after 30 s rather than holding its worker for
// ever.
constexpr int kWaitMs = 30'000;
// The one combo entry shown while a search runs; slowReaderKeepsDialogResponsive compares the list
// against it exactly, so a change of the dialog's wording must be made here too.
const QString kWaitItem = u"Подождите, мы выбираем подходящие сертификаты..."_s;
// Given to openssl through -passout by exportKeyFile and typed into the password form by the tests
// that expect the import to succeed; importRefusalChangesNothing types a different word to get the
// refusal.
const QString kFilePassword = u"Secret-1"_s;
constexpr std::uint32_t kTokenType = 90;
// The PIN makeToken sets on the SoftHSM2 token; the shelf provider ignores PINs and refuses all of
// them.
const QString kTokenPin = u"1234"_s;

// What the test's token provider shows; shared by the signers the dialog makes on its workers.
struct TokenShelf
{
    // Guards only `tokens`; `certificate` is set in init before any dialog exists and only read
    // afterwards, and the counters are atomic, because the provider runs on the dialog's worker
    // threads while the test changes the shelf from the main thread.
    QMutex mutex;
    QMap<QString, PinStatus> tokens; // container name → what its PIN reports
    QByteArray certificate;          // DER, the same for every container
    // A search waits at its own gate (the n-th search at gates[n]) when gated.
    bool gated = false;
    // Semaphores start at zero, so a gated search blocks until its gate is released; only the
    // first eight searches can be held, later ones pass straight through. cleanup releases every
    // gate.
    std::array<QSemaphore, 8> gates;
    // Counts every call to containerNames, gated or not; tests wait on it to know a search has
    // reached the provider and is holding its list.
    std::atomic<int> searches{0};
    // Counts calls to openContainer, that is each PIN that reached the provider:
    // pinReadAgainBeforeLogin expects 0, refusedPinNotRetried exactly 1.
    std::atomic<int> pinSent{0};

    // Used by the tests on the main thread while workers may be reading the map through pinStatus
    // or containerNames.
    void setStatus(const QString &name, const PinStatus &status)
    {
        const QMutexLocker lock(&mutex);
        tokens[name] = status;
    }
};

// Containers of smart cards as a token provider lists them; every PIN sent is refused.
class ShelfTokenProvider : public signature::KeyProvider
{
public:
    // Shares the shelf, so signers still running after a test keep it alive even once init has
    // replaced m_shelf with a new one.
    explicit ShelfTokenProvider(std::shared_ptr<TokenShelf> shelf) : m_shelf(std::move(shelf)) {}

    std::uint32_t type() const override { return kTokenType; }
    QString name() const override { return u"Test Token Provider"_s; }
    QList<QString> containerNames() override
    {
        QList<QString> names;
        {
            const QMutexLocker lock(&m_shelf->mutex);
            // Copied under the lock and the lock dropped before waiting at a gate, so setStatus
            // from the test is never blocked by a held search.
            names = m_shelf->tokens.keys();
        }
        // The names are those of the moment the search began, whenever it is let go.
        const int search = m_shelf->searches++;
        // The result of tryAcquire is ignored: after kWaitMs the search goes on with the same
        // names, as if released.
        if (m_shelf->gated && search < int(m_shelf->gates.size()))
            m_shelf->gates[std::size_t(search)].tryAcquire(1, kWaitMs);
        return names;
    }
    signature::ContainerDescription describeContainer(const QString &name) override
    {
        // Every container is described with its own name as both name and fqcn and with the one
        // shared certificate, Petrov's DER from init.
        signature::ContainerDescription description;
        description.containerName = name;
        description.fqcn = name;
        description.certificate = m_shelf->certificate;
        return description;
    }
    // The PIN argument is ignored; every call is counted and then refused with the wrong-PIN
    // error.
    signature::OpenedKey openContainer(const QString &name, const QString &) override
    {
        ++m_shelf->pinSent;
        {
            // As a card counts a wrong PIN.
            const QMutexLocker lock(&m_shelf->mutex);
            // operator[] adds a default status for a name not yet on the shelf, so the first
            // refusal of an unknown card still records it.
            PinStatus &status = m_shelf->tokens[name];
            // Worked cases: a card at its final try becomes locked=true, finalTry=false,
            // countLow=true, which refusedPinNotRetried relies on; a card with a default status
            // becomes countLow=true and stays unlocked.
            status.locked = status.finalTry;
            status.finalTry = false;
            status.countLow = true;
        }
        // Throws ECryptoError, as importRefusalChangesNothing shows for another code, so the
        // dialog gets a refusal and no opened key.
        signature::raiseCryptoError(signature::codes::SCARD_W_WRONG_CHV);
    }
    // value() returns a default PinStatus for an unknown name and, unlike operator[], adds nothing
    // to the map.
    PinStatus pinStatus(const QString &name) override
    {
        const QMutexLocker lock(&m_shelf->mutex);
        return m_shelf->tokens.value(name);
    }

private:
    std::shared_ptr<TokenShelf> m_shelf;
};

// Answers every message box shown while it lives, and keeps their texts.
class MessageWatch : public QObject
{
public:
    // Every 5 ms the timer accepts whatever QMessageBox is the active modal widget and keeps its
    // text; it fires only while the main event loop runs, which includes a box's own exec, so it
    // must be built before the action that might show one.
    MessageWatch()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->accept();
            }
        });
        m_poll.start(5);
    }
    QStringList texts;

private:
    QTimer m_poll;
};

// The texts in the combo's order, for before-and-after comparisons of the list.
QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// Only plain files, sorted by name, so comparisons of a folder before and after an import don't
// depend on directory order.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Lets PinStatus be a QTest data column and be read back with QFETCH in the PIN tests.
Q_DECLARE_METATYPE(signature::PinStatus)

class TestLoginDialogKeys : public QObject
{
    Q_OBJECT

private:
    login::SignerConfiguration signer() const;
    std::unique_ptr<TfmClientLogin> showDialog();
    void waitForList(TfmClientLogin &dialog);
    // Folder the signer searches for key files; init creates it empty for each test.
    QString containers() const { return m_folder->filePath(u"containers"_s); }
    QString store() const { return m_folder->filePath(u"store"_s); }
    // A key file as `openssl pkcs12 -export` writes it by default.
    QString exportKeyFile(const keyfixture::TestCertificate &identity, const QString &name);
    // Clicks "Добавить ключ…", picks `file` (cancels the choice when empty) and types
    // `password` (cancels the password when null).
    void importThroughButton(TfmClientLogin &dialog, const QString &file, const QString &password);

    // A SoftHSM2 token with Сидоров's key (PIN kTokenPin), made once; the dialog's signer
    // reaches it through the module file when `m_withToken`.
    bool makeToken();

    // Made once in initTestCase; the three traders' certificates are issued by it.
    keyfixture::TestCertificate m_ca;
    keyfixture::TestCertificate m_sidorov;
    // Holds the SoftHSM2 token's files for the whole run, since the token is made once and reused.
    QTemporaryDir m_hsm;
    // Null until makeToken first succeeds; later calls reuse it.
    std::unique_ptr<keyfixture::SoftHsmToken> m_token;
    // Read by signer() when a dialog is made, so tests set it before showDialog; init turns it off
    // again.
    bool m_withToken = false;
    keyfixture::TestCertificate m_ivanov;
    keyfixture::TestCertificate m_petrov;
    // Fresh for each test and removed in cleanup, with the containers and store folders and every
    // exported file inside it.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<TokenShelf> m_shelf;
    // Answers the dialog's login requests with logintest::signatureLoginAnswer; tests count its
    // requests to see what was sent.
    std::unique_ptr<testsupport::ScriptedHttpServer> m_server;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void importedKeyIsSelected();
    void importRefusalChangesNothing();
    void cancelledImportAsksNothingFurther_data();
    void cancelledImportAsksNothingFurther();

    void slowReaderKeepsDialogResponsive();
    void newestSearchWins();
    void closingDuringSearchIsClean();

    void pinNotices_data();
    void pinNotices();
    void pinReadAgainBeforeLogin_data();
    void pinReadAgainBeforeLogin();
    void refusedPinNotRetried();
    void tokenLoginTakesOnePinPerClick();
    void keyFileAndTokenOnScreen();

    void wipedSecretLeavesNoTrace();
};

// Certificates are made once for the whole run; each test copies what it needs into its own
// folder.
void TestLoginDialogKeys::initTestCase()
{
    testsupport::loadTahoma();
    m_ca = keyfixture::makeRsaCa(u"Тестовый УЦ"_s);
    QVERIFY(!m_ca.isNull());
    m_ivanov = keyfixture::issue(m_ca, u"Иванов Иван"_s, u"ООО Ромашка"_s);
    m_petrov = keyfixture::issue(m_ca, u"Петров Петр"_s, u"ОАО Лютик"_s);
    m_sidorov = keyfixture::issue(m_ca, u"Сидоров Сидор"_s, u"ЗАО Василёк"_s);
    QVERIFY(!m_ivanov.isNull() && !m_petrov.isNull() && !m_sidorov.isNull());
}

// Each test starts with empty key folders, a new shelf carrying Petrov's certificate and no cards,
// a new listening server, and no SoftHSM2 token.
void TestLoginDialogKeys::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    QVERIFY(QDir().mkpath(containers()));
    QVERIFY(QDir().mkpath(store()));
    m_shelf = std::make_shared<TokenShelf>();
    m_shelf->certificate = m_petrov.der();
    m_server = std::make_unique<testsupport::ScriptedHttpServer>();
    QVERIFY(m_server->listen());
    m_server->setHandler(logintest::signatureLoginAnswer);
    m_withToken = false;
}

// Returns false, and the caller skips, when the SoftHSM2 module is not installed or the token
// cannot be made; a failed attempt keeps nothing, so the next test tries again.
bool TestLoginDialogKeys::makeToken()
{
    if (m_token)
        return true;
    if (!QFileInfo::exists(keyfixture::SoftHsmToken::modulePath()))
        return false;
    auto token = std::make_unique<keyfixture::SoftHsmToken>();
    // The key is imported under the label "Ключ Сидорова", which is the text the dialog later
    // lists for the token.
    if (!token->create(m_hsm.path(), u"Карта"_s, kTokenPin)
        || !token->importKey(m_sidorov, u"01"_s, u"Ключ Сидорова"_s, true)) {
        qWarning("SoftHSM2 token: %s", qPrintable(token->lastError()));
        return false;
    }
    m_token = std::move(token);
    return true;
}

// Order matters: held searches are released first, then all signer tasks and login threads are
// awaited, and only then are the server and folders removed, so no worker still reaches either.
void TestLoginDialogKeys::cleanup()
{
    // Searches held at their gates are let go, so that none outlives the test.
    for (QSemaphore &gate : m_shelf->gates)
        gate.release(4);
    QVERIFY(login::SignerTask::waitForAll());
    QVERIFY(login::LoginThread::waitForAll());
    m_server.reset();
    m_folder.reset();
}

// Builds the signer the dialog gets: the test's folders for keys, store and trust, the shelf
// provider, a crypto service that always fails, and the SoftHSM2 module only when m_withToken is
// set.
login::SignerConfiguration TestLoginDialogKeys::signer() const
{
    login::SignerConfiguration configuration;
    // Nothing of this machine: no tokens but the test's, no crypto service.
    configuration.settings = signature::SignatureSettings{};
    configuration.settings.containersFolder = containers();
    configuration.settings.storeFolder = store();
    configuration.settings.trustFolder = store();
    if (m_withToken)
        configuration.settings.pkcs11Modules =
            signature::Pkcs11Modules::moduleFile(keyfixture::SoftHsmToken::modulePath());
    // The lambda holds its own copy of the pointer, so the provider always sees the shelf of the
    // test that made the dialog.
    const std::shared_ptr<TokenShelf> shelf = m_shelf;
    configuration.installServices = [shelf](signature::TSimpleSignVerify &signVerify) {
        // The lister always reports failure with an error text, so no crypto service adds
        // containers and only the folders, the shelf and any token are searched.
        signVerify.setCryptoServiceLister(
            [](const signature::TSimpleSignVerify &, QList<signature::TSimpleSignVerify::CryptoServiceListEntry> &,
               QString &error) {
                error = u"Криптосервис недоступен"_s;
                return false;
            });
        signVerify.providers().add(std::make_unique<ShelfTokenProvider>(shelf));
    };
    return configuration;
}

// The connection points at the scripted server's /login; an unexposed window is only warned about,
// because QVERIFY returns from the function and cannot be used in one that returns a value.
std::unique_ptr<TfmClientLogin> TestLoginDialogKeys::showDialog()
{
    auto dialog = std::make_unique<TfmClientLogin>();
    dialog->setWindowTitle(u"Вход"_s);
    dialog->setConnection(platform::SoftwareID, u"1.0.0.0"_s, m_server->url(u"/login"_s).toString(), {}, {}, {});
    dialog->setSignerConfiguration(signer());
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning("the login dialog was not shown");
    return dialog;
}

// Returns once the dialog is in key mode with no search running and the PIN state read for the
// selected certificate has been awaited.
void TestLoginDialogKeys::waitForList(TfmClientLogin &dialog)
{
    QTRY_VERIFY_WITH_TIMEOUT(dialog.loginMode() == login::lmEDS && !dialog.isListingCertificates(), kWaitMs);
    // A token's PIN state is read once it is selected.
    QTest::qWait(50);
    login::SignerTask::waitForAll();
}

// Writes the certificate and key as PEM into the test folder, not into containers, and packs them
// into a .pfx protected by kFilePassword; returns an empty path on any failure, which callers
// check.
QString TestLoginDialogKeys::exportKeyFile(const keyfixture::TestCertificate &identity, const QString &name)
{
    const QString certificate = m_folder->filePath(name + u".crt"_s);
    const QString key = m_folder->filePath(name + u".key"_s);
    const QString file = m_folder->filePath(name + u".pfx"_s);
    if (!keyfixture::writeFile(certificate, identity.pem()) || !keyfixture::writeFile(key, identity.keyPem()))
        return {};
    QProcess openssl;
    // Merged channels, so a failure's warning shows what openssl wrote to stderr as well.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s, {u"pkcs12"_s, u"-export"_s, u"-in"_s, certificate, u"-inkey"_s, key, u"-out"_s, file,
                                 u"-passout"_s, u"pass:"_s + kFilePassword});
    // Success needs openssl to finish within 60 s, exit normally and return code 0.
    const bool made = openssl.waitForFinished(60'000) && openssl.exitStatus() == QProcess::NormalExit
                      && openssl.exitCode() == 0;
    if (!made)
        qWarning("openssl pkcs12 -export: %s", openssl.readAll().constData());
    // The PEM key is removed whether or not openssl succeeded; the .crt stays in the test folder.
    QFile::remove(key);
    return made ? file : QString();
}

// The chooser and the password answer are installed before the click, because the click runs the
// import, with its modal password form, before mouseClick returns.
void TestLoginDialogKeys::importThroughButton(TfmClientLogin &dialog, const QString &file, const QString &password)
{
    // A shared flag, because the chooser is handed to the login code and the test reads the flag
    // after the click.
    const auto fileChosen = std::make_shared<bool>(false);
    login::setKeyFileChooser([file, fileChosen](QWidget *) {
        *fileChosen = true;
        return file;
    });
    // Puts the default chooser back however this function returns, including an early return from
    // a failed QVERIFY.
    const auto restore = qScopeGuard([] { login::setKeyFileChooser({}); });
    std::shared_ptr<bool> passwordTyped;
    // With no file chosen no password form is expected, so none is armed; a null password makes
    // the answer press Cancel.
    if (!file.isEmpty()) {
        passwordTyped = logintest::answerNextModal<login::TEnterPasswordForm>([password](login::TEnterPasswordForm *form) {
            if (password.isNull()) {
                form->btnCancel()->click();
                return;
            }
            form->edtPassword()->setText(password);
            form->btnOk()->click();
        });
    }
    QTest::mouseClick(child<QPushButton>(&dialog, u"ButtonImportKey"_s), Qt::LeftButton);
    QVERIFY(*fileChosen);
    if (passwordTyped)
        QVERIFY(*passwordTyped);
}

// ---- "Добавить ключ…" ----

void TestLoginDialogKeys::importedKeyIsSelected()
{
    // A readable container for Petrov is placed first, so the list holds exactly one entry before
    // the import.
    QVERIFY(keyfixture::writeReadablePkcs12(containers() + u"/petrov.p12"_s, m_petrov, u"x"_s));
    const QString file = exportKeyFile(m_ivanov, u"ivanov"_s);
    QVERIFY(!file.isEmpty());
    auto dialog = showDialog();
    waitForList(*dialog);
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    QCOMPARE(combo->count(), 1);

    auto *import = child<QPushButton>(dialog.get(), u"ButtonImportKey"_s);
    QVERIFY(import->isEnabled());
    QVERIFY(!import->toolTip().isEmpty());
    QVERIFY(!import->accessibleName().isEmpty());
    // Any error box during the import would be accepted and recorded here; the import must show
    // none.
    const MessageWatch messages;
    importThroughButton(*dialog, file, kFilePassword);
    waitForList(*dialog);
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));

    // Two certificates now, and the new one chosen for the trader.
    QCOMPARE(dialog->certificatesList().count(), 2);
    // The imported key is stored in the containers folder beside Petrov's file, giving two files.
    QCOMPARE(folderEntries(containers()).size(), 2);
    QVERIFY(combo->currentIndex() >= 0);
    // The combo's UserRole data is an index into certificatesList, which leads to the certificate
    // the trader would log in with.
    const int at = combo->currentData(Qt::UserRole).toInt();
    const signature::TContainerInfo *chosen = dialog->certificatesList().info(at);
    QVERIFY(chosen->CertData().CertName.contains(u"Иванов"_s));
    QVERIFY(child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled());
}

void TestLoginDialogKeys::importRefusalChangesNothing()
{
    QVERIFY(keyfixture::writeReadablePkcs12(containers() + u"/petrov.p12"_s, m_petrov, u"x"_s));
    const QString file = exportKeyFile(m_ivanov, u"ivanov"_s);
    QVERIFY(!file.isEmpty());
    auto dialog = showDialog();
    waitForList(*dialog);
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    // Snapshots of the list and both folders, compared unchanged once the refusal has been
    // answered.
    const QStringList items = comboItems(combo);
    const QStringList files = folderEntries(containers());
    const QStringList stored = folderEntries(store());

    QString shown;
    // answerNextModal returns a flag set once the next QMessageBox has been answered; QTRY waits
    // on it.
    const auto box = logintest::answerNextModal<QMessageBox>([&shown](QMessageBox *refusal) {
        shown = refusal->text();
        refusal->accept();
    });
    importThroughButton(*dialog, file, u"неверный"_s);
    QTRY_VERIFY_WITH_TIMEOUT(*box, kWaitMs);
    // The catalogue's wrong-password text, as the login shows it.
    QString wrongPassword;
    // The expected text comes from the error catalogue itself, so the test does not repeat its
    // wording.
    try {
        signature::raiseCryptoError(signature::codes::SCARD_E_INVALID_CHV);
    } catch (const signature::ECryptoError &error) {
        wrongPassword = error.message();
    }
    QCOMPARE(shown, wrongPassword);
    QVERIFY(!dialog->isListingCertificates());
    QCOMPARE(comboItems(combo), items);
    QCOMPARE(folderEntries(containers()), files);
    QCOMPARE(folderEntries(store()), stored);
}

void TestLoginDialogKeys::cancelledImportAsksNothingFurther_data()
{
    // Row "file choice cancelled" passes an empty path to the chooser; row "password cancelled"
    // chooses the file and cancels its password form.
    QTest::addColumn<bool>("chooseFile");
    QTest::newRow("file choice cancelled") << false;
    QTest::newRow("password cancelled") << true;
}

void TestLoginDialogKeys::cancelledImportAsksNothingFurther()
{
    QFETCH(bool, chooseFile);
    const QString file = exportKeyFile(m_ivanov, u"ivanov"_s);
    QVERIFY(!file.isEmpty());
    auto dialog = showDialog();
    waitForList(*dialog);
    const QStringList items = comboItems(child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s));

    // Nothing further may appear: no password form after a cancelled choice, no message.
    const MessageWatch messages;
    bool passwordAsked = false;
    QTimer watch;
    // Only in the first row is any password form a failure, so only then is it recorded and
    // rejected; in the second row importThroughButton answers the form itself.
    connect(&watch, &QTimer::timeout, this, [&passwordAsked, chooseFile] {
        if (auto *form = qobject_cast<login::TEnterPasswordForm *>(QApplication::activeModalWidget());
            form && !chooseFile) {
            passwordAsked = true;
            form->reject();
        }
    });
    watch.start(5);
    // The null password is what makes importThroughButton press Cancel on the form in the second
    // row.
    importThroughButton(*dialog, chooseFile ? file : QString(), QString());
    // Leaves 200 ms for any form or message that would appear late.
    QTest::qWait(200);
    watch.stop();
    QVERIFY(!passwordAsked);
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));
    QVERIFY(!dialog->isListingCertificates());
    QCOMPARE(comboItems(child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s)), items);
    // Nothing was put into the containers folder in this test, and a cancelled import must add
    // nothing.
    QVERIFY(folderEntries(containers()).isEmpty());
}

// ---- the search off the window's thread ----

void TestLoginDialogKeys::slowReaderKeepsDialogResponsive()
{
    // The first search blocks at gate 0 until the test releases it.
    m_shelf->gated = true;
    m_shelf->setStatus(u"Карта Петрова"_s, {});
    auto dialog = showDialog();
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    // From here the search is held in the provider and the dialog shows its waiting state.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isListingCertificates(), kWaitMs);

    // The reader holds the search; the window goes on painting and taking clicks.
    QCOMPARE(comboItems(combo), QStringList{kWaitItem});
    QVERIFY(!combo->isEnabled());
    for (const QString &button : {u"ButtonRefreshCertificateList"_s, u"ButtonImportKey"_s, u"ButtonLogin"_s})
        QVERIFY2(!child<QPushButton>(dialog.get(), button)->isEnabled(), qPrintable(button));
    // The timer firing within 2 s shows the event loop keeps running while the worker is blocked.
    bool ticked = false;
    QTimer::singleShot(20, this, [&ticked] { ticked = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ticked, 2'000);
    testsupport::saveScreenshot(*dialog, u"login_dialog_searching"_s);
    // The other ways of logging in are there meanwhile.
    QTest::mouseClick(child<QRadioButton>(dialog.get(), u"RadioButtonLoginByIDCard"_s), Qt::LeftButton);
    QCOMPARE(dialog->loginMode(), login::lmIDCard);
    QTest::mouseClick(child<QRadioButton>(dialog.get(), u"RadioButtonLoginByEDS"_s), Qt::LeftButton);
    QVERIFY(!combo->isEnabled());
    QVERIFY(dialog->isListingCertificates());

    // Releasing gate 0 lets the one held search return its single card, which is then selected.
    m_shelf->gates[0].release();
    waitForList(*dialog);
    QCOMPARE(comboItems(combo), QStringList{u"Карта Петрова"_s});
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(combo->isEnabled());
    QVERIFY(child<QPushButton>(dialog.get(), u"ButtonRefreshCertificateList"_s)->isEnabled());
    QVERIFY(child<QPushButton>(dialog.get(), u"ButtonImportKey"_s)->isEnabled());
    QVERIFY(child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled());
}

void TestLoginDialogKeys::newestSearchWins()
{
    m_shelf->gated = true;
    m_shelf->setStatus(u"Первая карта"_s, {});
    auto dialog = showDialog();
    // The first search has copied its names, only "Первая карта", and is held at gate 0.
    QTRY_COMPARE_WITH_TIMEOUT(m_shelf->searches.load(), 1, kWaitMs);
    // A card inserted meanwhile, and a second search begun before the first has ended.
    m_shelf->setStatus(u"Вторая карта"_s, {});
    dialog->RefreshCertificatesList();
    QTRY_COMPARE_WITH_TIMEOUT(m_shelf->searches.load(), 2, kWaitMs);

    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    // The second search is let go first and must fill the list on its own.
    m_shelf->gates[1].release();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isListingCertificates(), kWaitMs);
    // The order is the provider's: QMap keys are sorted, and "В" comes before "П".
    const QStringList newest{u"Вторая карта"_s, u"Первая карта"_s};
    QCOMPARE(comboItems(combo), newest);
    // The older search ends last and is forgotten.
    m_shelf->gates[0].release();
    QVERIFY(login::SignerTask::waitForAll());
    QCOMPARE(comboItems(combo), newest);
    QCOMPARE(dialog->certificatesList().count(), 2);
}

void TestLoginDialogKeys::closingDuringSearchIsClean()
{
    m_shelf->gated = true;
    m_shelf->setStatus(u"Карта Петрова"_s, {});
    auto dialog = showDialog();
    // The search is held in the provider while the dialog is closed.
    QTRY_VERIFY_WITH_TIMEOUT(m_shelf->searches.load() == 1, kWaitMs);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QElapsedTimer closing;
    closing.start();
    // Cancel must finish the dialog at once, emitting finished exactly once.
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonCancel"_s), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!dialog->isVisible());
    dialog.reset();
    // Under one second shows closing and destroying the dialog did not wait for the held search,
    // which would last up to kWaitMs.
    QVERIFY2(closing.elapsed() < 1'000, qPrintable(QString::number(closing.elapsed())));

    // The reader answers after the window is gone: nothing reaches it, nothing is shown.
    m_shelf->gates[0].release();
    QVERIFY(login::SignerTask::waitForAll());
    QVERIFY(!QApplication::activeModalWidget());
}

// ---- a token's PIN ----

void TestLoginDialogKeys::pinNotices_data()
{
    // Judged by the notices each row expects, the braces give in order a PIN pad, a low count, a
    // final try and a lock; the last row shows both of its notices joined by one space.
    QTest::addColumn<PinStatus>("status");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("pinField");
    QTest::addColumn<bool>("loginAllowed");

    QTest::newRow("nothing to say") << PinStatus{} << QString() << true << true;
    QTest::newRow("PIN pad") << PinStatus{true, false, false, false} << login::pinOnReaderText() << false << true;
    QTest::newRow("a wrong PIN before") << PinStatus{false, true, false, false} << login::pinCountLowText() << true
                                        << true;
    QTest::newRow("final try") << PinStatus{false, true, true, false} << login::pinFinalTryText() << true << true;
    QTest::newRow("locked") << PinStatus{false, true, false, true} << login::pinLockedText() << false << false;
    QTest::newRow("PIN pad, final try") << PinStatus{true, false, true, false}
                                        << login::pinOnReaderText() + u' ' + login::pinFinalTryText() << false
                                        << true;
}

void TestLoginDialogKeys::pinNotices()
{
    QFETCH(PinStatus, status);
    QFETCH(QString, notice);
    QFETCH(bool, pinField);
    QFETCH(bool, loginAllowed);
    // Set before the dialog is shown, so the first search and its PIN read already see this state.
    m_shelf->setStatus(u"Карта Петрова"_s, status);
    auto dialog = showDialog();
    waitForList(*dialog);

    auto *label = child<QLabel>(dialog.get(), u"LabelLoginByEDSPinNotice"_s);
    auto *pin = child<QLineEdit>(dialog.get(), u"EditLoginByEDSCertificatePassword"_s);
    QCOMPARE(child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s)->currentText(), u"Карта Петрова"_s);
    // The notice label is shown only when there is something to say, and then with exactly the
    // expected text.
    QCOMPARE(label->isVisible(), !notice.isEmpty());
    QCOMPARE(label->text(), notice);
    // The PIN field is always shown; rows with a PIN pad or a lock only disable it.
    QVERIFY(pin->isVisible());
    QCOMPARE(pin->isEnabled(), pinField);
    // A PIN typed on the reader's pad leaves the field empty, and the login goes ahead.
    QCOMPARE(child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled(), loginAllowed);
    if (!notice.isEmpty())
        testsupport::saveScreenshot(*dialog, u"login_dialog_pin_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
}

void TestLoginDialogKeys::pinReadAgainBeforeLogin_data()
{
    QTest::addColumn<PinStatus>("meanwhile");
    QTest::addColumn<QString>("message");
    QTest::newRow("locked meanwhile") << PinStatus{false, true, false, true} << login::pinLockedText();
    QTest::newRow("final try meanwhile") << PinStatus{false, true, true, false} << login::pinFinalTryText();
    QTest::newRow("a wrong PIN meanwhile") << PinStatus{false, true, false, false} << login::pinCountLowText();
}

void TestLoginDialogKeys::pinReadAgainBeforeLogin()
{
    QFETCH(PinStatus, meanwhile);
    QFETCH(QString, message);
    // The card is clean when chosen, so the login button starts enabled and the notice empty.
    m_shelf->setStatus(u"Карта Петрова"_s, {});
    auto dialog = showDialog();
    waitForList(*dialog);
    auto *login = child<QPushButton>(dialog.get(), u"ButtonLogin"_s);
    QVERIFY(login->isEnabled());
    QTest::keyClicks(child<QLineEdit>(dialog.get(), u"EditLoginByEDSCertificatePassword"_s), u"123456"_s);

    // Another program has used the card since it was chosen: the PIN is not sent, the trader
    // is told why, and the notice shows the card's state.
    m_shelf->setStatus(u"Карта Петрова"_s, meanwhile);
    QString shown;
    const auto box = logintest::answerNextModal<QMessageBox>([&shown](QMessageBox *told) {
        shown = told->text();
        told->accept();
    });
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(*box, kWaitMs);
    QCOMPARE(shown, message);
    // The PIN never reached the provider and nothing was sent to the server.
    QCOMPARE(m_shelf->pinSent.load(), 0);
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(login::SignerTask::waitForAll());
    QCOMPARE(child<QLabel>(dialog.get(), u"LabelLoginByEDSPinNotice"_s)->text(), message);
    // Only a locked card leaves the login button disabled; the other states still allow a try.
    QCOMPARE(login->isEnabled(), !meanwhile.locked);
}

void TestLoginDialogKeys::refusedPinNotRetried()
{
    // Only the final-try flag is set, so the notice warns of the last try before anything is
    // typed.
    m_shelf->setStatus(u"Карта Петрова"_s, PinStatus{false, false, true, false});
    auto dialog = showDialog();
    waitForList(*dialog);
    QCOMPARE(child<QLabel>(dialog.get(), u"LabelLoginByEDSPinNotice"_s)->text(), login::pinFinalTryText());
    QTest::keyClicks(child<QLineEdit>(dialog.get(), u"EditLoginByEDSCertificatePassword"_s), u"000000"_s);

    // The last try is spent once, by the trader's click; the refusal locks the card.
    QString shown;
    const auto box = logintest::answerNextModal<QMessageBox>([&shown](QMessageBox *told) {
        shown = told->text();
        told->accept();
    });
    // openContainer refuses this PIN and turns the final try into a lock.
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonLogin"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(*box, kWaitMs);
    QVERIFY(!shown.isEmpty());
    QVERIFY(login::LoginThread::waitForAll());
    QVERIFY(login::SignerTask::waitForAll());
    // Exactly one PIN reached the card: the refusal was not followed by a second attempt.
    QCOMPARE(m_shelf->pinSent.load(), 1);
    // The refused PIN is cleared from the field, and the reread state shows the card locked with
    // login disabled.
    QVERIFY(child<QLineEdit>(dialog.get(), u"EditLoginByEDSCertificatePassword"_s)->text().isEmpty());
    QCOMPARE(child<QLabel>(dialog.get(), u"LabelLoginByEDSPinNotice"_s)->text(), login::pinLockedText());
    QVERIFY(!child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled());
}

// A real card (SoftHSM2): a wrong PIN is refused once, with no second attempt, and the right
// one logs in with the token's signature.
void TestLoginDialogKeys::tokenLoginTakesOnePinPerClick()
{
    // Without the SoftHSM2 module the test is skipped rather than failed.
    if (!makeToken())
        QSKIP("SoftHSM2 is not installed (tools/ensure-deps.sh installs it)");
    m_withToken = true;
    auto dialog = showDialog();
    waitForList(*dialog);
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    // The only entry is the token key by its label; the shelf holds no cards in this test.
    QCOMPARE(comboItems(combo), QStringList{u"Ключ Сидорова"_s});
    QCOMPARE(combo->currentIndex(), 0);
    auto *pin = child<QLineEdit>(dialog.get(), u"EditLoginByEDSCertificatePassword"_s);
    QVERIFY(pin->isEnabled());
    auto *login = child<QPushButton>(dialog.get(), u"ButtonLogin"_s);

    // A wrong PIN, which the token itself refuses.
    QTest::keyClicks(pin, u"0000"_s);
    QString refusal;
    const auto box = logintest::answerNextModal<QMessageBox>([&refusal](QMessageBox *told) {
        refusal = told->text();
        told->accept();
    });
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(*box, kWaitMs);
    QVERIFY(!refusal.isEmpty());
    QVERIFY(login::LoginThread::waitForAll());
    QVERIFY(login::SignerTask::waitForAll());
    // The key and the clock were fetched once; nothing was sent signed.
    QCOMPARE(m_server->requests().size(), 2);
    // The refused PIN is cleared before the right one is typed.
    QVERIFY(pin->text().isEmpty());

    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    QTest::keyClicks(pin, kTokenPin);
    QTest::mouseClick(login, Qt::LeftButton);
    QVERIFY(accepted.wait(kWaitMs));
    QCOMPARE(dialog->SessionKey(), u"SESSION-DS"_s);
    // The right PIN brings three more requests; the fifth, at index 4, carries the body checked
    // below.
    QCOMPARE(m_server->requests().size(), 5);
    QVERIFY2(m_server->requests().at(4).body.contains(">76!!!"), m_server->requests().at(4).body.constData());
}

// The dialog as a trader sees it with a key file just added and a card in the reader; on a
// real display (QT_QPA_PLATFORM=xcb) the screen's own picture is kept too.
void TestLoginDialogKeys::keyFileAndTokenOnScreen()
{
    if (!makeToken())
        QSKIP("SoftHSM2 is not installed (tools/ensure-deps.sh installs it)");
    m_withToken = true;
    const QString file = exportKeyFile(m_ivanov, u"ivanov"_s);
    QVERIFY(!file.isEmpty());
    auto dialog = showDialog();
    // Centred so that screenshots of the dialog and its open list are taken in the same place.
    dialog->centreOnScreen();
    waitForList(*dialog);
    const MessageWatch messages;
    importThroughButton(*dialog, file, kFilePassword);
    waitForList(*dialog);
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    // The token key and the imported key file, with the imported key selected rather than the
    // token.
    QCOMPARE(combo->count(), 2);
    QVERIFY(combo->findText(u"Ключ Сидорова"_s) >= 0);
    QVERIFY(combo->currentIndex() >= 0);
    QVERIFY(combo->currentText() != u"Ключ Сидорова"_s);

    testsupport::saveScreenshot(*dialog, u"login_dialog_key_file_and_token"_s);
    const QString folder = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    // Screen grabs are kept only on an X11 display and only when a folder for them is given.
    if (QGuiApplication::platformName() == u"xcb"_s && !folder.isEmpty()) {
        // Gives the window time to be drawn on screen before its area is grabbed.
        QTest::qWait(300);
        const QRect frame = dialog->frameGeometry();
        // Window 0 grabs the screen itself, cut to the dialog's frame, decorations included.
        const QPixmap screen =
            dialog->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        QVERIFY(screen.save(QDir(folder).filePath(u"screen_login_dialog_key_file_and_token.png"_s)));
        combo->showPopup();
        QTest::qWait(300);
        // The open list's window joined with the dialog's frame, so one picture holds both.
        const QRect popup = combo->view()->window()->frameGeometry().united(frame);
        QVERIFY(dialog->screen()
                    ->grabWindow(0, popup.x(), popup.y(), popup.width(), popup.height())
                    .save(QDir(folder).filePath(u"screen_login_dialog_list_open.png"_s)));
        combo->hidePopup();
    }
}

// ---- what the threads keep of a password ----

void TestLoginDialogKeys::wipedSecretLeavesNoTrace()
{
    // A string with its own buffer, so the wipe may overwrite it in place.
    QString secret = login::privateCopy(u"секретный PIN 1234"_s);
    const QChar *buffer = secret.constData();
    const qsizetype length = secret.size();
    login::wipeSecret(secret);
    QVERIFY(secret.isEmpty());
    // The buffer stays ours, overwritten.
    QCOMPARE(secret.constData(), buffer);
    // Each of the string's former characters must now be zero.
    for (qsizetype i = 0; i < length; ++i)
        QCOMPARE(buffer[i].unicode(), char16_t(0));

    // A string shared with another holder is let go, not overwritten under that holder.
    const QString field = u"в поле ввода"_s + QString::number(7);
    QString shared = field;
    login::wipeSecret(shared);
    QVERIFY(shared.isEmpty());
    // The other holder still reads "в поле ввода7" after the wipe.
    QCOMPARE(field, u"в поле ввода7"_s);
}

// Creates the application the widgets need and runs every private slot as a test, each between
// init and cleanup.
QTEST_MAIN(TestLoginDialogKeys)
#include "test_login_dialog_keys.moc"
