// The interactive signing component on real dialogs and real PKCS#12 containers: the
// certificate choice, the container password, the dialog time added to the signing time,
// cancelling, silent mode with the container held between calls, and its failures.
#include "login/zlmChooseSignerForm.h"
#include "login/zlmEnterPasswordForm.h"
#include "login/zlmSEDCore.h"

#include "key_fixture.h"
#include "platform/user_error.h"
#include "signature/cms_verify.h"
#include "signature/zlmSSVCore.h"
#include "support/dialog_testing.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using login::TChooseSignerForm;
using login::TEnterPasswordForm;
using login::TSignED;
using testsupport::child;

namespace {

// The longest wait for a dialog widget to gain focus.
constexpr int kWaitMs = 30'000;
const QString kIvanov = u"Иванов Иван"_s;
const QString kPetrov = u"Петров Пётр"_s;
const QString kServiceHolder = u"Сидоров Сидор"_s;
const QString kIvanovPassword = u" ключ иванова"_s; // a leading blank: the password is taken as typed
const QString kPetrovPassword = u"petrov-1"_s;

// A tick source the test fires by hand: ticks count only while the component runs it.
// What the test knows of the ticker the component runs; it outlives the ticker.
struct TickerState
{
    // Set by start() and cleared by stop() and the destructor; after the component finishes, it
    // tells whether the ticker was left running.
    bool running = false;
    // Set on the first start() and cleared only by init(), so a test can tell whether the
    // component ever ran a ticker.
    bool everStarted = false;
};

class ManualTicker : public login::SecondsTicker
{
public:
    explicit ManualTicker(TickerState &state)
        : m_state(state)
    {
    }
    // A ticker destroyed while running must not read as running; cancellingADialogSignsNothing
    // relies on this.
    ~ManualTicker() override { m_state.running = false; }
    void start() override
    {
        m_state.running = true;
        m_state.everStarted = true;
    }
    void stop() override { m_state.running = false; }
    // Ticks fired while the ticker is stopped are dropped. For example, fire(60) adds 60 seconds
    // only if the component has started the ticker.
    void fire(int times)
    {
        for (int i = 0; i < times; ++i) {
            if (m_state.running)
                emit tick();
        }
    }

private:
    TickerState &m_state;
};

// Types as a keyboard would, Cyrillic included.
void typeInto(QWidget *widget, const QString &text)
{
    // One key event per character, each carrying the character as text with Key_unknown, so the
    // field receives Cyrillic letters and the leading blank exactly as given.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Answers the component's dialogs as they come up: each modal dialog is handed to the
// next step; a step that returns is done with it. Dialogs beyond the steps are cancelled
// and counted as unexpected.
class DialogDriver
{
public:
    using Step = std::function<void(QDialog &)>;

    // Polling every 10 ms works while the component is blocked in a modal dialog, because the
    // dialog's own event loop keeps delivering the timer.
    explicit DialogDriver(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }

    QStringList seen; // class names of the dialogs, in order
    int unexpected = 0;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A dialog that is already handled, or not yet visible, is left alone until it is replaced
        // by a new one.
        if (!dialog || dialog == m_handled || !dialog->isVisible())
            return;
        m_handled = dialog;
        // The class name is recorded before any step runs, so rejected and unexpected dialogs also
        // appear in seen.
        seen.append(QString::fromLatin1(dialog->metaObject()->className()));
        if (m_steps.isEmpty()) {
            ++unexpected;
            dialog->reject();
            return;
        }
        // Steps are consumed in order, one per newly seen dialog.
        m_steps.takeFirst()(*dialog);
        // A step that failed leaves its dialog up: closed, so that the test ends.
        if (m_handled && m_handled->isVisible())
            m_handled->reject();
    }

    QList<Step> m_steps;
    QTimer m_poll;
    QPointer<QDialog> m_handled;
};

} // namespace

class TestSignED : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signingTimeAdvancedByDialogTime_data();
    void signingTimeAdvancedByDialogTime();
    void singleContainerAsksOnlyForPassword();
    void cancellingADialogSignsNothing_data();
    void cancellingADialogSignsNothing();
    void heldContainerSignsSilently();
    void failures_data();
    void failures();

