/*
 * Runs one discovery attempt off the GUI thread. It reads its inputs through the first callback,
 * then asks each non-blank base URL in order until one answers true. A true answer's menu and
 * paths go back through the data callback. Otherwise only the last URL's failure reaches the error
 * callback, and earlier failures are only logged. Each delivery runs on the context's thread with
 * its own copy of the callback.
 */
#include "discovery/zlmPathLoaderThread.h"

#include "discovery/discovery_answer.h"
#include "discovery/zlmPathLoaderIntf.h"
#include "soap/soap_client.h"

#include <QLoggingCategory>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcPathLoaderThread, "quarrel.discovery.thread", QtWarningMsg)

namespace discovery {

namespace {

// Gives the index of the last line holding non-whitespace text, or -1 when the list is empty or
// all blank; for example {"a", "", " "} gives 0.
qsizetype lastNonBlank(const QStringList &lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).trimmed().isEmpty())
            return i;
    }
    return -1;
}

} // namespace

QPointer<TPathLoaderThread> TPathLoaderThread::start(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                                                     TSendDataToPLComponent ASendDataToComponent,
                                                     TSendErrorToPLComponent ASendErrorToComponent)
{
    auto *thread = new TPathLoaderThread(context, std::move(AGetDataFromComponent), std::move(ASendDataToComponent),
                                         std::move(ASendErrorToComponent));
    launch(thread);
    return thread;
}

TPathLoaderThread::TPathLoaderThread(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                                     TSendDataToPLComponent ASendDataToComponent,
                                     TSendErrorToPLComponent ASendErrorToComponent)
    : soap::ServiceThread(context),
      FGetDataFromComponent(std::move(AGetDataFromComponent)),
      FSendDataToComponent(std::move(ASendDataToComponent)),
      FSendErrorToComponent(std::move(ASendErrorToComponent))
{
}

void TPathLoaderThread::run()
{
    // Inputs are read on the context's thread, where the dialog's fields live.
    PathLoaderInput input;
    std::optional<Failure> failure;
    // When readInputs returns false, run ends without calling either result callback.
    if (!readInputs([&] { input = FGetDataFromComponent(); }, failure))
        return;

    // Both deliveries carry their own copy of the callback: the queued call may run after
    // this object is gone.
    const auto sendError = [this](const QString &message, int code) {
        qCDebug(lcPathLoaderThread) << "attempt failed:" << code << message;
        deliverToContext([callback = FSendErrorToComponent, message, code] { callback(message, code); });
    };
    if (failure) {
        sendError(failure->message, 0);
        return;
    }

    const QStringList FPathLoaderURL = menuLines(input.PathLoaderURL);
    const qsizetype last = lastNonBlank(FPathLoaderURL);
    // Only blank lines, or none at all: a code-0 failure is sent before any client or service is
    // made.
    if (last < 0) {
        sendError(u"Не задан ни один адрес сервиса подключения"_s, 0);
        return;
    }

    soap::SoapClient HTTPRIO;
    IPathLoaderSrv service(HTTPRIO);
    int FErrorCode = 0;
    // Blank lines before last are skipped, and lines after last are never reached, so the final
    // non-blank URL is the one whose failure is sent.
    for (qsizetype i = 0; i <= last; ++i) {
        const QString base = FPathLoaderURL.at(i).trimmed();
        if (base.isEmpty())
            continue;
        const Destination where{QUrl(base + IPathLoaderSrv::EndpointPath), input.Proxy, input.ProxyUserName,
                                input.ProxyPassword};
        qCDebug(lcPathLoaderThread) << "asking" << where.endpoint.toDisplayString(QUrl::RemoveUserInfo);

        bool answered = false;
        QString FMenu;
        QString FPaths;
        QString Msg;
        const auto ask = [&] { answered = service.GetDllPathAndMenu(input.SoftwareID, input.MenuID, FMenu, FPaths, Msg); };
        // A false return from exchange ends run with no result callback.
        if (!exchange(HTTPRIO, where, soap::HttpErrorVariant::Discovery, ask, failure))
            return;
        if (!failure && answered) {
            deliverToContext([callback = FSendDataToComponent, FMenu, FPaths] { callback(FMenu, FPaths); });
            return;
        }
        // A false answer is the service's refusal, code -1; an HTTP failure sets the code to
        // its status; any other failure leaves the code as it was.
        QString FErrorMsg = Msg;
        // Traced example: the first URL fails in transport with 503, then the second is refused,
        // giving code -1. If the second instead fails outside transport, the code stays 503 from
        // the earlier address while the message becomes the new failure's.
        if (!failure)
            FErrorCode = -1;
        else if (failure->fromTransport)
            FErrorCode = failure->code;
        if (failure)
            FErrorMsg = failure->message;
        // Failures before the last address are not sent; the loop moves on and keeps FErrorCode
        // for the next round.
        if (i == last) {
            sendError(FErrorMsg, FErrorCode);
            return;
        }
        qCDebug(lcPathLoaderThread) << "trying the next address after:" << FErrorCode << FErrorMsg;
    }
}

} // namespace discovery
