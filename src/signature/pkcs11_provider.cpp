#include "signature/pkcs11_provider.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/container_info.h"
#include "signature/openssl_util.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <libp11.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <map>

namespace signature {

namespace {

const QString kReaderPrefix = QStringLiteral("\\\\.\\");

// PKCS#11 return values the user has a catalogue text for.
constexpr unsigned long kCkrPinIncorrect = 0xA0;
constexpr unsigned long kCkrPinInvalid = 0xA1;
constexpr unsigned long kCkrPinLenRange = 0xA2;
constexpr unsigned long kCkrPinLocked = 0xA4;
constexpr unsigned long kCkrTokenNotPresent = 0xE0;

QString tokenLabel(const PKCS11_TOKEN *token)
{
    return QString::fromUtf8(token->label).trimmed();
}

QString hexId(const unsigned char *id, std::size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(id), qsizetype(size)).toHex().toUpper());
}

struct ParsedName
{
    QString token;
    QString keyId;
};

// "\\.\<token>\<id>" or a bare "<id>" (any token).
ParsedName parseName(const QString &name)
{
    QString rest = name;
    if (!rest.startsWith(kReaderPrefix))
        return ParsedName{QString(), rest};
    rest.remove(0, kReaderPrefix.size());
    const qsizetype split = rest.lastIndexOf(QLatin1Char('\\'));
    if (split < 0)
        return ParsedName{QString(), rest};
    return ParsedName{rest.left(split), rest.mid(split + 1)};
}

// The catalogue code for the PKCS#11 failure libp11 left on the error queue.
std::uint32_t lastTokenFailure(std::uint32_t fallback)
{
    std::uint32_t code = fallback;
    while (const unsigned long error = ERR_get_error()) {
        if (ERR_GET_LIB(error) != ERR_get_CKR_code())
            continue;
        switch (ERR_GET_REASON(error)) {
        case kCkrPinIncorrect:
        case kCkrPinInvalid:
        case kCkrPinLenRange:
            code = codes::SCARD_W_WRONG_CHV;
            break;
        case kCkrPinLocked:
            code = codes::SCARD_W_CHV_BLOCKED;
            break;
        case kCkrTokenNotPresent:
            code = codes::SCARD_E_NO_SMARTCARD;
            break;
        default:
            break;
        }
    }
    return code;
}

} // namespace

// One loaded module with its slots, enumerated once for the module's life: libp11's keys
// point into the slot structures, so they stay until the last key is gone.
class Pkcs11Module
{
public:
    explicit Pkcs11Module(const QString &path)
    {
        m_context = PKCS11_CTX_new();
        if (!m_context || PKCS11_CTX_load(m_context, path.toLocal8Bit().constData()) != 0) {
            ERR_clear_error();
            if (m_context)
                PKCS11_CTX_free(m_context);
            m_context = nullptr;
            return;
        }
        m_loaded = true;
        if (PKCS11_enumerate_slots(m_context, &m_slots, &m_slotCount) != 0) {
            m_slots = nullptr;
            m_slotCount = 0;
        }
        ERR_clear_error();
    }

    ~Pkcs11Module()
    {
        if (m_slots)
            PKCS11_release_all_slots(m_context, m_slots, m_slotCount);
        if (m_loaded)
            PKCS11_CTX_unload(m_context);
        if (m_context)
            PKCS11_CTX_free(m_context);
    }

    bool isLoaded() const { return m_loaded; }
    QMutex &mutex() { return m_mutex; }

    // The slots holding an initialised token.
    std::vector<PKCS11_SLOT *> tokenSlots() const
    {
        std::vector<PKCS11_SLOT *> withToken;
        for (unsigned int i = 0; i < m_slotCount; ++i) {
            PKCS11_SLOT *slot = m_slots + i;
            if (slot->token && slot->token->initialized)
                withToken.push_back(slot);
        }
        return withToken;
    }

private:
    PKCS11_CTX *m_context = nullptr;
    PKCS11_SLOT *m_slots = nullptr;
    unsigned int m_slotCount = 0;
    bool m_loaded = false;
    QMutex m_mutex;
};

