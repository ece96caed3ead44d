#pragma once

#include "platform/user_error.h"
#include "soap/inflate_response.h"
#include "soap/proxy_in_force.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSslCertificate;

namespace soap {

struct TransportSettings
{
    QString proxy;          // "host:port"; empty: see desktopProxy
    QString proxyUserName;
    QString proxyPassword;
    // With no proxy given: the desktop's proxy for each address (see proxyInForce) when
    // true, a direct connection when false.
    bool desktopProxy = false;
    int timeoutMs = 120'000;
    QByteArray userAgent = "Borland SOAP 1.2";
    // PEM file of extra trusted CA certificates, besides the system ones; empty: the shared
    // bundle (setSharedCaBundle), if any.
    QString caBundlePath;
    qint64 maxResponseBytes = DefaultInflateLimit;
    // SOAP actions whose request must reach the server at most once: the network stack's
    // silent resend on a closed connection is refused for them and reported as a failure.
    QList<QByteArray> sendOnceActions;
};

// A failed HTTP exchange: no answer at all (statusCode() 0, the message says why) or an
// answer with a status of 300 or more that is not a SOAP fault.
class TransportError : public platform::UserError
{
public:
    TransportError(int statusCode, QString transportMessage);

    int statusCode() const { return m_statusCode; }
    // The transport's own text, without the status prefix.
    const QString &transportMessage() const { return m_transportMessage; }

private:
    int m_statusCode;
    QString m_transportMessage;
};

// The certificates of a PEM CA bundle. Throws platform::UserError when the file cannot be
// read or holds no certificate: a bundle the user named must never quietly trust nothing.
QList<QSslCertificate> loadCaBundle(const QString &path);

// The CA bundle every transport of this process trusts besides the system's, unless its
// settings name another: set once from the settings file or the command line, before the
// services start. An empty path clears it. Throws as loadCaBundle does, leaving the old one.
void setSharedCaBundle(const QString &path);
QString sharedCaBundle();

struct HttpResult
{
    int status = 0;
    QString reason;
    QByteArray body;
};

// Posts SOAP envelopes over HTTP(S) and waits for the answer in a local event loop that
// leaves user input queued, so the caller's window cannot re-enter its handlers. Works on
// the GUI thread and on a worker thread alike: it belongs to the thread that creates it.
class HttpTransport
{
public:
    explicit HttpTransport(TransportSettings settings = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    const TransportSettings &settings() const { return m_settings; }
    void setSettings(const TransportSettings &settings);

    // Returns whatever status the server answered with; throws TransportError when no
    // answer came (refused, reset, time-out, TLS failure, over-long body).
    HttpResult post(const QUrl &url, const QByteArray &soapAction, const QByteArray &body);

    // Stops the call in flight at once, and every later call before it is sent: an
    // abandoned worker's transport says nothing more. Safe from any thread; the waiting
    // post() throws.
    void abort();

private:
    // The proxy for a call to `url`; the desktop's answer is kept per scheme, host and port.
    ProxyInForce proxyFor(const QUrl &url);
    void useProxy(const ProxyInForce &proxy);

    TransportSettings m_settings;
    QHash<QString, ProxyInForce> m_desktopProxies;
    ProxyInForce m_proxy;        // the one in use, offered to a proxy that asks
    bool m_proxyApplied = false; // whether m_proxy has been handed to the manager
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QMutex m_replyMutex;
    QPointer<QNetworkReply> m_reply;
    bool m_abortRequested = false;
    bool m_offerProxyCredentials = false; // see the constructor
};

} // namespace soap
