#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;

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
};

// How the server misbehaves on purpose, so that clients can be tested against slow and
// broken connections.
struct NetworkBehaviour
{
    int delayMs = 0;
    bool dropConnections = false; // read each request, then close without answering
};

// A small HTTP/1.1 server on 127.0.0.1: requests with a Content-Length body, keep-alive,
// one answer at a time per connection. Runs on the thread that owns it.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer(Handler handler, NetworkBehaviour behaviour, QObject *parent = nullptr);
    ~HttpServer() override;

    // Port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    void acceptConnections();

    Handler m_handler;
    NetworkBehaviour m_behaviour;
    std::unique_ptr<QTcpServer> m_listener;
};

QByteArray reasonPhrase(int status);

} // namespace sim
