#pragma once

#include "sim/http_server.h"
#include "sim/sim_options.h"

#include <QObject>

#include <memory>

namespace sim {

class AppServerService;
class CertificateAuthority;
class CryptoService;
class CryptoServiceListener;
class IdCardService;
class Database;
class LoaderService;
class LoginService;
class LotStore;
class NoticesService;
class PathLoaderService;
class ProviderCatalog;
class ReferenceLists;
class SoapEndpoint;
class UpdatePackage;
class UpdateService;

// The simulated exchange behind one HTTP (or with --tls, HTTPS) port: the application server's, the discovery
// service's and the login service's SOAP interfaces at ".../soap/<interface>", with the
// state in SQLite and the failure options applied. Beside it, on ports of their own, the
// services of a trader's computer: the crypto service (TCP frames) and the identity-card
// service (HTTP); the failure options do not touch them.
class SimServer : public QObject
{
    Q_OBJECT

public:
    // Opens (and seeds when needed) the state; throws platform::UserError when it cannot.
    explicit SimServer(const SimOptions &options, QObject *parent = nullptr);
    ~SimServer() override;

    // Listens on every port; false with errorString() when one is taken.
    bool listen();
    quint16 port() const;
    quint16 cryptoPort() const;
    quint16 idCardPort() const;
    QString errorString() const;
    // With --tls: the TLS CA's certificate (PEM) that clients are to trust; empty otherwise.
    QString tlsCaCertificatePath() const { return m_tlsCaPath; }

private:
    HttpResponse handle(const HttpRequest &request);

    SimOptions m_options;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<LotStore> m_lots;
    std::unique_ptr<ReferenceLists> m_lists;
    std::unique_ptr<ProviderCatalog> m_providers;
    std::unique_ptr<AppServerService> m_appServer;
    std::unique_ptr<LoaderService> m_loader;
    std::unique_ptr<PathLoaderService> m_pathLoader;
    std::unique_ptr<CertificateAuthority> m_authority;
    std::unique_ptr<LoginService> m_login;
    std::unique_ptr<NoticesService> m_notices;
    std::unique_ptr<UpdateService> m_update;
    std::unique_ptr<UpdatePackage> m_updatePackage; // with an outdated answer only
    std::unique_ptr<SoapEndpoint> m_endpoint;
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<CryptoService> m_crypto;
    std::unique_ptr<CryptoServiceListener> m_cryptoListener;
    std::unique_ptr<IdCardService> m_idCard;
    std::unique_ptr<HttpServer> m_idCardHttp;
    QString m_error;
    QString m_tlsCaPath;
};

} // namespace sim