private:
    void addContainer(const QString &file, const QByteArray &p12);
    // The trust folder is the store folder. The crypto service lister reports "Криптосервис
    // недоступен" when no holders are given; otherwise it lists each holder with an ID of "CS-"
    // followed by the holder.
    std::unique_ptr<signature::TSimpleSignVerify> makeSigner(const QStringList &serviceHolders = {});
    // The component on the signer with a manual ticker that `m_ticker` points to.
    std::unique_ptr<TSignED> makeComponent(signature::TSimpleSignVerify *signer);
    static DialogDriver::Step chooseText(const QString &text, std::function<void()> whileShown = {});
    static DialogDriver::Step enterPassword(const QString &password, std::function<void()> whileShown = {});

    QByteArray m_ivanovP12;
    QByteArray m_petrovP12;
    std::unique_ptr<QTemporaryDir> m_folder;
    ManualTicker *m_ticker = nullptr; // valid while the component signs
    TickerState m_tickerState;
};

void TestSignED::initTestCase()
{
    // Loads the font the dialogs are drawn with before any dialog is shown.
    testsupport::loadTahoma();
    const auto ca = keyfixture::makeRsaCa(u"Тестовый УЦ"_s);
    QVERIFY(!ca.isNull());
    QTemporaryDir scratch;
    // A single scratch file is rewritten for each identity. Any failure in issuing, writing or
    // reading gives an empty array, which the QVERIFY below rejects.
    const auto p12Of = [&](const QString &holder, const QString &password) {
        const auto identity = keyfixture::issue(ca, holder, u"ООО Ромашка"_s);
        const QString file = scratch.filePath(u"x.p12"_s);
        QFile::remove(file);
        if (identity.isNull() || !keyfixture::writeReadablePkcs12(file, identity, password))
            return QByteArray();
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    m_ivanovP12 = p12Of(kIvanov, kIvanovPassword);
    m_petrovP12 = p12Of(kPetrov, kPetrovPassword);
    QVERIFY(!m_ivanovP12.isEmpty() && !m_petrovP12.isEmpty());
}

void TestSignED::init()
{
    // Each test gets a fresh folder with empty containers and store subfolders, and a reset ticker
    // state, so containers added by one test never reach another.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    QVERIFY(QDir(m_folder->path()).mkpath(u"containers"_s));
    QVERIFY(QDir(m_folder->path()).mkpath(u"store"_s));
    m_ticker = nullptr;
    m_tickerState = {};
}

void TestSignED::cleanup()
{
    m_folder.reset();
}

// The file name minus its extension becomes the container's name: "ivanov.p12" is later reported
// as "ivanov".
void TestSignED::addContainer(const QString &file, const QByteArray &p12)
{
    QVERIFY(keyfixture::writeFile(m_folder->filePath(u"containers/"_s + file), p12));
}

std::unique_ptr<signature::TSimpleSignVerify> TestSignED::makeSigner(const QStringList &serviceHolders)
{
    signature::SignatureSettings settings;
    settings.containersFolder = m_folder->filePath(u"containers"_s);
    settings.storeFolder = m_folder->filePath(u"store"_s);
    settings.trustFolder = m_folder->filePath(u"store"_s);
    auto signer = std::make_unique<signature::TSimpleSignVerify>(settings);
    signer->setCryptoServiceLister([serviceHolders](const signature::TSimpleSignVerify &,
                                                    QList<signature::TSimpleSignVerify::CryptoServiceListEntry> &list,
                                                    QString &error) {
        if (serviceHolders.isEmpty()) {
            error = u"Криптосервис недоступен"_s;
            return false;
        }
        for (const QString &holder : serviceHolders)
            list.append({holder, u"CS-"_s + holder});
        return true;
    });
    return signer;
}

std::unique_ptr<TSignED> TestSignED::makeComponent(signature::TSimpleSignVerify *signer)
{
    auto component = std::make_unique<TSignED>();
    // This name appears in the "no signer" message that failures() expects.
    component->setObjectName(u"SignED1"_s);
    component->setSimpleSignVerify(signer);
    // Each ticker the component creates shares m_tickerState and replaces m_ticker, so the steps
    // fire the ticker of the current signing.
    component->setTickerFactory([this] {
        auto ticker = std::make_unique<ManualTicker>(m_tickerState);
        m_ticker = ticker.get();
        return ticker;
    });
    return component;
}

DialogDriver::Step TestSignED::chooseText(const QString &text, std::function<void()> whileShown)
{
    return [text, whileShown](QDialog &dialog) {
        auto *form = qobject_cast<TChooseSignerForm *>(&dialog);
        QVERIFY(form);
        if (whileShown)
            whileShown();
        auto *combo = child<QComboBox>(form, u"edtCertName"_s);
        // MatchContains finds the certificate line that includes the holder's name. The step then
        // requires the choose button to be enabled and the tooltip to repeat the selected item's
        // text.
        const int index = combo->findText(text, Qt::MatchContains);
        QVERIFY2(index >= 0, qPrintable(text));
        combo->setCurrentIndex(index);
        QVERIFY(child<QPushButton>(form, u"btnChoose"_s)->isEnabled());
        QCOMPARE(combo->toolTip(), combo->itemText(index));
        child<QPushButton>(form, u"btnChoose"_s)->click();
    };
}

DialogDriver::Step TestSignED::enterPassword(const QString &password, std::function<void()> whileShown)
{
    return [password, whileShown](QDialog &dialog) {
        auto *form = qobject_cast<TEnterPasswordForm *>(&dialog);
        QVERIFY(form);
        if (whileShown)
            whileShown();
        auto *edit = child<QLineEdit>(form, u"edtPassword"_s);
        // This fails the step unless the form has put focus in the password field within kWaitMs.
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), kWaitMs);
        typeInto(edit, password);
        QTest::keyClick(edit, Qt::Key_Return); // the default button
    };
}

