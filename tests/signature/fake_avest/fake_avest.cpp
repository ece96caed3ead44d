// A stand-in for the Avest companion library: the 20 entry points over OpenSSL, with a log
// of every call for the tests. Signs detached CMS with a key set by the test, verifies
// such signatures, and serves attribute certificates the test describes.

#include "signature/avest_api.h"
#include "fake_avest_control.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Exports each entry point with C names and default visibility, so it can be looked up by name in
// the shared library even when other symbols are hidden.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr AvCmResult kErrorBase = 0xE82A0100;
constexpr AvCmResult kBadParameter = kErrorBase + 0x02;
constexpr AvCmResult kBadHandle = kErrorBase + 0x03;
constexpr AvCmResult kMoreData = kErrorBase + 0x04;
constexpr AvCmResult kNoSigner = kErrorBase + 0x10;
constexpr AvCmResult kBadSignature = kErrorBase + 0x20;
constexpr AvCmResult kNoMoreItems = 0xE82A0125;
constexpr AvCmResult kNotFound = 0xE82A0126;

// Attribute identifiers the entry points recognise. Any other attribute passed to those entry
// points is rejected with kBadParameter.
constexpr uint32_t kAttrCertificates = 803;
constexpr uint32_t kAttrCount = 804;
constexpr uint32_t kAttrOid = 4162;
constexpr uint32_t kAttrAsString = 4163;
constexpr uint32_t kAttrEncodedCertificate = 45;
constexpr uint32_t kSignAttrValue = 18;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Each handle names one Object in State::objects. Lookups check the kind, so a handle of the wrong
// kind is treated as unknown.
struct Object
{
    enum Kind { Session, Message, Enumeration, AttributeCertificate, Signature, Certificate } kind;
    std::string data;          // message: the data to sign; certificate: DER
    std::string signature;     // message: the signed or opened DER message
    std::string content;       // message: detached content for verification
    // Set when signature holds a CMS message, either opened with flag 0x200 or produced by
    // AvCmMsgSign. AvCmGetMsg refuses messages without it.
    bool signedMessage = false;
    size_t position = 0;       // enumeration: next index
    Attributes attributes;     // attribute certificate
    AvCmHandle owner = 0;      // signature: its message
};

// One process-wide state. Every entry point and control function takes mutex before touching it.
struct State
{
    std::mutex mutex;
    std::vector<std::string> log;
    // Holds the joined log so the pointer that FakeAvest_CallLog returns stays valid after the
    // lock is released.
    std::string logText;
    // Failures injected by FakeAvest_FailNext, keyed by entry point name. Each one fires once.
    std::map<std::string, AvCmResult> failures;
    std::map<AvCmHandle, Object> objects;
    // Handles start at 1 and only ever grow, so 0 never names an object and a closed handle is
    // never handed out again.
    AvCmHandle next = 1;
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    std::vector<Attributes> attributeCertificates;
    // Reported by AvCmVerifyCertStatus. Both FakeAvest_Reset and the initial value set it to 1.
    uint32_t certStatus = 1;
    std::string imported;

    // The library is unloaded when its last user lets it go: the signer goes with it.
    ~State()
    {
        EVP_PKEY_free(key);
        X509_free(certificate);
    }
};

State &state()
{
    // Function-local static: built on first use and destroyed at process exit or library unload,
    // which frees the signer.
    static State s;
    return s;
}

// Records only whether a pointer is null, so logged calls do not depend on addresses.
std::string pointer(const void *p) { return p ? "p" : "0"; }

template <typename... Args>
std::string joined(Args... args)
{
    // A fold over the arguments with a comma between each. For example, joined(3, "p", 0) gives
    // "3,p,0".
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : ",") << args, first = false), ...);
    return out.str();
}

