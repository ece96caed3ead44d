#include "sim/sim_server.h"

#include "sim/app_server_service.h"
#include "sim/certificate_authority.h"
#include "sim/database.h"
#include "sim/loader_service.h"
#include "sim/login_service.h"
#include "sim/lot_store.h"
#include "sim/notices_service.h"
#include "sim/path_loader_service.h"
#include "sim/providers.h"
#include "sim/reference_lists.h"
#include "sim/soap_endpoint.h"
#include "sim/update_service.h"
#include "soap/inflate_response.h"

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

const QByteArray XmlContentType = "text/xml; charset=utf-8";

bool isSoapPath(const QString &path)
{
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    return segments.size() >= 2 && segments.at(segments.size() - 2) == u"soap";
}

} // namespace

SimServer::SimServer(const SimOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_db(std::make_unique<Database>(options.dataDir, options.reset))
{
    m_db->setDemoSessionKey(options.sessionKey);
    m_lots = std::make_unique<LotStore>(*m_db);
    m_lists = std::make_unique<ReferenceLists>(*m_db);
    m_providers = std::make_unique<ProviderCatalog>(*m_db, *m_lots);
    m_appServer = std::make_unique<AppServerService>(*m_providers);
    m_loader = std::make_unique<LoaderService>(*m_db, *m_lots, *m_lists);
    m_endpoint = std::make_unique<SoapEndpoint>();
    m_endpoint->addService(m_appServer.get());
    m_pathLoader = std::make_unique<PathLoaderService>(*m_db, [this] { return port(); });
    m_endpoint->addService(m_loader.get());
    m_endpoint->addService(m_pathLoader.get());
    // The containers and the authority's certificate are written out at every start, so that
    // the files always match what the login service accepts.
    m_authority = std::make_unique<CertificateAuthority>(*m_db);
    m_authority->exportFiles(options.dataDir);
    m_login = std::make_unique<LoginService>(*m_db, *m_authority);
    m_endpoint->addService(m_login.get());
    m_update = std::make_unique<UpdateService>(options.update, [this] { return port(); });
    m_endpoint->addService(m_update.get());
    m_notices = std::make_unique<NoticesService>(*m_db);
    m_endpoint->addService(m_notices.get());
    m_http = std::make_unique<HttpServer>([this](const HttpRequest &request) { return handle(request); },
                                          NetworkBehaviour {options.delayMs, options.drop});
}

SimServer::~SimServer() = default;

bool SimServer::listen()
{
    return m_http->listen(m_options.port);
}

quint16 SimServer::port() const
{
    return m_http->port();
}

QString SimServer::errorString() const
{
    return m_http->errorString();
}

HttpResponse SimServer::handle(const HttpRequest &request)
{
    if (m_options.failStatus != 0) {
        const int status = m_options.failStatus;
        if (status == 500)
            return {status, XmlContentType,
                    faultEnvelope(u"SOAP-ENV:Server"_s, u"Сервер приложений временно недоступен"_s)};
        return {status, "text/html; charset=utf-8",
                "<html><body><h1>" + QByteArray::number(status) + ' ' + reasonPhrase(status) + "</h1></body></html>"};
    }
    const QString path = request.path();
    if (!isSoapPath(path))
        return {404, "text/plain; charset=utf-8", "No SOAP interface at this address"};
    if (request.method != "POST")
        return {405, "text/plain; charset=utf-8", "SOAP calls are POST requests"};

    const SoapResult result = m_endpoint->dispatch(path, request.header("SOAPAction"), request.body);
    if (result.fault)
        return {500, XmlContentType, result.body};
    // Only the application server compresses, as the exchange's does: the discovery, update,
    // login and notices services (under /scripts/) answer plain XML. Faults stay readable XML.
    const bool compress = m_options.compress && !path.startsWith(u"/scripts/"_s);
    return {200, XmlContentType, compress ? soap::deflateZlib(result.body) : result.body};
}

} // namespace sim
