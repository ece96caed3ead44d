/*
 * Sends one SOAP request and returns the parsed answer. It checks the endpoint, posts the written
 * envelope and sorts the HTTP status into transport failures and server faults. It passes the raw
 * body through the response hook and then reads the envelope.
 */
#include "soap/soap_client.h"

using namespace Qt::Literals::StringLiterals;

namespace soap {

SoapClient::SoapClient(TransportSettings settings) : m_transport(std::move(settings)) { }

SoapResponse SoapClient::call(const SoapRequest &request)
{
    if (!m_url.isValid() || m_url.isEmpty())
        throw platform::UserError(u"Не задан адрес сервера для вызова %1"_s.arg(request.method));

    HttpResult result = m_transport.post(m_url, request.soapAction.toUtf8(), writeEnvelope(request));
    const bool success = result.status >= 200 && result.status < 300;
    // Any status outside 200–299 other than 500 fails at once, before the hook sees the body. For
    // example, 404 throws TransportError(404, reason).
    if (!success && result.status != 500)
        throw TransportError(result.status, result.reason);

    if (result.status == 500) {
        // A server reports its faults with status 500; any other 500 is a transport failure.
        try {
            // The hook runs before the fault test so that a compressed fault body is inflated
            // first. If the hook cannot read the body, the 500 is reported as a transport failure.
            if (m_responseHook)
                m_responseHook(request.method, result.body);
        } catch (const platform::UserError &) {
            throw TransportError(result.status, result.reason);
        }
        if (!looksLikeFault(result.body))
            throw TransportError(result.status, result.reason);
    } else if (m_responseHook) {
        m_responseHook(request.method, result.body);
    }
    return readEnvelope(result.body);
}

SoapClient::ResponseHook inflatingResponseHook(qint64 limit)
{
    return [limit](const QString &, QByteArray &response) { InflateResponse(response, limit); };
}

} // namespace soap
