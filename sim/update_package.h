#pragma once

#include "sim/http_server.h"
#include "sim/pki/cert_factory.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sim {

// What the download of the update gives, for the updater's tests: a good signed package, or
// one fault each.
enum class UpdatePackageVariant {
    Good,     // the archive and its detached CMS signature by the simulator's CA
    Tampered, // an archive other than the one signed
    Unsigned, // no signature: its link answers 404
    Foreign,  // signed under a CA of its own, written nowhere
    Cut,      // the archive's Content-Length is the full size, the connection closes halfway
};
std::optional<UpdatePackageVariant> parseUpdatePackageVariant(const QString &text);

// One item of a tar archive.
struct TarItem
{
    enum class Kind { File, Directory, SymbolicLink, HardLink };
    QString path;
    Kind kind = Kind::File;
    QByteArray content;  // a file's bytes, or a link's target (for a hard link, a path of the archive)
    int permissions = 0644;
};

// A gzip'd tar (POSIX pax) of the items, in their order. Throws platform::UserError.
QByteArray writeTarGz(const QList<TarItem> &items);

// The items of a folder's tree, folders before what they hold, links kept as links.
QList<TarItem> treeItems(const QString &folder);

// The install tree exchange-sim makes when no tree is given: bin/quarrel, a shell script
// standing for the client of `version` (with QUARREL_UPDATE_PROBE set it writes its path and
// arguments there, one a line), bin/quarrel-updater when `updater` names a file, and the
// desktop entry.
QList<TarItem> standInTree(const QString &version, const QString &updater);

// The update exchange-sim serves at /downloads/<fileName()> and its ".p7s", made once at start.
class UpdatePackage
{
public:
    // `tree`: the items to pack as "quarrel-<version>.tar.gz". `ca`: who issues the signing
    // certificate.
    UpdatePackage(UpdatePackageVariant variant, const QList<TarItem> &tree, const QString &version,
                  const pki::IssuedCertificate &ca);
    // A package file made elsewhere (a .deb, a .tar.gz), served under `fileName` as it is.
    UpdatePackage(UpdatePackageVariant variant, const QByteArray &package, const QString &fileName,
                  const pki::IssuedCertificate &ca);

    static QString archiveFileName(const QString &version);
    const QString &fileName() const { return m_fileName; }
    // The answer to a GET of `path`; nullopt when the path is none of the package's.
    std::optional<HttpResponse> answer(const QString &path) const;

    const QByteArray &archive() const { return m_archive; }

private:
    // `changed`: what a tampered package serves instead of the signed one.
    UpdatePackage(UpdatePackageVariant variant, const QByteArray &package, const QByteArray &changed,
                  const QString &fileName, const pki::IssuedCertificate &ca);

    UpdatePackageVariant m_variant;
    QString m_fileName;
    QByteArray m_archive;
    QByteArray m_signature;
};

} // namespace sim
