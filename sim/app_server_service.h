#pragma once

#include "sim/soap_endpoint.h"

namespace sim {

class ProviderCatalog;

// IAppServerSOAP: remote datasets by provider name. Records travel as data packets,
// binary unless the caller asks for XML; output parameters come back packed.
class AppServerService : public SoapService
{
public:
    explicit AppServerService(ProviderCatalog &providers) : m_providers(providers) { }

    static inline const QString Namespace = QStringLiteral("http://www.borland.com/namespaces/Types");

    QString interfaceName() const override { return QStringLiteral("IAppServerSOAP"); }
    QString namespaceUri() const override { return Namespace; }
    QString soapAction() const override { return Namespace + QStringLiteral("-IAppServerSOAP"); }
    SoapAnswer invoke(const SoapCall &call) override;

private:
    SoapAnswer getRecords(const SoapCall &call);
    SoapAnswer execute(const SoapCall &call);
    SoapAnswer getParams(const SoapCall &call);

    ProviderCatalog &m_providers;
};

} // namespace sim
