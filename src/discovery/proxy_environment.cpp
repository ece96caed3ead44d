/*
 * Gathers the desktop's network environment: the default browser, the system proxy and the proxy
 * that browser uses, plus a link opener that lets only http, https and mailto URLs reach the
 * desktop. Detection can run on a Qt Concurrent worker, which returns a QFuture.
 */
#include "discovery/proxy_environment.h"

#include "platform/desktop_proxy.h"

#include <QDesktopServices>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace discovery {

bool isOpenableLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    // The scheme is compared lower-cased, so HTTPS passes too, while file or other schemes are
    // refused.
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
}

std::function<void(const QUrl &)> desktopLinkOpener()
{
    return [](const QUrl &url) {
        if (isOpenableLink(url))
            QDesktopServices::openUrl(url);
    };
}

ProxyEnvironment detectProxyEnvironment()
{
    ProxyEnvironment environment;
    environment.browser = static_cast<BrowserIndex>(platform::browserIndexOf(platform::defaultBrowserName()));
    environment.systemProxy = platform::detectSystemProxy();
    switch (environment.browser) {
    case BrowserIndex::Firefox:
        environment.defaultProxy = platform::firefoxProxy(platform::firefoxFolder());
        break;
    case BrowserIndex::Opera:
        environment.defaultProxy = platform::operaProxy(platform::operaPrefsCandidates());
        break;
    default:
        // Browsers other than Firefox and Opera take the system proxy as their default.
        environment.defaultProxy = environment.systemProxy;
        break;
    }
    environment.openUrl = desktopLinkOpener();
    return environment;
}

QFuture<ProxyEnvironment> detectProxyEnvironmentInBackground()
{
    return QtConcurrent::run(&detectProxyEnvironment);
}

} // namespace discovery
