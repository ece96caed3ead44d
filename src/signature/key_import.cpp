/*
 * Imports a PKCS#12 key file: the file itself goes into the containers folder and its certificate
 * into the store folder. importKeyFile first reads and checks the source for size, password,
 * exactly one key with a matching certificate, and a usable name, all before anything is written.
 * It then creates both folders and tries the names "base", "base (2)" and onward until one is free
 * in both. Each file is written through a temporary file that is renamed without replacing
 * anything, the certificate first. Failures reach the caller as platform::UserError, except a
 * wrong password, which passes on as the ECryptoError.
 */
#include "signature/key_import.h"

#include "platform/user_error.h"
#include "signature/Wcrypt2Errors.h"
#include "signature/certificate_names.h"
#include "signature/openssl_util.h"
#include "signature/pkcs12_file.h"
#include "signature/pkcs12_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace signature {

namespace {

// Names tried after the wanted one is taken: "name (2)" up to this number.
constexpr int kMaxNameVariants = 1000;
// Any name longer than this, whether requested or taken from the file name, counts as unusable.
constexpr qsizetype kMaxNameLength = 200;

[[noreturn]] void refuse(const QString &text)
{
    throw platform::UserError(text);
}

QString notKeyFileText(const QString &path)
{
    return QStringLiteral("Файл «%1» не является файлом ключа PKCS#12 (.p12, .pfx) или повреждён.")
        .arg(QDir::toNativeSeparators(path));
}

// Refuses anything that is not a readable regular file or whose size exceeds
// Pkcs12File::kMaxFileSize. The read is capped one byte past that limit, so a file that grew after
// the check still yields at most kMaxFileSize + 1 bytes.
QByteArray readSource(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("Файл ключа «%1» не найден или не может быть прочитан.").arg(QDir::toNativeSeparators(path)));
    if (file.size() > Pkcs12File::kMaxFileSize)
        refuse(QStringLiteral("Файл «%1» слишком велик для файла ключа (больше %2 КБ).")
                   .arg(QDir::toNativeSeparators(path))
                   .arg(Pkcs12File::kMaxFileSize / 1024));
    return file.read(Pkcs12File::kMaxFileSize + 1);
}

// The one key of the file and its certificate, checked with the password.
struct CheckedKeyFile
{
    QByteArray certificateDer;
};

CheckedKeyFile checkKeyFile(const QString &path, const QByteArray &bytes, const QString &password)
{
    // Held in an optional so that the constructor, which may raise, runs inside the try.
    std::optional<Pkcs12File> file;
    Pkcs12Contents contents;
    try {
        file.emplace(bytes);
        contents = file->open(password);
    } catch (const ECryptoError &error) {
        // A wrong password keeps the catalogue's text, the one the login shows.
        if (error.ErrorCode() == codes::SCARD_E_INVALID_CHV)
            throw;
        // Every other crypto failure, from parsing or from opening, becomes the single "not a key
        // file" text.
        refuse(notKeyFileText(path));
    }
    if (contents.keys.empty())
        refuse(QStringLiteral("В файле нет закрытого ключа: добавить можно только файл с ключом и его сертификатом."));
    if (contents.keys.size() > 1)
        refuse(QStringLiteral("В файле несколько закрытых ключей (%1): добавить можно только файл с одним ключом.")
                   .arg(contents.keys.size()));
    if (contents.certificates.empty())
        refuse(QStringLiteral("В файле нет сертификата ключа: добавить можно только файл с ключом и его сертификатом."));
    // The certificate must belong to the one key. The OpenSSL error queue is cleared afterwards,
    // so entries left by the lookup do not linger there.
    const X509 *certificate = contents.certificateOf(contents.keys.front().key.get());
    ERR_clear_error();
    if (!certificate)
        refuse(QStringLiteral("Сертификат в файле не соответствует закрытому ключу."));
    return {certificateDer(certificate)};
}

QString containerBaseName(const QString &sourcePath, const QString &requestedName)
{
    // A non-blank requested name wins; otherwise the source's complete base name is used. A
    // trailing .p12, then .pfx, is cut in any letter case, so a requested "Key.P12" gives "Key".
    QString name = requestedName.trimmed();
    const bool requested = !name.isEmpty();
    if (!requested)
        name = QFileInfo(sourcePath).completeBaseName().trimmed();
    for (const QLatin1String suffix : {QLatin1String(".p12"), QLatin1String(".pfx")}) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            name.chop(suffix.size());
    }
    // A plain file name of the folder, nothing that reaches elsewhere or hides.
    const bool unusable = name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.size() > kMaxNameLength
                          || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                          || std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    // A bad requested name is refused, while a bad name taken from the file falls back to "ключ".
    if (unusable && requested)
        refuse(QStringLiteral("Имя контейнера «%1» недопустимо: нужно имя файла без пути и без точки в начале.")
                   .arg(requestedName));
    return unusable ? QStringLiteral("ключ") : name;
}

QString containerSuffix(const QString &sourcePath)
{
    const QString suffix = QFileInfo(sourcePath).suffix().toLower();
    // Only a .pfx source, in any case, keeps .pfx; every other source, such as "key.P12" or
    // "key.bin", gets .p12.
    return suffix == QLatin1String("pfx") ? suffix : QStringLiteral("p12");
}

