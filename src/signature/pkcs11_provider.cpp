#include "signature/pkcs11_provider.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/container_info.h"
#include "signature/openssl_util.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <libp11.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ui.h>
#include <openssl/x509v3.h>

#include <map>

namespace signature {

namespace {

const QString kReaderPrefix = QStringLiteral("\\\\.\\");
const QChar kSeparator = QLatin1Char('\\');

// PKCS#11 return values the user has a catalogue text for.
constexpr unsigned long kCkrPinIncorrect = 0xA0;
constexpr unsigned long kCkrPinInvalid = 0xA1;
constexpr unsigned long kCkrPinLenRange = 0xA2;
constexpr unsigned long kCkrPinLocked = 0xA4;
constexpr unsigned long kCkrTokenNotPresent = 0xE0;
constexpr unsigned long kCkrFunctionCanceled = 0x50;

// A token's text fields are blank-padded to their fixed width.
QString tokenText(const char *text)
{
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

QString hexId(const unsigned char *id, std::size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(id), qsizetype(size)).toHex().toUpper());
}

// A label or serial number as one component of a container name.
QString escapeComponent(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('%'), QLatin1String("%25"));
    escaped.replace(kSeparator, QLatin1String("%5C"));
    return escaped;
}

QString unescapeComponent(const QString &text)
{
    QString plain = text;
    plain.replace(QLatin1String("%5C"), QString(kSeparator), Qt::CaseInsensitive);
    plain.replace(QLatin1String("%25"), QLatin1String("%"));
    return plain;
}

struct ParsedName
{
    bool hasToken = false;  // a token label is named
    bool hasSerial = false; // a serial number is named
    QString token;
    QString serial;
    QString keyId;
};

// "\\.\<token>\<serial>\<id>", "\\.\<token>\<id>" (any serial number) or a bare "<id>"
// (any token).
ParsedName parseName(const QString &name)
{
    ParsedName parsed;
    if (!name.startsWith(kReaderPrefix)) {
        parsed.keyId = name;
        return parsed;
    }
    const QStringList parts = name.mid(kReaderPrefix.size()).split(kSeparator);
    parsed.keyId = parts.last();
    if (parts.size() >= 2) {
        parsed.hasToken = true;
        parsed.token = unescapeComponent(parts.first());
    }
    if (parts.size() >= 3) {
        parsed.hasSerial = true;
        parsed.serial = unescapeComponent(parts.at(parts.size() - 2));
    }
    return parsed;
}

QString containerName(const PKCS11_TOKEN *token, const QString &keyId)
{
    return kReaderPrefix + escapeComponent(tokenText(token->label)) + kSeparator
        + escapeComponent(tokenText(token->serialnr)) + kSeparator + keyId;
}

bool tokenMatches(const PKCS11_TOKEN *token, const ParsedName &parsed)
{
    return (!parsed.hasToken || tokenText(token->label) == parsed.token)
        && (!parsed.hasSerial || tokenText(token->serialnr) == parsed.serial);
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
        case kCkrFunctionCanceled:
            code = codes::SCARD_W_CANCELLED_BY_USER;
            break;
        default:
            break;
        }
    }
    return code;
}

// A PIN kept while a key that may ask for it again is open (keys that want the PIN for every
// signature), wiped when the key is gone.
struct KeptPin
{
    QString keyLabel;
    QByteArray pin;
};

} // namespace

// One loaded module with its slots. libp11 frees a slot's key objects when the slot list is
// released, and opened keys point into them: the slots are read again only while no key of
// this module is open.
class Pkcs11Module
{
public:
    explicit Pkcs11Module(const QString &path)
    {
        m_context = PKCS11_CTX_new();
        if (!m_context || PKCS11_CTX_load(m_context, QFile::encodeName(path).constData()) != 0) {
            ERR_clear_error();
            if (m_context)
                PKCS11_CTX_free(m_context);
            m_context = nullptr;
            return;
        }
        m_loaded = true;
        // libp11 asks through this for the PIN of a key that wants it for every signature.
        m_uiMethod = UI_create_method("quarrel token PIN");
        UI_method_set_prompt_constructor(m_uiMethod, &Pkcs11Module::promptWithKeyLabel);
        UI_method_set_reader(m_uiMethod, &Pkcs11Module::readKeptPin);
        PKCS11_set_ui_method(m_context, m_uiMethod, this);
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
        if (m_uiMethod)
            UI_destroy_method(m_uiMethod);
    }

