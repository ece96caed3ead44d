// memory-idle: resident memory of the connected client with one editor and one view open
// (memory-idle-probe, a process of its own) against the smallest Qt Widgets program
// (startup-baseline --print-rss), both settled the same time after they are shown.
#include "bench.h"

#include <QProcess>

namespace bench {

namespace {

// The "VmRSS <kB>" the program prints before it ends; 0 when it failed.
qint64 residentOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The bench's own environment, off screen when there is no display (see main()).
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(180'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "memory-idle: %s did not end cleanly\n", qPrintable(program));
        return 0;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("VmRSS "))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

qint64 medianResident(int runs, const QString &program, const QStringList &arguments)
{
    std::vector<qint64> sizes;
    for (int i = 0; i < runs; ++i)
        sizes.push_back(residentOf(program, arguments));
    std::sort(sizes.begin(), sizes.end());
    return sizes[sizes.size() / 2];
}

} // namespace

void memoryIdle()
{
    constexpr int Runs = 3;
    const qint64 client = medianResident(Runs, QStringLiteral(QUARREL_MEMORY_IDLE_PROBE_PATH), {});
    const qint64 baseline = medianResident(Runs, QStringLiteral(QUARREL_STARTUP_BASELINE_PATH),
                                           {QStringLiteral("--print-rss")});
    printFigure("memory-idle", "client", double(client) / 1024, "MiB");
    printFigure("memory-idle", "baseline", double(baseline) / 1024, "MiB");
    if (client == 0 || baseline == 0) {
        printFailure("memory-idle", "a program did not report its memory");
        return;
    }
    printRatio("memory-idle", double(client) / double(baseline), 3);
}

} // namespace bench
