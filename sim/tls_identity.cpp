/*
 * Prepares the HTTPS identity in three steps. loadOrMakeCa reuses the CA certificate and key kept
 * in the data folder unless renewal is asked, they fail to load, or the CA expires within a day;
 * otherwise it makes a new CA and saves both files. issueServerCertificate then issues a fresh
 * 90-day server certificate for the loopback names under that CA. prepareTlsIdentity parses the
 * server certificate and the CA as a chain, with the server key, into a copy of the default
 * QSslConfiguration.
 */
#include "sim/tls_identity.h"

#include "platform/user_error.h"
#include "sim/pki/cert_factory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

const QString CaCertificateFile = u"tls-ca.pem"_s;
const QString CaKeyFile = u"tls-ca.key"_s;
const QString CaName = u"exchange-sim TLS CA"_s;

// subjectAltName as DER: GeneralNames { iPAddress 127.0.0.1, dNSName "localhost" }. Written
// out by hand because the certificate factory takes ready extension contents.
QByteArray loopbackAltNames()
{
    const QByteArray ip = QByteArray::fromHex("87047f000001");
    const QByteArray dns = "\x82\x09localhost";
    const QByteArray names = ip + dns;
    return QByteArray(1, '\x30') + char(names.size()) + names;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which loadOrMakeCa handles like any CA
    // that fails to load.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &contents, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    // QSaveFile writes a temporary file and replaces the target only on commit, so any failing
    // step leaves the previous file untouched; permissions are set before any content is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) || file.write(contents) != contents.size()
        || !file.commit())
        throw platform::UserError(u"cannot write %1: %2"_s.arg(path, file.errorString()));
}

bool stillValidTomorrow(const pki::IssuedCertificate &ca)
{
    const QList<QSslCertificate> parsed = QSslCertificate::fromData(ca.pem(), QSsl::Pem);
    // A certificate that does not parse counts as expiring, so the caller makes a new CA.
    return !parsed.isEmpty() && parsed.first().expiryDate() > QDateTime::currentDateTimeUtc().addDays(1);
}

pki::IssuedCertificate loadOrMakeCa(const QDir &dir, bool renew)
{
    const pki::IssuedCertificate kept =
        pki::IssuedCertificate::fromPem(readFile(dir.filePath(CaCertificateFile)), readFile(dir.filePath(CaKeyFile)));
    if (!renew && !kept.isNull() && stillValidTomorrow(kept))
        return kept;
    const pki::IssuedCertificate ca = pki::makeCa(CaName);
    if (ca.isNull())
        throw platform::UserError(u"cannot make the TLS certification authority"_s);
    // The key is owner-only (0600) while the certificate is also readable by group and others
    // (0644), since clients are pointed at it.
    writeFile(dir.filePath(CaKeyFile), ca.keyPem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(dir.filePath(CaCertificateFile), ca.pem(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return ca;
}

pki::IssuedCertificate issueServerCertificate(const pki::IssuedCertificate &ca)
{
    pki::CertificateRequest request;
    request.subject = {{u"CN"_s, u"127.0.0.1"_s}, {u"O"_s, u"exchange-sim"_s}};
    // Backdated an hour so that a client whose clock runs slightly behind still accepts the
    // certificate.
    request.notBefore = QDateTime::currentDateTimeUtc().addSecs(-3600);
    request.notAfter = QDateTime::currentDateTimeUtc().addDays(90);
    request.keyUsage = u"critical,digitalSignature,keyAgreement"_s;
    request.extendedKeyUsage = u"serverAuth"_s;
    request.rawExtensions = {{u"2.5.29.17"_s, loopbackAltNames()}};
    const pki::IssuedCertificate server = pki::makeCertificate(request, ca);
    if (server.isNull())
        throw platform::UserError(u"cannot issue the TLS server certificate"_s);
    return server;
}

} // namespace

TlsIdentity prepareTlsIdentity(const QString &dataDir, bool renewCa)
{
    const QDir dir(dataDir);
    const pki::IssuedCertificate ca = loadOrMakeCa(dir, renewCa);
    const pki::IssuedCertificate server = issueServerCertificate(ca);

    TlsIdentity identity;
    identity.caCertificatePath = QFileInfo(dir.filePath(CaCertificateFile)).absoluteFilePath();
    identity.serverConfiguration = QSslConfiguration::defaultConfiguration();
    // The server certificate comes first and the CA second, the order a local certificate chain
    // needs; the size check confirms that both PEM blocks parsed.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(server.pem() + ca.pem(), QSsl::Pem);
    // The key is read as an elliptic-curve key; a key of another algorithm comes back null and
    // makes the check below throw.
    const QSslKey key(server.keyPem(), QSsl::Ec, QSsl::Pem);
    if (chain.size() != 2 || key.isNull())
        throw platform::UserError(u"cannot read back the TLS server certificate"_s);
    identity.serverConfiguration.setLocalCertificateChain(chain);
    identity.serverConfiguration.setPrivateKey(key);
    // Only the server authenticates; the server requests no certificate from clients.
    identity.serverConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    return identity;
}

} // namespace sim
