// startup: from starting the client's process to its main window painted, against the
// smallest Qt Widgets program started and ended the same way in the same run.
#include "bench.h"

#include <QProcess>
#include <QStringList>

namespace bench {

namespace {

// Runs the program until it ends by itself after its first paint.
void startAndWait(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The bench's own environment, off screen when there is no display (see main()).
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        std::fprintf(stderr, "startup: %s did not end cleanly\n", qPrintable(program));
}

} // namespace

void startup()
{
    const QString client = QStringLiteral(QUARREL_APP_PATH);
    const QString baseline = QStringLiteral(QUARREL_STARTUP_BASELINE_PATH);
    // One run of each first, so that both start from a warm file cache.
    startAndWait(client, {QStringLiteral("--quit-when-shown")});
    startAndWait(baseline, {});
    const double ratio = fastestRatio(
        15, [&] { startAndWait(client, {QStringLiteral("--quit-when-shown")}); }, [&] { startAndWait(baseline, {}); });
    const double clientSeconds =
        medianSeconds(3, [&] { startAndWait(client, {QStringLiteral("--quit-when-shown")}); });
    printFigure("startup", "client", clientSeconds * 1000, "ms");
    printRatio("startup", ratio, 1.5);
}

} // namespace bench
