// The login dialog on real windows: its three modes and when it lets the user log in, the
// certificate list from PKCS#12 containers and a crypto service, the login round trip
// against a scripted login service on loopback, Cancel during a login, and the component's
// checks of its arguments.
#include "login/zlmClientLogin.h"
#include "login/signer_task.h"
#include "login/zlmClientLoginFm.h"

#include "key_fixture.h"
#include "login_dialog_driving.h"
#include "platform/software_id.h"
#include "platform/tcolor.h"
#include "signature/key_provider.h"
#include "signature/zlmSSVCore.h"
#include "support/soap_answer.h"
#include "support/dialog_testing.h"
#include "support/scripted_http_server.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using login::TfmClientLogin;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;
using logintest::operationAnswer;
using logintest::signatureLoginAnswer;
using testsupport::child;

using testsupport::saveScreenshot;

namespace {

// Exercises the login dialog and the TClientLogin component through real widgets, a loopback
// ScriptedHttpServer and temporary key folders. init gives every test a fresh folder with
// containers and store subfolders and a listening server, and cleanup waits for all LoginThread
// and SignerTask workers before dropping them, so no worker outlives what it uses. signer()
// snapshots the per-test service subjects and broken-provider flag into a SignerConfiguration.
// openDialog() wires a dialog to the server's /login URL with that configuration and waits for the
// certificate search. Tests therefore arrange containers, certificates and server responses before
// calling openDialog().
constexpr int kWaitMs = 30'000;
// Set as the dialog's window title by openDialog and as the component's caption; the tests compare
// message box titles against it, so error boxes must carry the caption as their title.
const QString kCaption = u"Торги с применением формульного ценообразования. Подача заявок"_s;
// The single combo item expected when neither the containers folder nor the crypto service yields
// a certificate; QCOMPARE matches it exactly, trailing space included.
const QString kNoCertificateItem = u"Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить "_s;
// Expected as the combo's current text once a provider raises an error during the search, as in
// failedEnumerationShown.
const QString kListFailedItem = u"При поиске сертификатов возникла ошибка :("_s;
// Protects the m_p12 bytes built in initTestCase; the passwordless m_p12WithoutPassword is written
// with an empty password instead.
const QString kP12Password = u"ключ-1"_s;
// Base colour the dialog gives to the inputs of the modes not in use.
const QColor kSilver(192, 192, 192);


// Types as a keyboard would, Cyrillic included (keyClicks takes Latin letters only).
void typeInto(QWidget *widget, const QString &text)
{
    // Each character goes as its own key click with Qt::Key_unknown and the character as the event
    // text, so the line edit inserts it as typed text; an empty string sends nothing.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Shared between the polling timer and the test: the timer fills it in when a box appears, and the
// test reads it after its waits.
struct SeenBox
{
    // Becomes true only when a QMessageBox was caught and answered; stays false if 3000 polls pass
    // without one, so the test's check fails.
    bool seen = false;
    // Set when a login dialog other than the expected one became modal; the poller rejects that
    // dialog so a blocking Execute returns instead of hanging.
    bool loginDialogShown = false;
    QString title;
    QString text;
    // What the login dialog showed while the box was up.
    QString passwordWhileShown = u"<not read>"_s;
};

// Waits for the next modal message box, records it and presses OK. Call before the action
// that opens the box.
std::shared_ptr<SeenBox> answerNextMessageBox(QPointer<TfmClientLogin> dialog = {},
                                              const QString &passwordEdit = u"EditLoginByPasswordUserPassword"_s)
{
    // Held through shared_ptr so the record outlives this function and the timer, which deletes
    // itself once done.
    auto seen = std::make_shared<SeenBox>();
    // Parented to the application, not to a dialog, so it keeps firing inside nested modal loops
    // and is not destroyed with the dialog.
    auto *poll = new QTimer(qApp);
    // 10 ms per tick with the 3000-tick limit below gives up after about 30 s (3000 × 10 ms), the
    // same span as kWaitMs.
    poll->setInterval(10);
    // On the heap because the lambda captures by value and must keep one count across every call.
    auto tries = std::make_shared<int>(0);
    // Using poll as the context object drops the connection when the timer is deleted.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, tries, dialog, passwordEdit] {
        QWidget *modal = QApplication::activeModalWidget();
        // With the default null dialog argument any login dialog counts as unexpected, as in
        // argumentsChecked, where Execute must fail before showing one; it is rejected on each
        // tick it is seen.
        if (auto *shown = qobject_cast<TfmClientLogin *>(modal); shown && shown != dialog) {
            // Not what was expected: closed, so that the test goes on to fail.
            seen->loginDialogShown = true;
            shown->reject();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Keeps polling while no box is modal; the counter only advances on ticks without a box,
        // so it gives up after 3000 empty ticks.
        if (!box && ++*tries < 3000)
            return;
        // The timer stops both on finding a box and on giving up; deleteLater because it is still
        // inside its own timeout handler.
        poll->stop();
        poll->deleteLater();
        if (!box)
            return;
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        // Read while the box is still modal, so the test can prove the field was emptied before
        // the message appeared.
        if (dialog)
            seen->passwordWhileShown = child<QLineEdit>(dialog, passwordEdit)->text();
        // Pressing OK ends the box's modal loop and hands control back to the code that showed it.
        box->button(QMessageBox::Ok)->click();
    });
    poll->start();
    return seen;
}

// Builds a LoginByPassword SOAP answer whose AuthorizedUserData fields the component exposes as
// SessionKey, TraderID, FirmID and Role.
ScriptedResponse loginAnswer(const QString &sessionKey, int trader, int firm, int role)
{
    // Each field is a typed element with an HTML-escaped UTF-8 value, e.g. field("IDFirm", "int",
    // "1001") gives <IDFirm xsi:type="xsd:int">1001</IDFirm>.
    const auto field = [](const char *name, const char *type, const QString &value) {
        return QByteArray("<") + name + " xsi:type=\"xsd:" + type + "\">" + value.toHtmlEscaped().toUtf8() + "</"
               + name + ">";
    };
    return operationAnswer("LoginByPassword",
                           "<AuthorizedUserData xsi:type=\"NS2:TAuthorizedUserData\" xmlns:NS2=\"urn:LoginClasses\">"
                               + field("SessionKey", "string", sessionKey)
                               + field("IDTrader", "int", QString::number(trader))
                               + field("IDFirm", "int", QString::number(firm))
                               + field("IDRole", "int", QString::number(role)) + "</AuthorizedUserData>");
}

// A SOAP Server fault with HTTP status 500; failedLoginShown expects the dialog to show the
// faultstring text unchanged.
ScriptedResponse faultAnswer(const QString &message)
{
    return ScriptedResponse::xml(
        testsupport::soapEnvelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>"
                     + message.toHtmlEscaped().toUtf8()
                     + "</faultstring><detail><NS1:ELoginException xmlns:NS1=\"urn:LoginIntf\"/></detail>"
                       "</SOAP-ENV:Fault>"),
        500);
}

