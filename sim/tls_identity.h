#pragma once

#include <QSslConfiguration>
#include <QString>

namespace sim {

// What exchange-sim needs to serve HTTPS: a certificate for 127.0.0.1 and localhost issued
// by a CA of the simulator's own, kept apart from the CA that signs traders' certificates.
struct TlsIdentity
{
    QSslConfiguration serverConfiguration; // the server certificate, its key and the CA as chain
    QString caCertificatePath;             // the CA certificate as PEM, for clients to trust
};

// The CA is made at the first start and kept in `dataDir` (tls-ca.pem, and its key readable
// by the owner only), so that a client pointed at tls-ca.pem keeps trusting restarts;
// `renewCa` (the state is reset) or a CA that expires within a day makes a new one. The
// server certificate is issued afresh at every start. Throws platform::UserError when
// OpenSSL or the folder fails.
TlsIdentity prepareTlsIdentity(const QString &dataDir, bool renewCa);

} // namespace sim
