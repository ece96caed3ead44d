/*
 * Checks a downloaded update against a detached CMS signature. The file is memory-mapped and
 * verified against each existing trust folder in turn, returning the signer's display name as soon
 * as one chain validates. Crypto and read failures become UserError messages ending with the
 * not-installed sentence. A signature that matches but chains to no folder throws a message naming
 * the signer and the folders.
 */
#include "updater/update_signature.h"

#include "platform/user_error.h"
#include "signature/Wcrypt2Errors.h"
#include "signature/certificate_names.h"
#include "signature/cms_verify.h"
#include "signature/openssl_util.h"
#include "signature/signature_settings.h"

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace updater {

QStringList defaultTrustFolders()
{
    // The user's folder comes first and the machine's second, which sets the order the loop tries
    // them.
    const signature::SignatureSettings settings = signature::SignatureSettings::defaults();
    return {settings.trustFolder, settings.machineTrustFolder};
}

namespace {

const QString NotInstalled = u" Обновление не установлено."_s;

// The verification against one trust folder (none: only the signature's match), with the
// failures that concern the signature itself said in the updater's words.
signature::DetachedVerification verified(QByteArrayView content, const QByteArray &signatureBytes, const QString &folder)
{
    try {
        // The policy carries only the folder; an empty folder asks for the signature match alone.
        return signature::verifyDetachedSignature(content, signatureBytes, signature::ChainPolicy{folder, {}, {}, {}});
    } catch (const signature::ECryptoError &error) {
        // Only a bad-signature code means the bytes do not match. Every other crypto error, like a
        // UserError from the check, is reported as an unreadable signature.
        if (error.ErrorCode() == signature::codes::NTE_BAD_SIGNATURE)
            throw platform::UserError(u"Подпись обновления не совпадает с загруженным файлом: файл повреждён или подменён."_s
                                      + NotInstalled);
        throw platform::UserError(u"Подпись обновления не читается (%1)."_s.arg(error.message()) + NotInstalled);
    } catch (const platform::UserError &error) {
        throw platform::UserError(u"Подпись обновления не читается (%1)."_s.arg(error.message()) + NotInstalled);
    }
}

} // namespace

QString verifyUpdateSignature(const QString &filePath, const QByteArray &signatureBytes, const QStringList &trustFolders)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::UserError(u"Не удалось прочитать загруженный файл «%1»: %2"_s.arg(filePath, file.errorString()));
    // Mapped, not read: an archive may be hundreds of megabytes.
    const qint64 size = file.size();
    // An empty file is not mapped; the view then has null data and size 0.
    const uchar *bytes = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !bytes)
        throw platform::UserError(u"Не удалось прочитать загруженный файл «%1»: %2"_s.arg(filePath, file.errorString()));
    const QByteArrayView content(reinterpret_cast<const char *>(bytes), size);

    QString untrustedReason;
    QString signerName;
    for (const QString &folder : trustFolders) {
        // Missing or empty folders are skipped. If none exists, the loop never runs verification.
        if (folder.isEmpty() || !QDir(folder).exists())
            continue;
        const signature::DetachedVerification result = verified(content, signatureBytes, folder);
        signerName = signature::certificateDisplayName(signature::certificateDer(result.signer.get()));
        if (result.info.Valid)
            return signerName;
        // Each untrusted folder overwrites the reason, so with both folders failing, the machine
        // folder's reason is the one shown.
        untrustedReason = result.info.CertTrustStatusErrorDescription.trimmed();
    }
    // Reached when no folder was tried, or the name came out empty. The folder-less check still
    // throws the mismatch message for a bad signature before the trust message is built.
    if (signerName.isEmpty()) {
        // No trust folder exists: a signature that does not even match is still said so.
        const signature::DetachedVerification result = verified(content, signatureBytes, QString());
        signerName = signature::certificateDisplayName(signature::certificateDer(result.signer.get()));
    }
    QString message = u"Обновление подписано сертификатом «%1», которому нет доверия: его цепочка не ведёт к "
                      "сертификатам папок доверия (%2)."_s.arg(signerName, trustFolders.join(u", "_s))
                      + NotInstalled;
    if (!untrustedReason.isEmpty())
        message += u'\n' + untrustedReason;
    throw platform::UserError(message);
}

} // namespace updater
