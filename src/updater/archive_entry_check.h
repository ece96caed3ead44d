#pragma once

#include <QString>

namespace updater {

enum class EntryKind { File, Directory, SymbolicLink, HardLink, Other };

// One entry of an update archive as the archive names it: its path and, for a link, the
// link's target (a hard link's target is another path of the archive).
struct ArchiveEntry
{
    QString path;
    EntryKind kind = EntryKind::File;
    QString linkTarget;
};

// Where the entry goes inside the unpacked tree: its path relative to the tree's root with
// "." components and repeated or trailing "/" dropped ("./bin//quarrel" → "bin/quarrel");
// empty only for a folder naming the root itself. Throws platform::UserError naming the entry
// for anything that could land outside the tree or is no plain file: an absolute path, a ".."
// component, an empty name, a NUL or line break in a name, a symbolic link whose target is
// absolute or holds "..", a hard link to such a path, devices, pipes and sockets.
QString checkedEntryPath(const ArchiveEntry &entry);

} // namespace updater
