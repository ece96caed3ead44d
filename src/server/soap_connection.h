#pragma once

#include "server/packed_params.h"
#include "soap/soap_client.h"

#include <QByteArray>
#include <QString>

namespace server {

// The application server's remote-dataset interface (IAppServerSOAP) over the project's
// SOAP client: a provider is asked for its records, or to execute, with packed
// parameters; output parameters come back the same way.
class SoapConnection
{
public:
    static inline const QString Namespace = QStringLiteral("http://www.borland.com/namespaces/Types");
    static inline const QString Action = QStringLiteral("http://www.borland.com/namespaces/Types-IAppServerSOAP");

    SoapConnection();

    soap::SoapClient &client() { return m_client; }

    // Ask for XML data packets instead of binary ones (for diagnostics).
    void setXmlPackets(bool xml) { m_xmlPackets = xml; }

    // SAS_GetRecords: returns the provider's data packet and merges the output parameters
    // the server sends back into `params`.
    QByteArray getRecords(const QString &providerName, Params &params);
    // SAS_Execute: runs the provider once and merges its output parameters into `params`.
    void execute(const QString &providerName, Params &params);

private:
    soap::SoapClient m_client;
    bool m_xmlPackets = false;
};

// Values the server returns replace the values of parameters of the same name; one it
// adds is appended. The inputs survive, since a fixed parameter list is reused as it is.
void mergeReturnedParams(Params &params, const Params &returned);

} // namespace server
