// exchange-sim: the simulated exchange on 127.0.0.1.
#include "platform/user_error.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("exchange-sim"));

    // parseOptions gives either options or a message. Help prints on stdout and exits 0; a usage
    // error prints on stderr and exits 2.
    const sim::ParsedOptions parsed = sim::parseOptions(QCoreApplication::arguments());
    if (!parsed.options) {
        std::fprintf(parsed.helpRequested ? stdout : stderr, "%s\n", qPrintable(parsed.message));
        return parsed.helpRequested ? 0 : 2;
    }

    std::unique_ptr<sim::SimServer> server;
    // A UserError thrown while the server is set up ends the program with exit code 1 and prints
    // its message.
    try {
        server = std::make_unique<sim::SimServer>(*parsed.options);
    } catch (const platform::UserError &e) {
        std::fprintf(stderr, "exchange-sim: %s\n", e.what());
        return 1;
    }
    // The ports printed below are known only after listening succeeds.
    if (!server->listen()) {
        std::fprintf(stderr, "exchange-sim: cannot listen on 127.0.0.1, %s\n", qPrintable(server->errorString()));
        return 1;
    }
    // Scripts and tests wait for the last line to learn the ports; the two before it tell
    // where the trader's local services are.
    std::printf("exchange-sim crypto service on 127.0.0.1:%u\n", unsigned(server->cryptoPort()));
    std::printf("exchange-sim card service on 127.0.0.1:%u\n", unsigned(server->idCardPort()));
    // The CA line appears only when the server reports a TLS CA certificate path.
    if (const QString ca = server->tlsCaCertificatePath(); !ca.isEmpty())
        std::printf("exchange-sim TLS CA certificate: %s\n", qPrintable(ca));
    std::printf("exchange-sim listening on 127.0.0.1:%u\n", unsigned(server->port()));
    // When stdout is a pipe it is buffered, so without the flush a waiting script would not yet
    // see the listening line.
    std::fflush(stdout);
    return app.exec();
}
