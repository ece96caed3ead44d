#pragma once

#include "signature/container_info.h"
#include "support/cert_factory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace keyfixture {

using testsupport::TestCertificate;

// An RSA end-entity certificate issued by `ca` with the subject's country, organisation
// (when given) and common name. RSA because SoftHSM2 and every token take it.
TestCertificate issue(const TestCertificate &ca, const QString &commonName, const QString &organisation = {});
TestCertificate makeRsaCa(const QString &commonName);

bool writeFile(const QString &path, const QByteArray &bytes);
// Signs a few bytes through OpenSSL's CMS with the key and checks the signature with the
// certificate: the key is usable for what the signer needs.
bool signsAndVerifies(X509 *certificate, EVP_PKEY *key);
// The listed container of that fully qualified name, or null.
const signature::TContainerInfo *containerByFqcn(const signature::ContainerList &list, const QString &fqcn);
// A PKCS#12 file whose certificate bag stays unencrypted (readable without the password),
// as a container's certificate is public; the key is protected with `password`.
bool writeReadablePkcs12(const QString &path, const TestCertificate &identity, const QString &password);

// A SoftHSM2 token whose store is in `folder` (SOFTHSM2_CONF is set for the process, and
// SoftHSM2 reads it once per process: every token of a test shares one folder). Tokens are
// addressed by their slot, so several may share a label.
class SoftHsmToken
{
public:
    static QString modulePath();
    // Creates the configuration (once per folder) and an initialised token with the user PIN.
    bool create(const QString &folder, const QString &label, const QString &pin);
    // Imports the identity's key pair under the id (hex) and label, and its certificate
    // when `withCertificate`.
    bool importKey(const TestCertificate &identity, const QString &idHex, const QString &keyLabel, bool withCertificate);
    // Writes only the private key (private, so nothing of the key shows before login) and
    // the certificate, both without an id when `idHex` is empty; with `alwaysAuthenticate` the
    // key wants the PIN for every signature.
    bool importPrivateKeyAndCertificate(const TestCertificate &identity, const QString &idHex, const QString &keyLabel,
                                        bool alwaysAuthenticate);
    QString serialNumber() const { return m_serial; }
    QString label() const { return m_label; }
    QString lastError() const { return m_lastError; }

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    bool writeCertificate(const TestCertificate &identity, const QString &idHex, const QString &keyLabel);

    QString m_folder;
    QString m_label;
    QString m_pin;
    QString m_slot;
    QString m_serial;
    QString m_lastError;
    int m_files = 0;
};

} // namespace keyfixture