// Logs the call and returns the failure the test asked for, or 0.
AvCmResult enter(const char *name, const std::string &arguments)
{
    // The call is logged before the failure check, so a call that gets an injected failure still
    // shows up in the log.
    State &s = state();
    s.log.push_back(std::string(name) + "(" + arguments + ")");
    const auto failure = s.failures.find(name);
    if (failure == s.failures.end())
        return 0;
    const AvCmResult code = failure->second;
    // Removing the entry makes the failure apply to the next call of that name only.
    s.failures.erase(failure);
    return code;
}

AvCmHandle add(Object object)
{
    State &s = state();
    const AvCmHandle handle = s.next++;
    s.objects.emplace(handle, std::move(object));
    return handle;
}

Object *find(AvCmHandle handle, Object::Kind kind)
{
    // Returns null for unknown handles and for handles of another kind, and callers map that to
    // kBadHandle or kBadParameter.
    auto it = state().objects.find(handle);
    return it != state().objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// Hands out `value` as a caller-sized buffer: the length first, then the bytes.
AvCmResult giveBytes(const std::string &value, void *buffer, uint32_t *length)
{
    // Follows a two-call convention: a null buffer asks only for the size, and a short buffer gets
    // the size back with kMoreData. For example, with a 10-byte value and *length of 4, *length
    // becomes 10, kMoreData is returned, and nothing is copied.
    if (!length)
        return kBadParameter;
    if (!buffer) {
        *length = uint32_t(value.size());
        return 0;
    }
    if (*length < value.size()) {
        *length = uint32_t(value.size());
        return kMoreData;
    }
    std::memcpy(buffer, value.data(), value.size());
    *length = uint32_t(value.size());
    return 0;
}

// Strings handed out as text include their terminating zero in the reported length.
std::string withZero(const std::string &text) { return text + std::string(1, '\0'); }

std::string der(X509 *certificate)
{
    unsigned char *bytes = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer itself, and that buffer is
    // released with OPENSSL_free below.
    const int size = i2d_X509(certificate, &bytes);
    if (size <= 0)
        return {};
    std::string result(reinterpret_cast<char *>(bytes), size_t(size));
    OPENSSL_free(bytes);
    return result;
}

CMS_ContentInfo *readCms(const std::string &bytes)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    // Returns null for malformed bytes or an empty string. Every caller checks for this or frees
    // with a null-tolerant call.
    return d2i_CMS_ContentInfo(nullptr, &p, long(bytes.size()));
}

} // namespace

FAKE_EXPORT AvCmResult AvCmGetErrorInfo(AvCmHandle session, AvCmResult code, uint32_t param, char *buffer,
                                        uint32_t *length, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmGetErrorInfo", joined(session, code, param, pointer(buffer), pointer(length), flags)))
        return failure;
    // "Ошибка" in Windows-1251, then the code: the text comes in the system code page.
    char text[64];
    std::snprintf(text, sizeof text, "\xCE\xF8\xE8\xE1\xEA\xE0 %08X", code);
    // The code goes in as eight hex digits, and the text is handed out with its zero through the
    // usual size-then-copy convention.
    return giveBytes(withZero(text), buffer, length);
}

FAKE_EXPORT AvCmResult AvCmCloseHandle(AvCmHandle handle, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmCloseHandle", joined(handle, flags)))
        return failure;
    // Closes a handle of any kind. A second close of the same handle gets kBadHandle.
    return state().objects.erase(handle) ? 0 : kBadHandle;
}

FAKE_EXPORT AvCmResult AvCmInit(uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    // Only logs the call and returns any injected failure. Nothing is set up here.
    return enter("AvCmInit", joined(flags));
}

FAKE_EXPORT AvCmResult AvCmLogin(uint32_t paramCount, const void *params, AvCmHandle *session, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmLogin", joined(paramCount, pointer(params), pointer(session), flags)))
        return failure;
    if (!session)
        return kBadParameter;
    *session = add(Object{Object::Session});
    return 0;
}

FAKE_EXPORT AvCmResult AvCmLogout(AvCmHandle session, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmLogout", joined(session, flags)))
        return failure;
    return state().objects.erase(session) ? 0 : kBadHandle;
}

