#include "soap/http_transport.h"

#include "soap/http_error_text.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcTransport, "quarrel.soap.transport", QtWarningMsg)

namespace soap {

namespace {

// Connection failures are reported in the words the error tables look for, so that the
// user sees the same Russian explanation whatever the network stack said.
const QString CannotConnect = u"A connection with the server could not be established"_s;
const QString ConnectionReset = u"The connection with the server was reset"_s;

QString networkErrorText(QNetworkReply *reply, const QList<QSslError> &tlsErrors)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return CannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return ConnectionReset;
    case QNetworkReply::SslHandshakeFailedError:
        return tlsFailureText(tlsErrors, reply->url(), reply->errorString());
    default:
        return reply->errorString();
    }
}

struct SharedBundle
{
    QMutex mutex;
    QString path;
    QList<QSslCertificate> certificates;
};

SharedBundle &sharedBundle()
{
    static SharedBundle bundle;
    return bundle;
}

// A request body that can be read through once. Qt's HTTP stack quietly sends a request
// again when the connection closes before the answer starts (right for a kept-alive
// connection the server had closed); for a call the server may already have carried out,
// such as WriteLot, the second send could store a second bid. Refusing to rewind turns
// that resend into a failure the caller reports.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray body) : m_body(std::move(body)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_body.size(); }

    bool seek(qint64 position) override
    {
        if (m_sentOnce && position < pos())
            return false;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 read = std::min<qint64>(maxSize, m_body.size() - pos());
        if (read <= 0)
            return read < 0 ? -1 : 0;
        std::memcpy(data, m_body.constData() + pos(), size_t(read));
        if (pos() + read >= m_body.size())
            m_sentOnce = true;
        return read;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_body;
    bool m_sentOnce = false;
};

QString statusMessage(int status, const QString &text)
{
    return status > 0 ? u"(%1) %2"_s.arg(status).arg(text) : text;
}

} // namespace

TransportError::TransportError(int statusCode, QString transportMessage)
    : platform::UserError(statusMessage(statusCode, transportMessage)),
      m_statusCode(statusCode),
      m_transportMessage(std::move(transportMessage))
{
}

QList<QSslCertificate> loadCaBundle(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw platform::UserError(u"Файл доверенных сертификатов «%1» не найден"_s.arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw platform::UserError(u"Не удалось прочитать файл доверенных сертификатов «%1»: %2"_s.arg(path, file.errorString()));
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        throw platform::UserError(
            u"В файле доверенных сертификатов «%1» нет ни одного сертификата в формате PEM"_s.arg(path));
    return certificates;
}

void setSharedCaBundle(const QString &path)
{
    const QList<QSslCertificate> certificates = path.isEmpty() ? QList<QSslCertificate>() : loadCaBundle(path);
    SharedBundle &bundle = sharedBundle();
    QMutexLocker lock(&bundle.mutex);
    bundle.path = path;
    bundle.certificates = certificates;
}

QString sharedCaBundle()
{
    SharedBundle &bundle = sharedBundle();
    QMutexLocker lock(&bundle.mutex);
    return bundle.path;
}

HttpTransport::HttpTransport(TransportSettings settings)
    : m_settings(std::move(settings)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Qt encodes the credentials it answers a 407 with as Latin-1, which turns a Cyrillic
    // name into question marks. Plain-HTTP requests carry ours up front in UTF-8, so Qt
    // gets them only for an HTTPS tunnel, whose CONNECT no header of ours reaches; and only
    // once per request, so that a refused password is not sent again and again.
    QObject::connect(m_manager.get(), &QNetworkAccessManager::proxyAuthenticationRequired, m_manager.get(),
                     [this](const QNetworkProxy &, QAuthenticator *authenticator) {
                         if (!m_offerProxyCredentials)
                             return;
                         m_offerProxyCredentials = false;
                         authenticator->setUser(m_proxy.userName);
                         authenticator->setPassword(m_proxy.password);
                     });
}

HttpTransport::~HttpTransport() = default;

void HttpTransport::setSettings(const TransportSettings &settings)
{
    m_settings = settings;
    m_desktopProxies.clear();
}

ProxyInForce HttpTransport::proxyFor(const QUrl &url)
{
    if (const QString given = m_settings.proxy.trimmed(); !given.isEmpty())
        return {given, m_settings.proxyUserName, m_settings.proxyPassword};
    if (!m_settings.desktopProxy)
        return {};
    const QString key = url.scheme() + u"://"_s + url.host() + u':' + QString::number(url.port(-1));
    if (const auto known = m_desktopProxies.constFind(key); known != m_desktopProxies.cend())
        return *known;
    const ProxyInForce found = proxyInForce({}, m_settings.proxyUserName, m_settings.proxyPassword, url);
    m_desktopProxies.insert(key, found);
    return found;
}

void HttpTransport::useProxy(const ProxyInForce &proxy)
{
    // Setting the manager's proxy drops its open connections: only when it changes.
    if (m_proxyApplied && proxy.server == m_proxy.server) {
        m_proxy = proxy;
        return;
    }
    m_proxy = proxy;
    m_proxyApplied = true;
    if (proxy.isDirect()) {
        m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    const qsizetype colon = proxy.server.lastIndexOf(u':');
    const QString host = colon > 0 ? proxy.server.left(colon) : proxy.server;
    const int port = colon > 0 ? proxy.server.mid(colon + 1).toInt() : 80;
    m_manager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port > 0 ? port : 80)));
}

