// A trader's typing survives the program being killed: crash_typist types a lot into the real
// main window against exchange-sim, is killed with SIGKILL one second after its last key, and a
// new start that answers "Да" shows every typed value again. The kill may land in the middle
// of a write, so the draft store must still open.
#include "drafts/draft_store.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int StepTimeoutMs = 180'000;

QString compact(const QJsonValue &value)
{
    return value.isObject() ? QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))
                            : value.toVariant().toString();
}

// The record without the local lot id, which a restore renumbers.
QJsonObject withoutId(QJsonObject record)
{
    record.remove(u"id_good"_s);
    return record;
}
} // namespace

class TestKillRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAfterTheLastKeyThenRestored();

private:
    // A typist on the test's own data folders; its log goes to this test's stderr.
    std::unique_ptr<QProcess> startTypist(const QStringList &extraArgs) const;
    // Reads the process's stdout until a line starting with `tag`; its rest, or a null string.
    static QString waitForLine(QProcess &process, const QString &tag);

    testsupport::SimProcess m_sim;
    QTemporaryDir m_home;
};

void TestKillRestore::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
}

std::unique_ptr<QProcess> TestKillRestore::startTypist(const QStringList &extraArgs) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_home.path());
    env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
    env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(QUARREL_CRASH_TYPIST_PATH),
                   QStringList{u"--port"_s, QString::number(m_sim.port())} + extraArgs);
    return process;
}

QString TestKillRestore::waitForLine(QProcess &process, const QString &tag)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < StepTimeoutMs) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line == tag || line.startsWith(tag + u' '))
                return line.mid(tag.size()).trimmed();
        }
        if (process.state() == QProcess::NotRunning)
            return {};
        process.waitForReadyRead(1000);
    }
    return {};
}

void TestKillRestore::killedAfterTheLastKeyThenRestored()
{
    const std::unique_ptr<QProcess> typist = startTypist({});
    QVERIFY(typist->waitForStarted());
    const QString typedLine = waitForLine(*typist, u"TYPED"_s);
    QVERIFY2(!typedLine.isEmpty(), "the typist printed nothing it typed");
    QVERIFY2(!waitForLine(*typist, u"LAST-KEY"_s).isNull(), "the typist did not reach its last key");
    QThread::msleep(1000);
    QCOMPARE(::kill(pid_t(typist->processId()), SIGKILL), 0);
    QVERIFY(typist->waitForFinished(10'000));
    QCOMPARE(typist->exitStatus(), QProcess::CrashExit);
    QCOMPARE(typist->exitCode(), int(SIGKILL));

    // The store as the kill left it opens, and holds the one lot.
    const QString storePath = m_home.filePath(u"data/quarrel/drafts/drafts.sqlite"_s);
    QVERIFY(QFile::exists(storePath));
    QDateTime savedAt;
    {
        drafts::DraftStore store(storePath);
        const QList<drafts::DraftSummary> drafts = store.drafts();
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(drafts.first().lotCount, 1);
        savedAt = drafts.first().savedAt.toLocalTime();
    }

    const std::unique_ptr<QProcess> restorer = startTypist({u"--restore"_s});
    QVERIFY(restorer->waitForStarted());
    const QString restoredLine = waitForLine(*restorer, u"RESTORED"_s);
    QVERIFY2(!restoredLine.isEmpty(), "the restoring run printed no lots");
    QVERIFY(restorer->waitForFinished(StepTimeoutMs));
    QCOMPARE(restorer->exitStatus(), QProcess::NormalExit);
    QCOMPARE(restorer->exitCode(), 0);

    const QJsonObject typed = QJsonDocument::fromJson(typedLine.toUtf8()).object();
    const QJsonObject restored = QJsonDocument::fromJson(restoredLine.toUtf8()).object();
    QVERIFY(!typed.isEmpty() && !restored.isEmpty());
    // The question names the one lot and when the store last had it; "Да" was the answer.
    const QString question = restored.value(u"question"_s).toString();
    QCOMPARE(question, u"Восстановить 1 неотправленных лотов, сохранённых %1 в %2?"_s.arg(
                           savedAt.toString(u"dd.MM.yyyy"_s), savedAt.toString(u"hh:mm"_s)));
    QCOMPARE(restored.value(u"answer"_s).toString().remove(u'&'), u"Да"_s);

    // Every field typed is back where it was typed.
    for (const QString &part : {u"lot"_s, u"subLot"_s, u"paymentTermsFrame"_s, u"deliveryFrame"_s}) {
        const QJsonObject before = typed.value(part).toObject();
        const QJsonObject after = restored.value(part).toObject();
        QVERIFY2(!before.isEmpty(), qPrintable(part));
        for (auto it = before.begin(); it != before.end(); ++it) {
            QVERIFY2(after.value(it.key()) == *it,
                     qPrintable(u"%1.%2: typed %3, restored %4"_s.arg(part, it.key(), compact(*it),
                                                                       compact(after.value(it.key())))));
        }
    }
    // The lot's payment-terms record and delivery period as a whole.
    for (const QString &part : {u"paymentTerms"_s, u"deliveryPeriod"_s}) {
        const QJsonObject before = withoutId(typed.value(part).toObject());
        const QJsonObject after = withoutId(restored.value(part).toObject());
        QVERIFY2(!before.isEmpty(), qPrintable(part));
        QVERIFY2(after == before, qPrintable(u"%1: typed %2, restored %3"_s.arg(part, compact(before), compact(after))));
    }
}

QTEST_GUILESS_MAIN(TestKillRestore)
#include "test_kill_restore.moc"
