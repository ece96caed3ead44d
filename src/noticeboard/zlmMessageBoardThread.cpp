#include "noticeboard/zlmMessageBoardThread.h"

#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "soap/http_error_text.h"
#include "soap/soap_client.h"

#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcMessageBoardThread, "quarrel.noticeboard.thread", QtWarningMsg)

namespace noticeboard {

QPointer<TMessageBoardThread> TMessageBoardThread::start(QObject *context, TGetDataFromComponent AGetDataFromComponent,
                                                         TSendDataToComponenent ASendDataToComponent,
                                                         TSendErrorToComponent ASendErrorToComponent)
{
    auto *thread = new TMessageBoardThread(context, std::move(AGetDataFromComponent), std::move(ASendDataToComponent),
                                           std::move(ASendErrorToComponent));
    launch(thread);
    return thread;
}

TMessageBoardThread::TMessageBoardThread(QObject *context, TGetDataFromComponent AGetDataFromComponent,
                                         TSendDataToComponenent ASendDataToComponent,
                                         TSendErrorToComponent ASendErrorToComponent)
    : soap::ServiceThread(context),
      FGetDataFromComponent(std::move(AGetDataFromComponent)),
      FSendDataToComponent(std::move(ASendDataToComponent)),
      FSendErrorToComponent(std::move(ASendErrorToComponent))
{
}

void TMessageBoardThread::run()
{
    // Inputs are read on the context's thread, where the wait window's fields live.
    MessageBoardInput input;
    QString inputError;
    const bool haveInput = callOnContext([&] {
        platform::reportFailures([&] { input = FGetDataFromComponent(); },
                                 [&](const QString &message) { inputError = message; });
    });
    if (!haveInput)
        return;

    // Deliveries carry their own copy of the callback: the queued call may run after this
    // object is gone, and runs only if the request was not aborted by then.
    const auto sendError = [this](const QString &message, int code) {
        qCDebug(lcMessageBoardThread) << "request failed:" << code << message;
        deliverToContext([callback = FSendErrorToComponent, message, code] { callback(message, code); });
    };
    if (!inputError.isEmpty()) {
        sendError(inputError, 0);
        return;
    }

    soap::SoapClient HTTPRIO;
    if (!attachTransport(&HTTPRIO.transport()))
        return;
    const auto forgetTransport = qScopeGuard([this] { releaseTransport(); });
    const QUrl endpoint(noticesEndpoint(input.URL));
    soap::TransportSettings settings = HTTPRIO.transport().settings();
    settings.proxy = soap::effectiveProxy(input.Proxy, endpoint);
    settings.proxyUserName = input.ProxyUserName;
    settings.proxyPassword = input.ProxyPassword;
    HTTPRIO.transport().setSettings(settings);
    HTTPRIO.setUrl(endpoint);

    int FErrorCode = 0;
    QString message;
    try {
        IZELMInfo service(HTTPRIO);
        QString FResponse;
        if (service.GetNotices(input.SoftwareID, FResponse)) {
            if (isAborted())
                return;
            // The notices are shown as the system's 8-bit text would show them.
            const QString text = platform::fromAnsi(platform::toAnsi(FResponse));
            deliverToContext([callback = FSendDataToComponent, text] { callback(text); });
            return;
        }
        FErrorCode = -1;
        message = FResponse;
    } catch (const soap::TransportError &error) {
        FErrorCode = error.statusCode();
        message = soap::HttpErrorText(error.statusCode(), error.transportMessage(), soap::HttpErrorVariant::LoginNotices);
    } catch (const platform::UserError &error) {
        message = error.message();
    } catch (const std::exception &error) {
        message = QString::fromUtf8(error.what());
    }
    if (!isAborted())
        sendError(message, FErrorCode);
}

} // namespace noticeboard