    bool isLoaded() const { return m_loaded; }
    QMutex &mutex() { return m_mutex; }

    // Reads the slots and their tokens' state again (slots and tokens that came or went,
    // the PIN flags), unless a key of this module is open. Under the mutex.
    void refreshSlots()
    {
        if (m_openKeys > 0 && m_slots)
            return;
        // A fresh list: libp11 0.4.12 crashes when it updates a list it handed out before.
        if (m_slots)
            PKCS11_release_all_slots(m_context, m_slots, m_slotCount);
        m_slots = nullptr;
        m_slotCount = 0;
        if (PKCS11_enumerate_slots(m_context, &m_slots, &m_slotCount) != 0) {
            m_slots = nullptr;
            m_slotCount = 0;
        }
        ERR_clear_error();
    }

    // Reads the slots when they were never read. Under the mutex.
    void ensureSlots()
    {
        if (!m_slots)
            refreshSlots();
    }

    // The slots holding an initialised token. Under the mutex.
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

    // An opened key of the slot begins or ends its life. The slot is logged out when its
    // last key is gone. Under the mutex.
    void keyOpened(PKCS11_SLOT *slot)
    {
        ++m_openKeys;
        ++m_keysOfSlot[slot];
    }

    void keyClosed(PKCS11_SLOT *slot)
    {
        --m_openKeys;
        if (--m_keysOfSlot[slot] == 0) {
            m_keysOfSlot.erase(slot);
            PKCS11_logout(slot);
            ERR_clear_error();
        }
    }

    bool isLoggedInByUs(PKCS11_SLOT *slot) const { return m_keysOfSlot.count(slot) != 0; }

    void keepPin(const std::shared_ptr<KeptPin> &kept)
    {
        QMutexLocker lock(&m_pinMutex);
        m_keptPins.push_back(kept);
    }

    void forgetPin(const std::shared_ptr<KeptPin> &kept)
    {
        QMutexLocker lock(&m_pinMutex);
        std::erase(m_keptPins, kept);
    }

private:
    // The prompt libp11 builds names the key by its label; the reader finds the PIN by it.
    static char *promptWithKeyLabel(UI *, const char *, const char *objectName)
    {
        return OPENSSL_strdup(objectName ? objectName : "");
    }

    // Called on the signing thread. Gives the kept PIN of the open key with that label, and
    // nothing when two open keys of that label have different PINs: a PIN never goes to a
    // card it may not belong to.
    static int readKeptPin(UI *ui, UI_STRING *string)
    {
        const UI_string_types type = UI_get_string_type(string);
        if (type != UIT_PROMPT && type != UIT_VERIFY)
            return 1;
        auto *module = static_cast<Pkcs11Module *>(UI_get0_user_data(ui));
        if (!module)
            return 0;
        const QString label = QString::fromUtf8(UI_get0_output_string(string));
        QMutexLocker lock(&module->m_pinMutex);
        const QByteArray *found = nullptr;
        for (const auto &kept : module->m_keptPins) {
            if (kept->keyLabel != label)
                continue;
            if (found && *found != kept->pin)
                return 0;
            found = &kept->pin;
        }
        if (!found)
            return 0;
        return UI_set_result(ui, string, found->constData()) == 0 ? 1 : 0;
    }

    PKCS11_CTX *m_context = nullptr;
    PKCS11_SLOT *m_slots = nullptr;
    unsigned int m_slotCount = 0;
    bool m_loaded = false;
    UI_METHOD *m_uiMethod = nullptr;
    int m_openKeys = 0;
    std::map<PKCS11_SLOT *, int> m_keysOfSlot;
    QMutex m_mutex;

    QMutex m_pinMutex;
    std::vector<std::shared_ptr<KeptPin>> m_keptPins;
};

