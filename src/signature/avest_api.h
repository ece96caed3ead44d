#pragma once

// The C interface of the Avest companion library, as its 20 entry points are called.
// Every entry point returns 0 on success or an Avest error code.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t AvCmHandle;
typedef uint32_t AvCmResult;

// The filter of AvCmOpenCertEnum: the attribute looked for (803, attribute certificates), a
// word that carries no value, and a parameter (nil, or the message whose certificates are
// meant).
typedef struct AvCmCertEnumFilter {
    uint32_t attribute;
    uint32_t reserved;
    const void *param;
} AvCmCertEnumFilter;

// The parameter of AvCmVerifyCertStatus: a kind (1025) and a pointer to its value (1026).
typedef struct AvCmStatusParam {
    uint32_t kind;
    const uint32_t *value;
} AvCmStatusParam;

typedef AvCmResult (*AvCmGetErrorInfoFn)(AvCmHandle session, AvCmResult code, uint32_t param, char *buffer,
                                         uint32_t *length, uint32_t flags);
typedef AvCmResult (*AvCmCloseHandleFn)(AvCmHandle handle, uint32_t flags);
typedef AvCmResult (*AvCmInitFn)(uint32_t flags);
typedef AvCmResult (*AvCmLoginFn)(uint32_t paramCount, const void *params, AvCmHandle *session, uint32_t flags);
typedef AvCmResult (*AvCmLogoutFn)(AvCmHandle session, uint32_t flags);
typedef AvCmResult (*AvCmOpenMsgFn)(AvCmHandle session, const void *data, uint32_t length, AvCmHandle *message,
                                    uint32_t flags);
typedef AvCmResult (*AvCmMsgSetAttributeFn)(AvCmHandle message, uint32_t attribute, const void *value,
                                            uint32_t param1, uint32_t param2, uint32_t flags);
typedef AvCmResult (*AvCmMsgSignFn)(AvCmHandle message, uint32_t flags);
typedef AvCmResult (*AvCmGetMsgFn)(AvCmHandle message, void *buffer, uint32_t *length, uint32_t flags);
typedef AvCmResult (*AvCmOpenCertEnumFn)(AvCmHandle session, uint32_t kind, const void *filter,
                                         AvCmHandle *enumeration, uint32_t flags);
typedef AvCmResult (*AvCmGetCertAttrFn)(AvCmHandle certificate, uint32_t attribute, void *index, void *buffer,
                                        uint32_t *length, uint32_t flags);
typedef AvCmResult (*AvCmVerifyCertStatusFn)(AvCmHandle certificate, uint32_t kind, const void *param,
                                             uint32_t *status, uint32_t *result, uint32_t flags);
typedef AvCmResult (*AvCmEnumGetFn)(AvCmHandle enumeration, AvCmHandle *certificate, uint32_t flags);
typedef AvCmResult (*AvCmGetMsgParamFn)(AvCmHandle message, uint32_t param, void *buffer, uint32_t *length,
                                        uint32_t flags);
typedef AvCmResult (*AvCmGetMsgSignFn)(AvCmHandle message, uint32_t index, AvCmHandle *signature, uint32_t flags);
typedef AvCmResult (*AvCmFindCertBySignFn)(AvCmHandle signature, AvCmHandle *certificate, uint32_t flags);
typedef AvCmResult (*AvCmMsgVerifySignFn)(AvCmHandle message, AvCmHandle certificate, uint32_t flags);
typedef AvCmResult (*AvCmGetSignAttrFn)(AvCmHandle signature, uint32_t attribute, uint32_t index, void *buffer,
                                        uint32_t *length, uint32_t flags);
typedef AvCmResult (*AvCmSetMsgContentFn)(AvCmHandle message, const void *data, uint32_t length, uint32_t flags);
typedef AvCmResult (*AvCmImportFn)(AvCmHandle session, uint32_t kind, const void *data, uint32_t length,
                                   uint32_t param1, uint32_t param2, uint32_t flags);

#ifdef __cplusplus
}
#endif