FAKE_EXPORT AvCmResult AvCmOpenMsg(AvCmHandle session, const void *data, uint32_t length, AvCmHandle *message,
                                   uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmOpenMsg", joined(session, pointer(data), length, pointer(message), flags)))
        return failure;
    // The session must exist, and null data is allowed only with zero length.
    if (!find(session, Object::Session) || !message || (!data && length))
        return kBadParameter;
    Object object{Object::Message};
    const std::string bytes(static_cast<const char *>(data), length);
    // 0x100 opens data to sign, 0x200 a signed message.
    if (flags & 0x200) {
        object.signature = bytes;
        object.signedMessage = true;
    } else {
        object.data = bytes;
    }
    *message = add(std::move(object));
    return 0;
}

FAKE_EXPORT AvCmResult AvCmMsgSetAttribute(AvCmHandle message, uint32_t attribute, const void *value,
                                           uint32_t param1, uint32_t param2, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmMsgSetAttribute", joined(message, attribute, pointer(value), param1, param2, flags)))
        return failure;
    // Attributes are not stored. Only the handle and a non-null value are checked.
    return find(message, Object::Message) && value ? 0 : kBadParameter;
}

FAKE_EXPORT AvCmResult AvCmMsgSign(AvCmHandle message, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    State &s = state();
    if (AvCmResult failure = enter("AvCmMsgSign", joined(message, flags)))
        return failure;
    Object *object = find(message, Object::Message);
    if (!object)
        return kBadHandle;
    // Until FakeAvest_SetSigner succeeds, every sign attempt fails with kNoSigner.
    if (!s.key || !s.certificate)
        return kNoSigner;
    BIO *in = BIO_new_mem_buf(object->data.data(), int(object->data.size()));
    // A detached signature carries the signer's certificate but not the data, so verification
    // later needs the content supplied through AvCmSetMsgContent.
    CMS_ContentInfo *cms = CMS_sign(s.certificate, s.key, nullptr, in, CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP);
    BIO_free(in);
    if (!cms)
        return kBadSignature;
    unsigned char *bytes = nullptr;
    const int size = i2d_CMS_ContentInfo(cms, &bytes);
    CMS_ContentInfo_free(cms);
    if (size <= 0)
        return kBadSignature;
    // Replaces whatever the message held before, so signing twice keeps only the latest signature.
    object->signature.assign(reinterpret_cast<char *>(bytes), size_t(size));
    OPENSSL_free(bytes);
    object->signedMessage = true;
    return 0;
}

FAKE_EXPORT AvCmResult AvCmGetMsg(AvCmHandle message, void *buffer, uint32_t *length, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmGetMsg", joined(message, pointer(buffer), pointer(length), flags)))
        return failure;
    Object *object = find(message, Object::Message);
    // Data messages that were never signed are refused here.
    if (!object || !object->signedMessage)
        return kBadHandle;
    return giveBytes(object->signature, buffer, length);
}

FAKE_EXPORT AvCmResult AvCmOpenCertEnum(AvCmHandle session, uint32_t kind, const void *filter,
                                        AvCmHandle *enumeration, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    const auto *f = static_cast<const AvCmCertEnumFilter *>(filter);
    if (AvCmResult failure = enter("AvCmOpenCertEnum", joined(session, kind, f ? f->attribute : 0,
                                                              f ? pointer(f->param) : "0", pointer(enumeration), flags)))
        return failure;
    // Only the certificates filter attribute is accepted. The kind and the filter's param are
    // logged but not used.
    if (!find(session, Object::Session) || !f || f->attribute != kAttrCertificates || !enumeration)
        return kBadParameter;
    // With no described attribute certificates, no enumeration is created and the caller gets
    // kNotFound.
    if (state().attributeCertificates.empty())
        return kNotFound;
    *enumeration = add(Object{Object::Enumeration});
    return 0;
}

