#pragma once

#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"
#include "soap/http_transport.h"

#include <QUrl>

#include <functional>

namespace soap {

// One SOAP endpoint: writes the request, posts it, lets the response hook see the raw
// body first (the servers may answer with a zlib stream), and reads the answer.
class SoapClient
{
public:
    // Sees and may rewrite every raw response body before it is parsed.
    using ResponseHook = std::function<void(const QString &method, QByteArray &response)>;

    explicit SoapClient(TransportSettings settings = {});

    const QUrl &url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

    HttpTransport &transport() { return m_transport; }
    void setResponseHook(ResponseHook hook) { m_responseHook = std::move(hook); }

    // Throws SoapFault for a fault, TransportError for an HTTP failure, and
    // platform::UserError for an answer that cannot be read.
    SoapResponse call(const SoapRequest &request);

private:
    QUrl m_url;
    HttpTransport m_transport;
    ResponseHook m_responseHook;
};

// The hook of the application-server clients: inflates a zlib answer in place.
SoapClient::ResponseHook inflatingResponseHook(qint64 limit = DefaultInflateLimit);

} // namespace soap
