#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;

namespace sim {

// The crypto service's TCP side on 127.0.0.1: one request frame per connection (a type
// byte, a four-byte little-endian length, the XML), one response frame, then the
// connection is closed. A frame it cannot take (an unknown type byte, a length of 0 or
// past the limit, a peer that stalls mid-frame) gets an error report at once, and then the
// connection is closed the same way.
class CryptoServiceListener : public QObject
{
    Q_OBJECT

public:
    // The response frame to one request's type byte and XML.
    using Handler = std::function<QByteArray(quint8 typeByte, const QByteArray &xml)>;

    explicit CryptoServiceListener(Handler handler, QObject *parent = nullptr);
    ~CryptoServiceListener() override;

    // Port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    void acceptConnections();

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_listener;
};

} // namespace sim
