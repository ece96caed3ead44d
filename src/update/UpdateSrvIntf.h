#pragma once

#include <QString>

namespace soap {
class SoapClient;
}

namespace update {

// Points `rio` at the update service under `serverPath`, through `proxy` ("host:port"; empty
// leaves it to the desktop's proxy) with its user and password.
void pointAtUpdateService(soap::SoapClient &rio, const QString &serverPath, const QString &proxy,
                          const QString &proxyUser, const QString &proxyPassword);

// The update service: whether a client's version is still current, and where the new one is.
class IUpdateSrv
{
public:
    static inline const QString Namespace = QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv");
    // Appended, as it stands, to the update base URL (".../scripts/UpdateSrv.dll").
    static inline const QString EndpointPath = QStringLiteral("/soap/IUpdateSrv");

    // Calls go through the given client, which must outlive this.
    explicit IUpdateSrv(soap::SoapClient &rio) : m_rio(rio) { }

    // The in/out parameters come back as the server sends them; one it leaves out keeps the
    // value sent. Every call throws the client's errors.
    int CheckVersion(const QString &strModuleName, const QString &strVersion, int iBaseType, int iSection,
                     QString &strErrMsg, int &iErrCode);
    // After the call iErrCode is 0 for a current version, 1 for an error told by strErrMsg,
    // 2 for an outdated one with the current version in strErrMsg.
    int CheckVersionNew(const QString &strSoftwareID, const QString &strVersion, QString &strErrMsg, int &iErrCode);
    QString GetDownloadLink(const QString &strModuleName, int iSection, QString &strErrMsg, int &iErrCode);
    // The download URL when iErrCode is 0; otherwise strErrMsg says why.
    QString GetDownloadLinkNew(const QString &strSoftwareID, QString &strErrMsg, int &iErrCode);

private:
    soap::SoapClient &m_rio;
};

} // namespace update
