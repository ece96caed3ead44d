#pragma once

#include "sim/soap_endpoint.h"


#include <functional>

namespace sim {

// How the simulated update service answers CheckVersionNew.
enum class UpdateAnswer {
    Current,  // code 0: the client's version is current
    Outdated, // code 2 with the current version (code 0 for a client that has it); GetDownloadLinkNew
              // gives a link on this simulator
    Error,    // code 1 with a text for the user
};

// The update service IUpdateSrv, reached at ".../scripts/UpdateSrv.dll/soap/IUpdateSrv".
class UpdateService : public SoapService
{
public:
    UpdateService(UpdateAnswer answer, std::function<quint16()> port)
        : m_answer(answer), m_port(std::move(port))
    {
    }

    static inline const QString Namespace = QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv");
    // The version CheckVersionNew reports as current when it says the client is outdated.
    static inline const QString CurrentVersion = QStringLiteral("1.0.24.0");
    static inline const QString ErrorText = QStringLiteral("Сервис обновлений временно недоступен");

    QString interfaceName() const override { return QStringLiteral("IUpdateSrv"); }
    QString namespaceUri() const override { return Namespace; }
    QString soapAction() const override { return Namespace; }
    SoapAnswer invoke(const SoapCall &call) override;

    // "https" when the simulator serves over TLS.
    void setScheme(const QString &scheme) { m_scheme = scheme; }
    // The name of the package under /downloads/ that GetDownloadLinkNew links to.
    void setDownloadFileName(const QString &name) { m_downloadFileName = name; }

private:
    SoapAnswer checkVersionNew(const SoapCall &call) const;
    SoapAnswer getDownloadLinkNew(const SoapCall &call) const;

    UpdateAnswer m_answer;
    std::function<quint16()> m_port;
    QString m_scheme = QStringLiteral("http");
    QString m_downloadFileName = QStringLiteral("quarrel-%1.tar.gz").arg(CurrentVersion);
};

} // namespace sim
