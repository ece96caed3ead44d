/*
 * Checks how a certificate record from the crypto service, TCertificateInfo, becomes the TCertInfo
 * description the rest of the program reads. filledRecord gives every text field a distinct value.
 * CertificateInfoFromCryptoService then writes subject, issuer and extension lines as OID=value
 * pairs joined by CR LF, along with X.500-style views, key, serial number, dates and provider
 * type. It ends the subject with a trade permission line under the OID the caller passes.
 * Credential dates are written as day numbers in the default locale, which initTestCase sets
 * first.
 */
#include "signature/crypto_service_cert_info.h"

#include <QLocale>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace signature;

namespace {

// Passed to every conversion; it becomes the OID of the last subject line.
const QString kTradePermissionOid = u"1.3.6.1.4.1.55443.1"_s;

QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    // Builds a UTC time; hour, minute and second default to midnight.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

QString crLfLines(const QStringList &lines)
{
    // Every line, the last one included, ends with CR LF, as the description strings do.
    return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

// Every text field distinct, so that a value put on the wrong line shows.
TCertificateInfo filledRecord()
{
    TCertificateInfo cs;
    cs.IDCertificate = u"4F1A00C3"_s;
    cs.ValidFrom = at(2021, 3, 5, 10, 20, 30);
    cs.ValidTo = at(2022, 3, 4, 23, 59, 59);
    cs.SubjectCommonName = u"Петров Пётр"_s;
    cs.SubjectOrganizationName = u"ООО «Зерно»"_s;
    cs.SubjectCountryName = u"BY"_s;
    cs.SubjectRegion = u"Минская обл."_s;
    cs.SubjectDistrict = u"Борисовский р-н"_s;
    cs.SubjectCity = u"Борисов"_s;
    cs.SubjectStreet = u"ул. Ленина, 1"_s;
    cs.SubjectZip = u"222120"_s;
    cs.SubjectTitle = u"директор"_s;
    cs.SubjectOrganizationUnit = u"дирекция"_s;
    cs.SubjectSurName = u"Петров"_s;
    cs.SubjectSubjectName = u"Пётр Петрович"_s;
    cs.SubjectCredentialDocum = u"устав"_s;
    cs.SubjectCredentialNum = u"17"_s;
    cs.IssuerCommonName = u"УЦ Биржи"_s;
    cs.IssuerOrganizationName = u"ОАО «Товарная биржа»"_s;
    cs.IssuerCountryName = u"BY"_s;
    cs.IssuerRegion = u"г. Минск"_s;
    cs.IssuerCity = u"Минск"_s;
    cs.IssuerStreet = u"пр. Победителей, 7"_s;
    cs.IssuerMail = u"ca@exchange.by"_s;
    cs.IssuerKeyldentifier = u"KeyID=0a0b"_s;
    cs.SubjectType = u"Subject Type=End Entity"_s;
    cs.KeyUsage = u"Digital Signature"_s;
    cs.Keyldentifier = u"0c0d"_s;
    cs.ExtendedKeyUsage = u"1.3.6.1.5.5.7.3.4"_s;
    cs.UNP = u"190000001"_s;
    cs.PassportSerial = u"MP1234567"_s;
    cs.PassportInfo = u"выдан РУВД"_s;
    cs.PublicKey = u"04400A0B0C"_s;
    cs.IncorporationForm = u"Юридическое лицо"_s;
    return cs;
}

// The subject lines every description of the filled record starts with, in their order.
const QStringList kFixedSubjectLines = {
    u"2.5.4.3=Петров Пётр"_s,
    u"2.5.4.10=ООО «Зерно»"_s,
    u"2.5.4.6=BY"_s,
    u"2.5.4.8=Минская обл."_s,
    u"2.5.4.7=Борисов"_s,
    u"2.5.4.9=ул. Ленина, 1"_s,
    u"2.5.4.4=Петров"_s,
    u"2.5.4.11=дирекция"_s,
    u"2.5.4.12=директор"_s,
    u"2.5.4.41=Пётр Петрович"_s,
    u"2.5.4.17=222120"_s,
    u"1.3.6.1.4.1.12156.2.2.5=Борисовский р-н"_s,
    u"1.2.840.113549.1.9.1=ca@exchange.by"_s,
    u"1.3.6.1.4.1.12656.104.3=190000001"_s,
    u"1.3.6.1.4.1.12656.5.3=MP1234567"_s,
    u"1.3.6.1.4.1.12156.2.2.17=выдан РУВД"_s,
    u"1.3.6.1.4.1.12156.2.2.2.1=устав"_s,
    u"1.3.6.1.4.1.12156.2.2.2.2=17"_s,
    u"1.2.643.6.3.1.2.1=Юридическое лицо"_s,
};

} // namespace

class TestCryptoServiceRecords : public QObject
{
    Q_OBJECT

private slots:
    // The program runs with the Russian number format, so a day number carries a ",".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