FAKE_EXPORT AvCmResult AvCmGetCertAttr(AvCmHandle certificate, uint32_t attribute, void *index, void *buffer,
                                       uint32_t *length, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    // The index is read as a 32-bit value before logging, so the log shows its value and not a
    // pointer. A null index means 0.
    const uint32_t at = index ? *static_cast<const uint32_t *>(index) : 0;
    if (AvCmResult failure = enter("AvCmGetCertAttr", joined(certificate, attribute, index ? std::to_string(at) : "0",
                                                             pointer(buffer), pointer(length), flags)))
        return failure;
    // The encoded-certificate attribute applies to Certificate objects from AvCmFindCertBySign.
    // Every other attribute applies to attribute certificates.
    if (attribute == kAttrEncodedCertificate) {
        Object *object = find(certificate, Object::Certificate);
        return object ? giveBytes(object->data, buffer, length) : kBadHandle;
    }
    Object *object = find(certificate, Object::AttributeCertificate);
    if (!object)
        return kBadHandle;
    if (attribute == kAttrCount) {
        const uint32_t count = uint32_t(object->attributes.size());
        // The count is handed out as its four raw bytes in native byte order.
        return giveBytes(std::string(reinterpret_cast<const char *>(&count), sizeof count), buffer, length);
    }
    // An index past the last attribute gives kNotFound. For example, with two attributes, index 2
    // fails.
    if (at >= object->attributes.size())
        return kNotFound;
    if (attribute == kAttrOid)
        return giveBytes(withZero(object->attributes[at].first), buffer, length);
    if (attribute == kAttrAsString)
        return giveBytes(withZero(object->attributes[at].second), buffer, length);
    return kBadParameter;
}

FAKE_EXPORT AvCmResult AvCmVerifyCertStatus(AvCmHandle certificate, uint32_t kind, const void *param,
                                            uint32_t *status, uint32_t *result, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    const auto *p = static_cast<const AvCmStatusParam *>(param);
    if (AvCmResult failure = enter("AvCmVerifyCertStatus",
                                   joined(certificate, kind, p ? p->kind : 0, p && p->value ? *p->value : 0,
                                          pointer(status), pointer(result), flags)))
        return failure;
    // The status comes from FakeAvest_SetCertStatus whatever kind and param say, and result, when
    // given, is always 0.
    if (!find(certificate, Object::AttributeCertificate) || !status)
        return kBadParameter;
    *status = state().certStatus;
    if (result)
        *result = 0;
    return 0;
}

FAKE_EXPORT AvCmResult AvCmEnumGet(AvCmHandle enumeration, AvCmHandle *certificate, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmEnumGet", joined(enumeration, pointer(certificate), flags)))
        return failure;
    Object *object = find(enumeration, Object::Enumeration);
    if (!object || !certificate)
        return kBadParameter;
    // 0x80 starts from the first, 0x40 goes on.
    if (flags & 0x80)
        object->position = 0;
    // Each successful call copies the next described certificate into a new handle. After the last
    // one the call returns kNoMoreItems until 0x80 restarts it.
    if (object->position >= state().attributeCertificates.size())
        return kNoMoreItems;
    Object attribute{Object::AttributeCertificate};
    attribute.attributes = state().attributeCertificates[object->position++];
    *certificate = add(std::move(attribute));
    return 0;
}

FAKE_EXPORT AvCmResult AvCmGetMsgParam(AvCmHandle message, uint32_t param, void *buffer, uint32_t *length,
                                       uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmGetMsgParam", joined(message, param, pointer(buffer), pointer(length), flags)))
        return failure;
    Object *object = find(message, Object::Message);
    if (!object)
        return kBadHandle;
    // Reports 2 for a signed message and 1 otherwise, as four raw bytes.
    const uint32_t signedData = object->signedMessage ? 2 : 1;
    return giveBytes(std::string(reinterpret_cast<const char *>(&signedData), sizeof signedData), buffer, length);
}

