/*
 * Builds and wires the whole simulated exchange and answers the requests of its main port. The
 * constructor opens the database first, then creates stores and services in dependency order, each
 * holding references to those made before it. It registers the SOAP services on one SoapEndpoint
 * and sets up the optional update package and TLS, plus the crypto listener and the card server.
 * listen must follow construction; it binds the main port, then the crypto port, then the card
 * port. handle applies the failure status, then update downloads, then SOAP dispatch with optional
 * zlib compression.
 */
#include "sim/sim_server.h"

#include "sim/app_server_service.h"
#include "sim/certificate_authority.h"
#include "sim/crypto_service.h"
#include "sim/crypto_service_listener.h"
#include "sim/database.h"
#include "sim/id_card_service.h"
#include "sim/loader_service.h"
#include "sim/login_service.h"
#include "sim/lot_store.h"
#include "sim/notices_service.h"
#include "sim/path_loader_service.h"
#include "sim/providers.h"
#include "sim/reference_lists.h"
#include "sim/soap_endpoint.h"
#include "sim/tls_identity.h"
#include "sim/update_package.h"
#include "sim/update_service.h"
#include "platform/user_error.h"
#include "soap/inflate_response.h"

#include <QCoreApplication>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

const QByteArray XmlContentType = "text/xml; charset=utf-8";

// The port asked for, or the client's default one when it is free and a free one otherwise.
template <typename Server>
bool listenOn(Server &server, std::optional<quint16> asked, quint16 preferred)
{
    // A port that was asked for is used or fails with no fallback, so an explicit default port
    // that is taken is an error.
    if (asked)
        return server.listen(*asked);
    // Without an explicit port, the client's default is tried first; port 0 then lets the system
    // pick a free one.
    return server.listen(preferred) || server.listen(0);
}

// True when the next-to-last non-empty segment is "soap". "/x/soap/Name" and "/soap/Name/" (the
// trailing empty segment is skipped) pass, while "/soap" and "/soap/a/b" do not.
bool isSoapPath(const QString &path)
{
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    return segments.size() >= 2 && segments.at(segments.size() - 2) == u"soap";
}

} // namespace

