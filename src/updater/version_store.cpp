/*
 * Installs, switches and rolls back per-user client versions under one data folder. installArchive
 * streams a tar archive through libarchive into a temporary folder beside versions/, checks each
 * entry name with checkedEntryPath and caps entries and bytes, requires an executable bin/quarrel,
 * then renames the tree into versions/<version>. switchTo and rollback only rewrite the current
 * and previous symlinks through pointLink, and linkedVersion reads them back, accepting only
 * targets of the form versions/<safe version>. Every failure is thrown as platform::UserError
 * through fail(), so callers see a single exception type.
 */
#include "updater/version_store.h"

#include "platform/user_error.h"
#include "updater/archive_entry_check.h"
#include "updater/updater_arguments.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace updater {

namespace {

// The folder's name is both the folder on disk and the prefix of the relative link targets that
// pointLink writes and linkedVersion parses, so the two always agree.
const QString VersionsName = u"versions"_s;

// Each error path of this file ends here, and the message is text meant for the user.
[[noreturn]] void fail(const QString &message)
{
    throw platform::UserError(message);
}

// Reads errno when called, so it must run right after the failing system call; pointLink saves it
// before unlink for that reason.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A 64-bit random number in base 36, at most 13 characters, keeps temporary link and folder names
// apart from leftovers of earlier or concurrent runs.
QString randomSuffix()
{
    return QString::number(QRandomGenerator::system()->generate64(), 36);
}

// Deleters for unique_ptr, so the reader and the disk writer are freed on every exit, including
// the exceptions fail() throws.
struct ReaderFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriterFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};

QString archiveError(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : u"неизвестная ошибка"_s;
}

// Builds the ArchiveEntry that checkedEntryPath judges, preferring the UTF-8 name and falling back
// to the locale-encoded one. A hard link is recognised by its link name whatever its file type and
// returns early; any type other than file, directory or symlink becomes Other.
ArchiveEntry describe(archive_entry *entry)
{
    const auto text = [](const char *utf8, const char *local) {
        return utf8 ? QString::fromUtf8(utf8) : local ? QString::fromLocal8Bit(local) : QString();
    };
    ArchiveEntry described;
    described.path = text(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
    if (archive_entry_hardlink(entry) || archive_entry_hardlink_utf8(entry)) {
        described.kind = EntryKind::HardLink;
        described.linkTarget = text(archive_entry_hardlink_utf8(entry), archive_entry_hardlink(entry));
        return described;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        described.kind = EntryKind::File;
        break;
    case AE_IFDIR:
        described.kind = EntryKind::Directory;
        break;
    case AE_IFLNK:
        described.kind = EntryKind::SymbolicLink;
        described.linkTarget = text(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
        break;
    default:
        described.kind = EntryKind::Other;
    }
    return described;
}

// Streams one file's blocks from reader to disk writer; `total` runs across all entries, so the
// MaxUnpackedBytes cap applies to the whole archive, e.g. three 1 GB files fail during the third.
void copyData(archive *in, archive *out, qint64 &total)
{
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int read = archive_read_data_block(in, &block, &size, &offset);
        if (read == ARCHIVE_EOF)
            return;
        // Warnings and OK pass; only results below ARCHIVE_WARN stop the install.
        if (read < ARCHIVE_WARN)
            fail(u"Архив обновления повреждён: %1"_s.arg(archiveError(in)));
        total += qint64(size);
        // The cap is reported in gibibytes: 2^31 shifted right by 30 is 2.
        if (total > MaxUnpackedBytes)
            fail(u"Архив обновления отклонён: распакованные файлы больше %1 ГБ"_s.arg(MaxUnpackedBytes >> 30));
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
            fail(u"Не удалось записать файл обновления: %1"_s.arg(archiveError(out)));
    }
}

// Unpacks into `root`, which exists and is empty. Names are checked by our own rule before
// anything is written; libarchive's own guards against links and ".." stand behind it. Owners
// are not restored and set-id bits are dropped.
void unpack(const QString &archivePath, const QString &root)
{
    const std::unique_ptr<archive, ReaderFree> in(archive_read_new());
    const std::unique_ptr<archive, WriterFree> out(archive_write_disk_new());
    if (!in || !out)
        fail(u"Недостаточно памяти для распаковки обновления"_s);
    // Only the gzip filter and the tar format are enabled on the reader.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // Without ARCHIVE_EXTRACT_OWNER the files belong to the user running this; SECURE_SYMLINKS
    // refuses to write through a symlink an earlier entry made, and SECURE_NODOTDOT refuses names
    // with "..".
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                  | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        fail(u"Архив обновления не читается: %1"_s.arg(archiveError(in.get())));

    int entries = 0;
    qint64 total = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int header = archive_read_next_header(in.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header < ARCHIVE_WARN)
            fail(u"Архив обновления повреждён: %1"_s.arg(archiveError(in.get())));
        // Counts every header, the skipped root entry included, so the 100 001st entry of any kind
        // is refused.
        if (++entries > MaxArchiveEntries)
            fail(u"Архив обновления отклонён: в нём больше %1 элементов"_s.arg(MaxArchiveEntries));
        const ArchiveEntry described = describe(entry);
        // The path relative to the archive root as checkedEntryPath accepts it; empty means the
        // root folder.
        const QString relative = checkedEntryPath(described);
        if (relative.isEmpty())
            continue; // the root folder itself
        // The name is made absolute under root, so libarchive writes the entry inside the staging
        // folder whatever the archive called it.
        archive_entry_set_pathname_utf8(entry, (root + u'/' + relative).toUtf8().constData());
        // A hard link's target is an archive name too, so it is checked as if it named a file and
        // rebased under root the same way.
        if (described.kind == EntryKind::HardLink)
            archive_entry_set_hardlink_utf8(entry, (root + u'/' + checkedEntryPath({described.linkTarget, EntryKind::File, {}}))
                                                       .toUtf8()
                                                       .constData());
        // The 0755 mask keeps owner rwx and group/other r-x only, and the owner bits added make
        // sure the tree can later be replaced and removed; e.g. 0444 becomes 0644 and 04755
        // becomes 0755. Symlinks keep their mode.
        if (described.kind == EntryKind::Directory)
            archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0700);
        else if (described.kind != EntryKind::SymbolicLink)
            archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0600);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            fail(u"Не удалось распаковать «%1»: %2"_s.arg(relative, archiveError(out.get())));
        // Only regular files with a declared size carry data; other entries get their header
        // alone.
        if (described.kind == EntryKind::File && archive_entry_size(entry) > 0)
            copyData(in.get(), out.get(), total);
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            fail(u"Не удалось распаковать «%1»: %2"_s.arg(relative, archiveError(out.get())));
    }
    // Closing the writer can still fail after every entry succeeded, as libarchive applies some
    // directory metadata only at close.
    if (archive_write_close(out.get()) < ARCHIVE_WARN)
        fail(u"Не удалось завершить распаковку обновления: %1"_s.arg(archiveError(out.get())));
}

