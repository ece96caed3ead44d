/*
 * Parses PKCS#12 key files and reads their bags in two ways: an outline without the password, and
 * a full opening with it. Pkcs12File holds the parsed structure, and outline() and open() each run
 * a BagReader. The reader walks the authenticated safes, decrypts the encrypted ones, follows
 * nested safe-contents bags and collects keys, certificates and local key ids until its first
 * failure. Every decryption runs in one process-wide library context that also loads the legacy
 * provider, and each password-based derivation is checked against the round cap before it runs.
 * open() first verifies the MAC, when there is one, to choose the password form, then maps the
 * reader's failure to an error code.
 */
#include "signature/pkcs12_file.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/key_provider.h"

#include <QFile>
#include <QScopeGuard>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <optional>

namespace signature {

namespace {

// Nested safe-contents bags deeper than this are not followed.
constexpr int kMaxBagDepth = 4;

// Owns a private library context and the providers loaded into it, unloading them in reverse order
// before freeing the context. Copying is deleted because a copy would free them a second time.
class KeyFileContext
{
public:
    KeyFileContext()
        : m_context(OSSL_LIB_CTX_new())
    {
        // When the context cannot be made, no provider is loaded and get() returns null.
        if (!m_context)
            return;
        m_default = OSSL_PROVIDER_load(m_context, "default");
        // Without the module the older ciphers are missing; the rest still works.
        m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
        // A provider that fails to load leaves entries on the thread's error queue; clearing them
        // keeps them from being read as the error of a later, unrelated call.
        ERR_clear_error();
    }
    ~KeyFileContext()
    {
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_context);
    }
    KeyFileContext(const KeyFileContext &) = delete;
    KeyFileContext &operator=(const KeyFileContext &) = delete;

    OSSL_LIB_CTX *get() const { return m_context; }

private:
    OSSL_LIB_CTX *m_context = nullptr;
    OSSL_PROVIDER *m_default = nullptr;
    OSSL_PROVIDER *m_legacy = nullptr;
};

// Pop-free releases every element and then the stack itself, so each handle owns the whole stack.
void freeAuthsafes(STACK_OF(PKCS7) *safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
void freeBags(STACK_OF(PKCS12_SAFEBAG) *bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
using AuthsafesHandle = std::unique_ptr<STACK_OF(PKCS7), OpenSslDeleter<freeAuthsafes>>;
using BagsHandle = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSslDeleter<freeBags>>;
using P8Handle = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>>;

// Why a reading of the bags stopped.
enum class Failure { None, Malformed, NotDecrypted };

// Gives the bag's localKeyID bytes, or an empty array when the attribute is missing or is not an
// octet string; an empty id pairs with nothing in endEntityCertificate.
QByteArray localKeyId(const PKCS12_SAFEBAG *bag)
{
    const ASN1_TYPE *id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (!id || id->type != V_ASN1_OCTET_STRING || !id->value.octet_string)
        return {};
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(id->value.octet_string)),
                      ASN1_STRING_length(id->value.octet_string));
}

// A negative count, or one that does not fit in 64 bits, gives none, so affordable() refuses it
// instead of comparing a wrapped value.
std::optional<long long> integerValue(const ASN1_INTEGER *value)
{
    int64_t result = 0;
    if (!value || ASN1_INTEGER_get_int64(&result, value) != 1 || result < 0)
        return std::nullopt;
    return result;
}

// The rounds of key derivation a password-based algorithm asks for; none when the
// parameters cannot be read or name a derivation we do not run.
std::optional<long long> iterationCount(const X509_ALGOR *algorithm)
{
    if (!algorithm || !algorithm->parameter || algorithm->parameter->type != V_ASN1_SEQUENCE)
        return std::nullopt;
    // Any algorithm other than PBES2 is read in the older salt-and-round-count parameter form;
    // parameters that do not decode that way give none.
    if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) {
        std::unique_ptr<PBEPARAM, OpenSslDeleter<PBEPARAM_free>> pbe(
            static_cast<PBEPARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)));
        return pbe ? integerValue(pbe->iter) : std::nullopt;
    }
    std::unique_ptr<PBE2PARAM, OpenSslDeleter<PBE2PARAM_free>> pbes2(
        static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
    // Only PBKDF2: scrypt's cost is not bounded by a round count.
    if (!pbes2 || !pbes2->keyfunc || OBJ_obj2nid(pbes2->keyfunc->algorithm) != NID_id_pbkdf2
        || !pbes2->keyfunc->parameter || pbes2->keyfunc->parameter->type != V_ASN1_SEQUENCE)
        return std::nullopt;
    std::unique_ptr<PBKDF2PARAM, OpenSslDeleter<PBKDF2PARAM_free>> kdf(static_cast<PBKDF2PARAM *>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter)));
    return kdf ? integerValue(kdf->iter) : std::nullopt;
}

