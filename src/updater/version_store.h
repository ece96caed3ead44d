#pragma once

#include <QString>

namespace updater {

// The user's own installations of the client: DATA/versions/<version> holds one install tree
// each (bin/quarrel, bin/quarrel-updater, share/...), DATA/current links to the one in use
// and DATA/previous to the one before it, so that a rollback can go back. Links are relative
// ("versions/1.0.24.0") and replaced atomically: a new link under a temporary name, then
// rename(2) over the old one, so that a client started at any moment finds a whole version.
class VersionStore
{
public:
    // DATA is the folder given; userDefault() uses the desktop's data folder + "/quarrel".
    explicit VersionStore(QString dataFolder);
    static VersionStore userDefault();

    QString dataFolder() const { return m_data; }
    QString versionsFolder() const;
    QString versionFolder(const QString &version) const;
    QString currentLink() const;
    QString previousLink() const;
    // The client of the version in use, through the link: DATA/current/bin/quarrel.
    QString currentClient() const;

    // The version a link names ("1.0.24.0"); empty when the link is missing or points
    // elsewhere than into the versions folder.
    QString currentVersion() const;
    QString previousVersion() const;

    // Unpacks a gzip'd tar archive into versions/<version>: first into a temporary folder
    // beside it, then renamed, so that a refused or broken archive leaves nothing behind and
    // a version already there is replaced whole. Every entry is checked before it is written
    // (checkedEntryPath), the tree must hold bin/quarrel, and sizes are capped. Throws
    // platform::UserError.
    void installArchive(const QString &archivePath, const QString &version) const;

    // Points current at versions/<version>; what current pointed at before becomes previous
    // (unless it is the same version). Throws platform::UserError.
    void switchTo(const QString &version) const;

    // Points current back at previous and previous at what current was. Returns the version
    // now in use. Throws platform::UserError when there is no previous version.
    QString rollback() const;

    // The user's desktop entry DIR/quarrel.desktop (DIR: the desktop's applications folder
    // when empty), named as the system's entry so that it stands before it, starting
    // currentClient(). Throws platform::UserError.
    void writeDesktopEntry(const QString &applicationsFolder = QString()) const;

private:
    QString linkedVersion(const QString &link) const;
    void pointLink(const QString &link, const QString &version) const;

    QString m_data;
};

// Limits on what an archive may unpack to, against archives built to fill the disk.
constexpr qint64 MaxUnpackedBytes = qint64(2) * 1024 * 1024 * 1024;
constexpr int MaxArchiveEntries = 100'000;

} // namespace updater
