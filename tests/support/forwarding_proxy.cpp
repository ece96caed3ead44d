#include "support/forwarding_proxy.h"

#include <QTcpSocket>
#include <QUrl>

namespace testsupport {

namespace {

// Limits both the connect and each wait for more reply data.
constexpr int TimeoutMs = 30000;

// Headers that belong to the hop between client and proxy, not to the request.
bool hopByHop(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    // Content-Length and Transfer-Encoding are dropped as well, because forwardTo writes its own
    // Content-Length on the way out.
    return lower == "connection" || lower == "proxy-connection" || lower == "proxy-authorization"
        || lower == "keep-alive" || lower == "content-length" || lower == "transfer-encoding";
}

ScriptedResponse badGateway(const QByteArray &why)
{
    ScriptedResponse response;
    response.status = 502;
    response.body = why;
    return response;
}

} // namespace

RequestHandler requireProxyCredentials(const QString &user, const QString &password, RequestHandler next)
{
    // Compared byte for byte with the decoded header, so only the UTF-8 bytes of exactly this user
    // and password get through.
    const QByteArray expected = (user + u':' + password).toUtf8();
    return [expected, next = std::move(next)](const RecordedRequest &request) {
        if (decodeBasicCredentials(request.header("Proxy-Authorization")) == expected)
            return next(request);
        ScriptedResponse refusal;
        refusal.status = 407;
        refusal.headers.append(
            {QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"exchange proxy\", charset=\"UTF-8\"")});
        refusal.body = "proxy authentication required";
        return refusal;
    };
}

RequestHandler forwardTo(quint16 port)
{
    return [port](const RecordedRequest &request) {
        const QUrl target(QString::fromLatin1(request.target));
        // Only absolute http targets are forwarded; a bare path or an https URL gets a 502.
        if (!target.isValid() || target.scheme() != QLatin1String("http"))
            return badGateway("not a proxy request: " + request.target);

        QByteArray out = request.method + ' ' + target.path(QUrl::FullyEncoded).toLatin1();
        if (target.hasQuery())
            out += '?' + target.query(QUrl::FullyEncoded).toLatin1();
        out += " HTTP/1.1\r\n";
        for (const auto &[name, value] : request.headers) {
            if (!hopByHop(name))
                out += name + ": " + value + "\r\n";
        }
        // Connection: close makes the upstream server end the connection after its reply; the read
        // loop below treats that close as the end of the reply.
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\nConnection: close\r\n\r\n"
            + request.body;

        QTcpSocket upstream;
        upstream.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!upstream.waitForConnected(TimeoutMs))
            return badGateway("upstream unreachable");
        upstream.write(out);
        QByteArray answer;
        // Reads until the upstream server closes or TimeoutMs passes with no data; the readAll
        // after the loop collects whatever arrived with the close.
        while (upstream.state() == QAbstractSocket::ConnectedState && upstream.waitForReadyRead(TimeoutMs))
            answer += upstream.readAll();
        answer += upstream.readAll();

        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return badGateway("upstream answer without a head");
        const QList<QByteArray> lines = answer.left(headEnd).split('\n');
        ScriptedResponse response;
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        // The status code is the second word of the status line, e.g. 200 from "HTTP/1.1 200 OK";
        // if it is missing the status is 0.
        response.status = statusLine.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or with a colon first, are skipped.
            if (colon > 0 && !hopByHop(line.left(colon)))
                response.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // Everything after the blank line becomes the body, whatever its length.
        response.body = answer.mid(headEnd + 4);
        return response;
    };
}

} // namespace testsupport
