/*
 * Builds the one-line caption of a certificate from its subject, its validity dates and its
 * issuer.
 */
#include "signature/ctcCryptoClassesZELM.h"

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

QString shortDateText(const QDateTime &when)
{
    // A date the service left out gives empty text, so the caption's "с" or "по" has nothing after
    // it.
    return when.isValid() ? when.date().toString(u"dd.MM.yyyy"_s) : QString();
}

} // namespace

QString TCertificateInfo::CertSubjectName() const
{
    QString name = SubjectCommonName;
    if (!SubjectOrganizationName.isEmpty())
        name += u" ("_s + SubjectOrganizationName + u')';
    return name + u" на период с "_s + shortDateText(ValidFrom) + u" по "_s + shortDateText(ValidTo) + u' '
           + IssuerCommonName;
}

} // namespace signature
