/*
 * Runs the built exchange simulator as a child process for tests and learns its ports from its
 * standard output. start() makes a fresh temporary data folder and restart() reuses the current
 * one. Both stop any running child first and go through launch(), which builds the arguments,
 * starts the process and reads its announcement lines until the main port appears. stop() ends the
 * child and forgets the ports, but the data folder stays until the object is destroyed or start()
 * is called again.
 */
#include "support/sim_process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>

#include <sys/prctl.h>

namespace testsupport {

namespace {

// Seeding a fresh state takes a moment; a sanitizer build is several times slower.
constexpr int StartTimeoutMs = 30'000;

} // namespace

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::executablePath()
{
    return QStringLiteral(QUARREL_EXCHANGE_SIM_PATH);
}

bool SimProcess::start(const QStringList &extraArgs)
{
    // Replacing m_dataDir removes the previous folder with its contents, so each start begins from
    // an empty state.
    stop();
    m_error.clear();
    m_dataDir = std::make_unique<QTemporaryDir>();
    if (!m_dataDir->isValid()) {
        m_error = QStringLiteral("cannot create a data folder: ") + m_dataDir->errorString();
        return false;
    }
    return launch(extraArgs);
}

bool SimProcess::restart(const QStringList &extraArgs)
{
    stop();
    m_error.clear();
    if (!m_dataDir) {
        m_error = QStringLiteral("restarted before it was started");
        return false;
    }
    return launch(extraArgs);
}

bool SimProcess::launch(const QStringList &extraArgs)
{
    m_process = std::make_unique<QProcess>();
    // Its complaints belong in the test log.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave the simulator running: it holds the test's
    // stderr open, and the test runner would wait for it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Example: with extraArgs {"--tls"} the arguments are --port 0 --data DIR --crypto-port 0
    // --idcard-port 0 --tls; a port option counts as named only as a separate element equal to it.
    QStringList args {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dataDir->path()};
    for (const QString &portOption : {QStringLiteral("--crypto-port"), QStringLiteral("--idcard-port")}) {
        if (!extraArgs.contains(portOption))
            args << portOption << QStringLiteral("0");
    }
    args += extraArgs;
    m_process->start(executablePath(), args);
    if (!m_process->waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executablePath(), m_process->errorString());
        return false;
    }

    // The services' lines come first, the exchange's own last.
    static const QRegularExpression announced(
        QStringLiteral("^exchange-sim (listening|crypto service|card service) on 127\\.0\\.0\\.1:(\\d+)\\s*$"));
    static const QRegularExpression tlsCa(QStringLiteral("^exchange-sim TLS CA certificate: (.+?)\\s*$"));
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Returns on the exchange's own "listening" line, which comes last, so the services' ports
        // and any TLS CA path have been read by then.
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine());
            if (const QRegularExpressionMatch ca = tlsCa.match(line); ca.hasMatch())
                m_tlsCaPath = ca.captured(1);
            const QRegularExpressionMatch match = announced.match(line);
            if (!match.hasMatch())
                continue;
            const quint16 port = quint16(match.captured(2).toUInt());
            if (match.captured(1) == QStringLiteral("crypto service")) {
                m_cryptoPort = port;
            } else if (match.captured(1) == QStringLiteral("card service")) {
                m_idCardPort = port;
            } else {
                m_port = port;
                return true;
            }
        }
        // A child that exited without announcing its port ends the wait at once instead of after
        // the full timeout.
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("exchange-sim ended with code %1 before listening").arg(m_process->exitCode());
            return false;
        }
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_error = QStringLiteral("exchange-sim did not report its port in time");
    stop();
    return false;
}

void SimProcess::stop()
{
    // terminate() asks the child to exit; one still running after 5 s is killed, so stop() returns
    // within about 10 s.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    m_port = 0;
    m_cryptoPort = 0;
    m_idCardPort = 0;
    m_tlsCaPath.clear();
}

QUrl SimProcess::baseUrl() const
{
    // The scheme is https only when a TLS CA line was announced, which happens when the simulator
    // is started with --tls.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_tlsCaPath.isEmpty() ? QStringLiteral("http") : QStringLiteral("https")).arg(m_port));
}

QUrl SimProcess::loaderUrl() const
{
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/soap/Imarl_Loader"));
    return url;
}

QUrl SimProcess::idCardUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(m_idCardPort));
}

QString SimProcess::dataDir() const
{
    return m_dataDir ? m_dataDir->path() : QString();
}

} // namespace testsupport
