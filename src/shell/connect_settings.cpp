/*
 * Turns the settings file into a ConnectSettings value for the connect sequence, and turns a
 * failed discovery's message into advice for the trader. ReadSettings loads the file once and
 * reads the path-loader, certificate and signature keys from it. It resolves relative file paths
 * against the file's own folder. Only then does it choose where the proxy keys come from, because
 * that choice depends on AllowSetProxy, read first.
 */
#include "shell/connect_settings.h"

#include "platform/ansi_codec.h"
#include "platform/delimited_text.h"
#include "platform/ini_file.h"
#include "platform/settings_location.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {

// Section names shared by the reads below; the proxy section may be read from the update
// component's file instead of this one.
const QString PathLoaderSection = u"PathLoader"_s;
const QString ProxySection = u"Proxy"_s;
const QString SignatureSection = u"Signature"_s;

} // namespace

QString settingsFilePath(const QString &executableFolder)
{
    return platform::SettingsLocation::fileToRead(executableFolder, u"Quarrel.ini"_s);
}

ConnectSettings ReadSettings(const QString &settingsFile, const std::function<QString()> &updateSettingsPath)
{
    const platform::IniFile ini = platform::IniFile::load(settingsFile);
    ConnectSettings settings;
    settings.MenuID = ini.readString(PathLoaderSection, u"MenuID");
    settings.AllowSetProxy = ini.readBool(PathLoaderSection, u"AllowSetProxy", true);
    // A missing key reads as 0, and any value other than 1 or 2 falls to the default type. For
    // example, 3 gives plDefault and leaves PathLoaderURL empty, because only case 2 reads the
    // list.
    switch (ini.readInteger(PathLoaderSection, u"PathLoaderURLType", 0)) {
    case 1:
        settings.URLType = ConnectSettings::PathLoaderURLType::plLocal;
        break;
    case 2:
        settings.URLType = ConnectSettings::PathLoaderURLType::plCustom;
        settings.PathLoaderURL = platform::parseDelimitedText(ini.readString(PathLoaderSection, u"PathLoaderURL"),
                                                              u';', u'"');
        break;
    default:
        settings.URLType = ConnectSettings::PathLoaderURLType::plDefault;
        break;
    }

    // A blank or whitespace-only value leaves CABundle empty. A relative one such as
    // "certs/ca.pem" becomes that path under the settings file's folder; an absolute one passes
    // through QDir::absoluteFilePath unchanged.
    if (const QString bundle = ini.readString(PathLoaderSection, u"CABundle").trimmed(); !bundle.isEmpty())
        settings.CABundle = QFileInfo(settingsFile).absoluteDir().absoluteFilePath(bundle);

    settings.Pkcs11Module = signature::Pkcs11Modules::fromSetting(ini.readString(SignatureSection, u"Pkcs11Module"));
    // Only a module-file setting carries a path to resolve; the registry and "none" choices pass
    // through as parsed.
    if (settings.Pkcs11Module.source() == signature::Pkcs11Modules::Source::ModuleFile)
        settings.Pkcs11Module = signature::Pkcs11Modules::moduleFile(
            QFileInfo(settingsFile).absoluteDir().absoluteFilePath(settings.Pkcs11Module.path()));

    // The proxy is the update component's when the user may set it there.
    platform::IniFile proxyFile = ini;
    // Stays true when AllowSetProxy is off, so the proxy keys come from this same file. It turns
    // false only when the update component gives no path, and then all three proxy fields stay
    // empty.
    bool haveProxyFile = true;
    if (settings.AllowSetProxy) {
        // An empty std::function is treated the same as an empty path.
        const QString path = updateSettingsPath ? updateSettingsPath() : QString();
        haveProxyFile = !path.isEmpty();
        if (haveProxyFile)
            proxyFile = platform::IniFile::load(path);
    }
    if (haveProxyFile) {
        settings.ProxyServer = platform::through8Bit(proxyFile.readString(ProxySection, u"ProxyServer"));
        settings.ProxyUser = platform::through8Bit(proxyFile.readString(ProxySection, u"ProxyUser"));
        settings.ProxyPassword = platform::through8Bit(proxyFile.readString(ProxySection, u"ProxyPassword"));
    }
    return settings;
}

QString discoveryFailureText(const QString &message)
{
    // Plain substring tests in a fixed order, so a message holding both "403" and "404" gets the
    // 403 advice.
    if (message.contains(u"403"))
        return u"Доступ запрещен! Установите режим защищенного соединения!"_s;
    if (message.contains(u"404"))
        return u"Сервер не найден"_s;
    if (message.contains(u"503"))
        return u"Сервис не доступен"_s;
    if (message.contains(u"407"))
        return u"Требуется авторизация на proxy-сервере"_s;
    return message;
}

} // namespace shell