void TestSignED::signingTimeAdvancedByDialogTime_data()
{
    QTest::addColumn<QDateTime>("signingTime");
    QTest::addColumn<QDateTime>("expected");
    // For a signing time of 10:00:00 UTC, the 60 seconds of choosing plus 30 of typing give an
    // expected time of 10:01:30. With no signing time, nothing is added.
    const QDateTime t(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::UTC);
    QTest::newRow("T plus 90 seconds") << t << t.addSecs(90);
    QTest::newRow("zero stays zero") << QDateTime() << QDateTime();
}

void TestSignED::signingTimeAdvancedByDialogTime()
{
    QFETCH(QDateTime, signingTime);
    QFETCH(QDateTime, expected);
    addContainer(u"ivanov.p12"_s, m_ivanovP12);
    addContainer(u"petrov.p12"_s, m_petrovP12);
    const auto signer = makeSigner({kServiceHolder});
    const auto component = makeComponent(signer.get());

    QStringList listed;
    // 60 seconds choosing and 30 typing the password.
    DialogDriver driver({chooseText(kPetrov,
                                    [this, &listed] {
                                        auto *form = qobject_cast<TChooseSignerForm *>(QApplication::activeModalWidget());
                                        QCOMPARE(form->windowTitle(), u"Выберите сертификат для подписи:"_s);
                                        auto *combo = child<QComboBox>(form, u"edtCertName"_s);
                                        for (int i = 0; i < combo->count(); ++i)
                                            listed.append(combo->itemText(i));
                                        QTRY_VERIFY_WITH_TIMEOUT(combo->hasFocus(), kWaitMs);
                                        testsupport::saveScreenshot(*form, u"sign_ed_choose_signer"_s);
                                        m_ticker->fire(60);
                                    }),
                         enterPassword(kPetrovPassword, [this] { m_ticker->fire(30); })});
    // The lower bound is moved back one second so that a signing time written within the same
    // second still falls in range.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QByteArray signature;
    signature::TCertInfo certificate;
    QVERIFY(component->SignBuffer("заявка", signature, &certificate, signingTime));

    QCOMPARE(driver.seen, (QStringList{u"login::TChooseSignerForm"_s, u"login::TEnterPasswordForm"_s}));
    QCOMPARE(driver.unexpected, 0);
    // PKCS#12 containers by their certificates' names, the crypto service's by holder.
    QCOMPARE(listed.size(), 3);
    // PKCS#12 entries come first, in file order, followed by the crypto service's holder.
    QVERIFY2(listed.at(0).contains(kIvanov) && listed.at(1).contains(kPetrov), qPrintable(listed.join(u'|')));
    QCOMPARE(listed.at(2), kServiceHolder);
    QVERIFY(certificate.CertName.contains(kPetrov));
    QCOMPARE(component->ContainerNameAsContId(), u"petrov"_s);
    QCOMPARE(component->Password(), kPetrovPassword);

    const QDateTime written = signature::DetachedSignature(signature).signingTime();
    QVERIFY(written.isValid());
    // The ticker runs only when a signing time is given; for an invalid time it is never started.
    QCOMPARE(m_tickerState.everStarted, signingTime.isValid());
    if (expected.isValid()) {
        QCOMPARE(written.toUTC(), expected);
    } else {
        // The signer's own clock, with nothing added.
        QVERIFY2(written >= before && written <= QDateTime::currentDateTimeUtc(), qPrintable(written.toString()));
    }
}

