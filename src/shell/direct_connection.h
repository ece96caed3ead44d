#pragma once

#include <QString>

namespace shell {

// A known application server and the trader to act as, given on the command line (./run
// points the client at exchange-sim this way). "Подключить БД" uses it in place of server
// discovery and the login dialog, which are not part of this program yet.
struct DirectConnection
{
    QString basePath; // the application server's base URL, without "/soap/Imarl_Loader"
    int traderId = 0;
    int firmId = 0;
    QString sessionKey;
};

} // namespace shell
