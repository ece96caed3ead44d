/*
 * Keeps the simulated certification authority and the traders' certificates in the database. The
 * constructor checks the schema, then, in one transaction, loads the stored authority or makes and
 * stores a new one, and issues a certificate for each trader_certificate row still without one.
 * Later calls read that state: revocationList builds a CRL from the revoked rows, and exportFiles
 * writes the authority's PEM, that CRL and the PKCS#12 containers into a folder. Keys of
 * crypto-service holders are stored encrypted with the row's container password, which is then
 * blanked.
 */
#include "sim/certificate_authority.h"

#include "platform/user_error.h"
#include "signature/openssl_util.h"
#include "sim/database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileDevice>
#include <QSaveFile>

#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

// Subject name given only to a newly made authority; a stored one keeps its own.
const QString AuthorityName = u"Удостоверяющий центр ЗЕЛМ (exchange-sim)"_s;

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open, a
// short write or a failed commit throws with the path and the device's error text.
void writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw platform::UserError(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
}

// mkpath also creates missing parents and succeeds when the folder already exists; the returned
// path is absolute.
QString makeFolder(const QString &dir, const QString &name)
{
    const QString path = QDir(dir).absoluteFilePath(name);
    if (!QDir().mkpath(path))
        throw platform::UserError(u"Cannot create the folder %1"_s.arg(path));
    // The containers are protected by their passwords; the folder is the owner's alone all the same.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// Always 64 characters, since SHA-256 gives 32 bytes.
QString certificateFingerprint(const QByteArray &der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper());
}