// A non-SOAP HTML reply with the given HTTP status; delayMs holds it back, which lets
// identityCardModeAlwaysReady keep a login pending for 20 s while it clicks again and cancels.
ScriptedResponse statusAnswer(int status, int delayMs = 0)
{
    ScriptedResponse response;
    response.status = status;
    response.body = "<html><body>error</body></html>";
    response.headers = {{"Content-Type", "text/html"}};
    response.delayMs = delayMs;
    return response;
}

// A provider whose containers cannot be enumerated.
class BrokenProvider : public signature::KeyProvider
{
public:
    std::uint32_t type() const override { return 80; }
    QString name() const override { return u"Broken Provider"_s; }
    // Every entry point raises the same crypto error, so the certificate search fails whichever of
    // them it calls first; signer() adds this provider only when m_brokenProvider is set.
    QList<QString> containerNames() override { signature::raiseCryptoError(0x80090016); }
    signature::ContainerDescription describeContainer(const QString &) override
    {
        signature::raiseCryptoError(0x80090016);
    }
    signature::OpenedKey openContainer(const QString &, const QString &) override
    {
        signature::raiseCryptoError(0x80090016);
    }
};

} // namespace

// A QtTest object: each private slot runs as a test function, with init and cleanup around every
// one and initTestCase once before all; the private helpers and members carry per-test state into
// signer() and openDialog().
class TestLoginDialog : public QObject
{
    Q_OBJECT

private:
    // What the certificate list will find: PKCS#12 files in the containers folder, the
    // crypto service's certificates, or a provider that fails.
    void addContainer(const QString &name, bool withoutPassword = false);
    // Only records the subjects; they take effect through signer(), so this must be called before
    // openDialog().
    void offerServiceCertificates(const QStringList &subjects);
    // The returned configuration captures the current subjects and flag by value, so later changes
    // do not reach a dialog already configured.
    login::SignerConfiguration signer();

    // Returns only after the first certificate search has ended, so tests can read the combo
    // straight away.
    std::unique_ptr<TfmClientLogin> openDialog();
    void waitForList(TfmClientLogin &dialog);
    void choose(TfmClientLogin &dialog, login::TLoginMode mode);

    // PKCS#12 bytes built once in initTestCase and copied into each test's containers folder by
    // addContainer.
    QByteArray m_p12;
    QByteArray m_p12WithoutPassword;
    // Recreated for every test by init and reset by cleanup only after the workers have been
    // waited for.
    std::unique_ptr<QTemporaryDir> m_folder;
    QStringList m_serviceCertificates;
    // Cleared in init, so a broken provider set by one test does not reach the next.
    bool m_brokenProvider = false;
    // Fresh for every test, so recorded requests and scripted responses never carry over between
    // tests.
    std::unique_ptr<ScriptedHttpServer> m_server;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensInCertificateMode_data();
    void opensInCertificateMode();
    void cryptoServiceCertificateAsksForPassword();
    void failedEnumerationShown();
    void longNamesTakeTallerItems();
    void passwordModeNeedsBothFields_data();
    void passwordModeNeedsBothFields();
    void identityCardModeAlwaysReady();
    void argumentsChecked_data();
    void argumentsChecked();
    void passwordLoginThroughComponent();
    void certificateLoginSignsTheKey();
    void failedLoginShown_data();
    void failedLoginShown();
    void cancelStopsLogin_data();
    void cancelStopsLogin();
    void labelsFitWithoutTahoma();
};

