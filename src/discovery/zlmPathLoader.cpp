/*
 * Runs one discovery round and keeps its outcome. Execute clears the previous results, packs the
 * settings into ConnectionDialogArgs and runs the connection dialog, either with the preset proxy
 * environment or with one detected in the background. On success it keeps the proxy the dialog
 * hands back. It splits the menu answer into lines, lets the user choose when there are two or
 * more, and publishes that connection's URLs, the first of which becomes BasePath.
 */
#include "discovery/zlmPathLoader.h"

#include "discovery/discovery_answer.h"
#include "discovery/zlmPathLoaderConnectionFm.h"
#include "discovery/zlmPathLoaderMenuFm.h"
#include "platform/user_error.h"

using namespace Qt::Literals::StringLiterals;

namespace discovery {

QStringList builtInDefaultPathLoaderURL()
{
    return {
        u"http://pathloader.zelm.example/scripts/PathLoaderSrv.dll"_s,
        u"http://192.0.2.10/scripts/PathLoaderSrv.dll"_s,
        u"http://192.0.2.11/scripts/PathLoaderSrv.dll"_s,
    };
}

QStringList builtInLocalPathLoaderURL()
{
    return {u"http://10.0.0.10/scripts/PathLoaderSrv.dll"_s};
}

TPathLoader::TPathLoader(QObject *parent)
    : QObject(parent),
      FPathLoaderURL(builtInDefaultPathLoaderURL()),
      m_defaultPathLoaderURL(builtInDefaultPathLoaderURL()),
      m_localPathLoaderURL(builtInLocalPathLoaderURL())
{
}

TPathLoader::~TPathLoader() = default;

QString TPathLoader::discoveryUrlText() const
{
    // An empty custom list falls back to the default list, as plDefault always does.
    switch (FPathLoaderURLType) {
    case TPathLoaderURLType::plLocal:
        return m_localPathLoaderURL.join(u'\n');
    case TPathLoaderURLType::plCustom:
        if (!FPathLoaderURL.isEmpty())
            return FPathLoaderURL.join(u'\n');
        break;
    case TPathLoaderURLType::plDefault:
        break;
    }
    return m_defaultPathLoaderURL.join(u'\n');
}

void TPathLoader::clearResults()
{
    FPaths.clear();
    FMenuCaption.clear();
    FBasePath.clear();
    FErrorMessage.clear();
}

bool TPathLoader::Execute()
{
    // Clearing first means a false return or a throw never leaves an earlier run's connection
    // showing.
    clearResults();

    ConnectionDialogArgs args;
    args.Caption = FCaption;
    args.PathLoaderURL = discoveryUrlText();
    args.Delay = FConnectionDelay;
    args.AllowSetProxy = FAllowSetProxy;
    args.SoftwareID = FSoftwareID;
    args.MenuID = FMenuID;
    args.SupportMail = m_supportMail;
    args.Proxy = FProxy;
    args.ProxyUserName = FProxyUserName;
    args.ProxyPassword = FProxyPassword;

    // The desktop is examined while the dialog already shows: its programs and the system's
    // proxy look-up may take seconds.
    const bool connected = m_proxyEnvironment
                               ? ExecuteConnectionDialog(args, *m_proxyEnvironment, m_ownerWindow)
                               : ExecuteConnectionDialog(args, detectProxyEnvironmentInBackground(), m_ownerWindow);
    if (!connected) {
        // Only the error text is kept on failure; the proxy settings stay as they were before this
        // call.
        FErrorMessage = args.ErrorText;
        return false;
    }
    // The dialog hands back the proxy the user settled on, to be used for every later call.
    FProxy = args.Proxy;
    FProxyUserName = args.ProxyUserName;
    FProxyPassword = args.ProxyPassword;

    const QStringList lines = menuLines(args.Menu);
    // With lines {"A","B"} the user chooses, and a negative index (chooser closed) gives false. A
    // single line is taken at index 0 without asking. An empty menu also gives index 0, which
    // fails the range check below.
    const int index = lines.size() >= 2 ? ChooseConnection(FCaption, lines, m_ownerWindow) : 0;
    if (index < 0 || index >= lines.size())
        return false;

    const QStringList urls = connectionPaths(args.Paths, index);
    if (urls.isEmpty()) {
        throw platform::UserError(
            u"Служба поиска серверов не сообщила адресов подключения \"%1\""_s.arg(lines.at(index)));
    }
    // The results are set only after the chosen connection has proved to have URLs.
    FMenuCaption = lines.at(index);
    FPaths = urls;
    FBasePath = FPaths.first();
    return true;
}

} // namespace discovery
