/*
 * Builds two display texts for a DER certificate. certificateDisplayName takes the name from the
 * full TCertInfo description, and an unreadable certificate gives an empty name. simpleSubjectName
 * walks the subject's entries itself, turning each value into UTF-8 text with entryValue and
 * quoting it with quoted.
 */
#include "signature/certificate_names.h"

#include "signature/cert_info.h"
#include "signature/openssl_util.h"

#include "platform/user_error.h"

#include <openssl/x509.h>

namespace signature {

namespace {

QString entryValue(const X509_NAME_ENTRY *entry)
{
    unsigned char *utf8 = nullptr;
    // A negative size is a failed conversion, and the entry then reads as an empty value.
    const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (size < 0)
        return {};
    // The text is copied into the QString before the OpenSSL buffer is freed.
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(utf8), size);
    OPENSSL_free(utf8);
    return value;
}

QString quoted(const QString &value)
{
    static const QString kSpecial = QStringLiteral(",+=\"\r\n<>#;");
    // A leading or trailing blank forces quotes, as does any separator. For example, " Ivan"
    // becomes "\" Ivan\"", and a"b becomes "a""b" inside quotes.
    bool needsQuotes = value.isEmpty() ? false : (value.front().isSpace() || value.back().isSpace());
    for (const QChar c : value)
        needsQuotes = needsQuotes || kSpecial.contains(c);
    if (!needsQuotes)
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

QString certificateDisplayName(const QByteArray &der)
{
    TCertInfo info;
    try {
        GetCertificateInfoFromContext(der, info);
    } catch (const platform::UserError &) {
        return {};
    }
    return info.CertName;
}

QString simpleSubjectName(const QByteArray &der)
{
    const X509Handle certificate = certificateFromDer(der);
    if (!certificate)
        return {};
    const X509_NAME *subject = X509_get_subject_name(certificate.get());
    QString text;
    int previousSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(subject, i);
        const int set = X509_NAME_ENTRY_set(entry);
        // Entries with the same set index belong to one multi-valued RDN. For example, sets 0, 1,
        // 1 with values a, b, c give "a, b + c".
        if (i > 0)
            text += set == previousSet ? QStringLiteral(" + ") : QStringLiteral(", ");
        text += quoted(entryValue(entry));
        previousSet = set;
    }
    return text;
}

} // namespace signature
