/*
 * Drives a single update as a chain of callbacks. start() picks the package kind and local paths
 * and builds a FileDownload. The package download's finished signal starts the signature download,
 * and that one's finished signal starts verifyAndInstall(). verifyAndInstall() releases the
 * download and runs the signature check, plus the archive install, on a pool thread. The watcher
 * handler set up in the constructor then ends the run, hands a Debian package to pkexec, or starts
 * the client. Every ending goes through finish(), whose m_ended flag lets only the first outcome
 * emit ended() and wipes the proxy password.
 */
#include "updater/update_run.h"

#include "platform/ini_file.h"
#include "platform/user_error.h"
#include "signature/secret_wipe.h"
#include "soap/http_transport.h"
#include "updater/update_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace updater {

namespace {

// Appended to each message of a run that stops before anything is installed.
const QString NothingInstalled = u" Обновление не установлено."_s;

// A text from elsewhere (the network stack's words) closed with a full stop, so that the
// sentence after it does not run on.
QString asSentence(QString text)
{
    // Trailing blanks are chopped first, so "Host not found \n" becomes "Host not found." rather
    // than getting a stop after the newline.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (!text.isEmpty() && !QStringView(u".!?").contains(text.back()))
        text += u'.';
    return text;
}

// The CA bundle the settings file beside the installed client names, relative to its folder.
QList<QSslCertificate> settingsCaBundle(const QString &initialDir)
{
    // initialDir ends with "/", as the argument parser makes it, so plain concatenation gives the
    // file path.
    const QString settingsFile = initialDir + u"Quarrel.ini"_s;
    const platform::IniFile ini = platform::IniFile::load(settingsFile);
    const QString bundle = ini.readString(u"PathLoader", u"CABundle").trimmed();
    if (bundle.isEmpty())
        return {};
    // A relative bundle path is resolved against the settings file's folder, and an absolute one
    // is kept as is. An empty setting means no extra CA certificates.
    return soap::loadCaBundle(QFileInfo(settingsFile).absoluteDir().absoluteFilePath(bundle));
}

// The unpacked tree gets the installation's settings file when it brings none, so that the
// new version connects where the old one did.
void carrySettingsOver(const QString &initialDir, const QString &versionFolder)
{
    const QString source = initialDir + u"Quarrel.ini"_s;
    const QString target = versionFolder + u"/bin/Quarrel.ini"_s;
    // A settings file the new tree already brings is never overwritten.
    if (QFileInfo::exists(source) && !QFileInfo::exists(target))
        QFile::copy(source, target);
}

} // namespace

std::optional<PackageKind> packageKindOf(const QUrl &link)
{
    // Lower-cased so that ".TGZ" also matches. Only the file name of the path counts, so
    // "…/q-2.1.TGZ?x=1" is an Archive.
    const QString name = link.fileName().toLower();
    if (name.endsWith(u".tar.gz"_s) || name.endsWith(u".tgz"_s))
        return PackageKind::Archive;
    if (name.endsWith(u".deb"_s))
        return PackageKind::Debian;
    return std::nullopt;
}

// The absolute path guarantees a "/" even when packagePath is relative.
QStringList debInstallArguments(const QString &packagePath)
{
    // apt-get reads a path with a "/" in it as a file, not as a package name.
    return {u"apt-get"_s, u"install"_s, u"-y"_s, QFileInfo(packagePath).absoluteFilePath()};
}

// Installed gives 0 and ManualStep gives 2; Failed, Cancelled and any other value fall through to
// 1.
int exitCodeOf(const UpdateOutcome &outcome)
{
    switch (outcome.kind) {
    case UpdateOutcome::Kind::Installed:
        return 0;
    case UpdateOutcome::Kind::ManualStep:
        return 2;
    case UpdateOutcome::Kind::Failed:
    case UpdateOutcome::Kind::Cancelled:
        break;
    }
    return 1;
}

UpdateRun::UpdateRun(UpdateRunSettings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings))
{
    // Runs on this object's thread once the worker returns. Non-empty text is the failure message;
    // empty means the signature is verified and, for an archive, installed.
    connect(&m_work, &QFutureWatcher<QString>::finished, this, [this] {
        const QString error = m_work.result();
        if (!error.isEmpty()) {
            removeDownloads(false);
            finish(UpdateOutcome::Kind::Failed, error);
            return;
        }
        if (m_kind == PackageKind::Debian) {
            // The package is kept here, because the system installer or the user's manual command
            // still needs it.
            handOverDebian();
            return;
        }
        removeDownloads(false);
        if (m_settings.startClient) {
            const QString client = m_settings.store.currentClient();
            // The new version is already current at this point, so a start failure is reported but
            // nothing is rolled back.
            if (!QProcess::startDetached(client, {}, QDir::homePath())) {
                finish(UpdateOutcome::Kind::Failed,
                       u"Версия %1 установлена, но её не удалось запустить: %2"_s.arg(m_settings.arguments.actVersion, client));
                return;
            }
        }
        finish(UpdateOutcome::Kind::Installed, u"Установлена версия %1."_s.arg(m_settings.arguments.actVersion));
    });
}