FAKE_EXPORT AvCmResult AvCmGetMsgSign(AvCmHandle message, uint32_t index, AvCmHandle *signature, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmGetMsgSign", joined(message, index, pointer(signature), flags)))
        return failure;
    // Only signature index 0 exists. The signature object just remembers its message and reads the
    // CMS when asked.
    if (!find(message, Object::Message) || !signature || index != 0)
        return kBadParameter;
    Object object{Object::Signature};
    object.owner = message;
    *signature = add(std::move(object));
    return 0;
}

FAKE_EXPORT AvCmResult AvCmFindCertBySign(AvCmHandle signature, AvCmHandle *certificate, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmFindCertBySign", joined(signature, pointer(certificate), flags)))
        return failure;
    Object *sign = find(signature, Object::Signature);
    // If the message handle was closed, the signature's owner lookup fails and the call returns
    // kBadParameter.
    Object *message = sign ? find(sign->owner, Object::Message) : nullptr;
    if (!message || !certificate)
        return kBadParameter;
    CMS_ContentInfo *cms = readCms(message->signature);
    if (!cms)
        return kBadSignature;
    // The signer's certificate is the one the message carries.
    STACK_OF(X509) *carried = CMS_get1_certs(cms);
    std::string encoded;
    if (carried && sk_X509_num(carried) > 0)
        encoded = der(sk_X509_value(carried, 0));
    sk_X509_pop_free(carried, X509_free);
    CMS_ContentInfo_free(cms);
    // A message that carries no certificate gives kNotFound.
    if (encoded.empty())
        return kNotFound;
    Object object{Object::Certificate};
    object.data = encoded;
    *certificate = add(std::move(object));
    return 0;
}

FAKE_EXPORT AvCmResult AvCmMsgVerifySign(AvCmHandle message, AvCmHandle certificate, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmMsgVerifySign", joined(message, certificate, flags)))
        return failure;
    Object *object = find(message, Object::Message);
    // The certificate handle is only checked for its kind. CMS_verify uses the certificate inside
    // the CMS and, with no store and CMS_NO_SIGNER_CERT_VERIFY, checks only the signature over the
    // content.
    if (!object || !find(certificate, Object::Certificate))
        return kBadParameter;
    CMS_ContentInfo *cms = readCms(object->signature);
    // The content is empty unless AvCmSetMsgContent was called first.
    BIO *content = BIO_new_mem_buf(object->content.data(), int(object->content.size()));
    const int verified = cms ? CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) : 0;
    BIO_free(content);
    CMS_ContentInfo_free(cms);
    // Clears the OpenSSL error queue so a failed verification leaves nothing behind for later
    // OpenSSL calls in the process.
    ERR_clear_error();
    return verified == 1 ? 0 : kBadSignature;
}

FAKE_EXPORT AvCmResult AvCmGetSignAttr(AvCmHandle signature, uint32_t attribute, uint32_t index, void *buffer,
                                       uint32_t *length, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmGetSignAttr", joined(signature, attribute, index, pointer(buffer), pointer(length), flags)))
        return failure;
    Object *sign = find(signature, Object::Signature);
    Object *message = sign ? find(sign->owner, Object::Message) : nullptr;
    if (!message || attribute != kSignAttrValue)
        return kBadParameter;
    CMS_ContentInfo *cms = readCms(message->signature);
    STACK_OF(CMS_SignerInfo) *infos = cms ? CMS_get0_SignerInfos(cms) : nullptr;
    std::string value;
    if (infos && sk_CMS_SignerInfo_num(infos) > 0) {
        // The raw signature value of the first signer only.
        const ASN1_OCTET_STRING *octets = CMS_SignerInfo_get0_signature(sk_CMS_SignerInfo_value(infos, 0));
        value.assign(reinterpret_cast<const char *>(ASN1_STRING_get0_data(octets)), size_t(ASN1_STRING_length(octets)));
    }
    CMS_ContentInfo_free(cms);
    // An unreadable CMS or one with no signers leaves value empty and gives kBadSignature.
    return value.empty() ? kBadSignature : giveBytes(value, buffer, length);
}

