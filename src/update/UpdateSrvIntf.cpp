/*
 * Builds the SOAP calls of the update service. Each method packs its own named arguments.
 * callWithStatus then appends the strErrMsg/iErrCode pair and sends the request with the service
 * namespace and its default action. It writes the returned pair back into the caller's variables
 * before the method reads its result. pointAtUpdateService aims a client at the base path with the
 * endpoint path appended.
 */
#include "update/UpdateSrvIntf.h"

#include "soap/service_thread.h"
#include "soap/soap_client.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace update {

namespace {

// Sends the call with the in/out pair last, and reads the pair back.
soap::SoapResponse callWithStatus(soap::SoapClient &rio, const QString &method, QList<SoapValue> parameters,
                                  QString &strErrMsg, int &iErrCode)
{
    // The pair goes after the method's own arguments and carries the caller's current values, so a
    // reply that leaves a part out leaves the variable as it was.
    parameters.append(SoapValue::string(u"strErrMsg"_s, strErrMsg));
    parameters.append(SoapValue::integer(u"iErrCode"_s, iErrCode));
    soap::SoapResponse response = rio.call({IUpdateSrv::Namespace, method,
                                            soap::SoapRequest::defaultAction(IUpdateSrv::Namespace, method),
                                            std::move(parameters)});
    if (const SoapValue *message = response.part(u"strErrMsg"))
        strErrMsg = message->toString();
    // A nil code is skipped like a missing one, so iErrCode keeps the value sent instead of taking
    // whatever toInt gives for nil.
    if (const SoapValue *code = response.part(u"iErrCode"); code && !code->isNil())
        iErrCode = code->toInt();
    return response;
}

} // namespace

void pointAtUpdateService(soap::SoapClient &rio, const QString &serverPath, const QString &proxy,
                          const QString &proxyUser, const QString &proxyPassword)
{
    soap::pointClient(rio, QUrl(serverPath + IUpdateSrv::EndpointPath), proxy, proxyUser, proxyPassword);
}

int IUpdateSrv::CheckVersion(const QString &strModuleName, const QString &strVersion, int iBaseType, int iSection,
                             QString &strErrMsg, int &iErrCode)
{
    return callWithStatus(m_rio, u"CheckVersion"_s,
                          {SoapValue::string(u"strModuleName"_s, strModuleName),
                           SoapValue::string(u"strVersion"_s, strVersion), SoapValue::integer(u"iBaseType"_s, iBaseType),
                           SoapValue::integer(u"iSection"_s, iSection)},
                          strErrMsg, iErrCode)
        .result()
        .toInt();
}

int IUpdateSrv::CheckVersionNew(const QString &strSoftwareID, const QString &strVersion, QString &strErrMsg,
                                int &iErrCode)
{
    const soap::SoapResponse response = callWithStatus(
        m_rio, u"CheckVersionNew"_s,
        {SoapValue::string(u"strSoftwareID"_s, strSoftwareID), SoapValue::string(u"strVersion"_s, strVersion)},
        strErrMsg, iErrCode);
    // The client goes by iErrCode alone, so a result left out or not a number does no harm.
    const SoapValue *result = response.part(u"return");
    // The result is read as trimmed text, so " 2 " gives 2, while a missing part, an empty string
    // or "abc" gives 0.
    bool isNumber = false;
    const int value = result ? result->toString().trimmed().toInt(&isNumber) : 0;
    return isNumber ? value : 0;
}

QString IUpdateSrv::GetDownloadLink(const QString &strModuleName, int iSection, QString &strErrMsg, int &iErrCode)
{
    return callWithStatus(m_rio, u"GetDownloadLink"_s,
                          {SoapValue::string(u"strModuleName"_s, strModuleName),
                           SoapValue::integer(u"iSection"_s, iSection)},
                          strErrMsg, iErrCode)
        .result()
        .toString();
}

QString IUpdateSrv::GetDownloadLinkNew(const QString &strSoftwareID, QString &strErrMsg, int &iErrCode)
{
    return callWithStatus(m_rio, u"GetDownloadLinkNew"_s, {SoapValue::string(u"strSoftwareID"_s, strSoftwareID)},
                          strErrMsg, iErrCode)
        .result()
        .toString();
}

} // namespace update