namespace {

struct KeyObjects
{
    PKCS11_KEY *privateKey = nullptr;
    PKCS11_KEY *publicKey = nullptr;
    PKCS11_CERT *certificate = nullptr;
    QString label;
};

// The token's key pairs by id, in the order the token lists them.
std::vector<std::pair<QString, KeyObjects>> keyPairs(PKCS11_TOKEN *token)
{
    std::vector<std::pair<QString, KeyObjects>> pairs;
    auto entry = [&pairs](const QString &id) -> KeyObjects & {
        for (auto &pair : pairs) {
            if (pair.first == id)
                return pair.second;
        }
        pairs.emplace_back(id, KeyObjects());
        return pairs.back().second;
    };

    PKCS11_KEY *keys = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_keys(token, &keys, &count) == 0) {
        for (unsigned int i = 0; i < count; ++i) {
            KeyObjects &objects = entry(hexId(keys[i].id, keys[i].id_len));
            objects.privateKey = &keys[i];
            if (objects.label.isEmpty() && keys[i].label)
                objects.label = QString::fromUtf8(keys[i].label);
        }
    }
    if (PKCS11_enumerate_public_keys(token, &keys, &count) == 0) {
        for (unsigned int i = 0; i < count; ++i) {
            KeyObjects &objects = entry(hexId(keys[i].id, keys[i].id_len));
            objects.publicKey = &keys[i];
            if (objects.label.isEmpty() && keys[i].label)
                objects.label = QString::fromUtf8(keys[i].label);
        }
    }
    PKCS11_CERT *certificates = nullptr;
    if (PKCS11_enumerate_certs(token, &certificates, &count) == 0) {
        for (unsigned int i = 0; i < count; ++i) {
            if (certificates[i].id_len == 0)
                continue;
            const QString id = hexId(certificates[i].id, certificates[i].id_len);
            for (auto &pair : pairs) {
                if (pair.first == id && !pair.second.certificate) {
                    pair.second.certificate = &certificates[i];
                    if (pair.second.label.isEmpty() && certificates[i].label)
                        pair.second.label = QString::fromUtf8(certificates[i].label);
                }
            }
        }
    }
    ERR_clear_error();
    return pairs;
}

std::shared_ptr<Pkcs11Module> sharedModule(const QString &path)
{
    static QMutex mutex;
    static std::map<QString, std::weak_ptr<Pkcs11Module>> modules;
    QMutexLocker lock(&mutex);
    std::weak_ptr<Pkcs11Module> &slot = modules[path];
    std::shared_ptr<Pkcs11Module> module = slot.lock();
    if (!module) {
        module = std::make_shared<Pkcs11Module>(path);
        if (!module->isLoaded())
            return nullptr;
        slot = module;
    }
    return module;
}

// A token logged in for one opened key: logs out when the key is gone.
struct TokenLogin
{
    std::shared_ptr<Pkcs11Module> module;
    PKCS11_SLOT *slot = nullptr;

    ~TokenLogin()
    {
        QMutexLocker lock(&module->mutex());
        PKCS11_logout(slot);
        ERR_clear_error();
    }
};

} // namespace

Pkcs11Provider::Pkcs11Provider(std::uint32_t type, QString name, QString modulePath)
    : m_type(type), m_name(std::move(name)), m_modulePath(std::move(modulePath))
{
}

Pkcs11Provider::~Pkcs11Provider() = default;

std::shared_ptr<Pkcs11Module> Pkcs11Provider::module()
{
    if (!m_module)
        m_module = sharedModule(m_modulePath);
    if (!m_module)
        raiseCryptoError(codes::NTE_PROVIDER_DLL_FAIL);
    return m_module;
}

