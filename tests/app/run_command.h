#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs a command of the build machine to its end. Generous limit: the machine may be loaded.
struct CommandResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output; // standard output and error, interleaved
};

inline CommandResult runCommand(const QString &program, const QStringList &arguments,
                                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                                int limitMs = 300'000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CommandResult result;
    result.finished = process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

} // namespace testsupport