// Builds the key material once: an RSA CA, an identity it issues, and two PKCS#12 files of that
// identity, one protected by kP12Password and one with an empty password. The bytes are read into
// memory because the scratch directory is removed when this function returns.
void TestLoginDialog::initTestCase()
{
    // labelsFitWithoutTahoma removes all application fonts and restores them through this same
    // call.
    testsupport::loadTahoma();
    const auto ca = keyfixture::makeRsaCa(u"Тестовый УЦ"_s);
    QVERIFY(!ca.isNull());
    const auto identity = keyfixture::issue(ca, u"Иванов Иван"_s, u"ООО Ромашка"_s);
    QVERIFY(!identity.isNull());
    QTemporaryDir scratch;
    const QString file = scratch.filePath(u"identity.p12"_s);
    QVERIFY(keyfixture::writeReadablePkcs12(file, identity, kP12Password));
    // Yields an empty array when the file cannot be opened, which the following QVERIFY turns into
    // a failure.
    const auto readAll = [](const QString &path) {
        QFile read(path);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    m_p12 = readAll(file);
    QVERIFY(!m_p12.isEmpty());
    const QString open = scratch.filePath(u"open.p12"_s);
    QVERIFY(keyfixture::writeReadablePkcs12(open, identity, QString()));
    m_p12WithoutPassword = readAll(open);
    QVERIFY(!m_p12WithoutPassword.isEmpty());
}

void TestLoginDialog::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // signer() points containersFolder at containers and both storeFolder and trustFolder at
    // store.
    QVERIFY(QDir(m_folder->path()).mkpath(u"containers"_s));
    QVERIFY(QDir(m_folder->path()).mkpath(u"store"_s));
    m_serviceCertificates.clear();
    m_brokenProvider = false;
    m_server = std::make_unique<ScriptedHttpServer>();
    // A server that failed to listen would leave every URL and port the tests use meaningless, so
    // the test stops here.
    QVERIFY(m_server->listen());
}

void TestLoginDialog::cleanup()
{
    // Workers are waited for first: a LoginThread or SignerTask still running could reach the
    // server or the folder after they were destroyed.
    QVERIFY(login::LoginThread::waitForAll());
    QVERIFY(login::SignerTask::waitForAll());
    m_server.reset();
    m_folder.reset();
}

void TestLoginDialog::addContainer(const QString &name, bool withoutPassword)
{
    // Writes <name>.p12 into the containers folder; the list shows it under that name, e.g.
    // "Иванов", as opensInCertificateMode checks.
    QVERIFY(keyfixture::writeFile(m_folder->filePath(u"containers/"_s + name + u".p12"_s),
                                  withoutPassword ? m_p12WithoutPassword : m_p12));
}

void TestLoginDialog::offerServiceCertificates(const QStringList &subjects)
{
    m_serviceCertificates = subjects;
}

login::SignerConfiguration TestLoginDialog::signer()
{
    login::SignerConfiguration configuration;
    configuration.settings.containersFolder = m_folder->filePath(u"containers"_s);
    configuration.settings.storeFolder = m_folder->filePath(u"store"_s);
    configuration.settings.trustFolder = m_folder->filePath(u"store"_s);
    // PKCS#12 modules and the Avest library path are switched off for the search, leaving the
    // folder containers and the hooks installed below.
    configuration.settings.pkcs11Modules = signature::Pkcs11Modules::none();
    configuration.settings.avestLibraryPath.clear();
    // Copied into locals so the lambda captures values rather than this, which may differ by the
    // time services are installed.
    const QStringList subjects = m_serviceCertificates;
    const bool broken = m_brokenProvider;
    configuration.installServices = [subjects, broken](signature::TSimpleSignVerify &signer) {
        signer.setCryptoServiceLister(
            [subjects](const signature::TSimpleSignVerify &, QList<signature::TSimpleSignVerify::CryptoServiceListEntry> &list,
                       QString &error) {
                // With no subjects the lister fails; the dialog then shows the hint item rather
                // than kListFailedItem, as the "none" row of opensInCertificateMode expects.
                if (subjects.isEmpty()) {
                    error = u"Криптосервис недоступен"_s;
                    return false;
                }
                // Each subject gets an identifier CS-1, CS-2, ... in the order given.
                int id = 0;
                for (const QString &subject : subjects)
                    list.append({subject, u"CS-"_s + QString::number(++id)});
                return true;
            });
        if (broken)
            signer.providers().add(std::make_unique<BrokenProvider>());
    };
    return configuration;
}

std::unique_ptr<TfmClientLogin> TestLoginDialog::openDialog()
{
    auto dialog = std::make_unique<TfmClientLogin>();
    dialog->setWindowTitle(kCaption);
    // The login URL is the scripted server's /login path; the three trailing arguments are left
    // empty.
    dialog->setConnection(platform::SoftwareID, u"1.0.0.0"_s, m_server->url(u"/login"_s).toString(), {}, {}, {});
    dialog->setSignerConfiguration(signer());
    dialog->centreOnScreen();
    dialog->show();
    dialog->activateWindow();
    // Only a warning: some window managers refuse activation, and the tests can still drive the
    // widgets directly.
    if (!QTest::qWaitForWindowActive(dialog.get()))
        qWarning("the login dialog did not become active");
    waitForList(*dialog);
    return dialog;
}

