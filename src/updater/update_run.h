#pragma once

#include "updater/file_download.h"
#include "updater/updater_arguments.h"
#include "updater/version_store.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace updater {

// What the link names: a tar.gz of the install tree, or a Debian package.
enum class PackageKind { Archive, Debian };
// By the link's file name: ".tar.gz" or ".tgz", ".deb" (any case); nullopt for anything else.
std::optional<PackageKind> packageKindOf(const QUrl &link);

// The program and arguments that hand a Debian package to the system's installer, run with
// an administrator's consent through pkexec (no shell reads them).
QStringList debInstallArguments(const QString &packagePath);

// How a run ended. Installed: the new version is in use and was started. Failed and
// Cancelled: nothing was installed and the downloads are deleted. ManualStep: the package
// is downloaded and verified, but the user must install it (the message says how).
struct UpdateOutcome
{
    enum class Kind { Installed, Failed, Cancelled, ManualStep };
    Kind kind = Kind::Failed;
    QString message;
};
int exitCodeOf(const UpdateOutcome &outcome);

struct UpdateRunSettings
{
    UpdaterArguments arguments;
    QString proxyPassword;
    VersionStore store = VersionStore::userDefault();
    QStringList trustFolders;
    QString applicationsFolder; // the desktop's when empty
    // The program that asks for an administrator's consent; empty: look for "pkexec".
    QString pkexec;
    bool startClient = true;
};

// One update: download the link and its ".p7s", verify the signature, install (unpack,
// switch current, desktop entry) and start the new client, or hand a Debian package over.
// Reports what it does through stage() and progress(), and ends with exactly one ended().
class UpdateRun : public QObject
{
    Q_OBJECT

public:
    explicit UpdateRun(UpdateRunSettings settings, QObject *parent = nullptr);
    ~UpdateRun() override;

    void start();
    // Stops a download at once (ended() says Cancelled); once the download is verified and
    // installing, nothing can be stopped and this does nothing.
    void cancel();
    bool canCancel() const { return m_download != nullptr; }

    // The maximum sizes of the package and of its signature.
    static constexpr qint64 MaxPackageBytes = qint64(512) * 1024 * 1024;
    static constexpr qint64 MaxSignatureBytes = 1024 * 1024;

signals:
    void stage(const QString &text);
    void progress(qint64 received, qint64 total, double bytesPerSecond);
    void ended(const UpdateOutcome &outcome);

private:
    void downloadPackage();
    void downloadSignature();
    void verifyAndInstall();
    void handOverDebian();
    void finish(UpdateOutcome::Kind kind, const QString &message);
    void removeDownloads(bool keepPackage);
    NetworkSettings networkSettings() const;

    UpdateRunSettings m_settings;
    std::optional<PackageKind> m_kind;
    QString m_packagePath;
    QString m_signaturePath;
    std::unique_ptr<FileDownload> m_download;
    QFutureWatcher<QString> m_work; // the error text of verification and install; empty: done
    QProcess *m_installer = nullptr;
    bool m_ended = false;
};

} // namespace updater

Q_DECLARE_METATYPE(updater::UpdateOutcome)
