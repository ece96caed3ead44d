#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace testsupport {

// The built exchange-sim, started on a free loopback port with a fresh data folder of its
// own, and stopped with this object.
class SimProcess
{
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts it with --port 0, --data and extraArgs, and waits for the line that tells the
    // port. False (with errorString()) when it does not come up.
    bool start(const QStringList &extraArgs = {});
    // Stops it and starts it again on the same data folder, as after a server restart.
    bool restart(const QStringList &extraArgs = {});
    void stop();

    QUrl baseUrl() const;   // http://127.0.0.1:PORT
    QUrl loaderUrl() const; // baseUrl + /soap/Imarl_Loader
    quint16 port() const { return m_port; }
    QString dataDir() const;
    QString errorString() const { return m_error; }

    static QString executablePath();

private:
    bool launch(const QStringList &extraArgs);

    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
