#pragma once

#include <QString>
#include <QUrl>

namespace soap {

// The proxy one call goes through, with the credentials it is offered.
struct ProxyInForce
{
    QString server; // "host:port"; empty: the call goes direct
    QString userName;
    QString password;

    bool isDirect() const { return server.isEmpty(); }
    bool operator==(const ProxyInForce &) const = default;
};

// The proxy a call to `endpoint` goes through. A proxy the trader typed or the settings name
// wins, with the credentials given beside it. Otherwise the desktop's proxy for that address
// (the proxy variables, their no_proxy exceptions, or the desktop's own settings); its
// credentials are those given, or, when none were typed, the ones written into the desktop's
// proxy URL ("http://user:password@host:port"). Direct when the desktop names no proxy.
// The desktop look-up may take a while (a PAC script); callers cache what it gives.
ProxyInForce proxyInForce(const QString &proxy, const QString &userName, const QString &password,
                          const QUrl &endpoint);

} // namespace soap
