/*
 * Tests how certificates are described into TCertInfo and checks the helpers around that. Each
 * slot builds a certificate from traderRequest, signed by the one CA that exchangeCa caches, and
 * then runs GetCertificateInfoFromContext, GetCertificateInfoFromFile or
 * GetCertificateInfoFromStream on it. The slots then check the serial text, the public key and its
 * hash, the UTC validity dates, and the subject, issuer and extension lines in both X.500 and OID
 * form. Other slots cover the display name, Clear, OID mapping, base64, and day numbers, often by
 * filling TCertInfo fields directly without any certificate.
 */
#include "signature/cert_info.h"

#include "signature/Wcrypt2Errors.h"
#include "support/cert_factory.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/asn1.h>
#include <openssl/x509.h>

using namespace Qt::Literals::StringLiterals;
using namespace signature;
using testsupport::CertificateRequest;
using testsupport::TestCertificate;

namespace {

const QString kCrLf = u"\r\n"_s;

// Builds a UTC QDateTime, so expected validity dates compare equal to the described ones whatever
// the local time zone is.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// The exchange's CA, made once per run.
const TestCertificate &exchangeCa()
{
    // A function-local static is built once, on first use. Every slot's certificate therefore
    // chains to the same issuer name and key, and the issuer strings checked below stay fixed.
    static const TestCertificate ca = [] {
        CertificateRequest request;
        request.subject = {{u"CN"_s, u"УЦ Биржи"_s}, {u"O"_s, u"ОАО «Товарная биржа»"_s}, {u"C"_s, u"BY"_s}};
        request.isCa = true;
        // The 2020–2030 validity covers the trader's 2021–2022 period.
        request.notBefore = utc(2020, 1, 1);
        request.notAfter = utc(2030, 1, 1);
        return testsupport::makeCertificate(request);
    }();
    return ca;
}

// A trader's certificate issued by the exchange's CA, valid 05.03.2021 10:20:30 to
// 05.03.2022 23:59:59.
CertificateRequest traderRequest(const QString &organisation)
{
    CertificateRequest request;
    request.subject = {
        {u"CN"_s, u"Иванов Иван Иванович"_s},
        {u"SN"_s, u"Иванов"_s},
        {u"2.5.4.41"_s, u"Иван Иванович"_s},
        {u"C"_s, u"BY"_s},
        {u"L"_s, u"Минск"_s},
        {u"emailAddress"_s, u"ivanov@example.by"_s},
    };
    // A null organisation leaves out the O attribute. Otherwise O goes in at index 1, right after
    // CN, which is the order the expected subject strings in describesNamesDatesAndExtensions use.
    if (!organisation.isNull())
        request.subject.insert(1, {u"O"_s, organisation});
    request.notBefore = utc(2021, 3, 5, 10, 20, 30);
    request.notAfter = utc(2022, 3, 5, 23, 59, 59);
    // Bytes are given most significant first. fromFile expects the text "030201" for this default
    // serial.
    request.serial = QByteArray::fromHex("030201");
    request.extendedKeyUsage = u"emailProtection"_s;
    return request;
}

// Starts from a default TCertInfo, so no field set by a caller is carried into the result.
TCertInfo describe(const TestCertificate &certificate)
{
    TCertInfo info;
    GetCertificateInfoFromContext(certificate.der(), info);
    return info;
}

} // namespace

class TestCertInfo : public QObject
{
    Q_OBJECT

private slots:
    // Builds the CA before any slot needs it, and stops the run at once if generation failed.
    void initTestCase() { QVERIFY(!exchangeCa().isNull()); }

    void serialNumberReadsMostSignificantFirst_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("text");