// Reads the bags of a file with one password (or, for the outline, with none).
class BagReader
{
public:
    // `password` null: the outline, which takes what is readable and skips the rest.
    BagReader(long long maxIterations, const char *password, int passwordLength, bool outline)
        : m_maxIterations(maxIterations), m_password(password), m_passwordLength(passwordLength), m_outline(outline)
    {
    }

    // Reads the safes in order and stops at the first failure. An outline reader never sets a
    // failure, so it visits every safe; only an unpackable authsafe list makes it return
    // Malformed.
    Failure read(PKCS12 *p12)
    {
        AuthsafesHandle safes(PKCS12_unpack_authsafes(p12));
        if (!safes)
            return Failure::Malformed;
        for (int i = 0; i < sk_PKCS7_num(safes.get()) && m_failure == Failure::None; ++i)
            readSafe(sk_PKCS7_value(safes.get(), i));
        return m_failure;
    }

    // Filled as bags are read; after a failure they hold only what came before it.
    std::vector<Pkcs12Key> keys;
    std::vector<Pkcs12Certificate> certificates;
    QList<QByteArray> keyIds;

private:
    // A derivation runs only when its round count is known and within the cap. With the default
    // cap of 2,000,000, a file asking for 2,048 rounds passes, while one asking for 10,000,000, or
    // using scrypt, is refused.
    bool affordable(const X509_ALGOR *algorithm) const
    {
        const std::optional<long long> rounds = iterationCount(algorithm);
        return rounds && *rounds <= m_maxIterations;
    }

    // Data safes are unpacked directly and encrypted ones go through decryptSafe. Any other safe
    // type fails a full read but is skipped by the outline.
    void readSafe(PKCS7 *safe)
    {
        BagsHandle bags;
        switch (OBJ_obj2nid(safe->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(safe));
            if (!bags && !m_outline)
                m_failure = Failure::Malformed;
            break;
        case NID_pkcs7_encrypted:
            bags = decryptSafe(safe);
            break;
        default:
            // Public-key protected safes are not used for key files handed to people.
            if (!m_outline)
                m_failure = Failure::Malformed;
        }
        if (bags)
            readBags(bags.get(), 0);
    }

    // A missing cipher or a derivation that is too costly counts as Malformed, not as a wrong
    // password, so open() stops instead of retrying with the other password form.
    BagsHandle decryptSafe(PKCS7 *safe)
    {
        const PKCS7_ENCRYPT *encrypted = safe->d.encrypted;
        const PKCS7_ENC_CONTENT *content = encrypted ? encrypted->enc_data : nullptr;
        if (!content || !content->algorithm || !content->enc_data) {
            if (!m_outline)
                m_failure = Failure::Malformed;
            return {};
        }
        if (!affordable(content->algorithm)) {
            if (!m_outline)
                m_failure = Failure::Malformed;
            return {};
        }
        // The outline tries the empty password both ways a file may have been written with it.
        const std::vector<std::pair<const char *, int>> passwords =
            m_outline ? std::vector<std::pair<const char *, int>>{{"", 0}, {nullptr, 0}}
                      : std::vector<std::pair<const char *, int>>{{m_password, m_passwordLength}};
        // The first form that yields bags wins. In the outline, a safe encrypted with a real
        // password yields none and is passed over.
        for (const auto &[password, length] : passwords) {
            BagsHandle bags(static_cast<STACK_OF(PKCS12_SAFEBAG) *>(PKCS12_item_decrypt_d2i_ex(
                content->algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password, length, content->enc_data, 1,
                keyFileLibraryContext(), nullptr)));
            if (bags)
                return bags;
        }
        if (!m_outline)
            m_failure = Failure::NotDecrypted;
        return {};
    }