FAKE_EXPORT AvCmResult AvCmSetMsgContent(AvCmHandle message, const void *data, uint32_t length, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmSetMsgContent", joined(message, pointer(data), length, flags)))
        return failure;
    Object *object = find(message, Object::Message);
    if (!object || (!data && length))
        return kBadParameter;
    // Replaces any content set earlier.
    object->content.assign(static_cast<const char *>(data), length);
    return 0;
}

#ifndef FAKE_AVEST_WITHOUT_IMPORT
// Defining FAKE_AVEST_WITHOUT_IMPORT builds the library without this export.
FAKE_EXPORT AvCmResult AvCmImport(AvCmHandle session, uint32_t kind, const void *data, uint32_t length,
                                  uint32_t param1, uint32_t param2, uint32_t flags)
{
    std::lock_guard lock(state().mutex);
    if (AvCmResult failure = enter("AvCmImport", joined(session, kind, pointer(data), length, param1, param2, flags)))
        return failure;
    if (!find(session, Object::Session) || (!data && length))
        return kBadParameter;
    // The kind and both params are only logged. The bytes are kept for FakeAvest_Imported, and
    // each import replaces the last.
    state().imported.assign(static_cast<const char *>(data), length);
    return 0;
}
#endif

// Returns the library to its starting state between tests. next is left as it is, so handles keep
// growing across resets.
FAKE_EXPORT void FakeAvest_Reset()
{
    std::lock_guard lock(state().mutex);
    State &s = state();
    s.log.clear();
    s.failures.clear();
    s.objects.clear();
    s.attributeCertificates.clear();
    s.certStatus = 1;
    s.imported.clear();
    EVP_PKEY_free(s.key);
    X509_free(s.certificate);
    s.key = nullptr;
    s.certificate = nullptr;
}

FAKE_EXPORT const char *FakeAvest_CallLog()
{
    std::lock_guard lock(state().mutex);
    State &s = state();
    // Rebuilt on every call. The returned pointer stays valid until this function runs again.
    s.logText.clear();
    for (const std::string &line : s.log)
        s.logText += line + "\n";
    return s.logText.c_str();
}

FAKE_EXPORT void FakeAvest_FailNext(const char *entryPoint, uint32_t code)
{
    std::lock_guard lock(state().mutex);
    // A second call for the same entry point replaces the pending code.
    state().failures[entryPoint] = code;
}

// Returns 1 on success. It returns 0 when the file cannot be opened, is not PKCS#12, or the
// password does not parse it, and in those cases the previous signer is kept.
FAKE_EXPORT int FakeAvest_SetSigner(const char *pkcs12Path, const char *password)
{
    std::lock_guard lock(state().mutex);
    State &s = state();
    FILE *file = std::fopen(pkcs12Path, "rb");
    if (!file)
        return 0;
    PKCS12 *p12 = d2i_PKCS12_fp(file, nullptr);
    std::fclose(file);
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    // Only the key and its certificate are taken, since no CA chain is requested.
    const int parsed = p12 ? PKCS12_parse(p12, password, &key, &certificate, nullptr) : 0;
    PKCS12_free(p12);
    if (parsed != 1)
        return 0;
    EVP_PKEY_free(s.key);
    X509_free(s.certificate);
    s.key = key;
    s.certificate = certificate;
    return 1;
}

FAKE_EXPORT void FakeAvest_AddAttributeCertificate(const char *attributes)
{
    std::lock_guard lock(state().mutex);
    Attributes parsed;
    std::istringstream lines(attributes);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            parsed.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    state().attributeCertificates.push_back(std::move(parsed));
}

FAKE_EXPORT void FakeAvest_SetCertStatus(uint32_t status)
{
    std::lock_guard lock(state().mutex);
    state().certStatus = status;
}

FAKE_EXPORT const void *FakeAvest_Imported(uint32_t *length)
{
    std::lock_guard lock(state().mutex);
    if (length)
        *length = uint32_t(state().imported.size());
    // Points into the state. It stays valid until the next import or reset.
    return state().imported.data();
}
