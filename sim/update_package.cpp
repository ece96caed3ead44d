#include "sim/update_package.h"

#include "platform/user_error.h"
#include "signature/cms_signing.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

// Deleters so that unique_ptr frees the writer and each entry on every path, including when fail
// throws mid-archive.
struct WriterFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

// Write callback for archive_write_open: the client data pointer is the result QByteArray, and
// returning the full size reports every byte as taken.
la_ssize_t appendToBuffer(archive *, void *buffer, const void *data, size_t size)
{
    static_cast<QByteArray *>(buffer)->append(static_cast<const char *>(data), qsizetype(size));
    return la_ssize_t(size);
}

[[noreturn]] void fail(const QString &what, archive *a)
{
    // Appends libarchive's last error message for the writer to the step or item path that failed.
    throw platform::UserError(u"Cannot pack the update (%1): %2"_s.arg(what, QString::fromUtf8(archive_error_string(a))));
}

pki::IssuedCertificate signingCertificate(const pki::IssuedCertificate &issuer)
{
    pki::CertificateRequest request;
    request.subject = {{u"CN"_s, u"Служба обновлений ЗЕЛМ (exchange-sim)"_s}, {u"O"_s, u"ЗЕЛМ"_s}};
    request.keyUsage = u"critical,digitalSignature"_s;
    // A new signing certificate is issued for each signature, with only a subject and key usage
    // set.
    const pki::IssuedCertificate certificate = pki::makeCertificate(request, issuer);
    if (certificate.isNull())
        throw platform::UserError(u"Cannot make the update's signing certificate"_s);
    return certificate;
}

QByteArray signArchive(const QByteArray &archive, const pki::IssuedCertificate &issuer)
{
    const pki::IssuedCertificate signer = signingCertificate(issuer);
    // Detached: the signature covers the archive bytes without containing them, and is stamped
    // with the current UTC time.
    return signature::signDetached(signer.key(), signer.x509(), archive, QDateTime::currentDateTimeUtc());
}

const QByteArray ArchiveType = "application/gzip";

} // namespace

std::optional<UpdatePackageVariant> parseUpdatePackageVariant(const QString &text)
{
    // Exact, case-sensitive match of the lowercase variant names; any other text gives nullopt.
    if (text == u"good")
        return UpdatePackageVariant::Good;
    if (text == u"tampered")
        return UpdatePackageVariant::Tampered;
    if (text == u"unsigned")
        return UpdatePackageVariant::Unsigned;
    if (text == u"foreign")
        return UpdatePackageVariant::Foreign;
    if (text == u"cut")
        return UpdatePackageVariant::Cut;
    return std::nullopt;
}

QByteArray writeTarGz(const QList<TarItem> &items)
{
    QByteArray result;
    const std::unique_ptr<archive, WriterFree> out(archive_write_new());
    if (!out)
        throw platform::UserError(u"Cannot pack the update: out of memory"_s);
    archive_write_add_filter_gzip(out.get());
    // Restricted pax writes pax extended headers only for entries that need them, such as long or
    // non-ASCII paths.
    archive_write_set_format_pax_restricted(out.get());
    // No padding of the compressed stream to a whole tape block.
    archive_write_set_bytes_in_last_block(out.get(), 1);
    if (archive_write_open(out.get(), &result, nullptr, appendToBuffer, nullptr) != ARCHIVE_OK)
        fail(u"open"_s, out.get());
    // Every entry gets the same modification time, the moment of packing.
    const time_t now = time_t(QDateTime::currentSecsSinceEpoch());
    for (const TarItem &item : items) {
        const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), item.path.toUtf8().constData());
        archive_entry_set_mtime(entry.get(), now, 0);
        // Only the permission bits go here; the file type is set per kind below.
        archive_entry_set_perm(entry.get(), mode_t(item.permissions));
        switch (item.kind) {
        case TarItem::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The size must be set before the header is written, since the header records it and
            // the data written must match it.
            archive_entry_set_size(entry.get(), item.content.size());
            break;
        case TarItem::Kind::Directory:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case TarItem::Kind::SymbolicLink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(entry.get(), item.content.constData());
            break;
        case TarItem::Kind::HardLink:
            // A hard link is a regular-file entry naming an earlier path of the archive; it
            // carries no data, since only File items write data below.
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink_utf8(entry.get(), item.content.constData());
            break;
        }
        if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK)
            fail(item.path, out.get());
        // Empty files and every non-file item write no data.
        if (item.kind == TarItem::Kind::File && !item.content.isEmpty()
            && archive_write_data(out.get(), item.content.constData(), size_t(item.content.size())) != item.content.size())
            fail(item.path, out.get());
    }
    // Closing flushes the rest of the gzip stream through appendToBuffer, so result is complete
    // only after this succeeds.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        fail(u"close"_s, out.get());
    return result;
}

