/*
 * Verifies a detached signature: both files are read whole, a signer with default settings is
 * pointed at a CRL folder when one is given, Verify fills a TEDInfo and a TCertInfo, and their
 * fields are printed as name-value lines with texts escaped. The exit status follows info.Valid
 * alone.
 */
#include "cli/verify_command.h"

#include "cli/table_text.h"
#include "platform/user_error.h"
#include "signature/cms_handles.h"
#include "signature/zlmSSVCore.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace cli {

namespace {

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened is a user error naming the path and Qt's reason.
    if (!file.open(QIODevice::ReadOnly))
        throw platform::UserError(u"Файл «%1» не прочитан: %2"_s.arg(path, file.errorString()));
    // Refused before it is read: verification takes no more than INT_MAX bytes.
    signature::cms::requireIntLength(file.size());
    return file.readAll();
}

QString yesNo(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace

int runVerify(const QString &file, const QString &signatureFile, const QString &crlFolder, QTextStream &out)
{
    const QByteArray content = readWhole(file);
    const QByteArray signatureBytes = readWhole(signatureFile);

    signature::TSimpleSignVerify signer(signature::SignatureSettings::defaults());
    signer.setObjectName(u"SimpleSignVerify1"_s);
    // An empty folder keeps the signer's default CRL source; a given one switches it to CRL files
    // read from that folder.
    if (!crlFolder.isEmpty()) {
        signer.setSiteCRL(signature::TSimpleSignVerify::scFile);
        signer.setDirectoryCRL(crlFolder);
    }
    signature::TEDInfo info;
    signature::TCertInfo certificate;
    // A software container's type takes the CryptoAPI route.
    signer.Verify(content, signatureBytes, info, &certificate, QDateTime(),
                  int(signer.settings().pkcs12ProviderType));

    out << "Valid " << yesNo(info.Valid) << '\n'
        << "SignValid " << yesNo(info.SignValid) << '\n'
        << "CertValid " << yesNo(info.CertValid) << '\n'
        << "CertTrustStatusErrorDescription " << escapeField(info.CertTrustStatusErrorDescription) << '\n'
        << "CertTrustStatusInfoDescription " << escapeField(info.CertTrustStatusInfoDescription) << '\n'
        << "SignatureValue " << escapeField(info.SignatureValue) << '\n'
        << "signer " << escapeField(certificate.CertName) << '\n'
        << "signing-time " << certificate.SigningTime.toString(u"yyyy-MM-ddTHH:mm:ss"_s) << '\n';
    // A false Valid gives 1, even when the other flags are true.
    return info.Valid ? 0 : 1;
}

} // namespace cli
