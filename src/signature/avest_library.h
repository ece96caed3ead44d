#pragma once

#include "signature/avest_api.h"

#include <QString>

namespace signature {

// The 20 entry points of the Avest companion library, in the order they are looked up.
// One table for the whole program; filled while any signer holds the library.
struct AvestEntryPointTable
{
    AvCmGetErrorInfoFn AvCmGetErrorInfo = nullptr;
    AvCmCloseHandleFn AvCmCloseHandle = nullptr;
    AvCmInitFn AvCmInit = nullptr;
    AvCmLoginFn AvCmLogin = nullptr;
    AvCmLogoutFn AvCmLogout = nullptr;
    AvCmOpenMsgFn AvCmOpenMsg = nullptr;
    AvCmMsgSetAttributeFn AvCmMsgSetAttribute = nullptr;
    AvCmMsgSignFn AvCmMsgSign = nullptr;
    AvCmGetMsgFn AvCmGetMsg = nullptr;
    AvCmOpenCertEnumFn AvCmOpenCertEnum = nullptr;
    AvCmGetCertAttrFn AvCmGetCertAttr = nullptr;
    AvCmVerifyCertStatusFn AvCmVerifyCertStatus = nullptr;
    AvCmEnumGetFn AvCmEnumGet = nullptr;
    AvCmGetMsgParamFn AvCmGetMsgParam = nullptr;
    AvCmGetMsgSignFn AvCmGetMsgSign = nullptr;
    AvCmFindCertBySignFn AvCmFindCertBySign = nullptr;
    AvCmMsgVerifySignFn AvCmMsgVerifySign = nullptr;
    AvCmGetSignAttrFn AvCmGetSignAttr = nullptr;
    AvCmSetMsgContentFn AvCmSetMsgContent = nullptr;
    AvCmImportFn AvCmImport = nullptr;
};

extern AvestEntryPointTable AvestEntryPoints;

// Error codes of the Avest library that the signer tells apart.
inline constexpr AvCmResult kAvestErrorBase = 0xE82A0100;
inline constexpr AvCmResult kAvestNoMoreItems = 0xE82A0125;
inline constexpr AvCmResult kAvestNotFound = 0xE82A0126;

// The process-wide hold on the Avest library: the first holder loads it, fills the table
// and calls AvCmInit(1); the last one calls AvCmInit(2), unloads it and clears the table.
namespace AvestLibrary {

// Takes a hold on the library at `path`, loading it when nobody holds it. Returns false,
// holding nothing, when there is no Avest route: the file or one of its dependencies is
// missing, an entry point is missing, or AvCmInit fails. Another load failure raises
// platform::UserError "сбой при обращении к AvestCSP : код ошибки " + a Windows-style code
// (193 not a loadable library, 5 access denied, 31 any other failure).
bool acquire(const QString &path);
void release();
bool isLoaded();

} // namespace AvestLibrary

// Nothing for code 0; otherwise raises platform::UserError with the library's text for the
// code, " (", the operation (or step) name, ") " and code − 0xE82A0100 as unsigned decimal.
void CheckAvestResult(const QString &operation, AvCmResult code, AvCmHandle session);

} // namespace signature
