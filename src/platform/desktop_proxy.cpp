/*
 * Finds the default browser and an HTTP proxy on the desktop without asking the user. The browser
 * name comes from xdg tools run as child processes. The proxy comes from the proxy environment
 * variables, Qt's system proxy, or a browser's preferences file, each reduced to "host:port", with
 * empty meaning none found.
 */
#include "platform/desktop_proxy.h"

#include "platform/ini_file.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QProcess>
#include <QUrl>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

// A killed program is gone at once; this only collects it.
constexpr int KillWaitMs = 1000;

// First line of what a program prints, or empty when it cannot be run, fails or does not
// end within `timeoutMs` from its start.
QString firstOutputLine(const QString &program, const QStringList &arguments, int timeoutMs)
{
    // One deadline covers both waits, so a slow start leaves less time to finish.
    const QDeadlineTimer deadline(timeoutMs);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Stdin is the null device, so a program that reads input gets end of file instead of waiting
    // out the deadline.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return {};
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        // A program still running at the deadline is killed and reaped, and its partial output is
        // dropped.
        process.kill();
        process.waitForFinished(KillWaitMs);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Only the first line is kept; trimming also drops a CR before the LF.
    return output.section(u'\n', 0, 0).trimmed();
}

// The text after `key` up to the next ");", without double quotes and blanks; empty when
// the key or the end of its statement is missing.
QString prefValue(QStringView prefsText, QStringView key)
{
    const qsizetype keyAt = prefsText.indexOf(key);
    if (keyAt < 0)
        return {};
    const qsizetype valueAt = keyAt + key.size();
    // Example: in 'user_pref("network.proxy.http", "proxy.lan");' the value is ' "proxy.lan"',
    // which becomes proxy.lan. The key's closing quote and comma keep network.proxy.http from
    // matching network.proxy.http_port.
    const qsizetype end = prefsText.indexOf(u");", valueAt);
    if (end < 0)
        return {};
    QString value = prefsText.sliced(valueAt, end - valueAt).toString();
    value.remove(u'"');
    return value.trimmed();
}

} // namespace

int browserIndexOf(QStringView browserName)
{
    // Matched as substrings of the lowercased name, and the first match wins: "firefox.desktop"
    // gives 1, "google-chrome.desktop" gives 3, and a name that matches none gives 5.
    static constexpr std::array<QStringView, 5> kNames{u"iexplore", u"firefox", u"opera", u"chrome", u"safari"};
    const QString lower = browserName.toString().toLower();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (lower.contains(kNames[i]))
            return int(i);
    }
    return 5;
}

QString defaultBrowserName(const DesktopQueryPrograms &programs)
{
    QString name = firstOutputLine(programs.xdgSettings, {u"get"_s, u"default-web-browser"_s}, programs.timeoutMs);
    // The second program is asked only when the first prints nothing, fails or runs out of time.
    if (name.isEmpty())
        name = firstOutputLine(programs.xdgMime, {u"query"_s, u"default"_s, u"text/html"_s}, programs.timeoutMs);
    return name;
}

QString proxyHostPort(QStringView proxyVariable)
{
    QStringView rest = proxyVariable.trimmed();
    if (const qsizetype scheme = rest.indexOf(u"://"); scheme >= 0)
        rest = rest.sliced(scheme + 3);
    if (const qsizetype path = rest.indexOf(u'/'); path >= 0)
        rest = rest.first(path);
    // A user and password in the variable stay out of the proxy field: they would be shown
    // in clear, and the dialog has fields of its own for them.
    if (const qsizetype credentials = rest.lastIndexOf(u'@'); credentials >= 0)
        rest = rest.sliced(credentials + 1);
    return rest.toString();
}

QString proxyFromEnvironment(const QProcessEnvironment &environment)
{
    // Lowercase comes before uppercase and http before https; the first variable that gives a
    // non-empty value wins.
    for (const QString &name : {u"http_proxy"_s, u"HTTP_PROXY"_s, u"https_proxy"_s, u"HTTPS_PROXY"_s}) {
        const QString proxy = proxyHostPort(environment.value(name));
        if (!proxy.isEmpty())
            return proxy;
    }
    return {};
}

QString detectSystemProxy()
{
    if (QString proxy = proxyFromEnvironment(QProcessEnvironment::systemEnvironment()); !proxy.isEmpty())
        return proxy;
    // Asked only when no variable gives a proxy. The URL only serves as a sample HTTP destination,
    // and only an HTTP proxy with a host name is taken.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(u"http://example.com/"_s)));
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.type() == QNetworkProxy::HttpProxy && !proxy.hostName().isEmpty())
            return proxy.hostName() + u':' + QString::number(proxy.port());
    }
    return {};
}

QString firefoxFolder()
{
    return QDir::home().filePath(u".mozilla/firefox"_s);
}

QString firefoxPrefsPath(const QString &firefoxFolder)
{
    const IniFile profiles = IniFile::load(QDir(firefoxFolder).filePath(u"profiles.ini"_s));
    // Only the Profile0 section is read, and a missing Path means there is no prefs file.
    const QString path = profiles.readString(u"Profile0", u"Path");
    if (path.isEmpty())
        return {};
    // An IsRelative above 0 puts the path under the Firefox folder; otherwise, or when the key is
    // missing, the path is used as it stands.
    const QString profile = profiles.readInteger(u"Profile0", u"IsRelative", 0) > 0
                                ? QDir(firefoxFolder).filePath(path)
                                : path;
    return QDir(profile).filePath(u"prefs.js"_s);
}

QString firefoxProxyFromPrefs(QStringView prefsText)
{
    static constexpr QStringView kManualProxy = u"user_pref(\"network.proxy.type\", 1);";
    bool manual = false;
    for (QStringView line : prefsText.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The whole line must match, ignoring case; other spacing or another value counts as no
        // manual proxy.
        if (line.compare(kManualProxy, Qt::CaseInsensitive) == 0) {
            manual = true;
            break;
        }
    }
    if (!manual)
        return {};
    const QString host = prefValue(prefsText, u"user_pref(\"network.proxy.http\",");
    const QString port = prefValue(prefsText, u"user_pref(\"network.proxy.http_port\",");
    // A port alone names no proxy.
    if (host.isEmpty())
        return {};
    return port.isEmpty() ? host : host + u':' + port;
}

QString firefoxProxy(const QString &firefoxFolder)
{
    const QString prefsPath = firefoxPrefsPath(firefoxFolder);
    if (prefsPath.isEmpty())
        return {};
    QFile prefs(prefsPath);
    if (!prefs.open(QIODevice::ReadOnly))
        return {};
    return firefoxProxyFromPrefs(QString::fromUtf8(prefs.readAll()));
}

QStringList operaPrefsCandidates()
{
    const QDir home = QDir::home();
    return {home.filePath(u".config/opera/operaprefs.ini"_s), home.filePath(u".opera/operaprefs.ini"_s)};
}

QString operaProxy(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        const IniFile prefs = IniFile::load(candidate);
        if (prefs.readInteger(u"Proxy", u"Use HTTP", 0) > 0)
            return prefs.readString(u"Proxy", u"HTTP server");
        // The first existing file decides: with Use HTTP off, later candidates are never read.
        return {};
    }
    return {};
}

} // namespace platform