    void certSubjectName_data()
    {
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("expected");
        // The organisation appears in parentheses after the common name only when it is set.
        // Validity dates are shown as dd.MM.yyyy, and the issuer common name ends the text.
        QTest::newRow("with organisation")
            << u"ООО «Зерно»"_s << u"Петров Пётр (ООО «Зерно») на период с 05.03.2021 по 04.03.2022 УЦ Биржи"_s;
        QTest::newRow("without organisation")
            << QString() << u"Петров Пётр на период с 05.03.2021 по 04.03.2022 УЦ Биржи"_s;
    }

    void certSubjectName()
    {
        QFETCH(QString, organisation);
        QFETCH(QString, expected);
        TCertificateInfo cs = filledRecord();
        // An empty QString from the data row clears the organisation.
        cs.SubjectOrganizationName = organisation;
        QCOMPARE(cs.CertSubjectName(), expected);
    }

    // A filled record with no credential dates: every name and extension text, the key, the
    // serial number, the provider type, the name, and the signing time of the verification.
    void describesFilledRecord()
    {
        const TCertificateInfo cs = filledRecord();
        TVerifyInfo verify;
        verify.SigningDate = at(2024, 2, 29, 13, 45, 10);
        TCertInfo info;
        CertificateInfoFromCryptoService(info, cs, &verify, kTradePermissionOid);

        // filledRecord does not set IsCanBeVisitor, and the result carries the trader value 11.
        // With no credential dates, no date lines come between the fixed lines and the permission
        // line.
        const QString subject = crLfLines(kFixedSubjectLines + QStringList{u"1.3.6.1.4.1.55443.1=11"_s});
        QCOMPARE(info.SubjectString, subject);
        // The stored string and the OID view built from the lines must be equal.
        QCOMPARE(info.SubjectOIDString(), subject);
        QCOMPARE(info.SubjectX500String(), crLfLines({
                                               u"CN=Петров Пётр"_s,
                                               u"O=ООО «Зерно»"_s,
                                               u"C=BY"_s,
                                               u"S=Минская обл."_s,
                                               u"L=Борисов"_s,
                                               u"STREET=ул. Ленина, 1"_s,
                                               u"OU=дирекция"_s,
                                               u"T=директор"_s,
                                               u"SN=Петров Пётр Петрович"_s,
                                               u"E=ca@exchange.by"_s,
                                           }));
        const QString issuer = crLfLines({
            u"2.5.4.3=УЦ Биржи"_s,
            u"2.5.4.10=ОАО «Товарная биржа»"_s,
            u"2.5.4.6=BY"_s,
            u"2.5.4.8=г. Минск"_s,
            u"2.5.4.7=Минск"_s,
            u"2.5.4.9=пр. Победителей, 7"_s,
            u"1.2.840.113549.1.9.1=ca@exchange.by"_s,
        });
        QCOMPARE(info.IssuerString, issuer);
        QCOMPARE(info.IssuerOIDString(), issuer);
        QCOMPARE(info.IssuerX500String(), crLfLines({
                                              u"CN=УЦ Биржи"_s,
                                              u"O=ОАО «Товарная биржа»"_s,
                                              u"C=BY"_s,
                                              u"S=г. Минск"_s,
                                              u"L=Минск"_s,
                                              u"STREET=пр. Победителей, 7"_s,
                                              u"E=ca@exchange.by"_s,
                                          }));
        QCOMPARE(info.ExtensionsOIDString(), crLfLines({
                                                 u"2.5.29.35=KeyID=0a0b"_s,
                                                 u"2.5.29.19=Subject Type=End Entity"_s,
                                                 u"2.5.29.15=Digital Signature"_s,
                                                 u"2.5.29.14=0c0d"_s,
                                                 u"2.5.29.37=1.3.6.1.5.5.7.3.4"_s,
                                             }));
        // The look-ups of the rest of the program find the values.
        QCOMPARE(info.GetSubjectFieldByOIDName(u"2.5.4.41"_s), u"Пётр Петрович"_s);
        // The lower-case name street finds the value of the STREET line.
        QCOMPARE(info.GetIssuerFieldByX500Name(u"street"_s), u"пр. Победителей, 7"_s);
        QCOMPARE(info.GetExtensionFieldByOIDName(u"2.5.29.35"_s), u"KeyID=0a0b"_s);

        QCOMPARE(info.PublicKey, u"04400A0B0C"_s);
        // The length is the character count of the hex text: 10 for 04400A0B0C.
        QCOMPARE(info.PublicKeyLength, 10);
        QCOMPARE(info.SerialNumber, u"4F1A00C3"_s);
        // Expected even though the record sets no provider type; the replace test below gets the
        // same value after starting from 75.
        QCOMPARE(info.ProviderType, 99999u);
        QCOMPARE(info.ValidFrom, cs.ValidFrom);
        QCOMPARE(info.ValidTo, cs.ValidTo);
        QCOMPARE(info.CertName, cs.CertSubjectName());
        // The signing time is copied from the verification passed in.
        QCOMPARE(info.SigningTime, verify.SigningDate);
    }