// Each check rejects a database seeded without part of the schema: first the sim_ca table, then
// the holder column. Commit is reached only when both loading and issuing succeed.
CertificateAuthority::CertificateAuthority(Database &db) : m_db(db)
{
    if (m_db.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'sim_ca'"_s).toInt() == 0)
        throw platform::UserError(u"%1 was seeded before the login service existed; start once with --reset"_s.arg(
            m_db.filePath()));
    if (m_db.scalar(u"SELECT COUNT(*) FROM pragma_table_info('trader_certificate') WHERE name = 'holder'"_s).toInt() == 0)
        throw platform::UserError(
            u"%1 was seeded before the crypto and card services existed; start once with --reset"_s.arg(m_db.filePath()));
    Transaction transaction(m_db);
    loadOrMakeAuthority();
    issueMissingCertificates();
    transaction.commit();
}

void CertificateAuthority::loadOrMakeAuthority()
{
    // The authority is a single row with id 1.
    QSqlQuery stored = m_db.exec(u"SELECT certificate_pem, key_pem FROM sim_ca WHERE id = 1"_s);
    if (stored.next()) {
        m_ca = pki::IssuedCertificate::fromPem(stored.value(0).toByteArray(), stored.value(1).toByteArray());
        // A stored authority that cannot be read throws instead of being replaced, because a new
        // one would not be the issuer of the certificates already stored.
        if (m_ca.isNull())
            throw platform::UserError(u"The stored certification authority cannot be read; start with --reset"_s);
        return;
    }
    m_ca = pki::makeCa(AuthorityName);
    if (m_ca.isNull())
        throw platform::UserError(u"Cannot make the certification authority"_s);
    // The certificate and key PEMs are stored as Latin-1 text; the key is stored unencrypted.
    m_db.exec(u"INSERT INTO sim_ca (id, certificate_pem, key_pem) VALUES (1, ?, ?)"_s,
              {QString::fromLatin1(m_ca.pem()), QString::fromLatin1(m_ca.keyPem())});
}

void CertificateAuthority::issueMissingCertificates()
{
    // Columns by index: 0 container, 1 expired, 2 fio, 3 trader_reg_num, 4 firm short name, 5
    // holder, 6 container_password. Only rows without a certificate are selected.
    QSqlQuery missing = m_db.exec(u"SELECT c.container, c.expired, t.fio, t.trader_reg_num, f.name_sh, c.holder, "
                                  "c.container_password FROM trader_certificate c "
                                  "JOIN trader t ON t.id_trader = c.id_trader "
                                  "JOIN firm f ON f.id_firm = t.id_firm WHERE c.certificate_pem IS NULL"_s);
    struct Issued
    {
        QString container;
        pki::IssuedCertificate certificate;
        // The crypto service keeps its keys behind their passwords, and then not the passwords.
        QString keyPassword;
    };
    // Certificates are gathered first and stored after the loop, so the table is not updated while
    // this query over it is still being stepped.
    QList<Issued> issued;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (missing.next()) {
        pki::CertificateRequest request;
        request.subject = {{u"CN"_s, missing.value(2).toString()},
                           {u"O"_s, missing.value(4).toString()},
                           {u"serialNumber"_s, missing.value(3).toString()}};
        // An expired row gets a window from two years ago to 30 days ago, so it is already out of
        // date. Any other row is valid from yesterday until two years ahead.
        if (missing.value(1).toInt() != 0) {
            request.notBefore = now.addYears(-2);
            request.notAfter = now.addDays(-30);
        } else {
            request.notBefore = now.addDays(-1);
            request.notAfter = now.addYears(2);
        }
        const pki::IssuedCertificate certificate = pki::makeCertificate(request, m_ca);
        if (certificate.isNull())
            throw platform::UserError(u"Cannot make the certificate of container %1"_s.arg(missing.value(0).toString()));
        // Only crypto-service rows carry their password into the list. An empty password leaves
        // the key in clear below.
        const bool inCryptoService = missing.value(5).toString() == CryptoServiceHolder;
        issued.append({missing.value(0).toString(), certificate,
                       inCryptoService ? missing.value(6).toString() : QString()});
    }
    for (const Issued &item : std::as_const(issued)) {
        const bool encrypted = !item.keyPassword.isEmpty();
        const QByteArray key = encrypted ? item.certificate.encryptedKeyPem(item.keyPassword) : item.certificate.keyPem();
        if (key.isEmpty())
            throw platform::UserError(u"Cannot store the key of %1"_s.arg(item.container));
        // The bound flag blanks container_password only when the key was encrypted with it.
        // Container rows keep their passwords for the PKCS#12 export.
        m_db.exec(u"UPDATE trader_certificate SET certificate_pem = ?, key_pem = ?, fingerprint = ?, "
                  "container_password = CASE WHEN ? THEN '' ELSE container_password END WHERE container = ?"_s,
                  {QString::fromLatin1(item.certificate.pem()), QString::fromLatin1(key),
                   certificateFingerprint(item.certificate.der()), encrypted, item.container});
    }
}

QByteArray CertificateAuthority::revocationList() const
{
    QList<pki::RevokedEntry> revoked;
    // Only revoked rows that already hold a certificate are listed; a PEM that does not parse is
    // skipped.
    QSqlQuery rows = m_db.exec(u"SELECT certificate_pem FROM trader_certificate WHERE revoked <> 0 AND certificate_pem IS NOT NULL"_s);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (rows.next()) {
        const QByteArray pem = rows.value(0).toByteArray();
        const std::unique_ptr<BIO, signature::OpenSslDeleter<BIO_free>> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
        const std::unique_ptr<X509, signature::OpenSslDeleter<X509_free>> certificate(
            bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!certificate)
            continue;
        // The serial's DER content bytes: the encoding without its tag and (short) length.
        unsigned char *der = nullptr;
        // For example, a serial with content bytes 01 A3 encodes as 02 02 01 A3, so size is 4 and
        // the entry gets 01 A3. A size of 2 or less adds nothing. Each entry is dated a day back.
        const int size = i2d_ASN1_INTEGER(X509_get0_serialNumber(certificate.get()), &der);
        if (size > 2)
            revoked.append({QByteArray(reinterpret_cast<const char *>(der) + 2, size - 2), now.addDays(-1), -1});
        OPENSSL_free(der);
    }
    return pki::makeCrl(m_ca, revoked);
}

void CertificateAuthority::exportFiles(const QString &dir)
{
    writeFile(QDir(dir).absoluteFilePath(u"ca.pem"_s), m_ca.pem());
    // Beside the certificate, so that a trust folder made of both can judge revocation.
    writeFile(QDir(dir).absoluteFilePath(u"ca.crl"_s), revocationList());
    const QString valid = makeFolder(dir, u"containers"_s);
    const QString forTests = makeFolder(dir, u"containers-test"_s);
    // Only rows held as containers are exported, in container-name order; crypto-service and
    // id-card keys are not written.
    QSqlQuery containers = m_db.exec(u"SELECT container, container_password, expired, revoked, certificate_pem, "
                                     "key_pem FROM trader_certificate WHERE holder = ? ORDER BY container"_s,
                                     {ContainerHolder});
    while (containers.next()) {
        const QString name = containers.value(0).toString();
        // The container's key is in clear, so fromPem needs no password here.
        const pki::IssuedCertificate certificate =
            pki::IssuedCertificate::fromPem(containers.value(4).toByteArray(), containers.value(5).toByteArray());
        // The certificate stays readable, so that the client lists the container by it.
        const QByteArray p12 = certificate.pkcs12(containers.value(1).toString(), name, {m_ca},
                                                  pki::IssuedCertificate::Certificates::Readable);
        if (p12.isEmpty())
            throw platform::UserError(u"Cannot write the container %1"_s.arg(name));
        // A container goes to the valid folder only when it is neither expired nor revoked.
        const bool usable = containers.value(2).toInt() == 0 && containers.value(3).toInt() == 0;
        writeFile(QDir(usable ? valid : forTests).absoluteFilePath(name + u".p12"_s), p12);
    }
}

} // namespace sim
