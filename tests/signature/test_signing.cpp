#include "signing_fixture.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/cms_signing.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/objects.h>

using namespace signature;
using namespace signingtest;

namespace {

const QByteArray Content = QByteArrayLiteral("Временный ключ сервера");

cms::CmsPtr parse(const QByteArray &der)
{
    auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    return cms::CmsPtr(d2i_CMS_ContentInfo(nullptr, &data, long(der.size())));
}

QDateTime signingTimeOf(CMS_SignerInfo *signer)
{
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (index < 0)
        return QDateTime();
    const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    std::tm fields{};
    if (!value || ASN1_TIME_to_tm(value->value.utctime, &fields) != 1)
        return QDateTime();
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

// The command-line tool checks the signature against the CA, as any other CMS reader would.
QString opensslVerify(const QString &folder, const QByteArray &signature, const QByteArray &content, X509 *ca)
{
    writeFile(folder + QStringLiteral("/sig.der"), signature);
    writeFile(folder + QStringLiteral("/data.bin"), content);
    writeFile(folder + QStringLiteral("/ca.pem"), certificatePem(ca));
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"), QStringLiteral("-inform"),
                   QStringLiteral("DER"), QStringLiteral("-in"), QStringLiteral("sig.der"), QStringLiteral("-content"),
                   QStringLiteral("data.bin"), QStringLiteral("-CAfile"), QStringLiteral("ca.pem"), QStringLiteral("-purpose"),
                   QStringLiteral("any"), QStringLiteral("-out"), QStringLiteral("/dev/null")});
    if (!openssl.waitForFinished(120000))
        return QStringLiteral("openssl did not finish");
    const QString output = QString::fromLocal8Bit(openssl.readAll());
    return openssl.exitCode() == 0 ? QString() : output;
}

} // namespace

class TestSigning : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Identity m_ca;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QFAIL("the openssl command is needed to check signatures from outside");
        m_ca = makeIdentity({.commonName = QStringLiteral("Тестовый УЦ"), .ca = true, .serial = 100, .rsa = true});
        QVERIFY(m_ca.key);
    }

    // The message a detached signature is: the signer's certificate alone, its hash paired
    // with the certificate's signature algorithm, three signed attributes, no unsigned ones.
    void detachedSignatureShape_data()
    {
        QTest::addColumn<bool>("rsa");
        QTest::addColumn<int>("certificateDigest");
        QTest::newRow("sha256WithRSAEncryption") << true << NID_sha256;
        QTest::newRow("ecdsa-with-SHA384") << false << NID_sha384;
        QTest::newRow("sha512WithRSAEncryption") << true << NID_sha512;
    }

    void detachedSignatureShape()
    {
        QFETCH(bool, rsa);
        QFETCH(int, certificateDigest);
        const Identity signer = makeIdentity({.commonName = QStringLiteral("Петров Пётр"), .serial = 5,
                                              .digest = EVP_get_digestbynid(certificateDigest), .rsa = rsa}, &m_ca);
        QVERIFY(signer.key);
        const QByteArray signature = signDetached(signer.key.get(), signer.certificate.get(), Content, QDateTime());

        const cms::CmsPtr message = parse(signature);
        QVERIFY(message);
        QCOMPARE(OBJ_obj2nid(CMS_get0_type(message.get())), NID_pkcs7_signed);
        QVERIFY(CMS_is_detached(message.get()) == 1);
        const cms::X509StackPtr certificates(CMS_get1_certs(message.get()));
        QCOMPARE(sk_X509_num(certificates.get()), 1);
        QVERIFY(X509_cmp(sk_X509_value(certificates.get(), 0), signer.certificate.get()) == 0);
        STACK_OF(X509_CRL) *crls = CMS_get1_crls(message.get());
        QVERIFY(!crls || sk_X509_CRL_num(crls) == 0);
        sk_X509_CRL_pop_free(crls, X509_CRL_free);

        STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(message.get());
        QCOMPARE(sk_CMS_SignerInfo_num(signers), 1);
        CMS_SignerInfo *info = sk_CMS_SignerInfo_value(signers, 0);
        X509_ALGOR *digest = nullptr;
        CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, nullptr);
        const ASN1_OBJECT *digestObject = nullptr;
        X509_ALGOR_get0(&digestObject, nullptr, nullptr, digest);
        QCOMPARE(OBJ_obj2nid(digestObject), certificateDigest);

        QList<int> attributes;
        for (int i = 0; i < CMS_signed_get_attr_count(info); ++i)
            attributes << OBJ_obj2nid(X509_ATTRIBUTE_get0_object(CMS_signed_get_attr(info, i)));
        std::sort(attributes.begin(), attributes.end());
        QList<int> expected{NID_pkcs9_contentType, NID_pkcs9_messageDigest, NID_pkcs9_signingTime};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(attributes, expected);
        QCOMPARE(CMS_unsigned_get_attr_count(info), -1);

        QCOMPARE(opensslVerify(m_dir.path(), signature, Content, m_ca.certificate.get()), QString());
    }

    // The login server reads the attribute as the trader's wall clock: a zero time writes
    // the local clock's fields unconverted, a given time its own fields.
    void signingTimeIsTheWallClock()
    {
        const Identity signer = makeIdentity({.commonName = QStringLiteral("Сидоров"), .serial = 6}, &m_ca);
        const QDateTime before = QDateTime::currentDateTime();
        const QByteArray now = signDetached(signer.key.get(), signer.certificate.get(), Content, QDateTime());
        const QDateTime after = QDateTime::currentDateTime();
        const cms::CmsPtr message = parse(now);
        const QDateTime written = signingTimeOf(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(message.get()), 0));
        const auto asFields = [](const QDateTime &local) {
            return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()), Qt::UTC);
        };
        QVERIFY2(written >= asFields(before) && written <= asFields(after), qPrintable(written.toString(Qt::ISODate)));

        const QDateTime given(QDate(2025, 7, 14), QTime(9, 8, 7, 600), Qt::LocalTime);
        const QByteArray fixed = signDetached(signer.key.get(), signer.certificate.get(), Content, given);
        const cms::CmsPtr fixedMessage = parse(fixed);
        QCOMPARE(signingTimeOf(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(fixedMessage.get()), 0)),
                 QDateTime(QDate(2025, 7, 14), QTime(9, 8, 7), Qt::UTC));
        // Past 2049 the attribute is a GeneralizedTime; it still reads back.
        const QByteArray late = signDetached(signer.key.get(), signer.certificate.get(), Content,
                                             QDateTime(QDate(2051, 1, 2), QTime(3, 4, 5), Qt::UTC));
        const cms::CmsPtr lateMessage = parse(late);
        QCOMPARE(signingTimeOf(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(lateMessage.get()), 0)),
                 QDateTime(QDate(2051, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }

    void keyOfAnotherCertificateIsRefused()
    {
        const Identity signer = makeIdentity({.commonName = QStringLiteral("Первый"), .serial = 7}, &m_ca);
        const Identity other = makeIdentity({.commonName = QStringLiteral("Второй"), .serial = 8}, &m_ca);
        try {
            signDetached(other.key.get(), signer.certificate.get(), Content, QDateTime());
            QFAIL("signed with a key that does not belong to the certificate");
        } catch (const ECryptoError &error) {
            QCOMPARE(error.ErrorCode(), codes::NTE_BAD_KEY);
            QCOMPARE(error.message(), CryptoErrorText(codes::NTE_BAD_KEY));
        }
    }
};

QTEST_GUILESS_MAIN(TestSigning)
#include "test_signing.moc"
