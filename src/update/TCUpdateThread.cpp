/*
 * Runs one version check off the splash's thread. start builds the thread and hands it to launch.
 * run reads the inputs through the form callback and makes one CheckVersionNew call through a SOAP
 * client aimed at the base URL plus the endpoint path. It then hands either the service's text and
 * code or the failure's message to deliverToContext. A false return from readInputs or exchange
 * ends run with no callback at all.
 */
#include "update/TCUpdateThread.h"

#include "soap/soap_client.h"
#include "update/UpdateSrvIntf.h"

#include <QLoggingCategory>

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
    std::optional<Failure> failure;
    // A failure set while reading still reaches the form below as an error; only a false return
    // skips every callback.
    if (!readInputs([&] { input = FGetDataFromForm(); }, failure))
        return;
    QString FErrMsg;
    // Starts at 0 and is sent as such; when the reply leaves iErrCode out, CheckVersionNew keeps
    // this value.
    int FErrCode = 0;
    if (!failure) {
        soap::SoapClient HTTPRIOTHREAD;
        // The service's address is taken as given, blanks and all.
        const Destination where{QUrl(input.URL + IUpdateSrv::EndpointPath), input.Proxy, input.ProxyUserName,
                                input.ProxyPassword};
        // The service object lives only inside the call and holds a reference to HTTPRIOTHREAD,
        // which outlives it.
        const auto check = [&] {
            IUpdateSrv service(HTTPRIOTHREAD);
            service.CheckVersionNew(input.SoftwareID, input.Version, FErrMsg, FErrCode);
        };
        if (!exchange(HTTPRIOTHREAD, where, soap::HttpErrorVariant::Update, check, failure))
            return;
    }

    // Deliveries carry their own copy of the callback: the queued call may run after this
    // object is gone.
    if (failure) {
        qCDebug(lcUpdateThread) << "check failed:" << failure->message;
        deliverToContext([callback = FSendErrorToForm, message = failure->message] { callback(message); });
        return;
    }
    deliverToContext([callback = FSendDataToForm, FErrMsg, FErrCode] { callback(FErrMsg, FErrCode); });
}

} // namespace update
