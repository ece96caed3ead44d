/*
 * Maps the PKCS#12 files of one folder to key containers. containerNames() lists the readable
 * *.p12 and *.pfx files under a fixed reader prefix, and containerFile() turns a full or short
 * name back into a path inside the folder. describeContainer() reads the file's outline without a
 * password; openContainer() opens it with one and hands out the first key with its certificate.
 */
#include "signature/pkcs12_provider.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/container_info.h"
#include "signature/openssl_util.h"
#include "signature/pkcs12_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>

namespace signature {

namespace {

const QString kReaderPrefix = QStringLiteral("\\\\.\\PKCS12\\");

} // namespace

Pkcs12Provider::Pkcs12Provider(std::uint32_t type, QString name, QString folder)
    : m_type(type), m_name(std::move(name)), m_folder(std::move(folder))
{
}

// For example, "alice.p12" becomes the prefix followed by "alice.p12"; containerFile strips the
// prefix without regard to case.
QString Pkcs12Provider::fullyQualifiedName(const QString &fileName)
{
    return kReaderPrefix + fileName;
}

QList<QString> Pkcs12Provider::containerNames()
{
    const QDir folder(m_folder);
    // Sorting by name, ignoring case, gives a stable listing order.
    const QStringList files = folder.entryList({QStringLiteral("*.p12"), QStringLiteral("*.pfx")},
                                               QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    QList<QString> names;
    for (const QString &file : files)
        names.append(fullyQualifiedName(file));
    return names;
}

QString Pkcs12Provider::containerFile(const QString &name) const
{
    QString fileName = name;
    if (fileName.startsWith(kReaderPrefix, Qt::CaseInsensitive))
        fileName.remove(0, kReaderPrefix.size());
    // Only a plain file name of the folder: a container name never picks another path.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QLatin1String(".") || fileName == QLatin1String("..") || fileName.contains(QChar(0)))
        raiseCryptoError(codes::NTE_BAD_KEYSET);
    const QDir folder(m_folder);
    // Tries the name as given, then with each extension, so "alice" finds alice.p12 before
    // alice.pfx. Any match must still end in p12 or pfx, so no other file of the folder is opened.
    for (const QString &candidate : {fileName, fileName + QLatin1String(".p12"), fileName + QLatin1String(".pfx")}) {
        const QFileInfo info(folder.filePath(candidate));
        const QString suffix = info.suffix().toLower();
        if (info.isFile() && (suffix == QLatin1String("p12") || suffix == QLatin1String("pfx")))
            return info.filePath();
    }
    raiseCryptoError(codes::NTE_BAD_KEYSET);
}

ContainerDescription Pkcs12Provider::describeContainer(const QString &name)
{
    const QString path = containerFile(name);
    const Pkcs12Outline outline = Pkcs12File::read(path).outline();
    ContainerDescription description;
    // completeBaseName keeps inner dots: "a.b.p12" gives "a.b".
    description.containerName = QFileInfo(path).completeBaseName();
    description.fqcn = fullyQualifiedName(QFileInfo(path).fileName());
    description.keySpec = AT_SIGNATURE;
    description.fileBaseName = description.containerName;
    // The first key bag's id, or empty when the outline found no key bag.
    description.localKeyId = outline.keyIds.value(0);
    description.certificate = outline.endEntityCertificate();
    if (const X509Handle certificate = certificateFromDer(description.certificate))
        description.publicKeyInfo = certificatePublicKeyInfo(certificate.get());
    ERR_clear_error();
    return description;
}

OpenedKey Pkcs12Provider::openContainer(const QString &name, const QString &password)
{
    // The file is read and parsed again on every open, so a replaced file takes effect at once.
    Pkcs12Contents contents = Pkcs12File::read(containerFile(name)).open(password);
    if (contents.keys.empty())
        raiseCryptoError(codes::NTE_NO_KEY);
    EVP_PKEY *key = contents.keys.front().key.get();
    X509 *certificate = contents.certificateOf(key);
    // The opened key owns its copies; the contents free theirs.
    EVP_PKEY_up_ref(key);
    if (certificate)
        X509_up_ref(certificate);
    return OpenedKey(nullptr, key, certificate);
}

} // namespace signature