    // The credential dates as day numbers, each only when its whole day number is not 0, and
    // the trade permission of a visitor or a trader.
    void credentialDatesAndPermission_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("dateBegin");
        QTest::addColumn<QDateTime>("dateEnd");
        QTest::addColumn<bool>("visitor");
        QTest::addColumn<QStringList>("tail");
        // Each prefix is the OID of one credential date line. The lines come in date, begin, end
        // order, before the permission line.
        const QString date = u"1.3.6.1.4.1.12156.2.2.2.3="_s;
        const QString begin = u"1.3.6.1.4.1.12156.2.2.2.4="_s;
        const QString end = u"1.3.6.1.4.1.12156.2.2.2.5="_s;
        const QString trader = u"1.3.6.1.4.1.55443.1=11"_s;
        const QString visitor = u"1.3.6.1.4.1.55443.1=99"_s;
        // A date is written as whole days since 30.12.1899 plus the fraction of the day, with the
        // locale's comma. For example, 10:20:30 is 37230 of 86400 seconds, or 0,4309027778, so
        // 05.03.2021 10:20:30 gives 44260,4309027778. Noon on 01.01.2000 gives 36526,5, and
        // midnight gives the bare day number.
        QTest::newRow("all three, visitor")
            << at(2021, 3, 5) << at(2021, 3, 5, 10, 20, 30) << at(2000, 1, 1, 12) << true
            << QStringList{date + u"44260"_s, begin + u"44260,4309027778"_s, end + u"36526,5"_s, visitor};
        // Null dates are skipped, so only the end date line appears, and IsCanBeVisitor false
        // gives 11.
        QTest::newRow("only the end")
            << QDateTime() << QDateTime() << at(2021, 3, 5) << false << QStringList{end + u"44260"_s, trader};
        // Day 0 with a time of day is still day 0; the day before it counts.
        QTest::newRow("day zero, day minus one")
            << at(1899, 12, 30, 12) << at(1899, 12, 29, 6) << QDateTime() << false
            << QStringList{begin + u"-1,25"_s, trader};
    }

    void credentialDatesAndPermission()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, dateBegin);
        QFETCH(QDateTime, dateEnd);
        QFETCH(bool, visitor);
        QFETCH(QStringList, tail);
        TCertificateInfo cs = filledRecord();
        cs.SubjectCredentialDate = date;
        cs.SubjectCredentialDateBegin = dateBegin;
        cs.SubjectCredentialDateEnd = dateEnd;
        cs.IsCanBeVisitor = visitor;
        TCertInfo info;
        // No verification is passed; only the subject lines are checked here.
        CertificateInfoFromCryptoService(info, cs, nullptr, kTradePermissionOid);
        QCOMPARE(info.SubjectString, crLfLines(kFixedSubjectLines + tail));
        QCOMPARE(info.SubjectOIDString(), info.SubjectString);
    }

    // A description used before for another certificate keeps nothing of it that the service
    // does not replace; without a verification the caller's signing time stays.
    void replacesAnEarlierDescription()
    {
        TCertInfo info;
        // A short byte string gives the description raw data for the conversion to clear.
        info.LoadCertFromStream(QByteArrayLiteral("\x30\x82\x01\x00"));
        info.PublicKeySHA1 = u"0123456789ABCDEF0123456789ABCDEF01234567"_s;
        info.SubjectOIDLines() << u"2.5.4.5=старый"_s;
        info.SigningTime = at(2023, 1, 2, 3, 4, 5);
        info.ProviderType = 75;
        CertificateInfoFromCryptoService(info, filledRecord(), nullptr, kTradePermissionOid);
        // Raw data, key hash and the stale subject line are all cleared by the conversion.
        QVERIFY(info.CertRawData().isEmpty());
        QVERIFY(info.PublicKeySHA1.isEmpty());
        QVERIFY(info.GetSubjectFieldByOIDName(u"2.5.4.5"_s).isEmpty());
        // With nullptr as the verification, the earlier signing time stays, while the provider
        // type is overwritten.
        QCOMPARE(info.SigningTime, at(2023, 1, 2, 3, 4, 5));
        QCOMPARE(info.ProviderType, 99999u);
    }
};

QTEST_GUILESS_MAIN(TestCryptoServiceRecords)
#include "test_crypto_service_records.moc"
