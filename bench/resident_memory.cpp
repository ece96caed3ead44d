#include "resident_memory.h"

#include <QFile>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace bench {

namespace {

qint64 statusKilobytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The file's size reads as 0, so atEnd() would stop at once; readAll() reads to its end.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

qint64 residentKilobytes()
{
    return statusKilobytes("VmRSS");
}

qint64 peakResidentKilobytes()
{
    return statusKilobytes("VmHWM");
}

bool resetPeakResident()
{
    // "5" resets the peak resident size to the current one (Linux 4.0 and later).
    // Written with one unbuffered write: the file takes commands, not contents.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool done = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return done;
}

void releaseFreeMemory()
{
    // The kernel updates the peak only when memory is unmapped, not when the allocator
    // merely marks it unused; a fixed mapping threshold makes every large block an
    // unmapping of its own when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);
}

} // namespace bench
