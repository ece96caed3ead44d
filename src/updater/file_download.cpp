/*
 * Downloads one URL into a save file under a size cap and formats its progress for display. start
 * opens the file and sends the request. metaDataChanged, readyRead and finished then drive the
 * reply: readyRead writes each chunk and emits progress, and onFinished chooses between a commit
 * with finished() and fail(). fail and the destructor both end in cancel. cancel sets m_done,
 * disconnects and aborts the reply and drops the uncommitted file, so the handlers that check
 * m_done find it set or no reply left.
 */
#include "updater/file_download.h"

#include "soap/http_error_text.h"

#include <QAuthenticator>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>

using namespace Qt::Literals::StringLiterals;

namespace updater {

namespace {

constexpr int MaxRedirects = 5;

QString oneDecimal(double value)
{
    // Russian formatting puts a comma before the decimal: 1.5 becomes "1,5".
    return QLocale(QLocale::Russian, QLocale::Russia).toString(value, 'f', 1);
}

} // namespace

QString bytesProgressText(qint64 received, qint64 total)
{
    constexpr double Megabyte = 1024.0 * 1024.0;
    // A negative total means unknown: 5 242 880 bytes received shows as "5,0 МБ".
    if (total < 0)
        return oneDecimal(double(received) / Megabyte) + u" МБ"_s;
    return u"%1 из %2 МБ"_s.arg(oneDecimal(double(received) / Megabyte), oneDecimal(double(total) / Megabyte));
}

QString speedText(double bytesPerSecond)
{
    // From one mebibyte per second up the speed is shown in МБ/с with one decimal, below it in
    // whole КБ/с: 512 000 B/s gives "500 КБ/с", 1 572 864 gives "1,5 МБ/с".
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return oneDecimal(bytesPerSecond / (1024.0 * 1024.0)) + u" МБ/с"_s;
    return QString::number(qRound64(bytesPerSecond / 1024.0)) + u" КБ/с"_s;
}

FileDownload::FileDownload(NetworkSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_settings.proxyHost.isEmpty()) {
        m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    } else {
        // A proxy port of 0 falls back to 80.
        const quint16 port = m_settings.proxyPort > 0 ? m_settings.proxyPort : 80;
        m_manager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, m_settings.proxyHost, port));
    }
    // For an HTTPS tunnel no header of ours reaches the proxy, so its 407 is answered, and
    // only once, so that a refused password is not sent again and again.
    connect(m_manager.get(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy &, QAuthenticator *authenticator) {
                if (!m_offerCredentials)
                    return;
                m_offerCredentials = false;
                authenticator->setUser(m_settings.proxyUser);
                authenticator->setPassword(m_settings.proxyPassword);
            });
}

FileDownload::~FileDownload()
{
    cancel();
}

