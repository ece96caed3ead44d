/*
 * Declares the signature layer's error vocabulary: numeric failure codes for key providers,
 * messages, certificates and smart cards, the error and info bit flags of a certificate-chain
 * status, and the CRL revocation reasons. A failing step is expected to store its code with
 * SetLastCryptoError first, so that a following CheckCryptoCall(false) raises an ECryptoError
 * carrying that code, its symbolic name and a Russian description. The catalogue is a code-ordered
 * table of name and description rows. The free functions at the end turn a code, a chain status
 * word or a CRL reason number into text.
 */
#pragma once

#include "platform/user_error.h"

#include <QString>

#include <cstdint>
#include <span>

namespace signature {

// The codes of the error catalogue, under the names the key providers and the signer use
// when they report a failed step. The values are those of the system they came from, so
// a code read from a log or a peer means the same here.
namespace codes {
// The codes are unsigned 32-bit values, and every one is above 0x7FFFFFFF, so keep them in
// std::uint32_t. Held in a signed 32-bit int they turn negative and would no longer compare equal
// to these constants. This first block runs without gaps from 0x80090001 to NTE_SYS_ERR at
// 0x80090021.
inline constexpr std::uint32_t NTE_BAD_UID = 0x80090001;
inline constexpr std::uint32_t NTE_BAD_HASH = 0x80090002;
inline constexpr std::uint32_t NTE_BAD_KEY = 0x80090003;
inline constexpr std::uint32_t NTE_BAD_LEN = 0x80090004;
inline constexpr std::uint32_t NTE_BAD_DATA = 0x80090005;
inline constexpr std::uint32_t NTE_BAD_SIGNATURE = 0x80090006;
inline constexpr std::uint32_t NTE_BAD_VER = 0x80090007;
inline constexpr std::uint32_t NTE_BAD_ALGID = 0x80090008;
inline constexpr std::uint32_t NTE_BAD_FLAGS = 0x80090009;
inline constexpr std::uint32_t NTE_BAD_TYPE = 0x8009000A;
inline constexpr std::uint32_t NTE_BAD_KEY_STATE = 0x8009000B;
inline constexpr std::uint32_t NTE_BAD_HASH_STATE = 0x8009000C;
inline constexpr std::uint32_t NTE_NO_KEY = 0x8009000D;
inline constexpr std::uint32_t NTE_NO_MEMORY = 0x8009000E;
inline constexpr std::uint32_t NTE_EXISTS = 0x8009000F;
inline constexpr std::uint32_t NTE_PERM = 0x80090010;
inline constexpr std::uint32_t NTE_NOT_FOUND = 0x80090011;
inline constexpr std::uint32_t NTE_DOUBLE_ENCRYPT = 0x80090012;
inline constexpr std::uint32_t NTE_BAD_PROVIDER = 0x80090013;
inline constexpr std::uint32_t NTE_BAD_PROV_TYPE = 0x80090014;
inline constexpr std::uint32_t NTE_BAD_PUBLIC_KEY = 0x80090015;
inline constexpr std::uint32_t NTE_BAD_KEYSET = 0x80090016;
inline constexpr std::uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017;
inline constexpr std::uint32_t NTE_PROV_TYPE_ENTRY_BAD = 0x80090018;
inline constexpr std::uint32_t NTE_KEYSET_NOT_DEF = 0x80090019;
inline constexpr std::uint32_t NTE_KEYSET_ENTRY_BAD = 0x8009001A;
inline constexpr std::uint32_t NTE_PROV_TYPE_NO_MATCH = 0x8009001B;
inline constexpr std::uint32_t NTE_SIGNATURE_FILE_BAD = 0x8009001C;
inline constexpr std::uint32_t NTE_PROVIDER_DLL_FAIL = 0x8009001D;
inline constexpr std::uint32_t NTE_PROV_DLL_NOT_FOUND = 0x8009001E;
inline constexpr std::uint32_t NTE_BAD_KEYSET_PARAM = 0x8009001F;
inline constexpr std::uint32_t NTE_FAIL = 0x80090020;
inline constexpr std::uint32_t NTE_SYS_ERR = 0x80090021;
// The second block starts at a new prefix and runs one by one from 0x80091001 to 0x80091011.
inline constexpr std::uint32_t CRYPT_E_MSG_ERROR = 0x80091001;
inline constexpr std::uint32_t CRYPT_E_UNKNOWN_ALGO = 0x80091002;
inline constexpr std::uint32_t CRYPT_E_OID_FORMAT = 0x80091003;
inline constexpr std::uint32_t CRYPT_E_INVALID_MSG_TYPE = 0x80091004;
inline constexpr std::uint32_t CRYPT_E_UNEXPECTED_ENCODING = 0x80091005;
inline constexpr std::uint32_t CRYPT_E_AUTH_ATTR_MISSING = 0x80091006;
inline constexpr std::uint32_t CRYPT_E_HASH_VALUE = 0x80091007;
inline constexpr std::uint32_t CRYPT_E_INVALID_INDEX = 0x80091008;
inline constexpr std::uint32_t CRYPT_E_ALREADY_DECRYPTED = 0x80091009;
inline constexpr std::uint32_t CRYPT_E_NOT_DECRYPTED = 0x8009100A;
inline constexpr std::uint32_t CRYPT_E_RECIPIENT_NOT_FOUND = 0x8009100B;
inline constexpr std::uint32_t CRYPT_E_CONTROL_TYPE = 0x8009100C;
inline constexpr std::uint32_t CRYPT_E_ISSUER_SERIALNUMBER = 0x8009100D;
inline constexpr std::uint32_t CRYPT_E_SIGNER_NOT_FOUND = 0x8009100E;
inline constexpr std::uint32_t CRYPT_E_ATTRIBUTES_MISSING = 0x8009100F;
inline constexpr std::uint32_t CRYPT_E_STREAM_MSG_NOT_READY = 0x80091010;
inline constexpr std::uint32_t CRYPT_E_STREAM_INSUFFICIENT_DATA = 0x80091011;
// The third block runs from 0x80092001 to 0x80092014 and then resumes at 0x80092020. The eleven
// values 0x80092015 through 0x8009201F have no name here.
inline constexpr std::uint32_t CRYPT_E_BAD_LEN = 0x80092001;
inline constexpr std::uint32_t CRYPT_E_BAD_ENCODE = 0x80092002;
inline constexpr std::uint32_t CRYPT_E_FILE_ERROR = 0x80092003;
inline constexpr std::uint32_t CRYPT_E_NOT_FOUND = 0x80092004;
inline constexpr std::uint32_t CRYPT_E_EXISTS = 0x80092005;
inline constexpr std::uint32_t CRYPT_E_NO_PROVIDER = 0x80092006;
inline constexpr std::uint32_t CRYPT_E_SELF_SIGNED = 0x80092007;
inline constexpr std::uint32_t CRYPT_E_DELETED_PREV = 0x80092008;
inline constexpr std::uint32_t CRYPT_E_NO_MATCH = 0x80092009;
inline constexpr std::uint32_t CRYPT_E_UNEXPECTED_MSG_TYPE = 0x8009200A;
inline constexpr std::uint32_t CRYPT_E_NO_KEY_PROPERTY = 0x8009200B;
inline constexpr std::uint32_t CRYPT_E_NO_DECRYPT_CERT = 0x8009200C;
inline constexpr std::uint32_t CRYPT_E_BAD_MSG = 0x8009200D;
inline constexpr std::uint32_t CRYPT_E_NO_SIGNER = 0x8009200E;
inline constexpr std::uint32_t CRYPT_E_PENDING_CLOSE = 0x8009200F;
inline constexpr std::uint32_t CRYPT_E_REVOKED = 0x80092010;
inline constexpr std::uint32_t CRYPT_E_NO_REVOCATION_DLL = 0x80092011;
inline constexpr std::uint32_t CRYPT_E_NO_REVOCATION_CHECK = 0x80092012;
inline constexpr std::uint32_t CRYPT_E_REVOCATION_OFFLINE = 0x80092013;
inline constexpr std::uint32_t CRYPT_E_NOT_IN_REVOCATION_DATABASE = 0x80092014;
inline constexpr std::uint32_t CRYPT_E_INVALID_NUMERIC_STRING = 0x80092020;
inline constexpr std::uint32_t CRYPT_E_INVALID_PRINTABLE_STRING = 0x80092021;
inline constexpr std::uint32_t CRYPT_E_INVALID_IA5_STRING = 0x80092022;
inline constexpr std::uint32_t CRYPT_E_INVALID_X500_STRING = 0x80092023;
inline constexpr std::uint32_t CRYPT_E_NOT_CHAR_STRING = 0x80092024;
inline constexpr std::uint32_t CRYPT_E_FILERESIZED = 0x80092025;
inline constexpr std::uint32_t CRYPT_E_SECURITY_SETTINGS = 0x80092026;
inline constexpr std::uint32_t CRYPT_E_NO_VERIFY_USAGE_DLL = 0x80092027;
inline constexpr std::uint32_t CRYPT_E_NO_VERIFY_USAGE_CHECK = 0x80092028;
inline constexpr std::uint32_t CRYPT_E_VERIFY_USAGE_OFFLINE = 0x80092029;
inline constexpr std::uint32_t CRYPT_E_NOT_IN_CTL = 0x8009202A;
inline constexpr std::uint32_t CRYPT_E_NO_TRUSTED_SIGNER = 0x8009202B;
// This is the only constant with the 0x80093 prefix.
inline constexpr std::uint32_t CRYPT_E_OSS_ERROR = 0x80093000;
// The smart-card block runs one by one from 0x80100001 to 0x80100031, then jumps to 0x80100065.
// Values in between have no name here.
inline constexpr std::uint32_t SCARD_F_INTERNAL_ERROR = 0x80100001;
inline constexpr std::uint32_t SCARD_E_CANCELLED = 0x80100002;
inline constexpr std::uint32_t SCARD_E_INVALID_HANDLE = 0x80100003;
inline constexpr std::uint32_t SCARD_E_INVALID_PARAMETER = 0x80100004;
inline constexpr std::uint32_t SCARD_E_INVALID_TARGET = 0x80100005;
inline constexpr std::uint32_t SCARD_E_NO_MEMORY = 0x80100006;
inline constexpr std::uint32_t SCARD_F_WAITED_TOO_LONG = 0x80100007;
inline constexpr std::uint32_t SCARD_E_INSUFFICIENT_BUFFER = 0x80100008;
inline constexpr std::uint32_t SCARD_E_UNKNOWN_READER = 0x80100009;
inline constexpr std::uint32_t SCARD_E_TIMEOUT = 0x8010000A;
inline constexpr std::uint32_t SCARD_E_SHARING_VIOLATION = 0x8010000B;
inline constexpr std::uint32_t SCARD_E_NO_SMARTCARD = 0x8010000C;
inline constexpr std::uint32_t SCARD_E_UNKNOWN_CARD = 0x8010000D;
inline constexpr std::uint32_t SCARD_E_CANT_DISPOSE = 0x8010000E;
inline constexpr std::uint32_t SCARD_E_PROTO_MISMATCH = 0x8010000F;
inline constexpr std::uint32_t SCARD_E_NOT_READY = 0x80100010;
inline constexpr std::uint32_t SCARD_E_INVALID_VALUE = 0x80100011;
inline constexpr std::uint32_t SCARD_E_SYSTEM_CANCELLED = 0x80100012;
inline constexpr std::uint32_t SCARD_F_COMM_ERROR = 0x80100013;
inline constexpr std::uint32_t SCARD_F_UNKNOWN_ERROR = 0x80100014;
inline constexpr std::uint32_t SCARD_E_INVALID_ATR = 0x80100015;
inline constexpr std::uint32_t SCARD_E_NOT_TRANSACTED = 0x80100016;
inline constexpr std::uint32_t SCARD_E_READER_UNAVAILABLE = 0x80100017;
inline constexpr std::uint32_t SCARD_P_SHUTDOWN = 0x80100018;
inline constexpr std::uint32_t SCARD_E_PCI_TOO_SMALL = 0x80100019;
inline constexpr std::uint32_t SCARD_E_READER_UNSUPPORTED = 0x8010001A;
inline constexpr std::uint32_t SCARD_E_DUPLICATE_READER = 0x8010001B;
inline constexpr std::uint32_t SCARD_E_CARD_UNSUPPORTED = 0x8010001C;
inline constexpr std::uint32_t SCARD_E_NO_SERVICE = 0x8010001D;
inline constexpr std::uint32_t SCARD_E_SERVICE_STOPPED = 0x8010001E;
inline constexpr std::uint32_t SCARD_E_UNEXPECTED = 0x8010001F;
inline constexpr std::uint32_t SCARD_E_ICC_INSTALLATION = 0x80100020;
inline constexpr std::uint32_t SCARD_E_ICC_CREATEORDER = 0x80100021;
inline constexpr std::uint32_t SCARD_E_UNSUPPORTED_FEATURE = 0x80100022;
inline constexpr std::uint32_t SCARD_E_DIR_NOT_FOUND = 0x80100023;
inline constexpr std::uint32_t SCARD_E_FILE_NOT_FOUND = 0x80100024;
inline constexpr std::uint32_t SCARD_E_NO_DIR = 0x80100025;
inline constexpr std::uint32_t SCARD_E_NO_FILE = 0x80100026;
inline constexpr std::uint32_t SCARD_E_NO_ACCESS = 0x80100027;
inline constexpr std::uint32_t SCARD_E_WRITE_TOO_MANY = 0x80100028;
inline constexpr std::uint32_t SCARD_E_BAD_SEEK = 0x80100029;
inline constexpr std::uint32_t SCARD_E_INVALID_CHV = 0x8010002A;
inline constexpr std::uint32_t SCARD_E_UNKNOWN_RES_MNG = 0x8010002B;
inline constexpr std::uint32_t SCARD_E_NO_SUCH_CERTIFICATE = 0x8010002C;
inline constexpr std::uint32_t SCARD_E_CERTIFICATE_UNAVAILABLE = 0x8010002D;
inline constexpr std::uint32_t SCARD_E_NO_READERS_AVAILABLE = 0x8010002E;
inline constexpr std::uint32_t SCARD_E_COMM_DATA_LOST = 0x8010002F;
inline constexpr std::uint32_t SCARD_E_NO_KEY_CONTAINER = 0x80100030;
inline constexpr std::uint32_t SCARD_E_SERVER_TOO_BUSY = 0x80100031;
// This is the second smart-card run, from 0x80100065 up to 0x8010006F, the highest code in the
// namespace.
inline constexpr std::uint32_t SCARD_W_UNSUPPORTED_CARD = 0x80100065;
inline constexpr std::uint32_t SCARD_W_UNRESPONSIVE_CARD = 0x80100066;
inline constexpr std::uint32_t SCARD_W_UNPOWERED_CARD = 0x80100067;
inline constexpr std::uint32_t SCARD_W_RESET_CARD = 0x80100068;
inline constexpr std::uint32_t SCARD_W_REMOVED_CARD = 0x80100069;
inline constexpr std::uint32_t SCARD_W_SECURITY_VIOLATION = 0x8010006A;
inline constexpr std::uint32_t SCARD_W_WRONG_CHV = 0x8010006B;
inline constexpr std::uint32_t SCARD_W_CHV_BLOCKED = 0x8010006C;
inline constexpr std::uint32_t SCARD_W_EOF = 0x8010006D;
inline constexpr std::uint32_t SCARD_W_CANCELLED_BY_USER = 0x8010006E;
inline constexpr std::uint32_t SCARD_W_CARD_NOT_AUTHENTICATED = 0x8010006F;
} // namespace codes

// Error-status bits of a certificate chain.
namespace trust_error {
// Each flag below is a single bit, so one status word can hold several at once. For example,
// 0x00000021 is CERT_TRUST_IS_NOT_TIME_VALID together with CERT_TRUST_IS_UNTRUSTED_ROOT. This zero
// value sets no bit, so test it with ==, not with a bitwise and, which is always false for zero.
inline constexpr std::uint32_t CERT_TRUST_NO_ERROR = 0x00000000;
inline constexpr std::uint32_t CERT_TRUST_IS_NOT_TIME_VALID = 0x00000001;
inline constexpr std::uint32_t CERT_TRUST_IS_NOT_TIME_NESTED = 0x00000002;
inline constexpr std::uint32_t CERT_TRUST_IS_REVOKED = 0x00000004;
inline constexpr std::uint32_t CERT_TRUST_IS_NOT_SIGNATURE_VALID = 0x00000008;
inline constexpr std::uint32_t CERT_TRUST_IS_NOT_VALID_FOR_USAGE = 0x00000010;
inline constexpr std::uint32_t CERT_TRUST_IS_UNTRUSTED_ROOT = 0x00000020;
inline constexpr std::uint32_t CERT_TRUST_REVOCATION_STATUS_UNKNOWN = 0x00000040;
inline constexpr std::uint32_t CERT_TRUST_IS_CYCLIC = 0x00000080;
inline constexpr std::uint32_t CERT_TRUST_INVALID_EXTENSION = 0x00000100;
inline constexpr std::uint32_t CERT_TRUST_INVALID_POLICY_CONSTRAINTS = 0x00000200;
inline constexpr std::uint32_t CERT_TRUST_INVALID_BASIC_CONSTRAINTS = 0x00000400;
inline constexpr std::uint32_t CERT_TRUST_INVALID_NAME_CONSTRAINTS = 0x00000800;
inline constexpr std::uint32_t CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT = 0x00001000;
inline constexpr std::uint32_t CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT = 0x00002000;
inline constexpr std::uint32_t CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT = 0x00004000;
inline constexpr std::uint32_t CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT = 0x00008000;
inline constexpr std::uint32_t CERT_TRUST_IS_PARTIAL_CHAIN = 0x00010000;
inline constexpr std::uint32_t CERT_TRUST_CTL_IS_NOT_TIME_VALID = 0x00020000;
inline constexpr std::uint32_t CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID = 0x00040000;
inline constexpr std::uint32_t CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE = 0x00080000;
// The bits 0x00100000 through 0x00800000 are skipped. The flags resume at 0x01000000 and end at
// 0x08000000.
inline constexpr std::uint32_t CERT_TRUST_IS_OFFLINE_REVOCATION = 0x01000000;
inline constexpr std::uint32_t CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY = 0x02000000;
inline constexpr std::uint32_t CERT_TRUST_IS_EXPLICIT_DISTRUST = 0x04000000;
inline constexpr std::uint32_t CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT = 0x08000000;
} // namespace trust_error

// Info-status bits of a certificate chain.
namespace trust_info {
// These bits share numbers with trust_error; 0x00000001 is CERT_TRUST_IS_NOT_TIME_VALID there and
// CERT_TRUST_HAS_EXACT_MATCH_ISSUER here. So a status word must be tested only against the
// namespace that matches the field it came from.
inline constexpr std::uint32_t CERT_TRUST_HAS_EXACT_MATCH_ISSUER = 0x00000001;
inline constexpr std::uint32_t CERT_TRUST_HAS_KEY_MATCH_ISSUER = 0x00000002;
inline constexpr std::uint32_t CERT_TRUST_HAS_NAME_MATCH_ISSUER = 0x00000004;
inline constexpr std::uint32_t CERT_TRUST_IS_SELF_SIGNED = 0x00000008;
// The info flags skip from 0x00000008 to 0x00000100, leaving 0x10 through 0x80 unnamed.
inline constexpr std::uint32_t CERT_TRUST_HAS_PREFERRED_ISSUER = 0x00000100;
inline constexpr std::uint32_t CERT_TRUST_HAS_ISSUANCE_CHAIN_POLICY = 0x00000200;
inline constexpr std::uint32_t CERT_TRUST_HAS_VALID_NAME_CONSTRAINTS = 0x00000400;
inline constexpr std::uint32_t CERT_TRUST_IS_PEER_TRUSTED = 0x00000800;
inline constexpr std::uint32_t CERT_TRUST_HAS_CRL_VALIDITY_EXTENDED = 0x00001000;
inline constexpr std::uint32_t CERT_TRUST_IS_FROM_EXCLUSIVE_TRUST_STORE = 0x00002000;
// This is the highest info bit, set apart from the others at 0x00010000.
inline constexpr std::uint32_t CERT_TRUST_IS_COMPLEX_CHAIN = 0x00010000;
} // namespace trust_info

// A failed key-store, certificate or signature operation: the message is the Russian
// description, ErrorCode the numeric code (an HRESULT-style value of the catalogue, or an
// operating-system errno), ErrorMessage the code's symbolic name.
class ECryptoError : public platform::UserError
{
public:
    // Both strings are taken by value, so callers can move temporaries in without an extra copy.
    ECryptoError(QString description, std::uint32_t errorCode, QString errorName);