QList<TarItem> treeItems(const QString &folder)
{
    const QDir root(folder);
    if (!root.exists())
        throw platform::UserError(u"The update tree %1 does not exist"_s.arg(folder));
    QStringList paths;
    // Without FollowSymlinks, a link to a folder is listed but not descended into; hidden and
    // system entries are included.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths.append(root.relativeFilePath(walk.next()));
    // Sorted, a folder comes before everything under it.
    paths.sort();
    QList<TarItem> items;
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(root.filePath(path));
        TarItem item;
        item.path = path;
        // Files executable by the owner get 0755 and all others 0644; folders are set to 0755
        // below whatever their mode.
        item.permissions = int(info.permissions() & QFileDevice::ExeOwner ? 0755 : 0644);
        if (info.isSymLink()) {
            item.kind = TarItem::Kind::SymbolicLink;
            // The target as written in the link, not resolved.
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
            // A failed call, an empty target, or a target that fills the whole buffer and may be
            // truncated all throw.
            if (length <= 0 || length == ssize_t(sizeof target))
                throw platform::UserError(u"Cannot read the link %1"_s.arg(info.filePath()));
            // readlink adds no terminating null, so the byte count sets the length.
            item.content = QByteArray(target, qsizetype(length));
        } else if (info.isDir()) {
            item.kind = TarItem::Kind::Directory;
            item.permissions = 0755;
        } else {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                throw platform::UserError(u"Cannot read %1: %2"_s.arg(info.filePath(), file.errorString()));
            // Anything that is neither a link nor a folder is read whole into memory.
            item.content = file.readAll();
        }
        items.append(item);
    }
    return items;
}

QList<TarItem> standInTree(const QString &version, const QString &updater)
{
    const QByteArray client =
        "#!/bin/sh\n"
        "# exchange-sim's stand-in for the client of version " + version.toUtf8() + ".\n"
        "if [ -n \"$QUARREL_UPDATE_PROBE\" ]; then\n"
        "    { printf '%s\\n' \"$0\"; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; } >\"$QUARREL_UPDATE_PROBE\"\n"
        "    exit 0\n"
        "fi\n"
        "echo \"exchange-sim stand-in for Quarrel " + version.toUtf8() + "\"\n";
    const QByteArray desktopEntry = "[Desktop Entry]\nType=Application\nName=Quarrel\nExec=quarrel\nIcon=quarrel\n"
                                    "Terminal=false\nCategories=Office;Finance;\n";
    // Each folder is listed before its contents, the same order treeItems produces.
    QList<TarItem> items{{u"bin"_s, TarItem::Kind::Directory, {}, 0755},
                         {u"bin/quarrel"_s, TarItem::Kind::File, client, 0755}};
    // The updater is packed only when its path is non-empty and the file opens; otherwise it is
    // left out without an error.
    if (QFile updaterFile(updater); !updater.isEmpty() && updaterFile.open(QIODevice::ReadOnly))
        items.append({u"bin/quarrel-updater"_s, TarItem::Kind::File, updaterFile.readAll(), 0755});
    items.append({{u"share"_s, TarItem::Kind::Directory, {}, 0755},
                  {u"share/applications"_s, TarItem::Kind::Directory, {}, 0755},
                  {u"share/applications/quarrel.desktop"_s, TarItem::Kind::File, desktopEntry, 0644}});
    return items;
}

