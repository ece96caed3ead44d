/*
 * Implements the import-key and containers commands. import-key reads a key file's password from
 * `in`, with a prompt and echo off only when a person types at the terminal, hands it to
 * signature::importKeyFile and overwrites the password's characters whether the import returns or
 * throws. containers asks a login signer for its container list and prints one tab-separated line
 * per container, each text passed through escapeField.
 */
#include "cli/key_commands.h"

#include "cli/secret_input.h"
#include "cli/table_text.h"
#include "login/login_thread.h"
#include "platform/user_error.h"
#include "signature/key_import.h"
#include "signature/zlmSSVCore.h"

#include <openssl/crypto.h>

using namespace Qt::Literals::StringLiterals;

namespace cli {

namespace {

// Overwrites the string's character buffer with OPENSSL_cleanse before clearing it, so the
// characters are overwritten rather than only released; size() times sizeof(QChar) covers every
// UTF-16 unit.
void wipe(QString &secret)
{
    OPENSSL_cleanse(secret.data(), std::size_t(secret.size()) * sizeof(QChar));
    secret.clear();
}

} // namespace

int runImportKey(const QString &file, const QString &name, QTextStream &out, QTextStream &err, QTextStream *in,
                 std::FILE *terminal)
{
    // A missing input stream is refused before any prompt is written.
    if (!in)
        throw platform::UserError(u"Пароль не прочитан: нет стандартного ввода"_s);
    // The prompt and the line break after it go to err, so out carries only the result lines.
    const bool interactive = isTerminal(terminal);
    if (interactive)
        err << "Пароль файла ключа: " << Qt::flush;
    // Taken as typed: a key file's password may begin or end with blanks.
    QString password = readSecretLine(*in, terminal);
    if (interactive)
        err << '\n' << Qt::flush;
    signature::ImportedKey imported;
    try {
        imported = signature::importKeyFile(login::SignerConfiguration{}.settings, file, password, name);
    } catch (...) {
        wipe(password);
        throw;
    }
    wipe(password);
    out << "container " << escapeField(imported.fqcn) << '\n'
        << "file " << escapeField(imported.containerFile) << '\n'
        << "certificate " << escapeField(imported.certificateName) << '\n';
    return 0;
}

int runContainers(QTextStream &out)
{
    const std::unique_ptr<signature::TSimpleSignVerify> signer = login::makeLoginSigner(login::SignerConfiguration{});
    signature::ContainerList list;
    signer->GetContainerList(list, signature::TSimpleSignVerify::coListAll);
    for (int i = 0; i < list.count(); ++i) {
        const signature::TContainerInfo *info = list.info(i);
        const signature::TCertEncodedData certificate = info->CertData();
        // Each line starts with the provider type and the escaped container name; the third field
        // is chosen below.
        out << info->ProviderType() << '\t' << escapeField(info->ContainerName()) << '\t';
        // The crypto service's entries carry their certificate's name as the container name.
        if (info->ProviderType() == signature::TSimpleSignVerify::kCryptoServiceProviderType)
            out << escapeField(info->ContainerName()) << '\n';
        else if (certificate.IsAvailable)
            out << escapeField(certificate.CertName) << '\n';
        else
            out << "-\t[без сертификата]\n";
    }
    return 0;
}

} // namespace cli