    // Catalogue codes are all 0x80090001 or above, while errno values are small positive numbers.
    // So the range of the value tells which kind a caught error carries.
    std::uint32_t ErrorCode() const { return m_errorCode; }
    // The reference points into the exception object, so copy the string if it must outlive the
    // caught exception.
    const QString &ErrorMessage() const { return m_errorName; }

private:
    // This is set only by the constructor; the class offers no way to change it afterwards.
    std::uint32_t m_errorCode;
    // This holds the symbolic name that ErrorMessage hands out, not the description text.
    QString m_errorName;
};

// Reasons of the CRL reason-code extension, in their declaration order.
enum class CRLReason {
    // No values are given explicitly, so the underlying values follow declaration order from zero:
    // unspecified is 0, keyCompromise is 1, and aACompromise is 9. Reordering or inserting entries
    // shifts every value after the change.
    unspecified,
    keyCompromise,
    cACompromise,
    affiliationChanged,
    superseded,
    cessationOfOperation,
    certificateHold,
    removeFromCRL,
    privilegeWithdrawn,
    aACompromise,
};

// The calling thread's last error code, which the signature layer sets right before it
// reports a failed step (the counterpart of the system's per-thread last error).
void SetLastCryptoError(std::uint32_t code);
// This returns the code most recently stored for the calling thread. Read it before any later
// failing step on the same thread stores another one.
std::uint32_t GetLastCryptoError();

// Nothing when `succeeded`; otherwise raises ECryptoError for the calling thread's last
// error code.
void CheckCryptoCall(bool succeeded);

// One row of the error catalogue: the code, its symbolic name and the Russian description.
struct CryptoErrorEntry
{
    // Rows in the catalogue are kept in ascending order of this field, so a new row must go in its
    // sorted place for the ordering promised below to hold.
    std::uint32_t code;
    // This is a plain C string owned by the catalogue, not by the caller.
    const char *name;
    // Decode it as UTF-8, for example with QString::fromUtf8, so that the Cyrillic text survives
    // the conversion.
    const char *description; // UTF-8
};

// The whole catalogue in ascending code order.
std::span<const CryptoErrorEntry> CryptoErrorCatalogue();

// The argument is a value from the codes namespace; an ECryptoError's ErrorCode can also be an
// errno.
QString CryptoErrorName(std::uint32_t code);
QString CryptoErrorText(std::uint32_t code);
// This takes a whole error-status word built from trust_error bits, which may have several bits
// set at once.
QString TrustErrorStatusText(std::uint32_t errorStatus);
// This takes the separate info-status word built from trust_info bits. Its values overlap with the
// error bits, so do not pass it an error-status word.
QString TrustInfoStatusText(std::uint32_t infoStatus);
// The parameter is a plain int, not CRLReason, so a CRLReason value must be converted with
// static_cast<int> before it is passed.
QString CRLReasonText(int reasonCode);

} // namespace signature
