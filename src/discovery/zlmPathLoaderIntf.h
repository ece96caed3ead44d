#pragma once

#include <QString>

namespace soap {
class SoapClient;
}

namespace discovery {

// The discovery service: which servers a client application is to use.
class IPathLoaderSrv
{
public:
    static inline const QString Namespace = QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv");
    // Appended to a discovery base URL (".../scripts/PathLoaderSrv.dll").
    static inline const QString EndpointPath = QStringLiteral("/soap/IPathLoaderSrv");
    // The service also declares an array of paths in its types namespace; no call of ours
    // sends or receives it, so it is only named, for whoever reads a service description.
    static inline const QString TArrayOfPathNamespace = QStringLiteral("urn:uPathLoaderIntf");
    static inline const QString TArrayOfPathName = QStringLiteral("TArrayOfPath");

    // Calls go through the given client, which must outlive this.
    explicit IPathLoaderSrv(soap::SoapClient &rio) : m_rio(rio) { }

    // True: Menu holds the connection names one per line, Paths one line per connection
    // with its URLs separated by TAB. False: Msg says why. Throws the client's errors.
    bool GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu, QString &Paths,
                           QString &Msg);

private:
    soap::SoapClient &m_rio;
};

} // namespace discovery