void TestSignED::singleContainerAsksOnlyForPassword()
{
    addContainer(u"ivanov.p12"_s, m_ivanovP12);
    const auto signer = makeSigner();
    const auto component = makeComponent(signer.get());
    QString caption;
    DialogDriver driver({enterPassword(kIvanovPassword, [&caption] {
        auto *form = qobject_cast<TEnterPasswordForm *>(QApplication::activeModalWidget());
        caption = form->windowTitle();
        QCOMPARE(child<QLineEdit>(form, u"edtPassword"_s)->echoMode(), QLineEdit::Password);
        QVERIFY(child<QPushButton>(form, u"btnOk"_s)->isDefault());
        // The password dialog's height is fixed at 133 and is checked exactly.
        QCOMPARE(form->height(), 133);
        testsupport::saveScreenshot(*form, u"sign_ed_enter_password"_s);
    })});
    QByteArray signature;
    signature::TCertInfo certificate;
    QVERIFY(component->SignBuffer("text", signature, &certificate, QDateTime()));
    QCOMPARE(driver.seen, QStringList{u"login::TEnterPasswordForm"_s});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(caption, u"Введите пароль для доступа к контейнеру \"ivanov\""_s);
    QCOMPARE(signature::DetachedSignature(signature).signerCount(), 1);
    QVERIFY(certificate.CertName.contains(kIvanov));
}

void TestSignED::cancellingADialogSignsNothing_data()
{
    QTest::addColumn<int>("containers");
    QTest::addColumn<QString>("cancelledDialog");
    QTest::newRow("choice") << 2 << u"login::TChooseSignerForm"_s;
    QTest::newRow("password") << 1 << u"login::TEnterPasswordForm"_s;
}

void TestSignED::cancellingADialogSignsNothing()
{
    QFETCH(int, containers);
    QFETCH(QString, cancelledDialog);
    addContainer(u"ivanov.p12"_s, m_ivanovP12);
    if (containers > 1)
        addContainer(u"petrov.p12"_s, m_petrovP12);
    const auto signer = makeSigner();
    const auto component = makeComponent(signer.get());
    // With two containers the first dialog is the certificate choice; with one, the password
    // dialog comes first. Cancelling either must be the only dialog seen.
    const auto cancel = [](QDialog &dialog) { child<QPushButton>(&dialog, u"btnCancel"_s)->click(); };
    DialogDriver driver({cancel});
    QByteArray signature("untouched");
    QVERIFY(!component->SignBuffer("text", signature, nullptr, QDateTime::currentDateTimeUtc()));
    QCOMPARE(driver.seen, QStringList{cancelledDialog});
    // The output buffer is left untouched, and the ticker is no longer running after the cancel.
    QCOMPARE(signature, QByteArray("untouched"));
    QVERIFY(!m_tickerState.running);
}

