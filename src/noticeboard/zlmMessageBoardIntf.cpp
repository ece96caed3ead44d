/*
 * Wraps the GetNotices SOAP call and the steps around it: building the endpoint, reading the
 * answer, and turning the service's text or a failure into what the user reads.
 */
#include "noticeboard/zlmMessageBoardIntf.h"

#include "soap/soap_client.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace noticeboard {

bool IZELMInfo::GetNotices(const QString &Request, QString &Response)
{
    const QString method = u"GetNotices"_s;
    // One string part named Request, with the SOAPAction built from the namespace and the method
    // name.
    const soap::SoapResponse response = m_rio.call(
        {Namespace, method, soap::SoapRequest::defaultAction(Namespace, method), {SoapValue::string(u"Request"_s, Request)}});
    return takeNoticesAnswer(response, Response);
}

bool takeNoticesAnswer(const soap::SoapResponse &answer, QString &Response)
{
    // An out parameter the server leaves out reads as empty, as a fresh out string would be.
    const SoapValue *out = answer.part(u"Response");
    Response = out ? out->toString() : QString();
    return answer.result().toBool();
}

QString noticesEndpoint(const QString &URL)
{
    return URL.trimmed() + IZELMInfo::EndpointPath;
}

QString noticesDisplayText(const QString &Response)
{
    if (Response.trimmed().isEmpty())
        return {};
    // Example: "a\r\nb" splits into "a\r" and "b", loses the CR and is joined as "a\n\nb".
    QStringList lines = Response.split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines.join(u"\n\n"_s);
}

QString noticesErrorText(const QString &ErrorMessage, int ErrorCode)
{
    // Example: code 404 with "Not Found" gives "(404) Not Found"; codes 0 and -1 leave the message
    // as it is.
    return ErrorCode > 0 ? u"(%1) %2"_s.arg(ErrorCode).arg(ErrorMessage) : ErrorMessage;
}

} // namespace noticeboard