// Waits until three things hold at once: EDS mode, no search running, and the first item no longer
// the waiting text; failing that within kWaitMs fails the test.
void TestLoginDialog::waitForList(TfmClientLogin &dialog)
{
    auto *combo = child<QComboBox>(&dialog, u"ComboBoxLoginByEDSCertificateID"_s);
    // The search runs on a worker; the list shows its result once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.loginMode() == login::lmEDS && !dialog.isListingCertificates()
                                 && combo->itemText(0) != u"Подождите, мы выбираем подходящие сертификаты..."_s,
                             kWaitMs);
}

// Clicks the mode's radio button as a user would, then checks the dialog switched; lmEDS is the
// fallback for any mode other than password and ID card.
void TestLoginDialog::choose(TfmClientLogin &dialog, login::TLoginMode mode)
{
    const QString radio = mode == login::lmPassword ? u"RadioButtonLoginByPassword"_s
                          : mode == login::lmIDCard ? u"RadioButtonLoginByIDCard"_s
                                                    : u"RadioButtonLoginByEDS"_s;
    QTest::mouseClick(child<QRadioButton>(&dialog, radio), Qt::LeftButton);
    QCOMPARE(dialog.loginMode(), mode);
}

void TestLoginDialog::opensInCertificateMode_data()
{
    QTest::addColumn<QStringList>("containers");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");

    QTest::newRow("one certificate, preselected") << QStringList{u"Иванов"_s} << QStringList{u"Иванов"_s} << 0;
    // A selection of -1 means no current item: with two certificates the dialog leaves the choice
    // to the user.
    QTest::newRow("two certificates, the user chooses")
        << QStringList{u"Иванов"_s, u"Петров"_s} << QStringList{u"Иванов"_s, u"Петров"_s} << -1;
    // The hint is the current item (index 0), yet certificatesList() stays empty, so the count
    // checked below is 0.
    QTest::newRow("none: the hint") << QStringList{} << QStringList{kNoCertificateItem} << 0;
}

