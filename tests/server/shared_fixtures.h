#pragma once

// Real data packets written by other programs, kept beside the source tree. CTest names
// their folder in QUARREL_SHARED_DIR; a test run by hand without it skips them, but a
// folder that was named and is missing is a failure: a skip would hide lost coverage.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

namespace fixtures {

inline QString sharedDir()
{
    return qEnvironmentVariable("QUARREL_SHARED_DIR");
}

inline QString dataPacketDir()
{
    return QDir::cleanPath(sharedDir() + QStringLiteral("/fixtures/datapackets")) + u'/';
}

// The bytes of a real packet, or a null array when it cannot be read.
inline QByteArray dataPacket(const QString &name)
{
    QFile file(dataPacketDir() + name);
    if (sharedDir().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace fixtures

// Declares `var` with the packet's bytes; leaves the test function when it is missing.
#define QUARREL_REQUIRE_DATA_PACKET(var, name)                                                         \
    const QByteArray var = fixtures::dataPacket(name);                                                 \
    do {                                                                                               \
        if (var.isNull()) {                                                                            \
            if (fixtures::sharedDir().isEmpty())                                                       \
                QSKIP("real data packets not given (QUARREL_SHARED_DIR is not set)");                  \
            QFAIL(qPrintable(QStringLiteral("real data packet not found: ") + fixtures::dataPacketDir() \
                             + (name)));                                                               \
        }                                                                                              \
    } while (false)
