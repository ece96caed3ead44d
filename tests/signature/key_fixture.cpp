#include "key_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace keyfixture {

namespace {

bool addEntry(X509_NAME *name, const char *field, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(utf8.constData()),
                                      int(utf8.size()), -1, 0) == 1;
}

bool addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

Certificate makeCertificate(EVP_PKEY *key, const QString &commonName, const QString &organisation)
{
    Certificate certificate(X509_new());
    X509 *x = certificate.get();
    static long serial = 1000;
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_NAME *subject = X509_get_subject_name(x);
    addEntry(subject, "C", QStringLiteral("BY"));
    if (!organisation.isEmpty())
        addEntry(subject, "O", organisation);
    addEntry(subject, "CN", commonName);
    X509_set_pubkey(x, key);
    return certificate;
}

} // namespace

Key makeRsaKey()
{
    return Key(EVP_RSA_gen(2048));
}

Identity makeCa(const QString &commonName)
{
    Identity ca;
    ca.key = makeRsaKey();
    ca.certificate = makeCertificate(ca.key.get(), commonName, QStringLiteral("Удостоверяющий центр"));
    X509 *x = ca.certificate.get();
    X509_set_issuer_name(x, X509_get_subject_name(x));
    addExtension(x, x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_sign(x, ca.key.get(), EVP_sha256());
    return ca;
}

Certificate issue(const Identity &ca, EVP_PKEY *key, const QString &commonName, const QString &organisation)
{
    Certificate certificate = makeCertificate(key, commonName, organisation);
    X509 *x = certificate.get();
    X509_set_issuer_name(x, X509_get_subject_name(ca.certificate.get()));
    addExtension(x, ca.certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, ca.certificate.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation");
    X509_sign(x, ca.key.get(), EVP_sha256());
    return certificate;
}

QByteArray der(X509 *certificate)
{
    unsigned char *bytes = nullptr;
    const int size = i2d_X509(certificate, &bytes);
    QByteArray result(reinterpret_cast<const char *>(bytes), size > 0 ? size : 0);
    OPENSSL_free(bytes);
    return result;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writePkcs8Pem(const QString &path, EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    const bool written = PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    const QByteArray pem(data, int(size));
    BIO_free(bio);
    return written && writeFile(path, pem);
}

bool writePkcs12(const QString &path, EVP_PKEY *key, X509 *certificate, const QString &password,
                 bool readableCertificate)
{
    const QByteArray pass = password.toUtf8();
    // -1 leaves the certificate bag unencrypted; 0 takes the default cipher.
    PKCS12 *p12 = PKCS12_create(pass.constData(), "container", key, certificate, nullptr, 0,
                                readableCertificate ? -1 : 0, 0, 0, 0);
    if (!p12)
        return false;
    unsigned char *bytes = nullptr;
    const int size = i2d_PKCS12(p12, &bytes);
    PKCS12_free(p12);
    const bool written = size > 0 && writeFile(path, QByteArray(reinterpret_cast<const char *>(bytes), size));
    OPENSSL_free(bytes);
    return written;
}

QString SoftHsmToken::modulePath()
{
    return QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
}

bool SoftHsmToken::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_lastError = program + QLatin1String(": ") + QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }
    return true;
}

bool SoftHsmToken::create(const QString &folder, const QString &label, const QString &pin)
{
    m_folder = folder;
    m_label = label;
    m_pin = pin;
    const QString tokens = QDir(folder).filePath(QStringLiteral("tokens"));
    const QString conf = QDir(folder).filePath(QStringLiteral("softhsm2.conf"));
    if (!QDir().mkpath(tokens)
        || !writeFile(conf, QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\nlog.level = ERROR\n")
                                .arg(tokens)
                                .toUtf8()))
        return false;
    qputenv("SOFTHSM2_CONF", QFile::encodeName(conf));
    return run(QStringLiteral("softhsm2-util"), {QStringLiteral("--init-token"), QStringLiteral("--free"),
                                                 QStringLiteral("--label"), label, QStringLiteral("--pin"), pin,
                                                 QStringLiteral("--so-pin"), QStringLiteral("87654321")});
}

bool SoftHsmToken::importKey(EVP_PKEY *key, const QString &idHex, const QString &keyLabel, X509 *certificate)
{
    const QString keyFile = QDir(m_folder).filePath(QStringLiteral("key%1.pem").arg(++m_files));
    if (!writePkcs8Pem(keyFile, key))
        return false;
    const bool imported = run(QStringLiteral("softhsm2-util"),
                              {QStringLiteral("--import"), keyFile, QStringLiteral("--token"), m_label,
                               QStringLiteral("--label"), keyLabel, QStringLiteral("--id"), idHex,
                               QStringLiteral("--pin"), m_pin});
    QFile::remove(keyFile);
    if (!imported || !certificate)
        return imported;
    const QString certificateFile = QDir(m_folder).filePath(QStringLiteral("cert%1.der").arg(m_files));
    return writeFile(certificateFile, der(certificate))
        && run(QStringLiteral("pkcs11-tool"),
               {QStringLiteral("--module"), modulePath(), QStringLiteral("--token-label"), m_label,
                QStringLiteral("--login"), QStringLiteral("--pin"), m_pin, QStringLiteral("--write-object"),
                certificateFile, QStringLiteral("--type"), QStringLiteral("cert"), QStringLiteral("--id"), idHex,
                QStringLiteral("--label"), keyLabel});
}

} // namespace keyfixture
