/*
 * Loads the Avest shared library with dlopen and fills the process-wide AvestEntryPoints table
 * through dlsym. It counts holders under one mutex, so several signers share one loaded copy.
 * acquire loads the library and calls AvCmInit(1) only for the first holder; release undoes that
 * for the last one. unloadLocked closes the handle and nulls every table entry. CheckAvestResult
 * turns a nonzero result into a platform::UserError, asking the library for its text only while
 * the table holds AvCmGetErrorInfo.
 */
#include "signature/avest_library.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

namespace signature {

AvestEntryPointTable AvestEntryPoints;

namespace {

QMutex g_mutex;
void *g_handle = nullptr;
// Outstanding acquire calls; meaningful only while g_handle is set.
int g_holders = 0;

constexpr int kErrorBadFormat = 193;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorGeneralFailure = 31;

template <typename Fn>
bool lookUp(void *handle, const char *name, Fn &entry)
{
    entry = reinterpret_cast<Fn>(dlsym(handle, name));
    return entry != nullptr;
}

// In the order of the table, each checked right after its look-up.
bool lookUpAll(void *handle)
{
    AvestEntryPointTable &t = AvestEntryPoints;
    // && stops at the first missing name and leaves the later entries null. The caller then
    // unloads, which nulls the rest.
    return lookUp(handle, "AvCmGetErrorInfo", t.AvCmGetErrorInfo) && lookUp(handle, "AvCmCloseHandle", t.AvCmCloseHandle)
        && lookUp(handle, "AvCmInit", t.AvCmInit) && lookUp(handle, "AvCmLogin", t.AvCmLogin)
        && lookUp(handle, "AvCmLogout", t.AvCmLogout) && lookUp(handle, "AvCmOpenMsg", t.AvCmOpenMsg)
        && lookUp(handle, "AvCmMsgSetAttribute", t.AvCmMsgSetAttribute) && lookUp(handle, "AvCmMsgSign", t.AvCmMsgSign)
        && lookUp(handle, "AvCmGetMsg", t.AvCmGetMsg) && lookUp(handle, "AvCmOpenCertEnum", t.AvCmOpenCertEnum)
        && lookUp(handle, "AvCmGetCertAttr", t.AvCmGetCertAttr)
        && lookUp(handle, "AvCmVerifyCertStatus", t.AvCmVerifyCertStatus)
        && lookUp(handle, "AvCmEnumGet", t.AvCmEnumGet) && lookUp(handle, "AvCmGetMsgParam", t.AvCmGetMsgParam)
        && lookUp(handle, "AvCmGetMsgSign", t.AvCmGetMsgSign)
        && lookUp(handle, "AvCmFindCertBySign", t.AvCmFindCertBySign)
        && lookUp(handle, "AvCmMsgVerifySign", t.AvCmMsgVerifySign)
        && lookUp(handle, "AvCmGetSignAttr", t.AvCmGetSignAttr)
        && lookUp(handle, "AvCmSetMsgContent", t.AvCmSetMsgContent) && lookUp(handle, "AvCmImport", t.AvCmImport);
}

void unloadLocked()
{
    if (g_handle)
        dlclose(g_handle);
    g_handle = nullptr;
    // Resetting to a default table nulls every pointer, and release and CheckAvestResult test for
    // exactly that before calling.
    AvestEntryPoints = AvestEntryPointTable();
}

// The loader's reason as a Windows-style code, for the support desk.
int loadFailureCode(const QString &reason)
{
    // The dlerror text is matched by substring. E.g. "…: invalid ELF header" gives 193, "…:
    // Permission denied" gives 5, anything else 31.
    if (reason.contains(QLatin1String("ELF")) || reason.contains(QLatin1String("file too short")))
        return kErrorBadFormat;
    if (reason.contains(QLatin1String("Permission denied")))
        return kErrorAccessDenied;
    return kErrorGeneralFailure;
}

} // namespace

namespace AvestLibrary {

bool acquire(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    // Already loaded: this is one more hold, whatever path is passed now.
    if (g_handle) {
        ++g_holders;
        return true;
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here rather than
    // at a first call.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const QString reason = QString::fromLocal8Bit(dlerror());
        // A dependency that is not there counts as the library not being there.
        if (reason.contains(QLatin1String("No such file or directory")))
            return false;
        throw platform::UserError(QStringLiteral("сбой при обращении к AvestCSP : код ошибки ")
                                  + QString::number(loadFailureCode(reason)));
    }
    // Stored before the look-ups so that unloadLocked can close it on either failure below.
    g_handle = handle;
    if (!lookUpAll(handle)) {
        unloadLocked();
        return false;
    }
    // The failure goes through CheckAvestResult while the table is still filled, so the library's
    // error text can be fetched. The raise is then swallowed and the library unloaded.
    try {
        CheckAvestResult(QStringLiteral("AvCmInit"), AvestEntryPoints.AvCmInit(1), 0);
    } catch (const platform::UserError &) {
        unloadLocked();
        return false;
    }
    g_holders = 1;
    return true;
}

void release()
{
    QMutexLocker lock(&g_mutex);
    // A release without a matching acquire does nothing, which keeps the count from going
    // negative.
    if (g_holders <= 0)
        return;
    if (--g_holders > 0)
        return;
    // Counterpart of AvCmInit(1) in acquire; its result is not checked.
    if (AvestEntryPoints.AvCmInit)
        AvestEntryPoints.AvCmInit(2);
    unloadLocked();
}

bool isLoaded()
{
    QMutexLocker lock(&g_mutex);
    return g_handle != nullptr;
}

} // namespace AvestLibrary

void CheckAvestResult(const QString &operation, AvCmResult code, AvCmHandle session)
{
    if (code == 0)
        return;
    QString text;
    if (AvestEntryPoints.AvCmGetErrorInfo) {
        std::uint32_t length = 0;
        // With a null buffer this call only reports the length.
        AvestEntryPoints.AvCmGetErrorInfo(session, code, 1, nullptr, &length, 8);
        // The length counts the terminating zero; a library claiming more than 64 KiB is
        // not trusted with our memory.
        if (length > 1 && length <= 64 * 1024) {
            QByteArray buffer(qsizetype(length), '\0');
            std::uint32_t filled = length;
            if (AvestEntryPoints.AvCmGetErrorInfo(session, code, 1, buffer.data(), &filled, 8) == 0) {
                // Drops the last byte, the terminator counted in length, and then everything from
                // any earlier zero.
                buffer.truncate(qsizetype(length) - 1);
                const qsizetype zero = buffer.indexOf('\0');
                if (zero >= 0)
                    buffer.truncate(zero);
                text = platform::fromAnsi(buffer);
            }
        }
    }
    // E.g. code 0xE82A0125 shows as 37 and 0xE82A0126 as 38; a code below the base wraps to a
    // large unsigned number. text stays empty when the library gave none.
    throw platform::UserError(text + QStringLiteral(" (") + operation + QStringLiteral(") ")
                              + QString::number(std::uint32_t(code - kAvestErrorBase)));
}

} // namespace signature
