#pragma once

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
// A PKCS#12 file whose certificate bag stays unencrypted (readable without the password),
// as a container's certificate is public; the key is protected with `password`.
bool writeReadablePkcs12(const QString &path, const TestCertificate &identity, const QString &password);

// A SoftHSM2 token in a folder of its own (SOFTHSM2_CONF is set for the process).
class SoftHsmToken
{
public:
    static QString modulePath();
    // Creates the configuration and an initialised token with the user PIN.
    bool create(const QString &folder, const QString &label, const QString &pin);
    // Imports the identity's key pair under the id (hex) and label, and its certificate
    // when `withCertificate`.
    bool importKey(const TestCertificate &identity, const QString &idHex, const QString &keyLabel, bool withCertificate);
    QString lastError() const { return m_lastError; }

private:
    bool run(const QString &program, const QStringList &arguments);

    QString m_folder;
    QString m_label;
    QString m_pin;
    QString m_lastError;
    int m_files = 0;
};

} // namespace keyfixture
