#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>

namespace cstest {

// One request as the double read it off the wire.
struct ServiceRequest
{
    quint8 type = 0;
    QByteArray xml;
};

// What the double does once it has read a whole request.
struct ServiceReply
{
    QList<QByteArray> pieces; // written one after another
    int pauseMs = 0;          // between two pieces
    bool silent = false;      // write nothing and keep the connection open
    bool closeAfter = false;  // close the connection once the pieces are written

    // One whole frame: type, little-endian length, the XML.
    static ServiceReply frame(quint8 type, const QByteArray &xml);
    // The bytes as given, then the connection closed.
    static ServiceReply raw(const QByteArray &bytes);
    // The bytes cut into pieces of pieceSize, each written pauseMs after the one before.
    static ServiceReply inPieces(const QByteArray &bytes, int pieceSize, int pauseMs);
};

QByteArray framed(quint8 type, const QByteArray &xml);

using ServiceHandler = std::function<ServiceReply(const ServiceRequest &)>;

// A stand-in for the local crypto service on 127.0.0.1: a QTcpServer on a thread of its own
// (the client under test blocks the test's thread), reading real request frames and writing
// the answers its handler scripts.
class CryptoServiceDouble
{
public:
    CryptoServiceDouble();
    ~CryptoServiceDouble();
    CryptoServiceDouble(const CryptoServiceDouble &) = delete;
    CryptoServiceDouble &operator=(const CryptoServiceDouble &) = delete;

    quint16 port() const { return m_port; }
    // Called on the double's thread for every request; until set, requests get no answer.
    void setHandler(ServiceHandler handler);
    QList<ServiceRequest> requests() const;

    struct State
    {
        mutable QMutex mutex;
        ServiceHandler handler;
        QList<ServiceRequest> requests;
    };

private:
    State m_state;
    QThread m_thread;
    QObject *m_listener = nullptr;
    quint16 m_port = 0;
};

} // namespace cstest
