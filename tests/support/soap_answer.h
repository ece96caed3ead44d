#pragma once

#include <QByteArray>

namespace testsupport {

// A SOAP 1.1 envelope around `body`, with the namespace prefixes a Delphi server declares,
// for scripted servers to answer with.
inline QByteArray soapEnvelope(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The answer of one operation: its response element in the interface's namespace, holding
// `parts` (the result and the out parameters, written by the caller).
inline QByteArray soapResponse(const QByteArray &interfaceNamespace, const QByteArray &operation,
                               const QByteArray &parts)
{
    return soapEnvelope("<NS1:" + operation + "Response xmlns:NS1=\"" + interfaceNamespace + "\">" + parts + "</NS1:"
                        + operation + "Response>");
}

} // namespace testsupport