namespace {

// What a token holds under one key id.
struct KeyObjects
{
    QString id;
    PKCS11_KEY *privateKey = nullptr;
    PKCS11_KEY *publicKey = nullptr;
    PKCS11_CERT *certificate = nullptr;
    QString label;
};

QByteArray keyPublicInfo(PKCS11_KEY *publicKey)
{
    const PkeyHandle key(PKCS11_get_public_key(publicKey));
    return key ? publicKeyInfoDer(key.get()) : QByteArray();
}

// The token's containers in the order the token lists them: one per key id of a private or
// public key, and one per certificate a key id does not already hold. A CA certificate
// without a key of its id is a certificate the token carries for its chain, not a
// container. Among several certificates of one id, the one of the id's public key wins.
std::vector<KeyObjects> tokenContainers(PKCS11_TOKEN *token)
{
    std::vector<KeyObjects> containers;
    auto entry = [&containers](const QString &id) -> KeyObjects & {
        for (KeyObjects &objects : containers) {
            if (objects.id == id)
                return objects;
        }
        containers.emplace_back();
        containers.back().id = id;
        return containers.back();
    };

    PKCS11_KEY *keys = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_keys(token, &keys, &count) == 0) {
        for (unsigned int i = 0; i < count; ++i) {
            KeyObjects &objects = entry(hexId(keys[i].id, keys[i].id_len));
            if (objects.privateKey)
                continue;
            objects.privateKey = &keys[i];
            if (objects.label.isEmpty() && keys[i].label)
                objects.label = QString::fromUtf8(keys[i].label);
        }
    }
    if (PKCS11_enumerate_public_keys(token, &keys, &count) == 0) {
        for (unsigned int i = 0; i < count; ++i) {
            KeyObjects &objects = entry(hexId(keys[i].id, keys[i].id_len));
            if (objects.publicKey)
                continue;
            objects.publicKey = &keys[i];
            if (objects.label.isEmpty() && keys[i].label)
                objects.label = QString::fromUtf8(keys[i].label);
        }
    }
    PKCS11_CERT *certificates = nullptr;
    if (PKCS11_enumerate_certs(token, &certificates, &count) == 0) {
        for (unsigned int i = 0; i < count; ++i) {
            PKCS11_CERT *certificate = &certificates[i];
            if (!certificate->x509)
                continue;
            const QString id = hexId(certificate->id, certificate->id_len);
            KeyObjects *objects = nullptr;
            for (KeyObjects &candidate : containers) {
                if (candidate.id == id)
                    objects = &candidate;
            }
            if (!objects) {
                if (X509_check_ca(certificate->x509) != 0)
                    continue;
                objects = &entry(id);
            }
            if (objects->certificate) {
                if (!objects->publicKey
                    || certificatePublicKeyInfo(certificate->x509) != keyPublicInfo(objects->publicKey))
                    continue;
            }
            objects->certificate = certificate;
            if (objects->label.isEmpty() && certificate->label)
                objects->label = QString::fromUtf8(certificate->label);
        }
    }
    ERR_clear_error();
    return containers;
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

// A token logged in for one opened key: logs out when the token's last opened key is gone,
// and wipes the PIN it kept.
struct TokenLogin
{
    std::shared_ptr<Pkcs11Module> module;
    PKCS11_SLOT *slot = nullptr;
    std::shared_ptr<KeptPin> keptPin;

    ~TokenLogin()
    {
        if (keptPin) {
            module->forgetPin(keptPin);
            OPENSSL_cleanse(keptPin->pin.data(), std::size_t(keptPin->pin.size()));
        }
        QMutexLocker lock(&module->mutex());
        module->keyClosed(slot);
    }
};

// The one token the name points to. A name without a serial number that fits several
// tokens points to none: its PIN could reach the wrong card.
PKCS11_SLOT *findTokenSlot(const std::vector<PKCS11_SLOT *> &tokenSlots, const ParsedName &parsed)
{
    PKCS11_SLOT *found = nullptr;
    for (PKCS11_SLOT *slot : tokenSlots) {
        if (!tokenMatches(slot->token, parsed))
            continue;
        bool holdsKey = false;
        for (const KeyObjects &objects : tokenContainers(slot->token))
            holdsKey = holdsKey || objects.id.compare(parsed.keyId, Qt::CaseInsensitive) == 0;
        if (!holdsKey)
            continue;
        if (found)
            raiseCryptoError(codes::NTE_BAD_KEYSET);
        found = slot;
    }
    return found;
}

} // namespace