// Whether a base name is free: no key file of either extension (the signer finds a
// container by its base name too) and no certificate file of that name in the store.
bool nameIsFree(const QDir &containers, const QDir &store, const QString &baseName)
{
    for (const QString &file : {baseName + QLatin1String(".p12"), baseName + QLatin1String(".pfx")}) {
        if (QFileInfo::exists(containers.filePath(file)))
            return false;
    }
    return !QFileInfo::exists(store.filePath(baseName + QLatin1String(".cer")));
}

QString candidateName(const QString &baseName, int variant)
{
    // Variant 1 is the bare name, and later variants add a number: candidateName("Key", 3) gives
    // "Key (3)".
    return variant == 1 ? baseName : QStringLiteral("%1 (%2)").arg(baseName).arg(variant);
}

QString writeFailureText(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удалось записать файл «%1»: %2").arg(QDir::toNativeSeparators(path), reason);
}

// Creates the folder (with `permissions` when it is new).
void ensureFolder(const QString &path, QFileDevice::Permissions permissions)
{
    // An existing folder is used as it is, with its permissions untouched. mkpath also creates
    // missing parents, but permissions are set on the last folder only.
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, permissions))
        refuse(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(path)));
}

// Writes the bytes under a new name of the folder and nowhere else: a temporary file of the
// folder, flushed to the disk, then renamed to the name without replacing anything there
// (linked, where the file system cannot rename so). Returns false when the name exists
// (someone took it meanwhile); raises on any other failure.
bool writeNewFile(const QString &path, const QByteArray &bytes)
{
    // The temporary file sits in the target folder, so the rename stays on one file system. Its
    // dot prefix cannot clash with a container name, since containerBaseName rejects names that
    // start with ".".
    QTemporaryFile temporary(QFileInfo(path).dir().filePath(QStringLiteral(".import-XXXXXX")));
    if (!temporary.open())
        refuse(writeFailureText(path, temporary.errorString()));
    // Owner-only permissions are set before any byte is written, and fsync puts the data on disk
    // before the final name appears.
    if (!temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || temporary.write(bytes) != bytes.size() || !temporary.flush() || ::fsync(temporary.handle()) != 0)
        refuse(writeFailureText(path, temporary.errorString()));
    const QByteArray from = QFile::encodeName(temporary.fileName());
    const QByteArray to = QFile::encodeName(path);
    // With RENAME_NOREPLACE an existing target gives EEXIST instead of being overwritten. On
    // success the temporary name is gone, so auto-removal is turned off.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        temporary.setAutoRemove(false);
        return true;
    }
    // Where no-replace rename is unsupported, link also refuses an existing name with EEXIST.
    // QTemporaryFile then removes the temporary name, leaving only the linked one.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        if (::link(from.constData(), to.constData()) == 0)
            return true;
    }
    if (errno == EEXIST)
        return false;
    refuse(writeFailureText(path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

// Returns the container path, the provider's fully qualified name for it and the certificate's
// display name.
ImportedKey importKeyFile(const SignatureSettings &settings, const QString &sourcePath, const QString &password,
                          const QString &requestedName)
{
    // Every check comes before anything is written.
    const QByteArray bytes = readSource(sourcePath);
    const CheckedKeyFile checked = checkKeyFile(sourcePath, bytes, password);
    const QString baseName = containerBaseName(sourcePath, requestedName);
    const QString suffix = containerSuffix(sourcePath);
    // The folder settings are checked only after the source is validated, so a bad key file is
    // reported first.
    if (settings.containersFolder.isEmpty() || settings.storeFolder.isEmpty())
        refuse(QStringLiteral("Не заданы папки контейнеров и сертификатов."));

    // The containers folder is owner-only; the store folder can also be read and searched by group
    // and others.
    ensureFolder(settings.containersFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ensureFolder(settings.storeFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther);
    const QDir containers(settings.containersFolder);
    const QDir store(settings.storeFolder);
    // A name is passed over when any of its three files exists, or when writeNewFile finds it
    // taken between the check and the write.
    for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
        const QString name = candidateName(baseName, variant);
        if (!nameIsFree(containers, store, name))
            continue;
        const QString containerPath = containers.absoluteFilePath(name + QLatin1Char('.') + suffix);
        const QString certificatePath = store.absoluteFilePath(name + QLatin1String(".cer"));
        // The certificate is written first. If the container name then turns out to be taken, or
        // its write raises, that certificate is removed, so no .cer is left without its container.
        if (!writeNewFile(certificatePath, checked.certificateDer))
            continue;
        bool written = false;
        try {
            written = writeNewFile(containerPath, bytes);
        } catch (...) {
            QFile::remove(certificatePath);
            throw;
        }
        if (!written) {
            QFile::remove(certificatePath);
            continue;
        }
        ImportedKey imported;
        imported.containerFile = containerPath;
        imported.fqcn = Pkcs12Provider::fullyQualifiedName(QFileInfo(containerPath).fileName());
        imported.certificateName = certificateDisplayName(checked.certificateDer);
        return imported;
    }
    // Reached when all 1000 variants are taken; nothing from this import remains on disk.
    refuse(QStringLiteral("Не удалось подобрать свободное имя контейнера для «%1».").arg(baseName));
}

} // namespace signature