// A real executable file, not a symlink, since currentClient() starts it through the current link.
void requireClient(const QString &root)
{
    const QFileInfo client(root + u"/bin/quarrel"_s);
    if (!client.isFile() || client.isSymLink() || !client.isExecutable())
        fail(u"Архив обновления отклонён: в нём нет программы bin/quarrel"_s);
}

// Versions become folder and link names, so installArchive and switchTo run this before using one.
void requireSafeVersion(const QString &version)
{
    if (!isSafeVersion(version))
        fail(u"Недопустимая версия обновления «%1»"_s.arg(version));
}

// An Exec value per the desktop entry format: quoted, with its reserved characters escaped.
QString desktopExecArgument(const QString &path)
{
    // In the file, a$b is written as a\\$b, a backslash as four backslashes, and 50% as 50%%, the
    // Exec form of a literal percent sign.
    QString escaped;
    for (const QChar c : path) {
        // A backslash for the quoting, doubled for the string value; a backslash itself is
        // one of the escaped characters and so doubled twice.
        if (c == u'\\')
            escaped += u"\\\\\\\\"_s;
        else if (c == u'"' || c == u'`' || c == u'$')
            escaped += u"\\\\"_s + c;
        else
            escaped += c;
    }
    escaped.replace(u'%', u"%%"_s);
    return u'"' + escaped + u'"';
}

} // namespace

VersionStore::VersionStore(QString dataFolder) : m_data(std::move(dataFolder))
{
}

