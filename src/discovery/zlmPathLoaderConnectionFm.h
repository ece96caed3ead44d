#pragma once

#include "discovery/proxy_environment.h"

#include <QString>

namespace discovery {

// What the connection dialog takes and gives back; the proxy fields are in and out.
struct ConnectionDialogArgs
{
    QString Caption;
    QString PathLoaderURL; // discovery base URLs, one per line
    int Delay = 3;         // seconds before the first attempt, when proxy settings are offered
    bool AllowSetProxy = true;
    QString SoftwareID;
    QString MenuID;
    QString SupportMail;   // the address of the "%MAIL%" link

    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;

    QString Menu;          // out: the raw answers of the successful attempt
    QString Paths;
    QString ErrorText;     // out: the error shown when the dialog was closed after a failure
};

// Runs discovery attempts in the modal connection dialog until one succeeds (true) or the
// user closes the dialog (false).
bool ExecuteConnectionDialog(ConnectionDialogArgs &args, const ProxyEnvironment &environment);

} // namespace discovery
