/*
 * Sends the discovery service's single call through the SOAP client. The request carries the
 * software and menu IDs, the named out parts come back as strings, and the response's result
 * becomes the success flag.
 */
#include "discovery/zlmPathLoaderIntf.h"

#include "soap/soap_client.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace discovery {

namespace {

QString outText(const soap::SoapResponse &response, QStringView name)
{
    const SoapValue *part = response.part(name);
    return part ? part->toString() : QString();
}

} // namespace

bool IPathLoaderSrv::GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu,
                                       QString &Paths, QString &Msg)
{
    const QString method = u"GetDllPathAndMenu"_s;
    const soap::SoapResponse response = m_rio.call(
        {Namespace, method, soap::SoapRequest::defaultAction(Namespace, method),
         {SoapValue::string(u"SoftwareID"_s, SoftwareID), SoapValue::string(u"MenuID"_s, MenuID)}});
    // Out parameters the server leaves out read as empty, as a fresh out string would be.
    Menu = outText(response, u"Menu");
    Paths = outText(response, u"Paths");
    Msg = outText(response, u"Msg");
    // All three out strings are set before the result is read, so Msg holds the service's reason
    // even when this returns false.
    return response.result().toBool();
}

} // namespace discovery
