#include "noticeboard/zlmMessageBoardThread.h"

#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "soap/soap_client.h"

#include <QLoggingCategory>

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
    std::optional<Failure> failure;
    if (!readInputs([&] { input = FGetDataFromComponent(); }, failure))
        return;
    QString FResponse;
    if (!failure) {
        soap::SoapClient HTTPRIO;
        const Destination where{QUrl(noticesEndpoint(input.URL)), input.Proxy, input.ProxyUserName,
                                input.ProxyPassword};
        bool refused = false;
        const auto ask = [&] {
            IZELMInfo service(HTTPRIO);
            refused = !service.GetNotices(input.SoftwareID, FResponse);
        };
        if (!exchange(HTTPRIO, where, soap::HttpErrorVariant::LoginNotices, ask, failure))
            return;
        // A false answer carries the service's own text, with the code -1.
        if (!failure && refused)
            failure = Failure{FResponse, -1, false};
    }

    // Deliveries carry their own copy of the callback: the queued call may run after this
    // object is gone, and runs only if the request was not aborted by then.
    if (failure) {
        qCDebug(lcMessageBoardThread) << "request failed:" << failure->code << failure->message;
        deliverToContext([callback = FSendErrorToComponent, failure = *failure] {
            callback(failure.message, failure.code);
        });
        return;
    }
    // The notices are shown as the system's 8-bit text would show them.
    const QString text = platform::through8Bit(FResponse);
    deliverToContext([callback = FSendDataToComponent, text] { callback(text); });
}

} // namespace noticeboard