void TestLoginDialog::opensInCertificateMode()
{
    QFETCH(QStringList, containers);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    // Containers must be written before openDialog, whose search reads the folder.
    for (const QString &name : containers)
        addContainer(name);

    auto dialog = openDialog();
    QCOMPARE(dialog->size(), QSize(408, 384));
    QVERIFY(child<QRadioButton>(dialog.get(), u"RadioButtonLoginByEDS"_s)->isChecked());
    QVERIFY(!child<QRadioButton>(dialog.get(), u"RadioButtonLoginByPassword"_s)->isChecked());
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown.append(combo->itemText(i));
    QCOMPARE(shown, items);
    QCOMPARE(combo->currentIndex(), selected);
    // The hint item is not a certificate, so the count tracks the containers only.
    QCOMPARE(dialog->certificatesList().count(), containers.size());

    // A PKCS#12 container's password is asked for with a chosen certificate; the container
    // may have none, so a blank one does not keep the button disabled.
    auto *password = child<QLineEdit>(dialog.get(), u"EditLoginByEDSCertificatePassword"_s);
    // The password field appears only with a real certificate selected; the two-certificate row
    // has none selected yet.
    QCOMPARE(password->isVisible(), selected >= 0 && !containers.isEmpty());
    QCOMPARE(child<QLabel>(dialog.get(), u"LabelLoginByEDSCertificatePassword"_s)->isVisible(), password->isVisible());
    QCOMPARE(password->hasFocus(), password->isVisible());
    QCOMPARE(child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled(), selected >= 0 && !containers.isEmpty());
    // With nothing to choose, focus goes to the refresh button instead of the password field.
    if (containers.isEmpty())
        QVERIFY(child<QPushButton>(dialog.get(), u"ButtonRefreshCertificateList"_s)->hasFocus());

    // The certificate panel is the one in use; the others are greyed.
    QCOMPARE(child<QFrame>(dialog.get(), u"PanelLoginByEDS"_s)->frameShape(), QFrame::Panel);
    QCOMPARE(child<QFrame>(dialog.get(), u"PanelLoginByPassword"_s)->frameShape(), QFrame::NoFrame);
    QCOMPARE(child<QWidget>(dialog.get(), u"PanelLoginByEDS"_s)->palette().color(QPalette::Window), QColor(192, 220, 192));
    QCOMPARE(child<QWidget>(dialog.get(), u"PanelLoginByPassword"_s)->palette().color(QPalette::Window),
             QColor(248, 236, 215));
    QCOMPARE(child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserName"_s)->palette().color(QPalette::Base), kSilver);
    QVERIFY(!child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserName"_s)->isEnabled());
    QVERIFY(child<QLabel>(dialog.get(), u"ImageCardReaderDisabled"_s)->isVisible());
    QVERIFY(!child<QLabel>(dialog.get(), u"ImageCardReader"_s)->isVisible());

    if (selected == 0 && !containers.isEmpty())
        saveScreenshot(*dialog, u"login_dialog_certificate"_s);
    if (containers.isEmpty())
        saveScreenshot(*dialog, u"login_dialog_no_certificate"_s);

    // Refreshing finds what has been added meanwhile.
    addContainer(u"Сидоров"_s);
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonRefreshCertificateList"_s), Qt::LeftButton);
    waitForList(*dialog);
    QVERIFY(combo->findText(u"Сидоров"_s) >= 0);
    // Refreshing adds exactly the new container, e.g. two containers give three entries.
    QCOMPARE(dialog->certificatesList().count(), containers.size() + 1);
}

void TestLoginDialog::cryptoServiceCertificateAsksForPassword()
{
    addContainer(u"Иванов"_s);
    offerServiceCertificates({u"Петров Петр (ОАО Лютик)"_s});
    auto dialog = openDialog();
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    auto *password = child<QLineEdit>(dialog.get(), u"EditLoginByEDSCertificatePassword"_s);
    auto *login = child<QPushButton>(dialog.get(), u"ButtonLogin"_s);
    // One container plus one service certificate give two items.
    QCOMPARE(combo->count(), 2);
    const int service = combo->findText(u"Петров Петр (ОАО Лютик)"_s);
    QVERIFY(service >= 0);

    // Setting the index from code triggers the same reaction as a user's choice.
    combo->setCurrentIndex(service);
    QVERIFY(password->isVisible());
    QVERIFY(password->isEnabled());
    QVERIFY(child<QLabel>(dialog.get(), u"LabelLoginByEDSCertificatePassword"_s)->isVisible());
    QVERIFY(password->hasFocus());
    // A service certificate needs a password: three blanks keep the button disabled, and only real
    // characters typed after them enable it.
    QVERIFY(!login->isEnabled());
    typeInto(password, u"   "_s);
    QVERIFY(!login->isEnabled());
    typeInto(password, u"секрет"_s);
    QVERIFY(login->isEnabled());
    saveScreenshot(*dialog, u"login_dialog_crypto_service"_s);

    // A software container may have no password: the field stays, emptied, and a blank one
    // is allowed.
    combo->setCurrentIndex(1 - service);
    QVERIFY(password->isVisible());
    QVERIFY(password->text().isEmpty());
    QVERIFY(login->isEnabled());
}

void TestLoginDialog::failedEnumerationShown()
{
    addContainer(u"Иванов"_s);
    // Set before openDialog because signer() reads the flag when the dialog is configured.
    m_brokenProvider = true;
    auto dialog = openDialog();
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    QCOMPARE(combo->currentText(), kListFailedItem);
    QVERIFY(!child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled());
    // The other ways of logging in still work.
    choose(*dialog, login::lmPassword);
    typeInto(child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserName"_s), u"ivan"_s);
    typeInto(child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserPassword"_s), u"x"_s);
    QVERIFY(child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled());
}

void TestLoginDialog::longNamesTakeTallerItems()
{
    const QString shortName = u"Иванов Иван"_s;
    QString longName = u"Индивидуальный предприниматель Константинопольский Константин Константинович"_s;
    longName += u" (ООО Международная торгово-промышленная компания по закупкам и сбыту) на период с 01.01.2026 по 31.12.2026"_s;
    offerServiceCertificates({shortName, longName});
    auto dialog = openDialog();
    auto *combo = child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s);
    QCOMPARE(combo->count(), 2);
    QAbstractItemView *view = combo->view();
    // A one-line item is expected to be the font height plus 5 pixels; the long name must wrap to
    // at least two lines, hence at least 2 × lineSpacing + 5.
    const QFontMetrics metrics(combo->font());
    const int shortHeight = view->sizeHintForRow(0);
    const int longHeight = view->sizeHintForRow(1);
    QCOMPARE(shortHeight, metrics.height() + 5);
    QVERIFY2(longHeight >= 2 * metrics.lineSpacing() + 5, qPrintable(QString::number(longHeight)));
    QVERIFY(longHeight > shortHeight);
    // The shown popup must lay the long row out at the height its size hint gives, not merely
    // report it.
    combo->showPopup();
    QTRY_VERIFY(view->isVisible());
    QTRY_VERIFY(view->visualRect(combo->model()->index(1, 0)).height() == longHeight);
    saveScreenshot(*view->window(), u"login_dialog_certificate_list"_s);
    combo->hidePopup();
}

void TestLoginDialog::passwordModeNeedsBothFields_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("nothing typed") << QString() << QString() << false;
    // Both fields are judged after trimming: blanks alone count as empty, while " ivan " is
    // accepted.
    QTest::newRow("user name of blanks") << u"   "_s << u"секрет"_s << false;
    QTest::newRow("password of blanks") << u"ivan"_s << u"  "_s << false;
    QTest::newRow("both") << u" ivan "_s << u"секрет"_s << true;
}

void TestLoginDialog::passwordModeNeedsBothFields()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    addContainer(u"Иванов"_s);
    auto dialog = openDialog();
    choose(*dialog, login::lmPassword);

    auto *userEdit = child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserName"_s);
    QVERIFY(userEdit->isEnabled());
    QVERIFY(userEdit->hasFocus());
    // The active mode's inputs get the window colour; the inactive certificate combo turns silver,
    // is disabled and loses its selection.
    QCOMPARE(userEdit->palette().color(QPalette::Base), platform::colorFromTColor(platform::clWindow));
    QCOMPARE(child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s)->palette().color(QPalette::Base),
             kSilver);
    QVERIFY(!child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s)->isEnabled());
    QCOMPARE(child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s)->currentIndex(), -1);
    QCOMPARE(child<QFrame>(dialog.get(), u"PanelLoginByPassword"_s)->frameShape(), QFrame::Panel);
    QCOMPARE(child<QFrame>(dialog.get(), u"PanelLoginByEDS"_s)->frameShape(), QFrame::NoFrame);

    // The "nothing typed" row types empty strings, which send no keys at all.
    typeInto(userEdit, user);
    typeInto(child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserPassword"_s), password);
    QCOMPARE(child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled(), enabled);
    if (enabled)
        saveScreenshot(*dialog, u"login_dialog_password"_s);

    // Back to certificates: the typed user name and password do not stay behind.
    choose(*dialog, login::lmEDS);
    QVERIFY(userEdit->text().isEmpty());
    QVERIFY(!userEdit->isEnabled());
}