HttpResult HttpTransport::post(const QUrl &url, const QByteArray &soapAction, const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    request.setRawHeader("SOAPAction", '"' + soapAction + '"');
    request.setHeader(QNetworkRequest::UserAgentHeader, m_settings.userAgent);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    useProxy(proxyFor(url));
    if (!m_proxy.isDirect() && !m_proxy.userName.isEmpty() && url.scheme() == u"http") {
        // Sent up front and in UTF-8: a proxy password in Cyrillic must reach the proxy
        // as the user typed it.
        const QByteArray credentials = (m_proxy.userName + u':' + m_proxy.password).toUtf8();
        request.setRawHeader("Proxy-Authorization", "Basic " + credentials.toBase64());
    }
    m_offerProxyCredentials = url.scheme() == u"https" && !m_proxy.isDirect() && !m_proxy.userName.isEmpty();
    QList<QSslCertificate> trusted;
    if (!m_settings.caBundlePath.isEmpty()) {
        try {
            trusted = loadCaBundle(m_settings.caBundlePath);
        } catch (const platform::UserError &error) {
            throw TransportError(0, error.message());
        }
    } else {
        SharedBundle &bundle = sharedBundle();
        QMutexLocker lock(&bundle.mutex);
        trusted = bundle.certificates;
    }
    if (!trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(trusted);
        request.setSslConfiguration(tls);
    }

    {
        QMutexLocker lock(&m_replyMutex);
        if (m_abortRequested)
            throw TransportError(0, u"Операция прервана"_s);
    }
    QNetworkReply *reply = nullptr;
    if (m_settings.sendOnceActions.contains(soapAction)) {
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto *upload = new OneShotBody(body);
        reply = m_manager->post(request, upload);
        upload->setParent(reply);
    } else {
        reply = m_manager->post(request, body);
    }
    {
        QMutexLocker lock(&m_replyMutex);
        m_reply = reply;
        // An abort that came while the reply was being made still ends this call; queued,
        // so that it lands in the wait below.
        if (m_abortRequested)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    qCDebug(lcTransport) << "POST" << url.toDisplayString(QUrl::RemoveUserInfo) << soapAction << body.size() << "bytes";

    bool timedOut = false;
    bool tooLarge = false;
    // Kept to say what was wrong with the certificate; never ignored.
    QList<QSslError> tlsErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&tlsErrors](const QList<QSslError> &errors) { tlsErrors += errors; });
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        if (received > m_settings.maxResponseBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        timer.start(m_settings.timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    timer.stop();

    bool aborted = false;
    {
        QMutexLocker lock(&m_replyMutex);
        m_reply = nullptr;
        aborted = m_abortRequested;
    }
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });

    if (timedOut)
        throw TransportError(0, u"Время ожидания ответа сервера истекло (%1 с)"_s.arg(m_settings.timeoutMs / 1000.0));
    if (tooLarge)
        throw TransportError(0, u"Ответ сервера слишком велик (более %1 МБ)"_s.arg(m_settings.maxResponseBytes / (1024 * 1024)));
    if (aborted)
        throw TransportError(0, u"Операция прервана"_s);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw TransportError(0, networkErrorText(reply, tlsErrors));

    HttpResult result;
    result.status = status.toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.body = reply->readAll();
    // A connection closed in the middle of the body ends the reply as if it were complete.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && result.body.size() < announced.toLongLong())
        throw TransportError(0, u"Ответ сервера оборван: получено %1 из %2 байт"_s.arg(result.body.size()).arg(announced.toLongLong()));
    qCDebug(lcTransport) << "answer" << result.status << result.body.size() << "bytes";
    return result;
}

void HttpTransport::abort()
{
    QMutexLocker lock(&m_replyMutex);
    m_abortRequested = true;
    if (m_reply)
        QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace soap