Pkcs11Provider::Pkcs11Provider(std::uint32_t type, QString name, QString modulePath, bool optional)
    : m_type(type), m_name(std::move(name)), m_modulePath(std::move(modulePath)), m_optional(optional)
{
}

Pkcs11Provider::~Pkcs11Provider() = default;

QString Pkcs11Provider::registryModulePath()
{
#ifdef QUARREL_P11_KIT_PROXY
    const QString proxy = QStringLiteral(QUARREL_P11_KIT_PROXY);
    if (QFileInfo(proxy).isFile())
        return proxy;
#endif
    // p11-kit's own library is its proxy module as well (the proxy file is a copy of it,
    // shipped in a package of its own).
    return QStringLiteral("libp11-kit.so.0");
}

std::shared_ptr<Pkcs11Module> Pkcs11Provider::module()
{
    if (!m_module)
        m_module = sharedModule(m_modulePath);
    if (!m_module && !m_optional)
        raiseCryptoError(codes::NTE_PROVIDER_DLL_FAIL);
    return m_module;
}

QList<QString> Pkcs11Provider::containerNames()
{
    const std::shared_ptr<Pkcs11Module> loaded = module();
    if (!loaded)
        return {};
    QMutexLocker lock(&loaded->mutex());
    loaded->refreshSlots();
    QList<QString> names;
    for (PKCS11_SLOT *slot : loaded->tokenSlots()) {
        for (const KeyObjects &objects : tokenContainers(slot->token))
            names.append(containerName(slot->token, objects.id));
    }
    return names;
}

ContainerDescription Pkcs11Provider::describeContainer(const QString &name)
{
    const ParsedName parsed = parseName(name);
    const std::shared_ptr<Pkcs11Module> loaded = module();
    if (!loaded)
        raiseCryptoError(codes::NTE_BAD_KEYSET);
    QMutexLocker lock(&loaded->mutex());
    // The slots as the last listing read them.
    loaded->ensureSlots();
    for (PKCS11_SLOT *slot : loaded->tokenSlots()) {
        if (!tokenMatches(slot->token, parsed))
            continue;
        for (const KeyObjects &objects : tokenContainers(slot->token)) {
            if (objects.id.compare(parsed.keyId, Qt::CaseInsensitive) != 0)
                continue;
            ContainerDescription description;
            description.fqcn = containerName(slot->token, objects.id);
            description.containerName = !objects.label.isEmpty() ? objects.label
                                        : !objects.id.isEmpty()  ? objects.id
                                                                 : tokenText(slot->token->label);
            description.keySpec = AT_SIGNATURE;
            if (objects.certificate) {
                description.certificate = certificateDer(objects.certificate->x509);
                description.publicKeyInfo = certificatePublicKeyInfo(objects.certificate->x509);
            }
            if (description.publicKeyInfo.isEmpty() && objects.publicKey)
                description.publicKeyInfo = keyPublicInfo(objects.publicKey);
            ERR_clear_error();
            return description;
        }
    }
    raiseCryptoError(codes::NTE_BAD_KEYSET);
}

PinStatus Pkcs11Provider::pinStatus(const QString &name)
{
    const ParsedName parsed = parseName(name);
    const std::shared_ptr<Pkcs11Module> loaded = module();
    if (!loaded)
        return {};
    QMutexLocker lock(&loaded->mutex());
    loaded->refreshSlots();
    for (PKCS11_SLOT *slot : loaded->tokenSlots()) {
        if (!tokenMatches(slot->token, parsed))
            continue;
        PinStatus status;
        status.protectedAuthenticationPath = slot->token->secureLogin != 0;
        status.countLow = slot->token->userPinCountLow != 0;
        status.finalTry = slot->token->userPinFinalTry != 0;
        status.locked = slot->token->userPinLocked != 0;
        return status;
    }
    return {};
}

