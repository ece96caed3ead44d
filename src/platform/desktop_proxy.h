#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QStringView>

// What the desktop says about the default web browser and the proxy in use, read from the
// places a Linux desktop keeps them. The functions take their folders, files and values as
// arguments so that they can be pointed at fixtures; the detect... ones use the real places.
namespace platform {

// The browser index of a browser's program or desktop-entry name: its lower-cased name is
// searched for "iexplore" (0), "firefox" (1), "opera" (2), "chrome" (3), "safari" (4), in
// that order; none gives 5.
int browserIndexOf(QStringView browserName);

// The programs asked for the default browser; tests name programs that do not exist. Each
// is given timeoutMs from its start to its end, then killed.
struct DesktopQueryPrograms
{
    QString xdgSettings = QStringLiteral("xdg-settings");
    QString xdgMime = QStringLiteral("xdg-mime");
    int timeoutMs = 1000;
};

// The desktop entry of the default web browser ("firefox.desktop"): what
// "xdg-settings get default-web-browser" answers, else "xdg-mime query default text/html".
// Empty when neither program runs or answers in time. No shell is involved.
QString defaultBrowserName(const DesktopQueryPrograms &programs = {});

// "host:port" of a proxy variable's value ("http://user:secret@proxy.example:3128/"): the
// scheme, the user and password and everything from the first "/" after the host are
// dropped. Empty for an empty value.
QString proxyHostPort(QStringView proxyVariable);

// The proxy of the desktop's environment variables: http_proxy, HTTP_PROXY, https_proxy,
// HTTPS_PROXY, the first one set.
QString proxyFromEnvironment(const QProcessEnvironment &environment);

// The system proxy: the environment's, else what Qt finds for an HTTP address; empty when
// connections go direct.
QString detectSystemProxy();

// Firefox's folder of profiles ("~/.mozilla/firefox").
QString firefoxFolder();

// prefs.js of the first profile listed in profiles.ini of `firefoxFolder` ("Profile0",
// "Path", relative to the folder when "IsRelative" is greater than 0). Empty when
// profiles.ini names no profile.
QString firefoxPrefsPath(const QString &firefoxFolder);

// The manual HTTP proxy of Firefox's prefs.js text: when a line is, ignoring case, exactly
// user_pref("network.proxy.type", 1); the values of "network.proxy.http" and
// "network.proxy.http_port" as "host:port" (just "host" without a port). Empty otherwise.
QString firefoxProxyFromPrefs(QStringView prefsText);

// Firefox's proxy read from its folder of profiles; empty when any piece is missing.
QString firefoxProxy(const QString &firefoxFolder);

// The places Opera keeps operaprefs.ini on Linux, in the order they are tried.
QStringList operaPrefsCandidates();

// The HTTP proxy of the first existing file of `candidates`: section "Proxy", "HTTP server"
// when "Use HTTP" is greater than 0. Empty otherwise.
QString operaProxy(const QStringList &candidates);

} // namespace platform
