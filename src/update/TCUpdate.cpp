#include "update/TCUpdate.h"

#include "platform/message_box.h"
#include "platform/version_info.h"
#include "soap/proxy_in_force.h"
#include "soap/soap_client.h"
#include "update/TCUpdateSplashForm.h"
#include "update/UpdateSrvIntf.h"
#include "update/updater_command_line.h"
#include "update/updater_launch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace update {

namespace {

// Installed beside the executable and copied into the work folder under the same name, so
// that it runs from there while the installation is replaced.
const QString UpdaterName = u"quarrel-updater"_s;

// The executable's path with its extension replaced; Linux executables have none to replace.
QString besideExecutable(const QString &appPath, const QString &extension)
{
    const QFileInfo app(appPath);
    return QDir(app.path()).filePath(app.completeBaseName() + extension);
}

QString zelmFolder()
{
    return QDir(TUpdateComp::GetUserAppDir()).filePath(u"ZELM"_s);
}

QString workFolder(const QString &appPath)
{
    return QDir(zelmFolder()).filePath(QFileInfo(appPath).completeBaseName());
}

} // namespace

QString missingUpdateParameter(const QString &moduleName, const QString &curVersion, const QString &softwareID,
                               const QString &initialDir, const QString &serverPath)
{
    const std::pair<const QString &, QString> checks[] = {
        {moduleName, u"InternalName"_s}, {curVersion, u"CurVersion"_s}, {softwareID, u"SoftwareID"_s},
        {initialDir, u"InitialDir"_s},   {serverPath, u"ServerPath"_s},
    };
    for (const auto &[value, name] : checks) {
        if (value.isEmpty())
            return name;
    }
    return {};
}

TUpdateComp::TUpdateComp(QObject *parent) : QObject(parent) { }

TUpdateComp::~TUpdateComp() = default;

QString TUpdateComp::GetUserAppDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString TUpdateComp::GetUserDocDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool TUpdateComp::IsZELMTrader(const QString &strAppPath)
{
    return QFileInfo::exists(besideExecutable(strAppPath, u".loc"_s));
}

QString TUpdateComp::GetIniPath(const QString &strAppPath)
{
    if (IsZELMTrader(strAppPath))
        return besideExecutable(strAppPath, u".ini"_s);
    return QDir(workFolder(strAppPath)).filePath(QFileInfo(strAppPath).completeBaseName() + u".ini"_s);
}

int TUpdateComp::PrepareFiles(const QString &strAppPath)
{
    if (IsZELMTrader(strAppPath))
        return 0;
    // Failures are left to show later, as the missing updater when one is needed.
    const QString folder = workFolder(strAppPath);
    QDir().mkpath(folder);
    QFile source(QDir(QFileInfo(strAppPath).path()).filePath(UpdaterName));
    if (!source.open(QIODevice::ReadOnly))
        return 0;
    // Written under a temporary name and renamed over the old one only when complete: a copy
    // that fails half-way leaves the updater that was there.
    QSaveFile target(QDir(folder).filePath(UpdaterName));
    if (!target.open(QIODevice::WriteOnly))
        return 0;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return 0;
        }
    }
    target.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    target.commit();
    return 0;
}

void TUpdateComp::showMessage(const QString &text, bool isError) const
{
    const auto box =
        platform::createMessageBox(nullptr, text, isError ? platform::MessageIcon::Critical : platform::MessageIcon::None);
    box->setWindowTitle(FModuleName);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
}

int TUpdateComp::Execute()
{
    FModuleName = platform::internalName();
    FCurVersion = platform::fileVersion();
    FInitialDir = QCoreApplication::applicationDirPath() + u'/';

    const QString missing = missingUpdateParameter(FModuleName, FCurVersion, SoftwareID, FInitialDir, ServerPath);
    if (!missing.isEmpty()) {
        showMessage(u"Не задан параметр \"%1\""_s.arg(missing), false);
        return 2;
    }

    int code = 0;
    try {
        if (!HTTPRIO)
            HTTPRIO = std::make_unique<soap::SoapClient>();
        pointAtUpdateService(*HTTPRIO, ServerPath, ProxyServer, ProxyUser, ProxyPass);

        TFormSplashTCUpdate splash;
        splash.FSoftwareID = SoftwareID;
        splash.FVersion = FCurVersion;
        splash.FURL = ServerPath;
        splash.FProxy = ProxyServer;
        splash.FProxyUserName = ProxyUser;
        splash.FProxyPassword = ProxyPass;
        splash.exec();
        code = splash.FErrCode;
        FActVersion = splash.FErrMsg;
    } catch (const std::exception &error) {
        HTTPRIO.reset();
        showMessage(u"В процессе проверки версии произошла ошибка: "_s + QString::fromUtf8(error.what()), false);
        return 2;
    }

    if (code == 1) {
        showMessage(FActVersion, true);
        return 2;
    }
    if (code == 2) {
        // The version goes unquoted to the updater: it must not shift the items after it.
        if (!isPlainVersion(FActVersion)) {
            showMessage(u"Сервис обновлений сообщил неверный номер версии: "_s + FActVersion, true);
            return 2;
        }
        return askAndStartUpdater();
    }
    return 0;
}

int TUpdateComp::askAndStartUpdater()
{
    if (!platform::askYesNo(nullptr, FModuleName, u"Версия программы устарела. Обновить программу?"_s))
        return 2;

    // A refusal here is the caller's to show: it is thrown, not caught.
    IUpdateSrv service(*HTTPRIO);
    QString message;
    int code = 0;
    FDownloadURL = service.GetDownloadLinkNew(SoftwareID, message, code);
    if (code != 0)
        throw platform::UserError(message);

    // The updater downloads through the proxy this client would use for the link.
    const soap::ProxyInForce proxy = soap::proxyInForce(ProxyServer, ProxyUser, ProxyPass, QUrl(FDownloadURL));
    const UpdaterParameters parameters{FModuleName, FCurVersion, FActVersion,
                                       proxy.server, proxy.userName, proxy.password,
                                       FInitialDir, FDownloadURL, Language == ru ? u"ru"_s : u"en"_s};
    const QString line = updaterParameterLine(parameters);
    FProxyPort = splitProxyServer(proxy.server).port;

    // Where PrepareFiles put it: the work folder named after the executable's file, which on a
    // case-sensitive file system need not be spelt as the module name is.
    const QString updater = QDir(workFolder(QCoreApplication::applicationFilePath())).filePath(UpdaterName);
    if (!QFileInfo::exists(updater)) {
        showMessage(u"Невозможно найти файл: "_s + updater, true);
        return 2;
    }
    // The arguments go to the program as they are: no shell reads them. The password stands
    // on the line only as a placeholder and comes on standard input.
    QByteArray secret = proxy.password.isEmpty() ? QByteArray() : proxy.password.toUtf8() + '\n';
    const bool started = startDetachedWithInput(updater, splitWindowsCommandLine(line), secret);
    secret.fill('\0');
    if (!started) {
        showMessage(u"Невозможно запустить программу обновления: "_s + updater, true);
        return 2;
    }
    return 1;
}

} // namespace update