void TestLoginDialog::identityCardModeAlwaysReady()
{
    // Every request waits 20 s for a 503, so the card login stays pending while the test clicks
    // again and cancels.
    m_server->setDefaultResponse(statusAnswer(503, 20'000));
    auto dialog = openDialog();
    auto *login = child<QPushButton>(dialog.get(), u"ButtonLogin"_s);
    // No container is added, so in certificate mode the button is disabled; ID card mode needs no
    // input at all.
    QVERIFY(!login->isEnabled());
    choose(*dialog, login::lmIDCard);
    QVERIFY(login->isEnabled());
    QVERIFY(child<QLabel>(dialog.get(), u"ImageCardReader"_s)->isVisible());
    QVERIFY(!child<QLabel>(dialog.get(), u"ImageCardReaderDisabled"_s)->isVisible());
    QCOMPARE(child<QLabel>(dialog.get(), u"LabelLoginByIDCardUL1"_s)->palette().color(QPalette::WindowText),
             platform::colorFromTColor(platform::clWindowText));
    QCOMPARE(child<QFrame>(dialog.get(), u"PanelLoginByIDCard"_s)->frameShape(), QFrame::Panel);
    saveScreenshot(*dialog, u"login_dialog_id_card"_s);

    // Made before the click, so the first request cannot slip past it.
    QSignalSpy asked(m_server.get(), &ScriptedHttpServer::requestReceived);
    QTest::mouseClick(login, Qt::LeftButton);
    QVERIFY(dialog->isLoginInProcess());
    // The button stays enabled during a card login, which lets the test start it again below.
    QVERIFY(login->isEnabled());
    QVERIFY(!child<QWidget>(dialog.get(), u"PanelLoginByEDS"_s)->isEnabled());
    QVERIFY(!child<QWidget>(dialog.get(), u"PanelLoginByPassword"_s)->isEnabled());
    QVERIFY(child<QWidget>(dialog.get(), u"PanelLoginByIDCard"_s)->isEnabled());
    QVERIFY(asked.wait(kWaitMs));

    // Started again, the card login replaces the one under way; Cancel then stops it, and
    // neither reports back (a forgotten first attempt would outlast the wait for the workers).
    QTest::mouseClick(login, Qt::LeftButton);
    // A second request reaching the server shows the repeated click started a new attempt.
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 2, kWaitMs);
    dialog->reject();
    QVERIFY(!dialog->isLoginInProcess());
    // Waiting for all workers and then draining events gives any late result its chance to show a
    // box; none may appear.
    QVERIFY(login::LoginThread::waitForAll());
    QCoreApplication::processEvents();
    QVERIFY(!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
}

void TestLoginDialog::argumentsChecked_data()
{
    QTest::addColumn<QString>("loginUrl");
    QTest::addColumn<QString>("softwareId");
    QTest::addColumn<QString>("message");

    // Either missing argument must stop Execute with its message before any dialog or request; the
    // second row's URL is only there to be non-empty.
    QTest::newRow("no login URL") << QString() << platform::SoftwareID << u"Не задан путь подключения"_s;
    QTest::newRow("no application id") << u"http://127.0.0.1:1/login"_s << QString()
                                       << u"Не задан идентификатор приложения"_s;
}

void TestLoginDialog::argumentsChecked()
{
    QFETCH(QString, loginUrl);
    QFETCH(QString, softwareId);
    QFETCH(QString, message);

    login::TClientLogin component;
    component.setCaption(kCaption);
    component.setLoginURL(loginUrl);
    component.setSoftwareID(softwareId);
    component.setSignerConfiguration(signer());
    // Must be armed before Execute, which blocks in a modal loop until the box is answered.
    const auto seen = answerNextMessageBox();
    QVERIFY(!component.Execute());
    QVERIFY(!seen->loginDialogShown);
    QVERIFY(seen->seen);
    QCOMPARE(seen->text, message);
    QCOMPARE(seen->title, kCaption);
    QVERIFY(component.SessionKey().isEmpty());
    // The checks fail before any call leaves the component.
    QVERIFY(m_server->requests().isEmpty());
}

void TestLoginDialog::passwordLoginThroughComponent()
{
    m_server->setDefaultResponse(loginAnswer(u"SESSION-42"_s, 17, 1001, 3));
    login::TClientLogin component;
    component.setCaption(kCaption);
    // A host that does not resolve: only through the proxy does the call reach the service.
    component.setLoginURL(u"  http://login.invalid/login "_s);
    component.setProxy(u"127.0.0.1:"_s + QString::number(m_server->port()));
    component.setSoftwareID(platform::SoftwareID);
    component.setSignerConfiguration(signer());

    bool driven = false;
    // Runs once the component's modal dialog is spinning its event loop; if no modal login dialog
    // is found, driven stays false and the test fails.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<TfmClientLogin *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // On a failed check the QTRY and QCOMPARE macros return from this lambda only, leaving
        // driven false for the outer check.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->loginMode() == login::lmEDS, kWaitMs);
        QCOMPARE(dialog->windowTitle(), kCaption);
        choose(*dialog, login::lmPassword);
        typeInto(child<QLineEdit>(dialog, u"EditLoginByPasswordUserName"_s), u"  ivan "_s);
        typeInto(child<QLineEdit>(dialog, u"EditLoginByPasswordUserPassword"_s), u" secret  "_s);
        // Set before the click, since the click starts the login whose success ends Execute.
        driven = true;
        QTest::mouseClick(child<QPushButton>(dialog, u"ButtonLogin"_s), Qt::LeftButton);
    });
    QVERIFY(component.Execute());
    QVERIFY(driven);
    QCOMPARE(component.SessionKey(), u"SESSION-42"_s);
    QCOMPARE(component.TraderID(), 17);
    QCOMPARE(component.FirmID(), 1001);
    QCOMPARE(component.Role(), 3);

    // The dialog hands over the trimmed user name and password (its MD5 in upper-case hex).
    QCOMPARE(m_server->requests().size(), 1);
    const QByteArray request = m_server->requests().first().body;
    QVERIFY2(request.contains(">ivan<"), request.constData());
    QVERIFY2(request.contains("5EBE2294ECD0E0F08EAB7690D2A6EE69"), request.constData());
    // Sent through the proxy, the request line carries the full URL rather than just a path.
    QCOMPARE(m_server->requests().first().target, QByteArray("http://login.invalid/login/soap/ILoginSRV"));
}

