#include "soap/proxy_in_force.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace soap {

ProxyInForce proxyInForce(const QString &proxy, const QString &userName, const QString &password,
                          const QUrl &endpoint)
{
    if (const QString given = proxy.trimmed(); !given.isEmpty())
        return {given, userName, password};

    const QList<QNetworkProxy> desktop = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(endpoint));
    for (const QNetworkProxy &candidate : desktop) {
        if (candidate.type() != QNetworkProxy::HttpProxy || candidate.hostName().isEmpty())
            continue;
        ProxyInForce found;
        found.server = candidate.port() > 0 ? candidate.hostName() + u':' + QString::number(candidate.port())
                                            : candidate.hostName();
        if (!userName.isEmpty()) {
            found.userName = userName;
            found.password = password;
        } else {
            found.userName = candidate.user();
            found.password = candidate.password();
        }
        return found;
    }
    return {};
}

} // namespace soap
