/*
 * Test helpers that build RSA certificates, write PKCS#12 files, check that a key can make a CMS
 * signature, and fill SoftHSM2 tokens by running softhsm2-util and pkcs11-tool as child processes.
 * SoftHsmToken::create has to run before any import: it stores the folder, label and PIN, sets
 * SOFTHSM2_CONF, initialises a token and parses the slot and serial number out of the tool's text.
 * The import methods then reuse m_slot and m_pin, and each one writes a temporary file numbered
 * from m_files so that file names in the shared folder never collide. Failures return false, and
 * the tool's merged output is kept in m_lastError.
 */
#include "key_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

namespace keyfixture {

// Linear scan that returns the first entry whose FQCN matches exactly, so with duplicate names the
// lowest index wins; an empty list gives null.
const signature::TContainerInfo *containerByFqcn(const signature::ContainerList &list, const QString &fqcn)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list.info(i)->FQCN() == fqcn)
            return list.info(i);
    }
    return nullptr;
}

// Makes a detached, binary CMS signature and then verifies it against the same bytes.
// CMS_NO_SIGNER_CERT_VERIFY skips the chain check, so only the key and certificate pair is tested,
// not whether the issuer is trusted.
bool signsAndVerifies(X509 *certificate, EVP_PKEY *key)
{
    const QByteArray data("заявка на покупку");
    BIO *in = BIO_new_mem_buf(data.constData(), int(data.size()));
    CMS_ContentInfo *cms = CMS_sign(certificate, key, nullptr, in, CMS_DETACHED | CMS_BINARY);
    BIO_free(in);
    if (!cms) {
        // Clears the OpenSSL error queue on both paths so that a failure here leaves no stale
        // errors for later checks in the same thread.
        ERR_clear_error();
        return false;
    }
    // The content is detached, so it has to be supplied again. The first memory BIO was already
    // freed, so a new one is built over the same bytes.
    BIO *content = BIO_new_mem_buf(data.constData(), int(data.size()));
    const int verified = CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    BIO_free(content);
    CMS_ContentInfo_free(cms);
    ERR_clear_error();
    return verified == 1;
}

// The subject is built in the order C, O, CN; the O entry is left out when organisation is empty.
TestCertificate issue(const TestCertificate &ca, const QString &commonName, const QString &organisation)
{
    testsupport::CertificateRequest request;
    request.keyKind = testsupport::KeyKind::Rsa2048;
    request.subject.append({QStringLiteral("C"), QStringLiteral("BY")});
    if (!organisation.isEmpty())
        request.subject.append({QStringLiteral("O"), organisation});
    request.subject.append({QStringLiteral("CN"), commonName});
    return testsupport::makeCertificate(request, ca);
}

TestCertificate makeRsaCa(const QString &commonName)
{
    testsupport::CertificateRequest request;
    request.keyKind = testsupport::KeyKind::Rsa2048;
    request.isCa = true;
    // The CA request is made with an empty key usage list, unlike the leaf requests, which keep
    // the request's default.
    request.keyUsage.clear();
    request.subject = {{QStringLiteral("C"), QStringLiteral("BY")},
                       {QStringLiteral("O"), QStringLiteral("Удостоверяющий центр")},
                       {QStringLiteral("CN"), commonName}};
    return testsupport::makeCertificate(request);
}

// Returns false when the file cannot be opened or when fewer bytes are written than given; an
// existing file is truncated.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeReadablePkcs12(const QString &path, const TestCertificate &identity, const QString &password)
{
    const QByteArray pass = password.toUtf8();
    // -1 leaves the certificate bag unencrypted; the key takes the default cipher.
    PKCS12 *p12 = PKCS12_create(pass.constData(), "container", identity.key(), identity.x509(), nullptr, 0, -1, 0, 0, 0);
    if (!p12)
        return false;
    unsigned char *bytes = nullptr;
    // With a null output pointer, i2d_PKCS12 allocates the buffer itself, which is then released
    // with OPENSSL_free. A size of zero or less means encoding failed, and no file is written.
    const int size = i2d_PKCS12(p12, &bytes);
    PKCS12_free(p12);
    const bool written = size > 0 && writeFile(path, QByteArray(reinterpret_cast<const char *>(bytes), size));
    OPENSSL_free(bytes);
    return written;
}

QString SoftHsmToken::modulePath()
{
    // Fixed module path, shared by every pkcs11-tool call through --module.
    return QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
}

