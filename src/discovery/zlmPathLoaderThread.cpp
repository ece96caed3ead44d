#include "discovery/zlmPathLoaderThread.h"

#include "discovery/discovery_answer.h"
#include "discovery/zlmPathLoaderIntf.h"
#include "soap/http_error_text.h"
#include "soap/soap_client.h"

#include <QLoggingCategory>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcPathLoaderThread, "quarrel.discovery.thread", QtWarningMsg)

namespace discovery {

namespace {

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
    QString inputError;
    const bool haveInput = callOnContext([&] {
        platform::reportFailures([&] { input = FGetDataFromComponent(); },
                                 [&](const QString &message) { inputError = message; });
    });
    if (!haveInput)
        return;

    // Both deliveries carry their own copy of the callback: the queued call may run after
    // this object is gone.
    const auto sendError = [this](const QString &message, int code) {
        qCDebug(lcPathLoaderThread) << "attempt failed:" << code << message;
        deliverToContext([callback = FSendErrorToComponent, message, code] { callback(message, code); });
    };
    const auto sendData = [this](const QString &menu, const QString &paths) {
        deliverToContext([callback = FSendDataToComponent, menu, paths] { callback(menu, paths); });
    };
    if (!inputError.isEmpty()) {
        sendError(inputError, 0);
        return;
    }

    const QStringList FPathLoaderURL = menuLines(input.PathLoaderURL);
    const qsizetype last = lastNonBlank(FPathLoaderURL);
    if (last < 0) {
        sendError(u"Не задан ни один адрес сервиса подключения"_s, 0);
        return;
    }

    soap::SoapClient HTTPRIO;
    if (!attachTransport(&HTTPRIO.transport()))
        return;
    const auto forgetTransport = qScopeGuard([this] { releaseTransport(); });

    IPathLoaderSrv service(HTTPRIO);
    int FErrorCode = 0;
    for (qsizetype i = 0; i <= last; ++i) {
        const QString base = FPathLoaderURL.at(i).trimmed();
        if (base.isEmpty())
            continue;
        const QUrl endpoint(base + IPathLoaderSrv::EndpointPath);
        soap::TransportSettings settings = HTTPRIO.transport().settings();
        settings.proxy = soap::effectiveProxy(input.Proxy, endpoint);
        settings.proxyUserName = input.ProxyUserName;
        settings.proxyPassword = input.ProxyPassword;
        HTTPRIO.transport().setSettings(settings);
        HTTPRIO.setUrl(endpoint);
        qCDebug(lcPathLoaderThread) << "asking" << endpoint.toDisplayString(QUrl::RemoveUserInfo) << "proxy"
                                    << settings.proxy << "user" << settings.proxyUserName;
        if (isAborted())
            return;

        QString FErrorMsg;
        try {
            QString FMenu;
            QString FPaths;
            QString Msg;
            if (service.GetDllPathAndMenu(input.SoftwareID, input.MenuID, FMenu, FPaths, Msg)) {
                if (!isAborted())
                    sendData(FMenu, FPaths);
                return;
            }
            FErrorCode = -1;
            FErrorMsg = Msg;
        } catch (const soap::TransportError &error) {
            // Any failed exchange with the server, answered with a status or not at all.
            FErrorCode = error.statusCode();
            FErrorMsg = i == last
                ? soap::HttpErrorText(error.statusCode(), error.transportMessage(), soap::HttpErrorVariant::Discovery)
                : error.message();
        } catch (const platform::UserError &error) {
            FErrorMsg = error.message();
        } catch (const std::exception &error) {
            FErrorMsg = QString::fromUtf8(error.what());
        }
        if (isAborted())
            return;
        if (i == last) {
            sendError(FErrorMsg, FErrorCode);
            return;
        }
        qCDebug(lcPathLoaderThread) << "trying the next address after:" << FErrorCode << FErrorMsg;
    }
}

} // namespace discovery
