#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace updater {

// How the updater reaches the download server.
struct NetworkSettings
{
    QString proxyHost; // empty: a direct connection
    quint16 proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;
    // Trusted besides the system's CAs (the CA bundle of the settings file).
    QList<QSslCertificate> extraCaCertificates;
};

// Downloads one link into a file, reporting progress. The file appears only when the whole
// body came (a save file committed at the end): a refused, failed, cut or cancelled download
// leaves nothing. Nothing is resumed. TLS is verified; a redirect may not lower the scheme.
// Ends with exactly one of finished() or failed(), never after cancel() has returned.
class FileDownload : public QObject
{
    Q_OBJECT

public:
    FileDownload(NetworkSettings settings, QObject *parent = nullptr);
    ~FileDownload() override;

    // `maxBytes` caps the body: a larger one is refused as soon as it shows.
    void start(const QUrl &url, const QString &targetPath, qint64 maxBytes);
    void cancel();

    // The HTTP status of the answer, 0 before one came.
    int httpStatus() const { return m_status; }

signals:
    // `total` is -1 when the server names no length; the speed is the average since start.
    void progress(qint64 received, qint64 total, double bytesPerSecond);
    void finished();
    void failed(const QString &message);

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString &message);

    NetworkSettings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QUrl m_url;
    qint64 m_maxBytes = 0;
    qint64 m_received = 0;
    int m_status = 0;
    bool m_offerCredentials = false;
    bool m_done = false;
    QElapsedTimer m_clock;
};

// "12,3 из 40,1 МБ", or "12,3 МБ" when the total is unknown; one decimal, ",".
QString bytesProgressText(qint64 received, qint64 total);
// "1,5 МБ/с" or "320 КБ/с".
QString speedText(double bytesPerSecond);

} // namespace updater