bool SoftHsmToken::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    // Merged channels put stderr into the same text, so a failing tool's message ends up in output
    // and in m_lastError.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits at most 120 seconds. A timeout, a crash or a non-zero exit code all count as failure,
    // and the captured text is returned through output either way.
    const bool finished = process.waitForFinished(120000);
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_lastError = program + QLatin1String(": ") + text + process.errorString();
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
    // The tokens directory is created if needed. The configuration is written only when absent, so
    // a second token in the same folder reuses it, which matters because SoftHSM2 reads it once
    // per process.
    if (!QDir().mkpath(tokens)
        || (!QFile::exists(conf)
            && !writeFile(conf, QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\nlog.level = ERROR\n")
                                    .arg(tokens)
                                    .toUtf8())))
        return false;
    // Set before any tool runs so that the child processes inherit it and see this folder's token
    // store.
    qputenv("SOFTHSM2_CONF", QFile::encodeName(conf));
    QString output;
    // --free takes the first uninitialised slot; the SO PIN is fixed and never used again by this
    // class.
    if (!run(QStringLiteral("softhsm2-util"), {QStringLiteral("--init-token"), QStringLiteral("--free"),
                                               QStringLiteral("--label"), label, QStringLiteral("--pin"), pin,
                                               QStringLiteral("--so-pin"), QStringLiteral("87654321")},
             &output))
        return false;
    // "... is reassigned to slot N"; the slot's block of --show-slots has the serial number.
    const QRegularExpressionMatch slot = QRegularExpression(QStringLiteral("slot (\\d+)")).match(output);
    // A missing slot number and a failed --show-slots both end here, and the error text holds
    // whichever output was read last.
    if (!slot.hasMatch() || !run(QStringLiteral("softhsm2-util"), {QStringLiteral("--show-slots")}, &output)) {
        m_lastError = QStringLiteral("softhsm2-util named no slot: ") + output;
        return false;
    }
    m_slot = slot.captured(1);
    // The slot's block is found by its "Slot N" header line, and the serial search starts there,
    // so the first "Serial number" after that header wins. qMax only keeps the start offset valid,
    // because block < 0 still fails on the next check.
    const qsizetype block = output.indexOf(QStringLiteral("Slot ") + m_slot + QLatin1Char('\n'));
    const QRegularExpressionMatch serial =
        QRegularExpression(QStringLiteral("Serial number:\\s*(\\S+)")).match(output, qMax<qsizetype>(block, 0));
    if (block < 0 || !serial.hasMatch()) {
        m_lastError = QStringLiteral("no serial number for slot ") + m_slot;
        return false;
    }
    m_serial = serial.captured(1);
    return true;
}

bool SoftHsmToken::writeCertificate(const TestCertificate &identity, const QString &idHex, const QString &keyLabel)
{
    // Pre-increment makes the first file cert1.der, and each later file, whether key or
    // certificate, takes the next number.
    const QString certificateFile = QDir(m_folder).filePath(QStringLiteral("cert%1.der").arg(++m_files));
    QStringList arguments{QStringLiteral("--module"), modulePath(), QStringLiteral("--slot"), m_slot,
                          QStringLiteral("--login"), QStringLiteral("--pin"), m_pin, QStringLiteral("--write-object"),
                          certificateFile, QStringLiteral("--type"), QStringLiteral("cert"),
                          QStringLiteral("--label"), keyLabel};
    // Without an id the certificate object is written with no CKA_ID, which
    // importPrivateKeyAndCertificate relies on when idHex is empty.
    if (!idHex.isEmpty())
        arguments << QStringLiteral("--id") << idHex;
    return writeFile(certificateFile, identity.der()) && run(QStringLiteral("pkcs11-tool"), arguments);
}

bool SoftHsmToken::importKey(const TestCertificate &identity, const QString &idHex, const QString &keyLabel,
                             bool withCertificate)
{
    const QString keyFile = QDir(m_folder).filePath(QStringLiteral("key%1.pem").arg(++m_files));
    if (!writeFile(keyFile, identity.keyPem()))
        return false;
    // softhsm2-util imports the PEM key pair and always passes --id, even when idHex is empty.
    const bool imported = run(QStringLiteral("softhsm2-util"),
                              {QStringLiteral("--import"), keyFile, QStringLiteral("--slot"), m_slot,
                               QStringLiteral("--label"), keyLabel, QStringLiteral("--id"), idHex,
                               QStringLiteral("--pin"), m_pin});
    // The key file is removed whether or not the import succeeded, so no key stays on disk after
    // the call.
    QFile::remove(keyFile);
    if (!imported || !withCertificate)
        return imported;
    return writeCertificate(identity, idHex, keyLabel);
}

bool SoftHsmToken::importPrivateKeyAndCertificate(const TestCertificate &identity, const QString &idHex,
                                                  const QString &keyLabel, bool alwaysAuthenticate)
{
    const QString keyFile = QDir(m_folder).filePath(QStringLiteral("key%1.pem").arg(++m_files));
    if (!writeFile(keyFile, identity.keyPem()))
        return false;
    // pkcs11-tool writes only the private key object, restricted to signing, into the logged-in
    // slot.
    QStringList arguments{QStringLiteral("--module"), modulePath(), QStringLiteral("--slot"), m_slot,
                          QStringLiteral("--login"), QStringLiteral("--pin"), m_pin, QStringLiteral("--write-object"),
                          keyFile, QStringLiteral("--type"), QStringLiteral("privkey"),
                          QStringLiteral("--label"), keyLabel, QStringLiteral("--usage-sign")};
    if (!idHex.isEmpty())
        arguments << QStringLiteral("--id") << idHex;
    if (alwaysAuthenticate)
        arguments.append(QStringLiteral("--always-auth"));
    const bool written = run(QStringLiteral("pkcs11-tool"), arguments);
    QFile::remove(keyFile);
    // The certificate is written only after the key was stored, and under the same id and label,
    // so the two objects pair up.
    return written && writeCertificate(identity, idHex, keyLabel);
}

} // namespace keyfixture