QList<QString> Pkcs11Provider::containerNames()
{
    const std::shared_ptr<Pkcs11Module> loaded = module();
    QMutexLocker lock(&loaded->mutex());
    QList<QString> names;
    for (PKCS11_SLOT *slot : loaded->tokenSlots()) {
        const QString token = tokenLabel(slot->token);
        for (const auto &pair : keyPairs(slot->token)) {
            if (pair.second.privateKey || pair.second.publicKey)
                names.append(kReaderPrefix + token + QLatin1Char('\\') + pair.first);
        }
    }
    return names;
}

ContainerDescription Pkcs11Provider::describeContainer(const QString &name)
{
    const ParsedName parsed = parseName(name);
    const std::shared_ptr<Pkcs11Module> loaded = module();
    QMutexLocker lock(&loaded->mutex());
    for (PKCS11_SLOT *slot : loaded->tokenSlots()) {
        const QString token = tokenLabel(slot->token);
        if (!parsed.token.isEmpty() && token != parsed.token)
            continue;
        for (const auto &pair : keyPairs(slot->token)) {
            if (pair.first.compare(parsed.keyId, Qt::CaseInsensitive) != 0
                || (!pair.second.privateKey && !pair.second.publicKey))
                continue;
            ContainerDescription description;
            description.fqcn = kReaderPrefix + token + QLatin1Char('\\') + pair.first;
            description.containerName = pair.second.label.isEmpty() ? pair.first : pair.second.label;
            description.keySpec = AT_SIGNATURE;
            if (pair.second.certificate && pair.second.certificate->x509) {
                description.certificate = certificateDer(pair.second.certificate->x509);
                description.publicKeyInfo = certificatePublicKeyInfo(pair.second.certificate->x509);
            }
            if (description.publicKeyInfo.isEmpty() && pair.second.publicKey) {
                const PkeyHandle publicKey(PKCS11_get_public_key(pair.second.publicKey));
                description.publicKeyInfo = publicKeyInfoDer(publicKey.get());
            }
            ERR_clear_error();
            return description;
        }
    }
    raiseCryptoError(codes::NTE_BAD_KEYSET);
}

OpenedKey Pkcs11Provider::openContainer(const QString &name, const QString &password)
{
    const ParsedName parsed = parseName(name);
    const std::shared_ptr<Pkcs11Module> loaded = module();
    QMutexLocker lock(&loaded->mutex());
    for (PKCS11_SLOT *slot : loaded->tokenSlots()) {
        const QString token = tokenLabel(slot->token);
        if (!parsed.token.isEmpty() && token != parsed.token)
            continue;
        bool known = false;
        for (const auto &pair : keyPairs(slot->token))
            known = known || pair.first.compare(parsed.keyId, Qt::CaseInsensitive) == 0;
        if (!known)
            continue;

        QByteArray pin = password.toUtf8();
        ERR_clear_error();
        const int loggedIn = PKCS11_login(slot, 0, pin.constData());
        OPENSSL_cleanse(pin.data(), std::size_t(pin.size()));
        if (loggedIn != 0)
            raiseCryptoError(lastTokenFailure(codes::SCARD_W_WRONG_CHV));
        auto login = std::make_shared<TokenLogin>();
        login->module = loaded;
        login->slot = slot;

        // After login the private keys the token hid are listed too.
        for (const auto &pair : keyPairs(slot->token)) {
            if (pair.first.compare(parsed.keyId, Qt::CaseInsensitive) != 0)
                continue;
            if (!pair.second.privateKey)
                break;
            EVP_PKEY *key = PKCS11_get_private_key(pair.second.privateKey);
            X509 *certificate = nullptr;
            if (pair.second.certificate && pair.second.certificate->x509) {
                certificate = pair.second.certificate->x509;
                X509_up_ref(certificate);
            }
            ERR_clear_error();
            if (!key) {
                X509_free(certificate);
                break;
            }
            lock.unlock();
            return OpenedKey(std::move(login), key, certificate);
        }
        lock.unlock();
        login.reset();
        raiseCryptoError(codes::NTE_NO_KEY);
    }
    raiseCryptoError(codes::NTE_BAD_KEYSET);
}

} // namespace signature