void TestLoginDialog::certificateLoginSignsTheKey()
{
    // A passwordless container, so the login can start without typing anything.
    addContainer(u"Иванов"_s, true);
    m_server->setHandler(signatureLoginAnswer);
    auto dialog = openDialog();
    QCOMPARE(child<QComboBox>(dialog.get(), u"ComboBoxLoginByEDSCertificateID"_s)->currentText(), u"Иванов"_s);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonLogin"_s), Qt::LeftButton);
    // The certificate panel is locked while the login runs.
    QVERIFY(!child<QWidget>(dialog.get(), u"PanelLoginByEDS"_s)->isEnabled());
    QVERIFY(accepted.wait(kWaitMs));
    QCOMPARE(dialog->SessionKey(), u"SESSION-DS"_s);
    QCOMPARE(dialog->TraderID(), 21);
    QCOMPARE(dialog->FirmID(), 1002);
    QCOMPARE(dialog->Role(), 4);
    QVERIFY(!dialog->isLoginInProcess());

    // The chosen container signed the key: its provider type leads the signature text.
    const QList<testsupport::RecordedRequest> requests = m_server->requests();
    // The signed login takes three requests; the third carries the signature text.
    QCOMPARE(requests.size(), 3);
    QVERIFY2(requests.at(2).body.contains(">75!!!"), requests.at(2).body.constData());
}

void TestLoginDialog::failedLoginShown_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");

    // A 401 status is shown as "(401) " followed by its text.
    QTest::newRow("password, 401") << statusAnswer(401) << int(login::lmPassword) << u"(401) Не авторизован"_s;
    QTest::newRow("password, refused by the server")
        << faultAnswer(u"Неверное имя пользователя или пароль"_s) << int(login::lmPassword)
        << u"Неверное имя пользователя или пароль"_s;
    // With only one service certificate offered and no container, it is preselected and its
    // password field shows.
    QTest::newRow("crypto-service certificate, 401")
        << statusAnswer(401) << int(login::lmEDS) << u"(401) Не авторизован"_s;
}