        // The system keeps these as the little-endian bytes 01 02 03.
        QTest::newRow("three bytes") << QByteArray::fromHex("030201") << u"030201"_s;
        // 0x80FF needs a leading zero byte to stay a positive INTEGER, and the text keeps that
        // zero: "0080FF", not "80FF".
        QTest::newRow("sign byte kept") << QByteArray::fromHex("0080ff") << u"0080FF"_s;
        QTest::newRow("one byte") << QByteArray::fromHex("7f") << u"7F"_s;
        // Twenty octets, the longest serial RFC 5280 allows, must come out in full as 40 uppercase
        // hex digits.
        QTest::newRow("twenty bytes") << QByteArray::fromHex("1a2b3c4d5e6f708192a3b4c5d6e7f80910111213")
                                      << u"1A2B3C4D5E6F708192A3B4C5D6E7F80910111213"_s;
    }

    void serialNumberReadsMostSignificantFirst()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, text);
        // Only the serial differs between rows. The organisation is null, so the subject has no O.
        CertificateRequest request = traderRequest(QString());
        request.serial = serial;
        const TestCertificate certificate = testsupport::makeCertificate(request, exchangeCa());
        QVERIFY(!certificate.isNull());
        // The expected text is uppercase hex with no separators, in the order the bytes were
        // given.
        QCOMPARE(describe(certificate).SerialNumber, text);
    }

    void publicKeyAndItsHash()
    {
        const TestCertificate certificate = testsupport::makeCertificate(traderRequest(QString()), exchangeCa());
        QVERIFY(!certificate.isNull());
        const TCertInfo info = describe(certificate);

        // An uncompressed P-256 point.
        QCOMPARE(info.PublicKeyLength, 65);
        // The 04 prefix marks an uncompressed point. 130 hex digits are the 65 bytes, two digits
        // each.
        QVERIFY(info.PublicKey.startsWith(u"04"_s));
        QCOMPARE(info.PublicKey.size(), 130);
        // The key text holds uppercase hex only.
        QCOMPARE(info.PublicKey, info.PublicKey.toUpper());

        // The hash covers the whole SubjectPublicKeyInfo (as Qt's own parser re-encodes it),
        // not only the key bits that the key identifier is made of.
        const QByteArray keyInfo = QSslCertificate(certificate.der(), QSsl::Der).publicKey().toDer();
        QVERIFY(!keyInfo.isEmpty());
        QCOMPARE(info.PublicKeySHA1,
                 QString::fromLatin1(QCryptographicHash::hash(keyInfo, QCryptographicHash::Sha1).toHex().toUpper()));
        // Turns the key text back into its 65 bytes. Hashing only those bytes must not match
        // PublicKeySHA1.
        const QByteArray keyBits = QByteArray::fromHex(info.PublicKey.toLatin1());
        QVERIFY(info.PublicKeySHA1
                != QString::fromLatin1(QCryptographicHash::hash(keyBits, QCryptographicHash::Sha1).toHex().toUpper()));
    }

    void describesNamesDatesAndExtensions()
    {
        // The O value sits at index 1 of the subject, as traderRequest inserts it.
        CertificateRequest request = traderRequest(u"ООО «Ромашка»"_s);
        request.textExtensions = {
            {u"1.3.6.1.4.1.12656.104.3"_s, u"190000001"_s},
            {u"1.3.6.1.4.1.12656.113.1"_s, u"Доверенность"_s},
        };
        request.crlDistributionPoint = u"http://ca.example/ca.crl"_s;
        // A text extension held as BMPString: 'A', 'Б'.
        request.rawExtensions = {{u"1.2.112.1.2.1.1.1.1.2"_s, QByteArray::fromHex("1e0400410411")}};
        const TestCertificate certificate = testsupport::makeCertificate(request, exchangeCa());
        QVERIFY(!certificate.isNull());
        // ProviderType is preset to show that describing leaves it as it was (checked a few lines
        // below).
        TCertInfo info;
        info.ProviderType = 99999;
        GetCertificateInfoFromContext(certificate.der(), info);

        // CertRawData returns exactly the DER it was given.
        QCOMPARE(info.CertRawData(), certificate.der());
        QCOMPARE(info.ValidFrom, utc(2021, 3, 5, 10, 20, 30));
        // QDateTime equality compares only the instant, so the time spec is checked on its own.
        QCOMPARE(info.ValidFrom.timeSpec(), Qt::UTC);
        QCOMPARE(info.ValidTo, utc(2022, 3, 5, 23, 59, 59));
        QCOMPARE(info.ProviderType, 99999u);

        // The X.500 form uses short names in certificate order. It gives OID.2.5.4.41 for an
        // attribute with no short name and E for emailAddress, and ends every line, the last
        // included, with CRLF.
        QCOMPARE(info.SubjectX500String(),
                 u"CN=Иванов Иван Иванович\r\nO=ООО «Ромашка»\r\nSN=Иванов\r\nOID.2.5.4.41=Иван Иванович\r\n"
                 u"C=BY\r\nL=Минск\r\nE=ivanov@example.by\r\n"_s);
        const QString subjectAttributes =
            u"2.5.4.3=Иванов Иван Иванович\r\n2.5.4.10=ООО «Ромашка»\r\n2.5.4.4=Иванов\r\n2.5.4.41=Иван Иванович\r\n"
            u"2.5.4.6=BY\r\n2.5.4.7=Минск\r\n1.2.840.113549.1.9.1=ivanov@example.by\r\n"_s;
        // startsWith is needed because the lines taken from extensions follow the attributes in
        // the subject OID string.
        QVERIFY2(info.SubjectOIDString().startsWith(subjectAttributes), qPrintable(info.SubjectOIDString()));
        // SubjectString holds the OID form, not the X.500 form.
        QCOMPARE(info.SubjectString, info.SubjectOIDString());
        QCOMPARE(info.IssuerX500String(), u"CN=УЦ Биржи\r\nO=ОАО «Товарная биржа»\r\nC=BY\r\n"_s);
        QCOMPARE(info.IssuerOIDString(), u"2.5.4.3=УЦ Биржи\r\n2.5.4.10=ОАО «Товарная биржа»\r\n2.5.4.6=BY\r\n"_s);
        QCOMPARE(info.IssuerString, info.IssuerOIDString());

        // The text extensions and those under the private arcs join the subject.
        QCOMPARE(info.GetSubjectFieldByOIDName(u"1.3.6.1.4.1.12656.104.3"_s), u"190000001"_s);
        // The BMPString value is decoded into the two characters, not shown as raw bytes.
        QCOMPARE(info.GetSubjectFieldByOIDName(u"1.2.112.1.2.1.1.1.1.2"_s), u"AБ"_s);
        // The extension at 1.3.6.1.4.1.12656.113.1 appears under the OID that MapAttributeOID maps
        // it to (see the "credential" row). The next line shows it is absent under its own OID.
        QVERIFY(!info.GetSubjectFieldByOIDName(u"1.3.6.1.4.1.12156.2.2.2.1"_s).isEmpty());
        QVERIFY(info.GetSubjectFieldByOIDName(u"1.3.6.1.4.1.12656.113.1"_s).isEmpty());
        // An extension that joins the subject is not listed again among the extensions.
        QVERIFY(info.GetExtensionFieldByOIDName(u"1.3.6.1.4.1.12656.104.3"_s).isEmpty());

        // The standard ones are extensions, one line each.
        QCOMPARE(info.GetExtensionFieldByOIDName(u"2.5.29.19"_s), u"CA:FALSE"_s);
        QCOMPARE(info.GetExtensionFieldByOIDName(u"2.5.29.15"_s), u"Digital Signature, Non Repudiation"_s);
        QCOMPARE(info.GetExtensionFieldByOIDName(u"2.5.29.37"_s), u"E-mail Protection"_s);
        QCOMPARE(info.GetExtensionFieldByOIDName(u"2.5.29.31"_s), u"Full Name: URI:http://ca.example/ca.crl"_s);
        // Takes each extension's OID as the text before the first '='.
        const QStringList extensionNames = [&] {
            QStringList names;
            for (const QString &line : info.ExtensionsOIDLines())
                names.append(line.section(u'=', 0, 0));
            return names;
        }();
        QCOMPARE(extensionNames, (QStringList{u"2.5.29.19"_s, u"2.5.29.15"_s, u"2.5.29.37"_s, u"2.5.29.14"_s,
                                              u"2.5.29.35"_s, u"2.5.29.31"_s}));
        // Values that could span several lines, such as the CRL distribution point, are flattened
        // so each extension stays one line.
        for (const QString &line : info.ExtensionsOIDLines())
            QVERIFY2(!line.contains(u'\n'), qPrintable(line));
    }

    void fieldLookUpIgnoresCase()
    {
        TCertInfo info;
        // The input has no trailing CRLF and holds two O lines.
        info.SetSubjectX500String(u"CN=Иванов\r\nO=Ромашка\r\nO=Второе"_s);
        // The name match ignores case and returns the first of the duplicate O values.
        QCOMPARE(info.GetSubjectFieldByX500Name(u"o"_s), u"Ромашка"_s);
        // A name that is absent gives a null QString.
        QCOMPARE(info.GetSubjectFieldByX500Name(u"OU"_s), QString());
        // The stored form gains a CRLF after the last line.
        QCOMPARE(info.SubjectX500String(), u"CN=Иванов\r\nO=Ромашка\r\nO=Второе\r\n"_s);
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("issuerOrganisation");
        QTest::addColumn<QString>("name");

        // Dates are shown as dd.MM.yyyy from ValidFrom and ValidTo, with the times dropped.
        const QString period = u" на период с 05.03.2021 по 05.03.2022 выдан "_s;
        QTest::newRow("own certificate") << u"Иванов Иван Иванович"_s << u"Иванов И. И."_s << u"Иванов"_s
                                         << u"ОАО Биржа"_s << u"Иванов Иван Иванович"_s + period + u"ОАО Биржа"_s;
        // That equality ignores case and surrounding blanks, but the name keeps O as it was
        // written.
        QTest::newRow("own, other case and blanks") << u"  иванов иван иванович "_s << u"Иванов"_s << u"Иванов"_s
                                                    << u"ОАО Биржа"_s
                                                    << u"  иванов иван иванович "_s + period + u"ОАО Биржа"_s;
        // A different O goes in brackets after the surname and 2.5.4.41.
        QTest::newRow("a firm's certificate") << u"ООО Ромашка"_s << u"Иванов"_s << u"Иванов"_s << u"ОАО Биржа"_s
                                              << u"Иванов Иван Иванович (ООО Ромашка)"_s + period + u"ОАО Биржа"_s;
        // With neither O nor SN, the trimmed CN stands for the surname, and the untrimmed CN goes
        // in the brackets.
        QTest::newRow("no organisation, no surname")
            << QString() << u" Петров "_s << QString() << u"ОАО Биржа"_s
            << u"Петров Иван Иванович ( Петров )"_s + period + u"ОАО Биржа"_s;
        // With no issuer O, the issuer's CN is used.
        QTest::newRow("issuer without organisation") << u"ООО Ромашка"_s << u"Иванов"_s << u"Иванов"_s << QString()
                                                     << u"Иванов Иван Иванович (ООО Ромашка)"_s + period + u"УЦ"_s;
    }

    void displayName()
    {
        QFETCH(QString, organisation);
        QFETCH(QString, commonName);
        QFETCH(QString, surname);
        QFETCH(QString, issuerOrganisation);
        QFETCH(QString, name);

        TCertInfo info;
        QStringList subject = {u"2.5.4.3="_s + commonName, u"2.5.4.41=Иван Иванович"_s};
        if (!organisation.isNull())
            subject.append(u"2.5.4.10="_s + organisation);
        if (!surname.isNull())
            subject.append(u"2.5.4.4="_s + surname);
        // SubjectOIDLines returns a modifiable list, so a subject can be set without a
        // certificate.
        info.SubjectOIDLines() = subject;
        info.IssuerOIDLines() = {u"2.5.4.3=УЦ"_s};
        if (!issuerOrganisation.isNull())
            info.IssuerOIDLines().append(u"2.5.4.10="_s + issuerOrganisation);
        info.ValidFrom = utc(2021, 3, 5, 10, 20, 30);
        info.ValidTo = utc(2022, 3, 5, 23, 59, 59);
        QCOMPARE(CertName(info), name);
    }

    void describedCertificateIsNamed()
    {
        const TestCertificate certificate =
            testsupport::makeCertificate(traderRequest(u"ООО Ромашка"_s), exchangeCa());
        // The issuer part comes from the CA's O value. The dates come from traderRequest's
        // validity.
        QCOMPARE(describe(certificate).CertName,
                 u"Иванов Иван Иванович (ООО Ромашка) на период с 05.03.2021 по 05.03.2022 выдан ОАО «Товарная биржа»"_s);
    }

    void clearKeepsTheCallersFields()
    {
        const TestCertificate certificate = testsupport::makeCertificate(traderRequest(QString()), exchangeCa());
        TCertInfo info;
        info.SigningTime = utc(2024, 1, 2, 3, 4, 5);
        info.ProviderType = 420;
        GetCertificateInfoFromContext(certificate.der(), info);
        // These are taken before Clear to show below that Clear does not empty them.
        const QString subject = info.SubjectString;
        const QString issuer = info.IssuerString;
        info.Clear();

        QVERIFY(info.CertRawData().isEmpty());
        QVERIFY(info.CertName.isEmpty() && info.SerialNumber.isEmpty() && info.PublicKey.isEmpty()
                && info.PublicKeySHA1.isEmpty());
        QCOMPARE(info.PublicKeyLength, 0);
        QVERIFY(info.ValidFrom.isNull() && info.ValidTo.isNull());
        // Clear empties every OID and X.500 line list, while SubjectString and IssuerString keep
        // their values.
        QVERIFY(info.SubjectOIDString().isEmpty() && info.SubjectX500String().isEmpty()
                && info.IssuerOIDString().isEmpty() && info.IssuerX500String().isEmpty()
                && info.ExtensionsOIDString().isEmpty());
        QCOMPARE(info.SubjectString, subject);
        QCOMPARE(info.IssuerString, issuer);
        QCOMPARE(info.SigningTime, utc(2024, 1, 2, 3, 4, 5));
        QCOMPARE(info.ProviderType, 420u);
    }

    void fromFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TestCertificate certificate = testsupport::makeCertificate(traderRequest(QString()), exchangeCa());
        const QString path = dir.filePath(u"trader.cer"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(certificate.der());
        file.close();

        TCertInfo info;
        GetCertificateInfoFromFile(path, info);
        QCOMPARE(info.SerialNumber, u"030201"_s);
        QCOMPARE(info.CertRawData(), certificate.der());

        // A name with non-ASCII letters and a space that does not exist in the folder.
        const QString missing = dir.filePath(u"нет такого.cer"_s);
        try {
            GetCertificateInfoFromFile(missing, info);
            QFAIL("a file that cannot be opened was described");
        } catch (const ECryptoError &) {
            QFAIL("a file that cannot be opened is not a certificate failure");
        } catch (const platform::UserError &error) {
            // A missing file gives the "used by another process" message, with the path filled
            // into %1.
            QCOMPARE(error.message(),
                     u"Выполнение операции невозможно, т.к. файл %1 используется другим процессом."_s.arg(missing));
        }
    }

    void notACertificate_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        const QByteArray der = testsupport::makeCertificate(traderRequest(QString()), exchangeCa()).der();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("-----BEGIN NOTHING-----");
        // One byte short of a complete certificate.
        QTest::newRow("cut short") << der.left(der.size() - 1);
        // A trailing zero byte after a valid certificate is refused too, so the input must be
        // exactly one certificate.
        QTest::newRow("bytes after the certificate") << der + QByteArray(1, '\0');
    }

    void notACertificate()
    {
        QFETCH(QByteArray, bytes);
        TCertInfo info;
        try {
            GetCertificateInfoFromStream(bytes, info);
            QFAIL("bytes that are not one certificate were described");
        } catch (const ECryptoError &error) {
            // Every row fails with the same code, and ErrorMessage gives the code's name.
            QCOMPARE(error.ErrorCode(), codes::CRYPT_E_BAD_ENCODE);
            QCOMPARE(error.ErrorMessage(), u"CRYPT_E_BAD_ENCODE"_s);
        }
    }

    void mapAttributeOid_data()
    {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("mapped");

        QTest::newRow("credential") << u"1.3.6.1.4.1.12656.113.1"_s << u"1.3.6.1.4.1.12156.2.2.2.1"_s;
        QTest::newRow("credential end") << u"1.3.6.1.4.1.12656.113.4.2"_s << u"1.3.6.1.4.1.12156.2.2.2.5"_s;
        QTest::newRow("passport") << u"1.3.6.1.4.1.12656.113.6"_s << u"1.3.6.1.4.1.12156.2.2.17"_s;
        QTest::newRow("entrepreneur") << u"1.2.643.6.3.1.2.3"_s << u"1.2.643.6.3.1.2.1"_s;
        // The mapping needs the whole OID to match. A prefix of a mapped OID comes back unchanged.
        QTest::newRow("prefix of a mapped one") << u"1.3.6.1.4.1.12656.113.4"_s << u"1.3.6.1.4.1.12656.113.4"_s;
        // An OID that is not mapped is returned as it is.
        QTest::newRow("other") << u"2.5.4.3"_s << u"2.5.4.3"_s;
    }

    void mapAttributeOid()
    {
        QFETCH(QString, oid);
        QFETCH(QString, mapped);
        QCOMPARE(MapAttributeOID(oid), mapped);
    }

    void base64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("fill of two") << u"QQ=="_s << true << QByteArray("A");
        QTest::newRow("no fill") << u"QUJD"_s << true << QByteArray("ABC");
        QTest::newRow("binary") << u"AP8Q"_s << true << QByteArray::fromHex("00ff10");
        // Empty text decodes to empty bytes and counts as valid.
        QTest::newRow("empty") << QString() << true << QByteArray();
        QTest::newRow("foreign character") << u"QU*D"_s << false << QByteArray();
        QTest::newRow("cyrillic") << u"QUЖD"_s << false << QByteArray();
        QTest::newRow("fill inside") << u"QQ==QUJD"_s << false << QByteArray();
    }

    void base64()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);

        // Starts with leftover bytes. The empty row shows that a successful decode replaces them.
        QByteArray decoded("left over");
        QCOMPARE(DecodeMIME(text, decoded), valid);
        if (!valid)
            return;
        QCOMPARE(decoded, bytes);
        QString encoded;
        QVERIFY(EncodeMIME(bytes, encoded));
        // Encoding the decoded bytes gives back the same padded text.
        QCOMPARE(encoded, text);
    }

    void smallHelpers()
    {
        // Each character becomes one byte.
        QCOMPARE(AnsiStringToMemoryStream(u"Да!"_s), QByteArray("\xc4\xe0!"));
        QString signature = u"MEUCIQ=="_s;
        // The type number and "!!!" are put in front of the signature text.
        AddProviderTypePrefix(signature, 99999);
        QCOMPARE(signature, u"99999!!!MEUCIQ=="_s);
        QCOMPARE(GetFileVersionString(), u"1.0.23.2"_s);
    }

    void dateAttributeDayNumber_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("5 March 2021") << u"05.03.2021"_s << u"44260"_s;
        // Days are counted from 30.12.1899, which is day 0.
        QTest::newRow("day zero") << u"30.12.1899"_s << u"0"_s;
        // 29.02.2000 gives 36585, so that leap day is counted as a real date.
        QTest::newRow("leap day") << u"29.02.2000"_s << u"36585"_s;
        // A date that does not exist is returned unchanged as text.
        QTest::newRow("not a date") << u"31.02.2021"_s << u"31.02.2021"_s;
    }

    void dateAttributeDayNumber()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(DateAttributeAsDayNumber(value), text);
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCertInfo)
#include "test_cert_info.moc"
