#pragma once

#include "fake_avest_control.h"

#include <QString>
#include <QStringList>

#include <dlfcn.h>

// A test's own hold on the fake companion library: dlopen gives the same object the signer
// loads, so the test scripts it and reads what the signer called.
struct FakeAvestHandle
{
    void *handle = nullptr;
    FakeAvestResetFn reset = nullptr;
    FakeAvestCallLogFn callLog = nullptr;
    FakeAvestFailNextFn failNext = nullptr;
    FakeAvestSetSignerFn setSigner = nullptr;
    FakeAvestAddAttributeCertificateFn addAttributeCertificate = nullptr;

    FakeAvestHandle() = default;
    FakeAvestHandle(const FakeAvestHandle &) = delete;
    FakeAvestHandle &operator=(const FakeAvestHandle &) = delete;
    ~FakeAvestHandle()
    {
        if (handle)
            dlclose(handle);
    }

    bool open(const char *path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        reset = reinterpret_cast<FakeAvestResetFn>(dlsym(handle, "FakeAvest_Reset"));
        callLog = reinterpret_cast<FakeAvestCallLogFn>(dlsym(handle, "FakeAvest_CallLog"));
        failNext = reinterpret_cast<FakeAvestFailNextFn>(dlsym(handle, "FakeAvest_FailNext"));
        setSigner = reinterpret_cast<FakeAvestSetSignerFn>(dlsym(handle, "FakeAvest_SetSigner"));
        addAttributeCertificate = reinterpret_cast<FakeAvestAddAttributeCertificateFn>(
            dlsym(handle, "FakeAvest_AddAttributeCertificate"));
        return reset && callLog && failNext && setSigner && addAttributeCertificate;
    }

    // Every call so far, one line each: "<entry point>(<numeric arguments>)".
    QString logText() const { return QString::fromLatin1(callLog()); }
    QStringList log() const { return logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The calls, by entry point name only.
    QStringList calls() const
    {
        QStringList names;
        for (const QString &line : log())
            names << line.section(QLatin1Char('('), 0, 0);
        return names;
    }
};