void TestSignED::heldContainerSignsSilently()
{
    addContainer(u"ivanov.p12"_s, m_ivanovP12);
    addContainer(u"petrov.p12"_s, m_petrovP12);
    const auto signer = makeSigner();
    const auto component = makeComponent(signer.get());
    {
        DialogDriver driver({chooseText(kIvanov), enterPassword(kIvanovPassword)});
        QByteArray signature;
        QVERIFY(component->SignBuffer("first", signature, nullptr, QDateTime()));
        QCOMPARE(driver.unexpected, 0);
    }
    // The container chosen through the dialogs is kept, so the silent calls below can sign without
    // asking.
    const signature::TContainerInfo *chosen = component->containerInfo();
    QVERIFY(chosen);

    // Silent: the chosen container and its password, without a dialog.
    component->setSilentMode(true);
    DialogDriver none({});
    QByteArray signature;
    signature::TCertInfo certificate;
    QVERIFY(component->SignBuffer("second", signature, &certificate, QDateTime()));
    QVERIFY(certificate.CertName.contains(kIvanov));

    // Another container of the same provider: described afresh by its name.
    component->setContainerNameAsContId(u"petrov"_s);
    QCOMPARE(component->containerInfo(), chosen);
    component->setPassword(kPetrovPassword);
    QVERIFY(component->SignBuffer("third", signature, &certificate, QDateTime()));
    QVERIFY(certificate.CertName.contains(kPetrov));
    QCOMPARE(component->containerInfo()->ContainerName(), u"petrov"_s);

    // Information that no longer matches the name it was held for is dropped on a new name.
    component->setContainerNameAsContId(u"ivanov.p12"_s);
    component->setPassword(kIvanovPassword);
    QVERIFY(component->SignBuffer("fourth", signature, &certificate, QDateTime()));
    QCOMPARE(component->containerInfo()->ContainerName(), u"ivanov"_s);
    component->setContainerNameAsContId(u"petrov"_s);
    QCOMPARE(component->containerInfo(), nullptr);
    // None of the three silent signings showed a dialog.
    QCOMPARE(none.seen, QStringList());
}

void TestSignED::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    // Messages are compared exactly, including the component's object name and the trailing blank
    // in this one.
    QTest::newRow("no signer") << u"no signer"_s << u"SignED1: Не заданно свойство SimpleSignVerify "_s;
    QTest::newRow("silent, name of blanks") << u"blank name"_s << u"Не задано имя контейнера."_s;
    QTest::newRow("no container with a certificate")
        << u"no containers"_s
        << u"Нет ни одного подходящего сертификата.\r\n"
           u"Если у вас есть носитель ключевой информации, вставьте его в USB-порт компьютера.\r\n"
           u"Если носителя нет, убедитесь, что CryptoService запущен и повторите операцию"_s;
    QTest::newRow("file that cannot be opened")
        << u"file"_s << u"Выполнение операции невозможно, т.к. файл %1 используется другим процессом."_s;
}

void TestSignED::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    // Every setup except "no containers" has ivanov's container, so each failure arises from its
    // own setup and not from an empty folder.
    if (setup != u"no containers")
        addContainer(u"ivanov.p12"_s, m_ivanovP12);
    const auto signer = makeSigner();
    const auto component = makeComponent(signer.get());
    if (setup == u"no signer")
        component->setSimpleSignVerify(nullptr);
    if (setup == u"blank name") {
        component->setSilentMode(true);
        component->setContainerNameAsContId(u"   "_s);
    }
    DialogDriver none({});
    QByteArray signature("untouched");
    QString raised;
    try {
        // The file does not exist; %1 is filled with its path before the comparison.
        if (setup == u"file") {
            const QString missing = m_folder->filePath(u"нет такого.txt"_s);
            message = message.arg(missing);
            component->SignFile(missing, signature, nullptr, QDateTime());
        } else {
            component->SignBuffer("text", signature, nullptr, QDateTime());
        }
    } catch (const platform::UserError &error) {
        raised = error.message();
    }
    QCOMPARE(raised, message);
    // A failure must leave the output buffer untouched and must not show any dialog.
    QCOMPARE(signature, QByteArray("untouched"));
    QCOMPARE(none.seen, QStringList());
}

// A full QApplication is needed, because the test shows real dialogs.
QTEST_MAIN(TestSignED)
#include "test_sign_ed.moc"