    // `depth` counts nesting levels of safe-contents bags; the loop stops as soon as a failure is
    // set.
    void readBags(const STACK_OF(PKCS12_SAFEBAG) *bags, int depth)
    {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags) && m_failure == Failure::None; ++i)
            readBag(sk_PKCS12_SAFEBAG_value(bags, i), depth);
    }

    // Key bags record their local key id in both modes, so the outline can report the id of a key
    // it cannot decrypt; the key itself is added only when a password is given.
    void readBag(const PKCS12_SAFEBAG *bag, int depth)
    {
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            keyIds.append(localKeyId(bag));
            if (!m_outline)
                addKey(PKCS12_SAFEBAG_get0_p8inf(bag), bag);
            break;
        case NID_pkcs8ShroudedKeyBag:
            keyIds.append(localKeyId(bag));
            if (!m_outline)
                addShroudedKey(bag);
            break;
        case NID_certBag:
            // Only X.509 certificate bags are kept; other certificate types, and certificates that
            // fail to decode, are skipped without failure.
            if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                X509Handle certificate(PKCS12_SAFEBAG_get1_cert(bag));
                if (certificate)
                    certificates.push_back({std::move(certificate), localKeyId(bag)});
            }
            break;
        case NID_safeContentsBag:
            // Top-level bags are at depth 0, so nested safe-contents are read down to depth 4;
            // anything deeper is ignored rather than failed.
            if (depth < kMaxBagDepth) {
                if (const STACK_OF(PKCS12_SAFEBAG) *inner = PKCS12_SAFEBAG_get0_safes(bag))
                    readBags(inner, depth + 1);
            }
            break;
        default:
            break; // CRLs and secrets are not ours to use
        }
    }

    // A shrouded key with no readable algorithm or too many rounds is Malformed. One that does not
    // decrypt is NotDecrypted, which open() may report as a wrong password.
    void addShroudedKey(const PKCS12_SAFEBAG *bag)
    {
        const X509_SIG *shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
        const X509_ALGOR *algorithm = nullptr;
        if (shrouded)
            X509_SIG_get0(shrouded, &algorithm, nullptr);
        if (!algorithm || !affordable(algorithm)) {
            m_failure = Failure::Malformed;
            return;
        }
        const P8Handle plain(PKCS12_decrypt_skey_ex(bag, m_password, m_passwordLength, keyFileLibraryContext(), nullptr));
        if (!plain) {
            m_failure = Failure::NotDecrypted;
            return;
        }
        addKey(plain.get(), bag);
    }

    void addKey(const PKCS8_PRIV_KEY_INFO *plain, const PKCS12_SAFEBAG *bag)
    {
        // Decoded in the default context: only the decryption needed the legacy ciphers.
        PkeyHandle key(plain ? EVP_PKCS82PKEY(plain) : nullptr);
        // A key whose public half cannot be written out matches no certificate.
        if (!key || publicKeyInfoDer(key.get()).isEmpty()) {
            m_failure = Failure::Malformed;
            return;
        }
        // The bag's local key id travels with the key, though openContainer pairs keys with
        // certificates by public key instead.
        keys.push_back({std::move(key), localKeyId(bag)});
    }

    long long m_maxIterations;
    const char *m_password;
    int m_passwordLength;
    bool m_outline;
    Failure m_failure = Failure::None;
};

} // namespace

// Function-local static: built on the first call (thread-safe since C++11) and torn down at
// process exit.
OSSL_LIB_CTX *keyFileLibraryContext()
{
    static const KeyFileContext context;
    return context.get();
}

// Pairing uses the first key bag's id. For example, key id 01 02 and a certificate carrying 01 02
// returns that certificate. Without a match, the one certificate that is not a CA is returned, and
// two such certificates give an empty result.
QByteArray Pkcs12Outline::endEntityCertificate() const
{
    const QByteArray keyId = keyIds.value(0);
    if (!keyId.isEmpty()) {
        for (const Pkcs12Certificate &c : certificates) {
            if (c.localKeyId == keyId)
                return certificateDer(c.certificate.get());
        }
    }
    const X509 *endEntity = nullptr;
    for (const Pkcs12Certificate &c : certificates) {
        if (X509_check_ca(c.certificate.get()) != 0)
            continue;
        if (endEntity)
            return {};
        endEntity = c.certificate.get();
    }
    // X509_check_ca decodes extensions and may queue errors for malformed ones; they are dropped
    // here.
    ERR_clear_error();
    return certificateDer(endEntity);
}

// Compares DER-encoded public key info, so the match holds regardless of local key ids; the first
// matching certificate wins.
X509 *Pkcs12Contents::certificateOf(const EVP_PKEY *key) const
{
    const QByteArray keyInfo = publicKeyInfoDer(key);
    if (keyInfo.isEmpty())
        return nullptr;
    for (const Pkcs12Certificate &c : certificates) {
        if (certificatePublicKeyInfo(c.certificate.get()) == keyInfo)
            return c.certificate.get();
    }
    return nullptr;
}

void Pkcs12File::Deleter::operator()(PKCS12 *p12) const
{
    PKCS12_free(p12);
}

