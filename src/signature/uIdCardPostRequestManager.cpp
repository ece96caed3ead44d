#include "signature/uIdCardPostRequestManager.h"

#include "platform/user_error.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcIdCardHttp, "quarrel.signature.idcard", QtWarningMsg)

namespace signature {

namespace {

constexpr int InterruptionPollMs = 100;
constexpr int HttpBadRequest = 400;

QString serviceAddress(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

[[noreturn]] void failToReach(const QUrl &url, const QString &reason)
{
    throw platform::UserError(u"Не удалось обратиться к службе подписи идентификационной картой по адресу %1: %2"_s.arg(
        serviceAddress(url), reason));
}

QString networkFailureReason(const QNetworkReply &reply)
{
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return u"служба не запущена или не принимает соединения"_s;
    case QNetworkReply::HostNotFoundError:
        return u"узел не найден"_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"служба закрыла соединение, не ответив"_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"не удалось установить защищённое соединение (%1)"_s.arg(reply.errorString());
    default:
        return reply.errorString();
    }
}

QUrl checkedServiceUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw platform::UserError(u"Неверный адрес службы подписи идентификационной картой: «%1»"_s.arg(text));
    return url;
}

// {"name": "value"} from "name:value"; only the first colon separates, so a value may
// hold colons of its own.
QByteArray requestBody(const QString &request)
{
    QJsonObject object;
    const qsizetype colon = request.indexOf(u':');
    if (colon >= 0)
        object.insert(request.left(colon), request.mid(colon + 1));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TIdCardPostRequestManager::TIdCardPostRequestManager(QString aIdCardReaderUrl)
    : fIdCardReaderUrl(std::move(aIdCardReaderUrl))
{
}

void TIdCardPostRequestManager::SendRequestAndReceiveResponse(const QString &aRequest, QString &aResponse)
{
    aResponse.clear();
    const QUrl url = checkedServiceUrl(fIdCardReaderUrl);
    const QByteArray body = requestBody(aRequest);
    fsJSON = QString::fromUtf8(body);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    // An uncompressed answer, so that the size cap below counts what we keep.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // Made here, on the calling thread, which is the thread the manager must live on. The
    // service sits beside the card reader: never through the desktop's proxy.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    qCDebug(lcIdCardHttp) << "POST" << serviceAddress(url) << body.size() << "bytes";

    bool timedOut = false;
    bool tooLarge = false;
    bool interrupted = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    // A login worker being stopped must not sit here until the user leaves the card reader.
    QTimer interruptionPoll;
    QObject::connect(&interruptionPoll, &QTimer::timeout, reply.get(), [&] {
        if (QThread::currentThread()->isInterruptionRequested()) {
            interrupted = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64) {
        if (received > kMaxAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        deadline.start(m_timeoutMs);
        interruptionPoll.start(InterruptionPollMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();
    interruptionPoll.stop();

    if (interrupted)
        throw platform::UserError(u"Операция прервана"_s);
    if (timedOut)
        failToReach(url, u"служба не ответила за %1 с"_s.arg(QLocale().toString(m_timeoutMs / 1000.0)));
    if (tooLarge || reply->bytesAvailable() > kMaxAnswerBytes)
        failToReach(url, u"ответ службы больше %1 КБ"_s.arg(kMaxAnswerBytes / 1024));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        failToReach(url, networkFailureReason(*reply));

    const int code = status.toInt();
    qCDebug(lcIdCardHttp) << "answer" << code << reply->bytesAvailable() << "bytes";
    // The service reports its refusals (a cancelled PIN, say) as 400 with its JSON status;
    // any other failing status says nothing the caller could show.
    if ((code >= 200 && code < 300) || code == HttpBadRequest)
        aResponse = QString::fromUtf8(reply->readAll());
}

} // namespace signature
