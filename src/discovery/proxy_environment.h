#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>

namespace discovery {

// Browser index of the proxy import menu.
enum class BrowserIndex { InternetExplorer = 0, Firefox = 1, Opera = 2, Chrome = 3, Safari = 4, Other = 5 };

// What the connection dialog learns of the desktop when it is created, and how it opens a
// clicked link. Tests pass their own; the program detects it (detectProxyEnvironment).
struct ProxyEnvironment
{
    BrowserIndex browser = BrowserIndex::Other;
    QString systemProxy;  // "host:port" of the desktop's proxy settings, or empty
    QString defaultProxy; // the default browser's own proxy, or the system proxy
    std::function<void(const QUrl &)> openUrl; // opens http, https and mailto links only
};

// Whether a link may be handed to the desktop: http, https and mailto only. The tips show a
// server's words, and a file:, javascript: or other link in them must not start anything.
bool isOpenableLink(const QUrl &url);

// Opens an openable link with the desktop's handler and ignores the rest.
std::function<void(const QUrl &)> desktopLinkOpener();

// The default browser, the system proxy and the default browser's own proxy as this desktop
// has them, with desktopLinkOpener as openUrl. Blocks: the desktop's programs are given a
// second each, and the system's proxy look-up may fetch and run a PAC script.
ProxyEnvironment detectProxyEnvironment();

// detectProxyEnvironment run on a worker thread of the global pool, so that no window waits
// for the desktop.
QFuture<ProxyEnvironment> detectProxyEnvironmentInBackground();

} // namespace discovery
