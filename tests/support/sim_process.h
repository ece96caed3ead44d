#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace testsupport {

// The built exchange-sim, started on a free loopback port with a fresh data folder of its
// own, and stopped with this object. Its crypto and identity-card services get free ports
// too, unless the arguments name theirs, so that tests running side by side never meet.
class SimProcess
{
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts it with --port 0, --data, --crypto-port 0 and --idcard-port 0 (unless extraArgs
    // name those ports) and extraArgs, and waits for the lines that tell the ports. False
    // (with errorString()) when it does not come up.
    bool start(const QStringList &extraArgs = {});
    // Stops it and starts it again on the same data folder, as after a server restart.
    bool restart(const QStringList &extraArgs = {});
    void stop();

    QUrl baseUrl() const;   // http://127.0.0.1:PORT, or https:// when started with --tls
    QUrl loaderUrl() const; // baseUrl + /soap/Imarl_Loader
    quint16 port() const { return m_port; }
    // The local crypto service (TCP frames) and the identity-card service (HTTP).
    quint16 cryptoPort() const { return m_cryptoPort; }
    quint16 idCardPort() const { return m_idCardPort; }
    QUrl idCardUrl() const; // http://127.0.0.1:PORT/sign_kta_cms
    QString dataDir() const;
    // With --tls: the PEM certificate of the simulator's TLS CA, as it announced it.
    QString tlsCaPath() const { return m_tlsCaPath; }
    QString errorString() const { return m_error; }

    static QString executablePath();

private:
    bool launch(const QStringList &extraArgs);

    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_cryptoPort = 0;
    quint16 m_idCardPort = 0;
    QString m_tlsCaPath;
    QString m_error;
};

} // namespace testsupport
