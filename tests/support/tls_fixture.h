#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace testsupport {

struct SelfSignedIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};

// A new EC P-256 key and a self-signed certificate for it, made at run time so that no key
// sits in the repository. Valid for 127.0.0.1 and localhost, from an hour ago for one day.
// Both members are null when OpenSSL fails.
SelfSignedIdentity makeSelfSignedIdentity(const QString &commonName = QStringLiteral("127.0.0.1"));

} // namespace testsupport
