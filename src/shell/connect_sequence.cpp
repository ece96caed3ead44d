// "Подключить БД": the settings file, the four service components in their fixed order, and
// the trader's and firm's data once the trader is known.
#include "shell/main.h"

#include "platform/ansi_codec.h"
#include "server/data_Unit.h"
#include "shell/broker_clients.h"
#include "shell/connect_settings.h"
#include "shell/draft_keeper.h"
#include "shell/service_components.h"
#include "soap/http_transport.h"
#include "views/session_lookup.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTabWidget>

using namespace Qt::Literals::StringLiterals;

namespace shell {

void Tmain_Form::ConnectDB()
{
    iBlockSendButton = 0;
    if (StartServices())
        CompleteConnect();
    // Whatever the services did: a step that failed has asked the program to end, and no
    // second connect is offered meanwhile.
    cxPageControl1->setVisible(true);
    cxPageControl1->setEnabled(true);
    cxPageControl1->setCurrentIndex(SubmittedBidsPage);
    cxPageControl1->setFocus();
    connectCommand->setEnabled(false);
}

bool Tmain_Form::StartServices()
{
    ServiceComponents &services = *m_services;
    RunPathLoader();
    sDiscoveryAddress = services.PathLoader1.discoveryUrlText().section(u'\n', 0, 0).trimmed();

    m_data.setProxy(sProxy, sUserProxy, sPasswordProxy);
    services.UpdateComp1.ProxyServer = sProxy;
    services.UpdateComp1.ProxyUser = sUserProxy;
    services.UpdateComp1.ProxyPass = sPasswordProxy;
    // The connection's addresses: application server, update, login, notices.
    const QStringList paths = services.PathLoader1.Paths();
    services.UpdateComp1.ServerPath = paths.value(1);
    if (services.PathLoader1.BasePath().isEmpty()) {
        Terminate();
        return false;
    }

    services.UpdateComp1.PrepareFiles(m_executablePath);
    if (services.UpdateComp1.Execute() != 0) {
        Terminate();
        return false;
    }

    services.ClientLogin1.setProxy(sProxy);
    services.ClientLogin1.setProxyUserName(sUserProxy);
    services.ClientLogin1.setProxyPassword(sPasswordProxy);
    services.ClientLogin1.setLoginURL(paths.value(2));
    if (!services.ClientLogin1.Execute(this)) {
        Terminate();
        return false;
    }
    id_trader = services.ClientLogin1.TraderID();
    id_firm = services.ClientLogin1.FirmID();
    sSessionKey = services.ClientLogin1.SessionKey();

    services.MessageBoard1.setProxy(platform::through8Bit(services.PathLoader1.Proxy()));
    services.MessageBoard1.setProxyUserName(platform::through8Bit(services.PathLoader1.ProxyUserName()));
    services.MessageBoard1.setProxyPassword(platform::through8Bit(services.PathLoader1.ProxyPassword()));
    services.MessageBoard1.setURL(paths.value(3));
    return true;
}

void Tmain_Form::RunPathLoader()
{
    discovery::TPathLoader &pathLoader = m_services->PathLoader1;
    try {
        ReadSettings();
        pathLoader.setOwnerWindow(this);
        if (!pathLoader.Execute()) {
            Terminate();
            return;
        }
    } catch (const std::exception &error) {
        // Told here in words a trader can act on; the sequence then stops for want of a
        // base path.
        showMessage(discoveryFailureText(QString::fromUtf8(error.what())), platform::MessageIcon::Information);
    }
    sProxy = pathLoader.Proxy();
    sUserProxy = pathLoader.ProxyUserName();
    sPasswordProxy = pathLoader.ProxyPassword();
}

void Tmain_Form::ReadSettings()
{
    update::TUpdateComp &updateComp = m_services->UpdateComp1;
    const QString settingsFile = settingsFilePath(QFileInfo(m_executablePath).absolutePath());
    const ConnectSettings settings =
        shell::ReadSettings(settingsFile, [&] { return updateComp.GetIniPath(m_executablePath); });

    discovery::TPathLoader &pathLoader = m_services->PathLoader1;
    pathLoader.setMenuID(settings.MenuID);
    pathLoader.setAllowSetProxy(settings.AllowSetProxy);
    pathLoader.setPathLoaderURLType(discovery::TPathLoader::TPathLoaderURLType(int(settings.URLType)));
    if (settings.URLType == ConnectSettings::PathLoaderURLType::plCustom)
        pathLoader.setPathLoaderURL(settings.PathLoaderURL);
    pathLoader.setProxy(settings.ProxyServer);
    pathLoader.setProxyUserName(settings.ProxyUser);
    pathLoader.setProxyPassword(settings.ProxyPassword);
    login::SignerConfiguration signer;
    signer.settings.pkcs11Modules = settings.Pkcs11Module;
    m_services->ClientLogin1.setSignerConfiguration(std::move(signer));
    // Every service's transport and the data module's trust it from here on; a bundle that
    // cannot be read stops the connect before discovery.
    soap::setSharedCaBundle(settings.CABundle);
}

void Tmain_Form::CompleteConnect()
{
    m_data.setApplicationServer(m_services->PathLoader1.BasePath());
    m_services->MessageBoard1.Execute();

    server::ClientDataSet &firm = m_data.firm_name_CDS;
    firm.close();
    firm.params().byName(u"id_firm").value = id_firm;
    firm.params().byName(u"id_trader").value = id_trader;
    firm.open();
    FillTraderGrid();
    brokerClients->GetFirmBranchData(id_trader, id_firm);
    firm_is_broker = firm.asInteger(u"id_firm_type") == 2;
    reg_number_broker = firm.asString(u"reg_number");
    active_connect = 1;
    tidyDrafts();
    noticeBoardCommand->setEnabled(true);
    // Enabled only once all of the above succeeded: a failed connect leaves the window
    // unconnected, the session box included.
    name_session_LookCombo->setEnabled(true);
}

// The archive lists the sessions that have ended; their drafts are kept 30 days from the
// first start that sees them there, as the list gives no end time.
void Tmain_Form::tidyDrafts()
{
    QStringList ended;
    try {
        m_data.GetArchSessionsData(u"VARNOLENYES"_s);
        server::DataSet &archive = m_data.arch_sess_CDS;
        for (archive.first(); !archive.eof(); archive.next())
            ended.append(QString::number(archive.asInteger(u"id_session")));
    } catch (const std::exception &) {
        // Without the list nothing is marked; the purge of drafts marked before still runs.
    }
    m_drafts->tidy(sDiscoveryAddress, ended, QDateTime::currentDateTime());
}

void Tmain_Form::Terminate()
{
    if (m_terminate)
        m_terminate();
}

void Tmain_Form::showNoticeBoard()
{
    m_services->MessageBoard1.Execute();
}

} // namespace shell