void TestLoginDialog::failedLoginShown()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(int, mode);
    QFETCH(QString, message);
    m_server->setDefaultResponse(response);
    offerServiceCertificates({u"Петров Петр (ОАО Лютик)"_s});
    auto dialog = openDialog();
    QString passwordName = u"EditLoginByEDSCertificatePassword"_s;
    QString panelName = u"PanelLoginByEDS"_s;
    if (mode == login::lmPassword) {
        choose(*dialog, login::lmPassword);
        typeInto(child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserName"_s), u"ivan"_s);
        passwordName = u"EditLoginByPasswordUserPassword"_s;
        panelName = u"PanelLoginByPassword"_s;
    }
    auto *password = child<QLineEdit>(dialog.get(), passwordName);
    QVERIFY(password->isVisible());
    typeInto(password, u"неверный"_s);

    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // Given the dialog and its password field, the poller reads the field while the box is still
    // up.
    const auto seen = answerNextMessageBox(dialog.get(), passwordName);
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonLogin"_s), Qt::LeftButton);
    QVERIFY(!child<QWidget>(dialog.get(), panelName)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(seen->seen, kWaitMs);
    QCOMPARE(seen->text, message);
    QCOMPARE(seen->title, kCaption);
    // Cleared before the message, for the next attempt.
    QCOMPARE(seen->passwordWhileShown, QString());
    QCOMPARE(dialog->focusWidget(), password);

    // The dialog stays open for another attempt.
    QVERIFY(dialog->isVisible());
    QVERIFY(finished.isEmpty());
    QVERIFY(!dialog->isLoginInProcess());
    QVERIFY(child<QWidget>(dialog.get(), panelName)->isEnabled());
    // The password was cleared, so the button is disabled until something new is typed.
    QVERIFY(!child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled());
    typeInto(password, u"другой"_s);
    QVERIFY(child<QPushButton>(dialog.get(), u"ButtonLogin"_s)->isEnabled());
}

void TestLoginDialog::cancelStopsLogin_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("mode");
    // The three rows end a password login in the three ways a user can close the dialog.
    QTest::newRow("Cancel") << u"cancel"_s << int(login::lmPassword);
    QTest::newRow("close button") << u"close"_s << int(login::lmPassword);
    QTest::newRow("Esc") << u"escape"_s << int(login::lmPassword);
    // The worker keeps its own copy of the container: the dialog and its list may go first.
    QTest::newRow("certificate, dialog freed at once") << u"cancel"_s << int(login::lmEDS);
}

void TestLoginDialog::cancelStopsLogin()
{
    QFETCH(QString, how);
    QFETCH(int, mode);
    // An answer that would log in, but only long after the user has given up.
    ScriptedResponse slow = loginAnswer(u"LATE"_s, 1, 2, 3);
    slow.delayMs = 5'000;
    m_server->setDefaultResponse(slow);
    // A passwordless container lets the certificate row log in without typing.
    addContainer(u"Иванов"_s, true);
    auto dialog = openDialog();
    if (mode == login::lmPassword) {
        choose(*dialog, login::lmPassword);
        typeInto(child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserName"_s), u"ivan"_s);
        typeInto(child<QLineEdit>(dialog.get(), u"EditLoginByPasswordUserPassword"_s), u"секрет"_s);
    }

    QSignalSpy asked(m_server.get(), &ScriptedHttpServer::requestReceived);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonLogin"_s), Qt::LeftButton);
    QVERIFY(dialog->isLoginInProcess());
    // Cancelling only after the request has arrived means it interrupts a login in flight.
    QVERIFY(asked.wait(kWaitMs));

    if (how == u"cancel"_s)
        QTest::mouseClick(child<QPushButton>(dialog.get(), u"ButtonCancel"_s), Qt::LeftButton);
    else if (how == u"close"_s)
        dialog->close();
    else
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // At once, not when the server answers.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->isLoginInProcess());
    // Freeing the dialog while the worker is still running is what the certificate row tests.
    if (mode == login::lmEDS)
        dialog.reset();

    // The abandoned login never reports back, even once the worker has ended.
    QVERIFY(login::LoginThread::waitForAll());
    QCoreApplication::processEvents();
    QVERIFY(!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
    // Only a surviving dialog can be checked further.
    if (!dialog)
        return;
    // Still one finish and no session key: the late answer was dropped rather than applied.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(dialog->SessionKey().isEmpty());
}

void TestLoginDialog::labelsFitWithoutTahoma()
{
    // A desktop without Tahoma lays the dialog out in a wider font: no label may be cut.
    QFontDatabase::removeAllApplicationFonts();
    // Restores Tahoma when the test ends, whether it passes, fails or is skipped.
    const auto reload = qScopeGuard([] { testsupport::loadTahoma(); });
    // A system-wide Tahoma would still be used, so the wider fallback font could not be tested.
    if (QFontDatabase::families().contains(u"Tahoma"_s))
        QSKIP("Tahoma is installed on this desktop");
    addContainer(u"Иванов"_s);
    auto dialog = openDialog();
    for (login::TLoginMode mode : {login::lmPassword, login::lmEDS}) {
        choose(*dialog, mode);
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        for (const QLabel *label : labels) {
            // Empty, wrapping and hidden labels are skipped: only single-line shown text can be
            // cut.
            if (label->text().isEmpty() || label->wordWrap() || label->isHidden())
                continue;
            // A label narrower than its text's advance would cut it; the object name identifies
            // the failing label.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     qPrintable(label->objectName()));
        }
    }
}

// Creates the QApplication that widgets need and runs every private slot; the moc include supplies
// the Q_OBJECT code for this class.
QTEST_MAIN(TestLoginDialog)
#include "test_login_dialog.moc"