UpdateRun::~UpdateRun()
{
    // Cancelling first, then waiting for the worker, keeps `this` alive for the worker's lambda
    // and its queued stage() call.
    if (m_download)
        m_download->cancel();
    m_work.waitForFinished();
    // Wiped here as well, for a run destroyed before finish() ever ran.
    signature::wipeSecret(m_settings.proxyPassword);
}

NetworkSettings UpdateRun::networkSettings() const
{
    NetworkSettings network;
    network.proxyHost = m_settings.arguments.proxyHost;
    network.proxyPort = m_settings.arguments.proxyPort;
    network.proxyUser = m_settings.arguments.proxyUser;
    network.proxyPassword = m_settings.proxyPassword;
    // Reads the settings file on each call; start() calls this once.
    network.extraCaCertificates = settingsCaBundle(m_settings.arguments.initialDir);
    return network;
}

void UpdateRun::start()
{
    const UpdaterArguments &arguments = m_settings.arguments;
    // An unknown kind stops before any folder or file is created.
    m_kind = packageKindOf(arguments.downloadUrl);
    if (!m_kind) {
        finish(UpdateOutcome::Kind::Failed,
               u"Неизвестный вид файла обновления «%1»: ожидается .tar.gz или .deb."_s.arg(arguments.downloadUrl.fileName())
                   + NothingInstalled);
        return;
    }
    const QString downloads = m_settings.store.dataFolder() + u"/downloads"_s;
    if (!QDir().mkpath(downloads)) {
        finish(UpdateOutcome::Kind::Failed, u"Не удалось создать папку «%1»."_s.arg(downloads) + NothingInstalled);
        return;
    }
    // Named by the checked version, not by the link: the server's name picks no path here.
    const QString base = downloads + u"/quarrel-"_s + arguments.actVersion;
    // With actVersion "2.1", this gives …/downloads/quarrel-2.1.tar.gz and
    // …/quarrel-2.1.tar.gz.p7s.
    m_packagePath = base + (m_kind == PackageKind::Archive ? u".tar.gz"_s : u".deb"_s);
    m_signaturePath = m_packagePath + u".p7s"_s;
    // If building the download throws (for instance over the CA bundle), the second lambda ends
    // the run as Failed and no download begins.
    const bool prepared = platform::reportFailures([this] { m_download = std::make_unique<FileDownload>(networkSettings()); },
                                                   [this](const QString &message) {
                                                       finish(UpdateOutcome::Kind::Failed, asSentence(message) + NothingInstalled);
                                                   });
    if (prepared)
        downloadPackage();
}

void UpdateRun::downloadPackage()
{
    emit stage(u"Загрузка обновления до версии %1"_s.arg(m_settings.arguments.actVersion));
    connect(m_download.get(), &FileDownload::progress, this, &UpdateRun::progress);
    connect(m_download.get(), &FileDownload::failed, this, [this](const QString &message) {
        removeDownloads(false);
        finish(UpdateOutcome::Kind::Failed, asSentence(message) + NothingInstalled);
    });
    // Single-shot, because the signature download later fires finished on the same object and must
    // not re-enter downloadSignature().
    connect(m_download.get(), &FileDownload::finished, this, &UpdateRun::downloadSignature, Qt::SingleShotConnection);
    m_download->start(m_settings.arguments.downloadUrl, m_packagePath, MaxPackageBytes);
}

void UpdateRun::downloadSignature()
{
    emit stage(u"Загрузка подписи обновления"_s);
    // Drops the package-phase failure handler and the progress forwarding, so the signature
    // download shows only the busy bar.
    m_download->disconnect(this);
    connect(m_download.get(), &FileDownload::failed, this, [this](const QString &message) {
        removeDownloads(false);
        // A 404 on the signature is reported as an unsigned update rather than as a network error.
        if (m_download->httpStatus() == 404)
            finish(UpdateOutcome::Kind::Failed,
                   u"Обновление не подписано: на сервере нет файла подписи «%1»."_s.arg(m_settings.arguments.downloadUrl.fileName()
                                                                                      + u".p7s"_s)
                       + NothingInstalled);
        else
            finish(UpdateOutcome::Kind::Failed, asSentence(message) + NothingInstalled);
    });
    connect(m_download.get(), &FileDownload::finished, this, &UpdateRun::verifyAndInstall);
    QUrl signatureUrl = m_settings.arguments.downloadUrl;
    signatureUrl.setPath(signatureUrl.path() + u".p7s"_s);
    m_download->start(signatureUrl, m_signaturePath, MaxSignatureBytes);
}

