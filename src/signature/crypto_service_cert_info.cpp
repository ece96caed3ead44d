#include "signature/crypto_service_cert_info.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

constexpr std::uint32_t CryptoServiceProviderType = 99999;
constexpr double MsecsPerDay = 86400000.0;

QString line(const QString &name, const QString &value)
{
    return name + u'=' + value;
}

// A date-time as the day number with the time of day as its fraction, in the form the
// server side reads: up to 15 significant digits, the locale's decimal separator. Days
// before 30 December 1899 count the fraction away from zero, as that count always has.
QString dayNumberText(const QDateTime &when)
{
    const int days = WholeDayNumber(when.date());
    const double fraction = when.time().msecsSinceStartOfDay() / MsecsPerDay;
    const double value = days < 0 ? days - fraction : days + fraction;
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', QLocale().decimalPoint());
    return text;
}

QStringList subjectLines(const TCertificateInfo &cs, const QString &tradePermissionOid)
{
    // The record carries no e-mail of the subject; the issuer's stands in for it.
    QStringList lines = {
        line(u"2.5.4.3"_s, cs.SubjectCommonName),
        line(u"2.5.4.10"_s, cs.SubjectOrganizationName),
        line(u"2.5.4.6"_s, cs.SubjectCountryName),
        line(u"2.5.4.8"_s, cs.SubjectRegion),
        line(u"2.5.4.7"_s, cs.SubjectCity),
        line(u"2.5.4.9"_s, cs.SubjectStreet),
        line(u"2.5.4.4"_s, cs.SubjectSurName),
        line(u"2.5.4.11"_s, cs.SubjectOrganizationUnit),
        line(u"2.5.4.12"_s, cs.SubjectTitle),
        line(u"2.5.4.41"_s, cs.SubjectSubjectName),
        line(u"2.5.4.17"_s, cs.SubjectZip),
        line(u"1.3.6.1.4.1.12156.2.2.5"_s, cs.SubjectDistrict),
        line(u"1.2.840.113549.1.9.1"_s, cs.IssuerMail),
        line(u"1.3.6.1.4.1.12656.104.3"_s, cs.UNP),
        line(u"1.3.6.1.4.1.12656.5.3"_s, cs.PassportSerial),
        line(u"1.3.6.1.4.1.12156.2.2.17"_s, cs.PassportInfo),
        line(u"1.3.6.1.4.1.12156.2.2.2.1"_s, cs.SubjectCredentialDocum),
        line(u"1.3.6.1.4.1.12156.2.2.2.2"_s, cs.SubjectCredentialNum),
        line(u"1.2.643.6.3.1.2.1"_s, cs.IncorporationForm),
    };
    // A date the service left out (day number 0) gets no line at all.
    const std::pair<QString, const QDateTime *> dates[] = {
        {u"1.3.6.1.4.1.12156.2.2.2.3"_s, &cs.SubjectCredentialDate},
        {u"1.3.6.1.4.1.12156.2.2.2.4"_s, &cs.SubjectCredentialDateBegin},
        {u"1.3.6.1.4.1.12156.2.2.2.5"_s, &cs.SubjectCredentialDateEnd},
    };
    for (const auto &[oid, date] : dates) {
        if (WholeDayNumber(date->date()) != 0)
            lines << line(oid, dayNumberText(*date));
    }
    lines << line(tradePermissionOid, cs.IsCanBeVisitor ? u"99"_s : u"11"_s);
    return lines;
}

} // namespace

void CertificateInfoFromCryptoService(TCertInfo &info, const TCertificateInfo &cs, const TVerifyInfo *verify,
                                      const QString &tradePermissionOid)
{
    // Nothing of a certificate described earlier into the same object may survive: the
    // service hands out no raw certificate and no key hash.
    info.Clear();
    info.ValidFrom = cs.ValidFrom;
    info.ValidTo = cs.ValidTo;
    info.ProviderType = CryptoServiceProviderType;
    info.PublicKey = cs.PublicKey;
    info.PublicKeyLength = int(cs.PublicKey.size());
    info.SerialNumber = cs.IDCertificate;

    info.SubjectOIDLines() = subjectLines(cs, tradePermissionOid);
    info.SubjectString = info.SubjectOIDString();
    info.SubjectX500Lines() = {
        line(u"CN"_s, cs.SubjectCommonName),
        line(u"O"_s, cs.SubjectOrganizationName),
        line(u"C"_s, cs.SubjectCountryName),
        line(u"S"_s, cs.SubjectRegion),
        line(u"L"_s, cs.SubjectCity),
        line(u"STREET"_s, cs.SubjectStreet),
        line(u"OU"_s, cs.SubjectOrganizationUnit),
        line(u"T"_s, cs.SubjectTitle),
        line(u"SN"_s, cs.SubjectSurName + u' ' + cs.SubjectSubjectName),
        line(u"E"_s, cs.IssuerMail),
    };

    info.IssuerOIDLines() = {
        line(u"2.5.4.3"_s, cs.IssuerCommonName),
        line(u"2.5.4.10"_s, cs.IssuerOrganizationName),
        line(u"2.5.4.6"_s, cs.IssuerCountryName),
        line(u"2.5.4.8"_s, cs.IssuerRegion),
        line(u"2.5.4.7"_s, cs.IssuerCity),
        line(u"2.5.4.9"_s, cs.IssuerStreet),
        line(u"1.2.840.113549.1.9.1"_s, cs.IssuerMail),
    };
    info.IssuerString = info.IssuerOIDString();
    info.IssuerX500Lines() = {
        line(u"CN"_s, cs.IssuerCommonName),
        line(u"O"_s, cs.IssuerOrganizationName),
        line(u"C"_s, cs.IssuerCountryName),
        line(u"S"_s, cs.IssuerRegion),
        line(u"L"_s, cs.IssuerCity),
        line(u"STREET"_s, cs.IssuerStreet),
        line(u"E"_s, cs.IssuerMail),
    };

    info.ExtensionsOIDLines() = {
        line(u"2.5.29.35"_s, cs.IssuerKeyldentifier),
        line(u"2.5.29.19"_s, cs.SubjectType),
        line(u"2.5.29.15"_s, cs.KeyUsage),
        line(u"2.5.29.14"_s, cs.Keyldentifier),
        line(u"2.5.29.37"_s, cs.ExtendedKeyUsage),
    };

    info.CertName = cs.CertSubjectName();
    if (verify)
        info.SigningTime = verify->SigningDate;
}

} // namespace signature
