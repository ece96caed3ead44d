#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace sim {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as on the request line: "/path?query"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First value of the header, name compared ignoring letter case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    // The decoded path of the target, without the query.
    QString path() const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    // A download cut short: when not negative, only this many bytes of the body are sent and
    // the connection is closed, while Content-Length still names the whole body.
    qsizetype cutAfterBytes = -1;
};

// How the server misbehaves on purpose, so that clients can be tested against slow and
// broken connections.
struct NetworkBehaviour
{
    int delayMs = 0;
    bool dropConnections = false; // read each request, then close without answering
};

// An HTTP/1.1 server on 127.0.0.1, plain or over TLS, built on Qt's HTTP server module: it
// accepts, parses and keeps connections alive; this class answers, late or not at all when
// the behaviour says so. Runs on the thread that owns it.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer(Handler handler, NetworkBehaviour behaviour, QObject *parent = nullptr);
    ~HttpServer() override;

    // Serves HTTPS with this configuration (certificate chain and key); call before listen().
    void setTlsConfiguration(const QSslConfiguration &configuration);
    bool isTls() const { return m_tls.has_value(); }

    // Port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    class Engine;

    void answer(const HttpRequest &request, QTcpSocket *socket);

    Handler m_handler;
    NetworkBehaviour m_behaviour;
    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<Engine> m_engine;
    QTcpServer *m_listener = nullptr; // owned by m_engine once listening
    QString m_error;
};

QByteArray reasonPhrase(int status);

} // namespace sim