VersionStore VersionStore::userDefault()
{
    return VersionStore(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quarrel"_s);
}

QString VersionStore::versionsFolder() const
{
    return m_data + u'/' + VersionsName;
}

QString VersionStore::versionFolder(const QString &version) const
{
    return versionsFolder() + u'/' + version;
}

QString VersionStore::currentLink() const
{
    return m_data + u"/current"_s;
}

QString VersionStore::previousLink() const
{
    return m_data + u"/previous"_s;
}

QString VersionStore::currentClient() const
{
    return currentLink() + u"/bin/quarrel"_s;
}

QString VersionStore::currentVersion() const
{
    return linkedVersion(currentLink());
}

QString VersionStore::previousVersion() const
{
    return linkedVersion(previousLink());
}

QString VersionStore::linkedVersion(const QString &link) const
{
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const QString text = QFile::decodeName(QByteArray(target, qsizetype(length)));
    const QString prefix = VersionsName + u'/';
    if (!text.startsWith(prefix))
        return {};
    const QString version = text.mid(prefix.size());
    return isSafeVersion(version) ? version : QString();
}

// symlink(2) will not overwrite, so the link is made under a fresh name first and rename(2)
// replaces the old one in a single step; if that fails, the temporary link is removed.
void VersionStore::pointLink(const QString &link, const QString &version) const
{
    const QByteArray target = QFile::encodeName(VersionsName + u'/' + version);
    const QByteArray temporary = QFile::encodeName(link + u".new-"_s + randomSuffix());
    if (::symlink(target.constData(), temporary.constData()) != 0)
        fail(u"Не удалось создать ссылку «%1»: %2"_s.arg(QFile::decodeName(temporary), systemError()));
    if (::rename(temporary.constData(), QFile::encodeName(link).constData()) != 0) {
        const QString reason = systemError();
        ::unlink(temporary.constData());
        fail(u"Не удалось переключить «%1» на версию %2: %3"_s.arg(link, version, reason));
    }
}

void VersionStore::installArchive(const QString &archivePath, const QString &version) const
{
    requireSafeVersion(version);
    if (!QDir().mkpath(versionsFolder()))
        fail(u"Не удалось создать папку «%1»"_s.arg(versionsFolder()));
    // Beside its final place, so that the rename stays on one file system.
    QTemporaryDir staging(versionsFolder() + u"/.unpack-"_s + version + u"-XXXXXX"_s);
    if (!staging.isValid())
        fail(u"Не удалось создать временную папку в «%1»: %2"_s.arg(versionsFolder(), staging.errorString()));
    // A throw from here until the rename leaves the staging folder to QTemporaryDir, which deletes
    // it when destroyed.
    unpack(archivePath, staging.path());
    requireClient(staging.path());
    // QTemporaryDir creates its folder private to the owner; this widens it to 0755 like the
    // folders inside.
    QFile::setPermissions(staging.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther);

    const QString target = versionFolder(version);
    const QByteArray targetName = QFile::encodeName(target);
    QString replaced;
    // isSymLink also catches a dangling link, which exists() does not report.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // The old tree steps aside first; the current link may point at it and finds the new
        // one under the same name a moment later.
        replaced = versionsFolder() + u"/.replaced-"_s + version + u'-' + randomSuffix();
        if (::rename(targetName.constData(), QFile::encodeName(replaced).constData()) != 0)
            fail(u"Не удалось заменить папку «%1»: %2"_s.arg(target, systemError()));
    }
    if (::rename(QFile::encodeName(staging.path()).constData(), targetName.constData()) != 0) {
        const QString reason = systemError();
        // Puts the old tree back, so a failed install leaves versions/<version> as it was.
        if (!replaced.isEmpty())
            ::rename(QFile::encodeName(replaced).constData(), targetName.constData());
        fail(u"Не удалось поместить обновление в «%1»: %2"_s.arg(target, reason));
    }
    // The tree now lives under the version's name; auto-removal is turned off so nothing is
    // deleted at the old path.
    staging.setAutoRemove(false);
    if (!replaced.isEmpty())
        QDir(replaced).removeRecursively();
}

void VersionStore::switchTo(const QString &version) const
{
    requireSafeVersion(version);
    if (!QFileInfo(versionFolder(version)).isDir())
        fail(u"Версия %1 не установлена"_s.arg(version));
    // previous changes only when the version changes, so switching to the version already current
    // keeps the rollback target.
    const QString before = currentVersion();
    if (!before.isEmpty() && before != version)
        pointLink(previousLink(), before);
    pointLink(currentLink(), version);
}

// current moves first, so if the second step fails the switch back has still happened; e.g.
// current 2 and previous 1 become current 1 and previous 2, and a second rollback swaps them back.
QString VersionStore::rollback() const
{
    const QString previous = previousVersion();
    if (previous.isEmpty() || !QFileInfo(versionFolder(previous)).isDir())
        fail(u"Нет предыдущей версии программы, к которой можно вернуться"_s);
    const QString current = currentVersion();
    pointLink(currentLink(), previous);
    if (!current.isEmpty() && current != previous)
        pointLink(previousLink(), current);
    return previous;
}

void VersionStore::writeDesktopEntry(const QString &applicationsFolder) const
{
    // An empty argument means the desktop's applications folder.
    const QString folder = applicationsFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                               : applicationsFolder;
    if (!QDir().mkpath(folder))
        fail(u"Не удалось создать папку «%1»"_s.arg(folder));
    // Exec names the path through the current link, cleaned of doubled slashes, so the entry keeps
    // starting whichever version is current without being rewritten.
    const QString text = u"[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Quarrel\n"
                         "GenericName=Exchange bid submission\n"
                         "GenericName[ru]=Подача биржевых заявок\n"
                         "Comment[ru]=Подготовка заявок с формульным ценообразованием и подача их на биржевые торги\n"
                         "Exec=%1\n"
                         "Icon=quarrel\n"
                         "Terminal=false\n"
                         "Categories=Office;Finance;\n"
                         "StartupWMClass=quarrel\n"_s.arg(desktopExecArgument(QDir::cleanPath(currentClient())));
    // QSaveFile writes beside the entry and replaces it only on commit, so a failed write leaves
    // an earlier entry whole.
    QSaveFile file(folder + u"/quarrel.desktop"_s);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(u"Не удалось записать ярлык программы «%1»: %2"_s.arg(file.fileName(), file.errorString()));
}

} // namespace updater
