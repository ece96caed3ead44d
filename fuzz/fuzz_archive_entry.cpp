// No archive entry the check accepts lands outside the tree it is unpacked into: its place,
// resolved as the file system would from the root, stays below the root, and a link it makes
// leads, from the link's folder, to somewhere below the root as well.
#include "platform/user_error.h"
#include "updater/archive_entry_check.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The depth below the root a relative path reaches from `depth`, taking ".." as a step up;
// -1 once it rises above the root. An absolute path counts as leaving.
int depthAfter(const QString &path, int depth)
{
    if (path.startsWith(u'/'))
        return -1;
    for (const QString &part : path.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        depth += part == u".." ? -1 : 1;
        if (depth < 0)
            return -1;
    }
    return depth;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the kind; then the path, a NUL, and the link's target.
    const auto kind = updater::EntryKind(data[0] % 5);
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype separator = rest.indexOf('\0');
    updater::ArchiveEntry entry;
    entry.kind = kind;
    entry.path = QString::fromUtf8(separator < 0 ? rest : rest.left(separator));
    if (separator >= 0)
        entry.linkTarget = QString::fromUtf8(rest.mid(separator + 1));

    QString placed;
    try {
        placed = updater::checkedEntryPath(entry);
    } catch (const platform::UserError &) {
        return 0;
    }
    check(kind != updater::EntryKind::Other);
    check(!placed.startsWith(u'/') && !placed.endsWith(u'/') && !placed.contains(u"//"));
    const QStringList parts = placed.isEmpty() ? QStringList() : placed.split(u'/');
    for (const QString &part : parts)
        check(part != u".." && part != u"." && !part.isEmpty());
    check(depthAfter(placed, 0) == parts.size());
    check(!placed.isEmpty() || kind == updater::EntryKind::Directory);
    if (kind == updater::EntryKind::SymbolicLink)
        check(depthAfter(entry.linkTarget, int(parts.size()) - 1) >= 0);
    if (kind == updater::EntryKind::HardLink)
        check(depthAfter(entry.linkTarget, 0) > 0);
    return 0;
}
