#pragma once

#include "sim/pki/cert_factory.h"

#include <QString>

namespace sim {

class Database;

// Who holds a trader's key (trader_certificate.holder).
inline const QString ContainerHolder = QStringLiteral("container");
inline const QString CryptoServiceHolder = QStringLiteral("crypto-service");
inline const QString IdCardHolder = QStringLiteral("id-card");

// The simulated exchange's certification authority and the traders' signing certificates:
// made at the first start from the rows of trader_certificate and kept in the database, so
// that a restart keeps them and a reset makes new ones. The keys of the PKCS#12 containers
// and of the identity card are kept in clear; those of the crypto service encrypted with
// the holder's password.
class CertificateAuthority
{
public:
    // Loads the authority, making it and every missing certificate first when needed.
    // Throws platform::UserError when OpenSSL or the database fails.
    explicit CertificateAuthority(Database &db);

    const pki::IssuedCertificate &certificate() const { return m_ca; }

    // A CRL of the authority (DER), in force for a week, listing the revoked certificates.
    QByteArray revocationList() const;

    // Writes DIR/ca.pem and its CRL DIR/ca.crl, and each container as a PKCS#12 file protected by its password:
    // DIR/containers/<name>.p12 for the valid ones, DIR/containers-test/<name>.p12 for the
    // expired and revoked ones that the tests use.
    void exportFiles(const QString &dir);

private:
    void loadOrMakeAuthority();
    void issueMissingCertificates();

    Database &m_db;
    pki::IssuedCertificate m_ca;
};

// SHA-256 of a certificate's DER as upper-case hex: how trader_certificate finds a signer.
QString certificateFingerprint(const QByteArray &der);

} // namespace sim
