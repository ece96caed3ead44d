#pragma once

#include "sim/soap_endpoint.h"

#include <functional>

namespace sim {

class Database;

// The discovery service IPathLoaderSrv: for a client application and a menu, the named
// connections and each one's service base URLs, all on this simulator's own port.
class PathLoaderService : public SoapService
{
public:
    // `port` gives the port the simulator listens on, known only once it listens.
    PathLoaderService(Database &db, std::function<quint16()> port) : m_db(db), m_port(std::move(port)) { }

    static inline const QString Namespace = QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv");

    QString interfaceName() const override { return QStringLiteral("IPathLoaderSrv"); }
    QString namespaceUri() const override { return Namespace; }
    QString soapAction() const override { return Namespace; }
    SoapAnswer invoke(const SoapCall &call) override;

    // "https" when the simulator serves over TLS.
    void setScheme(const QString &scheme) { m_scheme = scheme; }

private:
    SoapAnswer getDllPathAndMenu(const SoapCall &call);

    Database &m_db;
    std::function<quint16()> m_port;
    QString m_scheme = QStringLiteral("http");
};

} // namespace sim