void FileDownload::start(const QUrl &url, const QString &targetPath, qint64 maxBytes)
{
    m_url = url;
    m_maxBytes = maxBytes;
    m_received = 0;
    m_status = 0;
    m_done = false;
    m_file = std::make_unique<QSaveFile>(targetPath);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString message = u"Не удалось создать файл «%1»: %2"_s.arg(targetPath, m_file->errorString());
        // Queued, so failed() is emitted only after start returns and still reaches connections
        // made after the call.
        QMetaObject::invokeMethod(this, [this, message] { fail(message); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    // Credentials go out only when both a proxy host and a user are set; http sends them in a
    // header, https answers the proxy's request once.
    const bool viaProxy = !m_settings.proxyHost.isEmpty() && !m_settings.proxyUser.isEmpty();
    if (viaProxy && url.scheme() == u"http") {
        // Up front and in UTF-8: a password in Cyrillic reaches the proxy as it was typed.
        QByteArray credentials = (m_settings.proxyUser + u':' + m_settings.proxyPassword).toUtf8();
        request.setRawHeader("Proxy-Authorization", "Basic " + credentials.toBase64());
    }
    m_offerCredentials = viaProxy && url.scheme() == u"https";
    if (!m_settings.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_settings.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    m_clock.start();
    m_reply = m_manager->get(request);
    // TLS errors are collected, not ignored, and shared by both handlers, so a failed handshake is
    // explained from all of them when the reply finishes.
    auto tlsErrors = std::make_shared<QList<QSslError>>();
    connect(m_reply, &QNetworkReply::sslErrors, this, [tlsErrors](const QList<QSslError> &errors) { *tlsErrors += errors; });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // Checked only for answers below 300, since a large error page is not the file.
        if (length.isValid() && length.toLongLong() > m_maxBytes && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 300)
            fail(u"Файл «%1» слишком велик: %2 байт при допустимых %3"_s.arg(m_url.fileName()).arg(length.toLongLong()).arg(m_maxBytes));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, [this, tlsErrors] {
        if (m_done)
            return;
        if (m_reply->error() == QNetworkReply::SslHandshakeFailedError) {
            fail(u"Не удалось загрузить «%1»: %2"_s.arg(m_url.fileName(),
                                                     soap::tlsFailureText(*tlsErrors, m_reply->url(), m_reply->errorString())));
            return;
        }
        onFinished();
    });
}

void FileDownload::onReadyRead()
{
    if (m_done || !m_reply)
        return;
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Error bodies are drained and dropped; onFinished reports the status.
    if (m_status >= 300) {
        m_reply->readAll(); // an error page: not the file
        return;
    }
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
    // Counted before writing, so the chunk that crosses the cap never reaches the file.
    if (m_received > m_maxBytes) {
        fail(u"Файл «%1» слишком велик: больше %2 байт"_s.arg(m_url.fileName()).arg(m_maxBytes));
        return;
    }
    if (m_file->write(data) != data.size()) {
        fail(u"Не удалось записать файл «%1»: %2"_s.arg(m_file->fileName(), m_file->errorString()));
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // At least one millisecond, so a chunk arriving at once does not divide by zero.
    const double seconds = std::max(0.001, double(m_clock.elapsed()) / 1000.0);
    emit progress(m_received, length.isValid() ? length.toLongLong() : -1, double(m_received) / seconds);
}

void FileDownload::onFinished()
{
    // Takes in data still unread; it may fail and set m_done, which ends this call too.
    onReadyRead();
    if (m_done)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_status = status.toInt();
    const QString name = m_url.fileName();
    if (m_status >= 300) {
        const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(u"Не удалось загрузить «%1»: (%2) %3"_s.arg(name).arg(m_status).arg(
            soap::HttpErrorText(m_status, reason, soap::HttpErrorVariant::Update)));
        return;
    }
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A body shorter than its Content-Length, say 3 of 10 MB, counts as cut, and so does a closed
    // connection after a status arrived.
    const bool cut = announced.isValid() && m_received < announced.toLongLong();
    if (cut || (m_reply->error() == QNetworkReply::RemoteHostClosedError && status.isValid())) {
        fail(u"Загрузка «%1» прервана: получено %2 из %3 байт. Загруженная часть удалена."_s.arg(name)
                 .arg(m_received)
                 .arg(announced.isValid() ? QString::number(announced.toLongLong()) : u"?"_s));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(u"Не удалось загрузить «%1»: %2"_s.arg(
            name, soap::HttpErrorText(0, m_reply->errorString(), soap::HttpErrorVariant::Update)));
        return;
    }
    // Only here does the written data take the target's place; every earlier failure leaves the
    // target as it was.
    if (!m_file->commit()) {
        fail(u"Не удалось сохранить файл «%1»: %2"_s.arg(m_file->fileName(), m_file->errorString()));
        return;
    }
    m_file.reset();
    m_done = true;
    if (m_reply)
        m_reply->deleteLater();
    emit finished();
}

void FileDownload::fail(const QString &message)
{
    cancel();
    emit failed(message);
}

void FileDownload::cancel()
{
    // Set first, and the reply disconnected before abort, so signals the abort itself emits do not
    // run the handlers again.
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset(); // a save file not committed takes its temporary file with it
    }
}

} // namespace updater
