#pragma once

#include "soap/service_thread.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace discovery {

// What the connection dialog hands the discovery thread at the start of an attempt.
struct PathLoaderInput
{
    QString PathLoaderURL; // discovery base URLs, one per line
    QString Proxy;         // "host:port"; empty leaves it to the system's proxy configuration
    QString ProxyUserName;
    QString ProxyPassword;
    QString SoftwareID;
    QString MenuID;
};

using TGetDataFromPLComponent = std::function<PathLoaderInput()>;
using TSendDataToPLComponent = std::function<void(const QString &MenuList, const QString &PathList)>;
// The failure's user text and its code: the HTTP status, -1 for a refusal by the service,
// 0 for anything else.
using TSendErrorToPLComponent = std::function<void(const QString &ErrorMessage, int ErrorCode)>;

// One discovery attempt on a thread of its own: asks each discovery URL in turn until one
// answers true. The three callbacks run on the thread of `context` (the dialog), one at a
// time; exactly one of the two result callbacks is called, unless the attempt is aborted.
// The thread frees itself when it ends.
class TPathLoaderThread : public soap::ServiceThread
{
    Q_OBJECT

public:
    // Creates and starts the thread.
    static QPointer<TPathLoaderThread> start(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                                             TSendDataToPLComponent ASendDataToComponent,
                                             TSendErrorToPLComponent ASendErrorToComponent);

protected:
    void run() override;

private:
    TPathLoaderThread(QObject *context, TGetDataFromPLComponent AGetDataFromComponent,
                      TSendDataToPLComponent ASendDataToComponent, TSendErrorToPLComponent ASendErrorToComponent);

    // Read and called on the context's thread only.
    TGetDataFromPLComponent FGetDataFromComponent;
    TSendDataToPLComponent FSendDataToComponent;
    TSendErrorToPLComponent FSendErrorToComponent;
};

} // namespace discovery
