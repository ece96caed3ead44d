#pragma once

// Control entry points of the fake Avest library, for the tests that drive it. The tests
// open the library with dlopen (the same object the signer loads) and look these up.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets the call log, the failures, the signer and the attribute certificates.
typedef void (*FakeAvestResetFn)(void);
// Every call so far, one line each: "<entry point>(<numeric arguments>)", pointers written
// as "p" (set) or "0" (nil), handles as their numbers.
typedef const char *(*FakeAvestCallLogFn)(void);
// The next call of `entryPoint` returns `code` instead of doing its work.
typedef void (*FakeAvestFailNextFn)(const char *entryPoint, uint32_t code);
// The key and certificate AvCmMsgSign signs with: a PKCS#12 file and its password.
typedef int (*FakeAvestSetSignerFn)(const char *pkcs12Path, const char *password);
// Adds an attribute certificate that the enumerations return: its attributes as
// "oid=value" lines separated by "\n".
typedef void (*FakeAvestAddAttributeCertificateFn)(const char *attributes);
// The status AvCmVerifyCertStatus reports for attribute certificates.
typedef void (*FakeAvestSetCertStatusFn)(uint32_t status);
// The data last imported with AvCmImport, and its length.
typedef const void *(*FakeAvestImportedFn)(uint32_t *length);

#ifdef __cplusplus
}
#endif