Pkcs12File::Pkcs12File(const QByteArray &der, long long maxIterations)
    : m_maxIterations(maxIterations)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    // Oversized input is refused before parsing, so it raises the same NTE_KEYSET_ENTRY_BAD as
    // bytes that do not decode.
    m_p12.reset(der.size() > kMaxFileSize ? nullptr : d2i_PKCS12(nullptr, &p, long(der.size())));
    ERR_clear_error();
    if (!m_p12)
        raiseCryptoError(codes::NTE_KEYSET_ENTRY_BAD);
}

Pkcs12File::Pkcs12File(Pkcs12File &&) noexcept = default;
Pkcs12File &Pkcs12File::operator=(Pkcs12File &&) noexcept = default;
Pkcs12File::~Pkcs12File() = default;

// Size is checked twice: the reported size before reading, and the bytes actually read inside the
// constructor. A 1 MiB file that grows by 10 bytes reads 1,048,577 bytes and is refused there.
Pkcs12File Pkcs12File::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseCryptoError(codes::NTE_BAD_KEYSET);
    if (file.size() > kMaxFileSize)
        raiseCryptoError(codes::NTE_KEYSET_ENTRY_BAD);
    // One byte more than allowed shows a file that grew after its size was read.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    return Pkcs12File(bytes);
}

bool Pkcs12File::hasMac() const
{
    return PKCS12_mac_present(m_p12.get()) == 1;
}

// Runs without a password and keeps what unencrypted or empty-password safes show; the reader's
// failure status is not used.
Pkcs12Outline Pkcs12File::outline() const
{
    BagReader reader(m_maxIterations, nullptr, 0, true);
    reader.read(m_p12.get());
    ERR_clear_error();
    Pkcs12Outline outline;
    outline.certificates = std::move(reader.certificates);
    outline.keyIds = std::move(reader.keyIds);
    return outline;
}

Pkcs12Contents Pkcs12File::open(const QString &password) const
{
    // The scope guards run on return and on a raised error alike, so the UTF-8 copy is cleansed
    // and the error queue cleared on every path out.
    QByteArray secret = password.toUtf8();
    const auto wipe = qScopeGuard([&secret] { OPENSSL_cleanse(secret.data(), std::size_t(secret.size())); });
    const auto clearErrors = qScopeGuard([] { ERR_clear_error(); });

    // An empty password may mean no password or an empty one; a file tells which only by
    // what it opens with.
    std::vector<std::pair<const char *, int>> candidates{{secret.constData(), int(secret.size())}};
    if (secret.isEmpty())
        candidates.push_back({nullptr, 0});

    if (hasMac()) {
        const ASN1_INTEGER *rounds = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &rounds, m_p12.get());
        // A MAC with no iteration field is taken as one round, the ASN.1 default.
        const std::optional<long long> count = rounds ? integerValue(rounds) : std::optional<long long>(1);
        if (!count || *count > m_maxIterations)
            raiseCryptoError(codes::NTE_KEYSET_ENTRY_BAD);
        std::optional<std::pair<const char *, int>> verified;
        for (const auto &candidate : candidates) {
            // Only the first candidate that verifies is kept, so the bags are never decrypted with
            // the other form.
            if (PKCS12_verify_mac(m_p12.get(), candidate.first, candidate.second) == 1) {
                verified = candidate;
                break;
            }
        }
        // When no candidate verifies, the password is wrong; this is reported before any safe is
        // decrypted.
        if (!verified)
            raiseCryptoError(codes::SCARD_E_INVALID_CHV);
        candidates = {*verified};
    }

    Failure failure = Failure::Malformed;
    // Each candidate gets a fresh reader. Malformed ends the loop because no other password can
    // change it, while NotDecrypted moves on. For example, an empty password, no MAC, and a file
    // written with a null password: the first reader fails NotDecrypted, and the second succeeds.
    for (const auto &[pass, length] : candidates) {
        BagReader reader(m_maxIterations, pass, length, false);
        failure = reader.read(m_p12.get());
        if (failure == Failure::None) {
            Pkcs12Contents contents;
            contents.keys = std::move(reader.keys);
            contents.certificates = std::move(reader.certificates);
            return contents;
        }
        if (failure == Failure::Malformed)
            break;
    }
    // Behind a good MAC a part that does not decrypt is damage; without a MAC only the
    // decryption tells a wrong password.
    raiseCryptoError(failure == Failure::NotDecrypted && !hasMac() ? codes::SCARD_E_INVALID_CHV
                                                                    : codes::NTE_KEYSET_ENTRY_BAD);
}

} // namespace signature
