#include "signature/pkcs12_provider.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/container_info.h"
#include "signature/openssl_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

namespace signature {

namespace {

const QString kReaderPrefix = QStringLiteral("\\\\.\\PKCS12\\");
// A key file is small; anything much larger is not one of ours.
constexpr qint64 kMaxContainerFileSize = 1 << 20;

using Pkcs12Handle = std::unique_ptr<PKCS12, OpenSslDeleter<PKCS12_free>>;

void freeAuthsafes(STACK_OF(PKCS7) *safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
void freeBags(STACK_OF(PKCS12_SAFEBAG) *bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
void freeCertificates(STACK_OF(X509) *certificates) { sk_X509_pop_free(certificates, X509_free); }
using AuthsafesHandle = std::unique_ptr<STACK_OF(PKCS7), OpenSslDeleter<freeAuthsafes>>;
using BagsHandle = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSslDeleter<freeBags>>;
using CertificatesHandle = std::unique_ptr<STACK_OF(X509), OpenSslDeleter<freeCertificates>>;

Pkcs12Handle readPkcs12(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseCryptoError(codes::NTE_BAD_KEYSET);
    if (file.size() > kMaxContainerFileSize)
        raiseCryptoError(codes::NTE_KEYSET_ENTRY_BAD);
    const QByteArray bytes = file.readAll();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    Pkcs12Handle p12(d2i_PKCS12(nullptr, &p, long(bytes.size())));
    if (!p12)
        raiseCryptoError(codes::NTE_KEYSET_ENTRY_BAD);
    return p12;
}

QByteArray localKeyId(const PKCS12_SAFEBAG *bag)
{
    const ASN1_TYPE *id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (!id || id->type != V_ASN1_OCTET_STRING)
        return {};
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(id->value.octet_string)),
                      ASN1_STRING_length(id->value.octet_string));
}

// The bags a reader without the password can see: those of plain data, and those encrypted
// with an empty password.
void collectReadableBags(PKCS12 *p12, std::vector<BagsHandle> &out)
{
    AuthsafesHandle safes(PKCS12_unpack_authsafes(p12));
    if (!safes)
        return;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7 *safe = sk_PKCS7_value(safes.get(), i);
        BagsHandle bags;
        const int kind = OBJ_obj2nid(safe->type);
        if (kind == NID_pkcs7_data) {
            bags.reset(PKCS12_unpack_p7data(safe));
        } else if (kind == NID_pkcs7_encrypted) {
            bags.reset(PKCS12_unpack_p7encdata(safe, "", 0));
            if (!bags)
                bags.reset(PKCS12_unpack_p7encdata(safe, nullptr, 0));
        }
        ERR_clear_error();
        if (bags)
            out.push_back(std::move(bags));
    }
}

// The end-entity certificate that can be read without the password: the one paired with
// the key bag by its local key id, else the only one that is not a CA.
X509Handle readableCertificate(PKCS12 *p12)
{
    std::vector<BagsHandle> bagSets;
    collectReadableBags(p12, bagSets);
    // The key bags themselves are encrypted, but their local key id is readable beside them.
    AuthsafesHandle safes(PKCS12_unpack_authsafes(p12));
    QByteArray keyId;
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()) && keyId.isEmpty(); ++i) {
        PKCS7 *safe = sk_PKCS7_value(safes.get(), i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;
        BagsHandle bags(PKCS12_unpack_p7data(safe));
        for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            const int bagType = PKCS12_SAFEBAG_get_nid(bag);
            if (bagType == NID_pkcs8ShroudedKeyBag || bagType == NID_keyBag) {
                keyId = localKeyId(bag);
                break;
            }
        }
    }

    X509Handle paired;
    std::vector<X509Handle> endEntities;
    for (const BagsHandle &bags : bagSets) {
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag
                || PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
                continue;
            X509Handle certificate(PKCS12_SAFEBAG_get1_cert(bag));
            if (!certificate)
                continue;
            if (!keyId.isEmpty() && localKeyId(bag) == keyId && !paired)
                paired = std::move(certificate);
            else if (X509_check_ca(certificate.get()) == 0)
                endEntities.push_back(std::move(certificate));
        }
    }
    ERR_clear_error();
    if (paired)
        return paired;
    if (endEntities.size() == 1)
        return std::move(endEntities.front());
    return {};
}

} // namespace

Pkcs12Provider::Pkcs12Provider(std::uint32_t type, QString name, QString folder)
    : m_type(type), m_name(std::move(name)), m_folder(std::move(folder))
{
}

QString Pkcs12Provider::fullyQualifiedName(const QString &fileName)
{
    return kReaderPrefix + fileName;
}

QList<QString> Pkcs12Provider::containerNames()
{
    const QDir folder(m_folder);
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
    const Pkcs12Handle p12 = readPkcs12(path);
    ContainerDescription description;
    description.containerName = QFileInfo(path).completeBaseName();
    description.fqcn = fullyQualifiedName(QFileInfo(path).fileName());
    description.keySpec = AT_SIGNATURE;
    if (const X509Handle certificate = readableCertificate(p12.get())) {
        description.certificate = certificateDer(certificate.get());
        description.publicKeyInfo = certificatePublicKeyInfo(certificate.get());
    }
    return description;
}

OpenedKey Pkcs12Provider::openContainer(const QString &name, const QString &password)
{
    const Pkcs12Handle p12 = readPkcs12(containerFile(name));
    QByteArray secret = password.toUtf8();
    // An empty password may mean either no password or an empty one: the MAC tells which.
    const char *pass = secret.constData();
    bool macOk = !PKCS12_mac_present(p12.get()) || PKCS12_verify_mac(p12.get(), pass, -1) == 1;
    if (!macOk && secret.isEmpty()) {
        pass = nullptr;
        macOk = PKCS12_verify_mac(p12.get(), nullptr, 0) == 1;
    }
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    STACK_OF(X509) *chain = nullptr;
    const bool parsed = macOk && PKCS12_parse(p12.get(), pass, &key, &certificate, &chain) == 1;
    OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
    CertificatesHandle chainOwner(chain);
    ERR_clear_error();
    if (!macOk)
        raiseCryptoError(codes::SCARD_W_WRONG_CHV);
    // Without a MAC only the key's decryption tells a wrong password.
    if (!parsed)
        raiseCryptoError(PKCS12_mac_present(p12.get()) ? codes::NTE_KEYSET_ENTRY_BAD : codes::SCARD_W_WRONG_CHV);
    OpenedKey opened(nullptr, key, certificate);
    if (!opened.key())
        raiseCryptoError(codes::NTE_NO_KEY);
    return opened;
}

} // namespace signature