namespace {

// Another tree, whole and readable, for the tampered variant.
QList<TarItem> withAddedFile(QList<TarItem> tree)
{
    // The appended file makes the archive's bytes differ from the signed one while it stays a
    // valid tar.
    tree.append({u"bin/added-after-signing"_s, TarItem::Kind::File, "not signed\n", 0755});
    return tree;
}

} // namespace

// The tampered variant packs the tree twice, once as signed and once with the extra file; other
// variants pass an empty changed archive, which the private constructor ignores.
UpdatePackage::UpdatePackage(UpdatePackageVariant variant, const QList<TarItem> &tree, const QString &version,
                             const pki::IssuedCertificate &ca)
    : UpdatePackage(variant, writeTarGz(tree),
                    variant == UpdatePackageVariant::Tampered ? writeTarGz(withAddedFile(tree)) : QByteArray(),
                    archiveFileName(version), ca)
{
}

UpdatePackage::UpdatePackage(UpdatePackageVariant variant, const QByteArray &package, const QString &fileName,
                             const pki::IssuedCertificate &ca)
    : UpdatePackage(variant, package, package + "\n", fileName, ca)
{
}

UpdatePackage::UpdatePackage(UpdatePackageVariant variant, const QByteArray &package, const QByteArray &changed,
                             const QString &fileName, const pki::IssuedCertificate &ca)
    : m_variant(variant), m_fileName(fileName), m_archive(package)
{
    switch (variant) {
    case UpdatePackageVariant::Good:
    case UpdatePackageVariant::Cut:
        // Cut keeps a valid signature; its fault lies only in the truncated download.
        m_signature = signArchive(m_archive, ca);
        break;
    case UpdatePackageVariant::Tampered:
        // The signature is made over the original archive before m_archive is replaced, so the
        // served bytes and the signature disagree.
        m_signature = signArchive(m_archive, ca);
        m_archive = changed;
        break;
    case UpdatePackageVariant::Unsigned:
        break;
    case UpdatePackageVariant::Foreign: {
        // The throwaway CA is kept neither in memory nor on disk after signing, so no client can
        // hold it as trusted.
        const pki::IssuedCertificate stranger = pki::makeCa(u"Посторонний удостоверяющий центр"_s);
        if (stranger.isNull())
            throw platform::UserError(u"Cannot make the foreign CA"_s);
        m_signature = signArchive(m_archive, stranger);
        break;
    }
    }
}

QString UpdatePackage::archiveFileName(const QString &version)
{
    return u"quarrel-%1.tar.gz"_s.arg(version);
}

std::optional<HttpResponse> UpdatePackage::answer(const QString &path) const
{
    // Both paths are compared exactly, so a query string or a difference in letter case misses and
    // gives nullopt.
    const QString packagePath = u"/downloads/"_s + m_fileName;
    if (path == packagePath) {
        // The content type follows the file name: names ending ".deb" get the Debian package type,
        // all others gzip.
        HttpResponse response{200, m_fileName.endsWith(u".deb"_s) ? QByteArray("application/vnd.debian.binary-package")
                                                                  : ArchiveType,
                              m_archive};
        if (m_variant == UpdatePackageVariant::Cut)
            response.cutAfterBytes = m_archive.size() / 2;
        return response;
    }
    if (path == packagePath + u".p7s"_s) {
        if (m_signature.isEmpty())
            return HttpResponse{404, "text/plain; charset=utf-8", "No signature for this file"};
        return HttpResponse{200, "application/pkcs7-signature", m_signature};
    }
    return std::nullopt;
}

} // namespace sim
