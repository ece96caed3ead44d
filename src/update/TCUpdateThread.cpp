#include "update/TCUpdateThread.h"

#include "soap/http_error_text.h"
#include "soap/soap_client.h"
#include "update/UpdateSrvIntf.h"

#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcUpdateThread, "quarrel.update.thread", QtWarningMsg)

namespace update {

QPointer<TUpdateThread> TUpdateThread::start(QObject *context, TGetDataFromForm AGetDataFromForm,
                                             TSendDataToForm ASendDataToForm, TSendErrorToForm ASendErrorToForm)
{
    auto *thread = new TUpdateThread(context, std::move(AGetDataFromForm), std::move(ASendDataToForm),
                                     std::move(ASendErrorToForm));
    launch(thread);
    return thread;
}

TUpdateThread::TUpdateThread(QObject *context, TGetDataFromForm AGetDataFromForm, TSendDataToForm ASendDataToForm,
                             TSendErrorToForm ASendErrorToForm)
    : soap::ServiceThread(context),
      FGetDataFromForm(std::move(AGetDataFromForm)),
      FSendDataToForm(std::move(ASendDataToForm)),
      FSendErrorToForm(std::move(ASendErrorToForm))
{
}

void TUpdateThread::run()
{
    // Inputs are read on the splash's thread, where its fields live.
    UpdateCheckInput input;
    QString inputError;
    const bool haveInput = callOnContext([&] {
        platform::reportFailures([&] { input = FGetDataFromForm(); },
                                 [&](const QString &message) { inputError = message; });
    });
    if (!haveInput)
        return;

    // Deliveries carry their own copy of the callback: the queued call may run after this
    // object is gone.
    const auto sendError = [this](const QString &message) {
        qCDebug(lcUpdateThread) << "check failed:" << message;
        deliverToContext([callback = FSendErrorToForm, message] { callback(message); });
    };
    if (!inputError.isEmpty()) {
        sendError(inputError);
        return;
    }

    soap::SoapClient HTTPRIOTHREAD;
    if (!attachTransport(&HTTPRIOTHREAD.transport()))
        return;
    const auto forgetTransport = qScopeGuard([this] { releaseTransport(); });
    pointAtUpdateService(HTTPRIOTHREAD, input.URL, input.Proxy, input.ProxyUserName, input.ProxyPassword);

    QString message;
    try {
        IUpdateSrv service(HTTPRIOTHREAD);
        QString FErrMsg;
        int FErrCode = 0;
        service.CheckVersionNew(input.SoftwareID, input.Version, FErrMsg, FErrCode);
        if (isAborted())
            return;
        deliverToContext([callback = FSendDataToForm, FErrMsg, FErrCode] { callback(FErrMsg, FErrCode); });
        return;
    } catch (const soap::TransportError &error) {
        message = soap::HttpErrorText(error.statusCode(), error.transportMessage(), soap::HttpErrorVariant::Update);
    } catch (const platform::UserError &error) {
        message = error.message();
    } catch (const std::exception &error) {
        message = QString::fromUtf8(error.what());
    }
    if (!isAborted())
        sendError(message);
}

} // namespace update