SimServer::SimServer(const SimOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_db(std::make_unique<Database>(options.dataDir, options.reset))
{
    // The session key and the death point are set before any store or service is built on the
    // database.
    m_db->setDemoSessionKey(options.sessionKey);
    setDeathPoint(options.dieIn);
    m_lots = std::make_unique<LotStore>(*m_db);
    m_lists = std::make_unique<ReferenceLists>(*m_db);
    m_providers = std::make_unique<ProviderCatalog>(*m_db, *m_lots);
    m_appServer = std::make_unique<AppServerService>(*m_providers);
    m_loader = std::make_unique<LoaderService>(*m_db, *m_lots, *m_lists);
    m_endpoint = std::make_unique<SoapEndpoint>();
    m_endpoint->addService(m_appServer.get());
    // The path loader and the update service read the port through a callback, because the real
    // port is known only after listen, which runs after construction. This matters when port 0 is
    // asked for.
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
    if (options.update == UpdateAnswer::Outdated) {
        // The real updater is packed too when it stands beside the simulator, as installed.
        const QString updater = QCoreApplication::applicationDirPath() + u"/quarrel-updater"_s;
        // A given package file takes precedence over --update-tree; the served name is built from
        // CurrentVersion and the suffix, not from the file's own name.
        if (!options.updateFile.isEmpty()) {
            QFile package(options.updateFile);
            // Thrown out of the constructor, as the header promises for unusable input.
            if (!package.open(QIODevice::ReadOnly))
                throw platform::UserError(u"Cannot read the update file %1: %2"_s.arg(options.updateFile, package.errorString()));
            const QString suffix = options.updateFile.endsWith(u".deb"_s) ? u"deb"_s : u"tar.gz"_s;
            m_updatePackage = std::make_unique<UpdatePackage>(
                options.updatePackage, package.readAll(), u"quarrel-%1.%2"_s.arg(UpdateService::CurrentVersion, suffix),
                m_authority->certificate());
        } else {
            const QList<TarItem> tree = options.updateTree.isEmpty()
                                            ? standInTree(UpdateService::CurrentVersion, updater)
                                            : treeItems(options.updateTree);
            m_updatePackage = std::make_unique<UpdatePackage>(options.updatePackage, tree, UpdateService::CurrentVersion,
                                                              m_authority->certificate());
        }
        // Makes the update service's answer name the same file that the package serves.
        m_update->setDownloadFileName(m_updatePackage->fileName());
    }
    m_notices = std::make_unique<NoticesService>(*m_db);
    m_endpoint->addService(m_notices.get());
    // Delay and drop apply to this server only; the card server below gets a default
    // NetworkBehaviour, so the failure options leave it alone.
    m_http = std::make_unique<HttpServer>([this](const HttpRequest &request) { return handle(request); },
                                          NetworkBehaviour {options.delayMs, options.drop});
    // Only the main server gets TLS. The path loader and the update service switch scheme so the
    // URLs they hand out match.
    if (options.tls) {
        const TlsIdentity identity = prepareTlsIdentity(options.dataDir, options.reset);
        m_http->setTlsConfiguration(identity.serverConfiguration);
        m_tlsCaPath = identity.caCertificatePath;
        m_pathLoader->setScheme(u"https"_s);
        m_update->setScheme(u"https"_s);
    }

    m_crypto = std::make_unique<CryptoService>(*m_db, *m_authority);
    // Each frame the listener receives is answered by the crypto service, with its type and XML
    // passed through.
    m_cryptoListener = std::make_unique<CryptoServiceListener>(
        [this](quint8 type, const QByteArray &xml) { return m_crypto->answer(type, xml); });
    m_idCard = std::make_unique<IdCardService>(*m_db, IdCardBehaviour {options.idCardStatus, options.idCardHttpStatus});
    m_idCardHttp = std::make_unique<HttpServer>([this](const HttpRequest &request) { return m_idCard->handle(request); },
                                                NetworkBehaviour {});
}

SimServer::~SimServer() = default;

// Stops at the first port that fails and leaves any earlier one listening. For a local service,
// the message names the port asked for, or the default one even when port 0 was also tried.
bool SimServer::listen()
{
    if (!m_http->listen(m_options.port)) {
        m_error = u"port %1: %2"_s.arg(m_options.port).arg(m_http->errorString());
        return false;
    }
    if (!listenOn(*m_cryptoListener, m_options.cryptoPort, DefaultCryptoPort)) {
        m_error = u"crypto service port %1: %2"_s.arg(m_options.cryptoPort.value_or(DefaultCryptoPort))
                      .arg(m_cryptoListener->errorString());
        return false;
    }
    if (!listenOn(*m_idCardHttp, m_options.idCardPort, DefaultIdCardPort)) {
        m_error = u"card service port %1: %2"_s.arg(m_options.idCardPort.value_or(DefaultIdCardPort))
                      .arg(m_idCardHttp->errorString());
        return false;
    }
    return true;
}

quint16 SimServer::port() const
{
    return m_http->port();
}

quint16 SimServer::cryptoPort() const
{
    return m_cryptoListener->port();
}

quint16 SimServer::idCardPort() const
{
    return m_idCardHttp->port();
}

QString SimServer::errorString() const
{
    return m_error;
}

HttpResponse SimServer::handle(const HttpRequest &request)
{
    // --fail-status overrides everything, downloads included. A 500 gets a SOAP server fault so
    // clients parse it as one; any other status gets a small HTML page, e.g. 503 gives "<h1>503 "
    // followed by reasonPhrase(503).
    if (m_options.failStatus != 0) {
        const int status = m_options.failStatus;
        if (status == 500)
            return {status, XmlContentType,
                    faultEnvelope(u"SOAP-ENV:Server"_s, u"Сервер приложений временно недоступен"_s)};
        return {status, "text/html; charset=utf-8",
                "<html><body><h1>" + QByteArray::number(status) + ' ' + reasonPhrase(status) + "</h1></body></html>"};
    }
    const QString path = request.path();
    // Downloads are tried before the SOAP path check, because their paths are not SOAP paths.
    // answer returns nothing for paths the package does not serve, and the request goes on as
    // usual.
    if (m_updatePackage && request.method == "GET") {
        if (auto download = m_updatePackage->answer(path))
            return *download;
    }
    // The path is checked before the method, so a GET to a non-SOAP path gets 404, not 405.
    if (!isSoapPath(path))
        return {404, "text/plain; charset=utf-8", "No SOAP interface at this address"};
    if (request.method != "POST")
        return {405, "text/plain; charset=utf-8", "SOAP calls are POST requests"};

    const SoapResult result = m_endpoint->dispatch(path, request.header("SOAPAction"), request.body);
    // Faults are sent as 500 and never compressed.
    if (result.fault)
        return {500, XmlContentType, result.body};
    // Only the application server compresses, as the exchange's does: the discovery, update,
    // login and notices services (under /scripts/) answer plain XML. Faults stay readable XML.
    const bool compress = m_options.compress && !path.startsWith(u"/scripts/"_s);
    return {200, XmlContentType, compress ? soap::deflateZlib(result.body) : result.body};
}

} // namespace sim