void UpdateRun::verifyAndInstall()
{
    // Past this point the work is on the disk and is not stopped halfway.
    m_download->disconnect(this);
    // m_download is null from here on, so canCancel() is false and cancel() returns early.
    // deleteLater is used because this call runs inside the download's own finished signal.
    m_download.release()->deleteLater();
    emit stage(u"Проверка подписи обновления"_s);
    const PackageKind kind = *m_kind;
    const QString package = m_packagePath;
    const QString signaturePath = m_signaturePath;
    // The worker gets its own copy of the settings, captured by value, with the password cleared.
    UpdateRunSettings settings = m_settings;
    settings.proxyPassword = QString(); // the worker has no use for it
    m_work.setFuture(QtConcurrent::run([this, kind, package, signaturePath, settings]() -> QString {
        QString error;
        platform::reportFailures(
            [&] {
                QFile signatureFile(signaturePath);
                if (!signatureFile.open(QIODevice::ReadOnly))
                    throw platform::UserError(u"Не удалось прочитать подпись обновления: %1"_s.arg(signatureFile.errorString()));
                verifyUpdateSignature(package, signatureFile.readAll(), settings.trustFolders);
                // A Debian package stops after verification; the watcher handler hands it to
                // pkexec on the main thread.
                if (kind != PackageKind::Archive)
                    return;
                const QString version = settings.arguments.actVersion;
                // The destructor waits for this work, so the run outlives the queued call.
                QMetaObject::invokeMethod(
                    this, [this, version] { emit stage(u"Установка версии %1"_s.arg(version)); }, Qt::QueuedConnection);
                // The settings file goes into the unpacked tree before switchTo() makes that tree
                // current, and the desktop entry is written last.
                settings.store.installArchive(package, version);
                carrySettingsOver(settings.arguments.initialDir, settings.store.versionFolder(version));
                settings.store.switchTo(version);
                settings.store.writeDesktopEntry(settings.applicationsFolder);
            },
            [&](const QString &message) { error = message; });
        return error;
    }));
}

void UpdateRun::handOverDebian()
{
    // Only the signature is removed; the package must stay for the installer.
    QFile::remove(m_signaturePath);
    // An explicit pkexec setting wins over the PATH search. If neither gives a program, the run
    // ends as ManualStep with the apt command.
    const QString pkexec = m_settings.pkexec.isEmpty() ? QStandardPaths::findExecutable(u"pkexec"_s) : m_settings.pkexec;
    const QString manual = u"Пакет обновления загружен и проверен: %1\nЧтобы установить его, выполните в терминале:\n"
                           "sudo apt install %1"_s.arg(m_packagePath);
    if (pkexec.isEmpty()) {
        finish(UpdateOutcome::Kind::ManualStep, manual);
        return;
    }
    emit stage(u"Установка пакета обновления системным установщиком"_s);
    m_installer = new QProcess(this);
    // The installer's output goes straight to the updater's own standard output and error.
    m_installer->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_installer, &QProcess::finished, this, [this, manual](int exitCode, QProcess::ExitStatus status) {
        // A crash or a non-zero code keeps the package and puts the code in front of the manual
        // instructions.
        if (status != QProcess::NormalExit || exitCode != 0) {
            finish(UpdateOutcome::Kind::ManualStep,
                   u"Системный установщик пакетов не установил обновление (код %1).\n"_s.arg(exitCode) + manual);
            return;
        }
        removeDownloads(false);
        finish(UpdateOutcome::Kind::Installed,
               u"Версия %1 установлена системным установщиком пакетов."_s.arg(m_settings.arguments.actVersion));
    });
    // Only FailedToStart is handled here, because a process that never started emits no
    // finished(). Any duplicate ending is ignored by finish().
    connect(m_installer, &QProcess::errorOccurred, this, [this, manual](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(UpdateOutcome::Kind::ManualStep, manual);
    });
    m_installer->start(pkexec, debInstallArguments(m_packagePath));
}

void UpdateRun::cancel()
{
    // Does nothing before start(), after verifyAndInstall() has released the download, or after
    // the run has ended.
    if (!m_download || m_ended)
        return;
    // Disconnected before cancelling, so a failed() raised by the cancel itself does not end the
    // run as Failed.
    m_download->disconnect(this);
    m_download->cancel();
    m_download.reset();
    removeDownloads(false);
    finish(UpdateOutcome::Kind::Cancelled, u"Загрузка обновления отменена, загруженная часть удалена."_s + NothingInstalled);
}

// Every caller here passes false. With true, only the signature would be removed.
void UpdateRun::removeDownloads(bool keepPackage)
{
    if (!keepPackage && !m_packagePath.isEmpty())
        QFile::remove(m_packagePath);
    if (!m_signaturePath.isEmpty())
        QFile::remove(m_signaturePath);
}

void UpdateRun::finish(UpdateOutcome::Kind kind, const QString &message)
{
    // The first call wins, so a second signal reporting the same ending never emits a second
    // ended().
    if (m_ended)
        return;
    m_ended = true;
    signature::wipeSecret(m_settings.proxyPassword);
    emit ended(UpdateOutcome{kind, message});
}

} // namespace updater