OpenedKey Pkcs11Provider::openContainer(const QString &name, const QString &password)
{
    const ParsedName parsed = parseName(name);
    const std::shared_ptr<Pkcs11Module> loaded = module();
    if (!loaded)
        raiseCryptoError(codes::NTE_BAD_KEYSET);
    QMutexLocker lock(&loaded->mutex());
    loaded->refreshSlots();
    PKCS11_SLOT *slot = findTokenSlot(loaded->tokenSlots(), parsed);
    if (!slot)
        raiseCryptoError(codes::NTE_BAD_KEYSET);
    if (slot->token->userPinLocked)
        raiseCryptoError(codes::SCARD_W_CHV_BLOCKED);

    // The certificate the container showed before login picks the key among keys of an
    // empty id.
    QByteArray certificatePublic;
    for (const KeyObjects &objects : tokenContainers(slot->token)) {
        if (objects.id.compare(parsed.keyId, Qt::CaseInsensitive) == 0 && objects.certificate)
            certificatePublic = certificatePublicKeyInfo(objects.certificate->x509);
    }

    auto keptPin = std::make_shared<KeptPin>();
    const bool padReader = slot->token->secureLogin != 0;
    if (!loaded->isLoggedInByUs(slot)) {
        QByteArray pin = password.toUtf8();
        ERR_clear_error();
        // One try: libp11 never repeats a refused login by itself.
        const int loggedIn = PKCS11_login(slot, 0, padReader ? nullptr : pin.constData());
        if (loggedIn == 0 && !padReader)
            keptPin->pin = pin;
        OPENSSL_cleanse(pin.data(), std::size_t(pin.size()));
        if (loggedIn != 0) {
            OPENSSL_cleanse(keptPin->pin.data(), std::size_t(keptPin->pin.size()));
            raiseCryptoError(lastTokenFailure(codes::SCARD_W_WRONG_CHV));
        }
    } else if (!padReader) {
        keptPin->pin = password.toUtf8();
    }
    auto login = std::make_shared<TokenLogin>();
    login->module = loaded;
    login->slot = slot;
    loaded->keyOpened(slot);

    // After login the private keys the token hid are listed too. Of several keys under the
    // id (an empty id), the one of the certificate's public key.
    std::vector<PKCS11_KEY *> candidates;
    PKCS11_KEY *keys = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_keys(slot->token, &keys, &count) == 0) {
        for (unsigned int i = 0; i < count; ++i) {
            if (hexId(keys[i].id, keys[i].id_len).compare(parsed.keyId, Qt::CaseInsensitive) == 0)
                candidates.push_back(&keys[i]);
        }
    }
    PKCS11_KEY *privateKey = nullptr;
    EVP_PKEY *key = nullptr;
    for (PKCS11_KEY *candidate : candidates) {
        EVP_PKEY *opened = PKCS11_get_private_key(candidate);
        if (!opened)
            continue;
        if (candidates.size() == 1 || certificatePublic.isEmpty() || publicKeyInfoDer(opened) == certificatePublic) {
            privateKey = candidate;
            key = opened;
            break;
        }
        EVP_PKEY_free(opened);
    }
    X509 *certificate = nullptr;
    if (key) {
        for (const KeyObjects &objects : tokenContainers(slot->token)) {
            if (objects.id.compare(parsed.keyId, Qt::CaseInsensitive) == 0 && objects.certificate) {
                certificate = objects.certificate->x509;
                X509_up_ref(certificate);
                break;
            }
        }
        keptPin->keyLabel = privateKey->label ? QString::fromUtf8(privateKey->label) : QString();
    }
    ERR_clear_error();
    lock.unlock();
    if (!key) {
        OPENSSL_cleanse(keptPin->pin.data(), std::size_t(keptPin->pin.size()));
        login.reset();
        raiseCryptoError(codes::NTE_NO_KEY);
    }
    if (!keptPin->pin.isEmpty()) {
        login->keptPin = keptPin;
        loaded->keepPin(keptPin);
    }
    return OpenedKey(std::move(login), key, certificate);
}

} // namespace signature
