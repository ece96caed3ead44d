#include "signing_fixture.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/cms_signing.h"
#include "signature/cms_verify.h"
#include "signature/zlmSSVCore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace signature;
using namespace signingtest;

namespace {

const QByteArray Content = QByteArrayLiteral("temporary key 0123456789");

QString chainInfoText(std::uint32_t info)
{
    return QStringLiteral("\r\n") + TrustInfoStatusText(info);
}

} // namespace

class TestVerify : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Identity m_ca;
    Identity m_signer;
    QString m_trustFolder;

    ChainPolicy trusted() const
    {
        ChainPolicy policy;
        policy.trustFolder = m_trustFolder;
        policy.systemCaBundle = false;
        return policy;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ca = makeIdentity({.commonName = QStringLiteral("Тестовый УЦ"), .ca = true, .notAfterOffset = 365 * 24 * 3600, .serial = 100});
        m_signer = makeIdentity({.commonName = QStringLiteral("Иванов Иван"), .serial = 7}, &m_ca);
        QVERIFY(m_ca.key && m_signer.key);
        m_trustFolder = m_dir.filePath(QStringLiteral("trust"));
        QVERIFY(QDir().mkpath(m_trustFolder));
        QVERIFY(writeFile(m_trustFolder + QStringLiteral("/ca.pem"), certificatePem(m_ca.certificate.get())));
    }

    void validChainGivesValidAndInfoText()
    {
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content,
                                                  QDateTime::currentDateTimeUtc());
        const DetachedVerification result = verifyDetachedSignature(Content, signature, trusted(), QString());
        QVERIFY(result.info.Valid);
        QVERIFY(result.info.SignValid);
        QVERIFY(result.info.CertValid);
        QCOMPARE(result.info.CertTrustStatusErrorDescription, QString());
        // Issuer found by its key identifier, a chain up to a trusted self-signed root.
        QCOMPARE(result.info.CertTrustStatusInfoDescription,
                 chainInfoText(trust_info::CERT_TRUST_HAS_KEY_MATCH_ISSUER | trust_info::CERT_TRUST_HAS_PREFERRED_ISSUER
                               | trust_info::CERT_TRUST_IS_COMPLEX_CHAIN));
        QVERIFY(X509_cmp(result.signer.get(), m_signer.certificate.get()) == 0);
    }

    void signingTimeIsReadAsWritten()
    {
        const QDateTime written(QDate(2026, 12, 1), QTime(23, 59, 58), Qt::LocalTime);
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, written);
        DetachedSignature message(signature);
        QCOMPARE(message.signerCount(), 1);
        QCOMPARE(message.signingTime(), QDateTime(QDate(2026, 12, 1), QTime(23, 59, 58), Qt::UTC));
    }

    void untrustedChains_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::uint32_t>("errorStatus");
        QTest::newRow("expired at the signing time") << 0 << trust_error::CERT_TRUST_IS_NOT_TIME_VALID;
        QTest::newRow("self-signed, not trusted") << 1 << trust_error::CERT_TRUST_IS_UNTRUSTED_ROOT;
        QTest::newRow("issuer unknown") << 2 << trust_error::CERT_TRUST_IS_PARTIAL_CHAIN;
        QTest::newRow("revoked by a CRL kept with the roots") << 3 << trust_error::CERT_TRUST_IS_REVOKED;
    }

    void untrustedChains()
    {
        QFETCH(int, kind);
        QFETCH(std::uint32_t, errorStatus);
        ChainPolicy policy = trusted();
        Identity signer;
        Identity otherCa;
        if (kind == 0) {
            signer = makeIdentity({.commonName = QStringLiteral("Просроченный"), .notBeforeOffset = -10 * 24 * 3600,
                                   .notAfterOffset = -24 * 3600, .serial = 8}, &m_ca);
        } else if (kind == 1) {
            signer = makeIdentity({.commonName = QStringLiteral("Сам себе УЦ"), .serial = 9});
        } else if (kind == 2) {
            otherCa = makeIdentity({.commonName = QStringLiteral("Чужой УЦ"), .ca = true, .serial = 200});
            signer = makeIdentity({.commonName = QStringLiteral("Чужой"), .serial = 10}, &otherCa);
        } else {
            signer = makeIdentity({.commonName = QStringLiteral("Отозванный"), .serial = 11}, &m_ca);
            const QString folder = m_dir.filePath(QStringLiteral("trust-with-crl"));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(writeFile(folder + QStringLiteral("/ca.pem"), certificatePem(m_ca.certificate.get())));
            const X509CrlPtr crl = makeCrl(m_ca, {{.serial = 11, .revoked = QDateTime::currentDateTimeUtc().addDays(-1), .reason = 1}});
            QVERIFY(writeFile(folder + QStringLiteral("/ca.crl"), crlDer(crl.get())));
            policy.trustFolder = folder;
        }
        QVERIFY(signer.key);
        const QByteArray signature = signDetached(signer.key.get(), signer.certificate.get(), Content, QDateTime());
        const DetachedVerification result = verifyDetachedSignature(Content, signature, policy, QString());
        QVERIFY(!result.info.Valid);
        QVERIFY(result.info.SignValid);
        QVERIFY(!result.info.CertValid);
        QCOMPARE(result.info.CertTrustStatusErrorDescription, TrustErrorStatusText(errorStatus));
        QCOMPARE(result.info.CertTrustStatusInfoDescription, QString());
    }

    void crlFiles_data()
    {
        QTest::addColumn<QString>("crlIssuer");
        QTest::addColumn<qint64>("nextUpdateOffset");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("revoked");
        QTest::newRow("listed, key compromise") << QStringLiteral("ca") << qint64(7 * 24 * 3600) << 1 << true;
        QTest::newRow("listed without a reason") << QStringLiteral("ca") << qint64(7 * 24 * 3600) << -1 << true;
        QTest::newRow("CRL out of date") << QStringLiteral("ca") << qint64(-60) << 1 << false;
        QTest::newRow("same serial, other CA") << QStringLiteral("other") << qint64(7 * 24 * 3600) << 1 << false;
    }

    // The folder is searched with its sub-folders; files that are no CRL are passed over.
    void crlFiles()
    {
        QFETCH(QString, crlIssuer);
        QFETCH(qint64, nextUpdateOffset);
        QFETCH(int, reason);
        QFETCH(bool, revoked);
        const Identity otherCa = makeIdentity({.commonName = QStringLiteral("Другой УЦ"), .ca = true, .serial = 300});
        const Identity &issuer = crlIssuer == QStringLiteral("ca") ? m_ca : otherCa;
        const QDateTime revocation(QDate::currentDate().addDays(-2), QTime(8, 15, 0), Qt::UTC);
        const X509CrlPtr crl = makeCrl(issuer, {{.serial = 7, .revoked = revocation, .reason = reason}}, -3600, nextUpdateOffset);
        QTemporaryDir crlDir;
        QVERIFY(QDir().mkpath(crlDir.filePath(QStringLiteral("nested"))));
        QVERIFY(writeFile(crlDir.filePath(QStringLiteral("nested/list.CRL")), crlDer(crl.get())));
        QVERIFY(writeFile(crlDir.filePath(QStringLiteral("broken.crl")), QByteArrayLiteral("not a CRL")));

        ChainPolicy policy = trusted();
        policy.revocation = ChainRevocation::None;
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, QDateTime());
        const DetachedVerification result = verifyDetachedSignature(Content, signature, policy, crlDir.path());
        const QString chainText = chainInfoText(trust_info::CERT_TRUST_HAS_KEY_MATCH_ISSUER | trust_info::CERT_TRUST_HAS_PREFERRED_ISSUER
                                                | trust_info::CERT_TRUST_IS_COMPLEX_CHAIN);
        QVERIFY(result.info.SignValid);
        QCOMPARE(result.info.CertValid, !revoked);
        QCOMPARE(result.info.Valid, !revoked);
        QCOMPARE(result.info.CertTrustStatusErrorDescription, QString());
        if (!revoked) {
            QCOMPARE(result.info.CertTrustStatusInfoDescription, chainText);
            return;
        }
        QCOMPARE(result.info.CertTrustStatusInfoDescription,
                 chainText + QStringLiteral("\r\n") + CRLReasonText(qMax(reason, 0)) + QStringLiteral("\r\nВремя : ")
                     + revocation.toString(u"dd.MM.yyyy HH:mm:ss") + QStringLiteral(" (UTC)"));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::uint32_t>("code");
        QTest::newRow("content changed") << 0 << QStringLiteral("Подпись не верна.") << codes::NTE_BAD_SIGNATURE;
        QTest::newRow("no signer") << 1 << QStringLiteral("Нет ни одного подписчика") << std::uint32_t(0);
        QTest::newRow("not a CMS message") << 2 << CryptoErrorText(codes::CRYPT_E_BAD_ENCODE) << codes::CRYPT_E_BAD_ENCODE;
    }

    void refusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(std::uint32_t, code);
        QByteArray signature;
        QByteArray content = Content;
        if (kind == 0) {
            signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, QDateTime());
            content[0] = 'T';
        } else if (kind == 1) {
            // A certificates-only SignedData.
            STACK_OF(X509) *certificates = sk_X509_new_null();
            sk_X509_push(certificates, m_signer.certificate.get());
            const cms::CmsPtr noSigner(CMS_sign(nullptr, nullptr, certificates, nullptr, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL));
            sk_X509_free(certificates);
            QVERIFY(noSigner);
            signature.resize(i2d_CMS_ContentInfo(noSigner.get(), nullptr));
            auto *out = reinterpret_cast<unsigned char *>(signature.data());
            i2d_CMS_ContentInfo(noSigner.get(), &out);
        } else {
            signature = QByteArrayLiteral("\x30\x03\x02\x01\x01");
        }
        try {
            verifyDetachedSignature(content, signature, trusted(), QString());
            QFAIL("the signature was accepted");
        } catch (const ECryptoError &error) {
            QCOMPARE(error.message(), message);
            QCOMPARE(error.ErrorCode(), code);
        } catch (const platform::UserError &error) {
            QCOMPARE(error.message(), message);
            QCOMPARE(code, std::uint32_t(0));
        }
    }

    // The signer component over the same verification: a CRL folder that lists the signer
    // gives Valid and CertValid false, the reason after the chain's info text, and the
    // signer's description with its signing time.
    void componentWithCrlFiles()
    {
        QTemporaryDir dir;
        SignatureSettings settings;
        settings.trustFolder = m_trustFolder;
        settings.containersFolder = dir.filePath(QStringLiteral("containers"));
        settings.storeFolder = dir.filePath(QStringLiteral("store"));
        TSimpleSignVerify signer(settings);
        signer.setObjectName(QStringLiteral("SimpleSignVerify1"));
        signer.setSiteCRL(TSimpleSignVerify::scFile);

        const QTime now = QTime::currentTime();
        const QDateTime signingTime(QDate::currentDate(), QTime(now.hour(), now.minute(), now.second()), Qt::LocalTime);
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, signingTime);
        TEDInfo info;
        info.Valid = true;
        try {
            signer.Verify(Content, signature, info, nullptr, QDateTime(), 75);
            QFAIL("verified with CRL files but no folder");
        } catch (const platform::UserError &error) {
            QCOMPARE(error.message(), QStringLiteral("SimpleSignVerify1: Не задано свойство DirectoryCRL "));
        }

        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("crl"))));
        const QDateTime revocation = QDateTime::currentDateTimeUtc().addSecs(-7200);
        const X509CrlPtr crl = makeCrl(m_ca, {{.serial = 7, .revoked = revocation, .reason = 2}});
        QVERIFY(writeFile(dir.filePath(QStringLiteral("crl/ca.crl")), crlDer(crl.get())));
        signer.setDirectoryCRL(dir.filePath(QStringLiteral("crl")));
        TCertInfo certificate;
        signer.Verify(Content, signature, info, &certificate, QDateTime(), 75);
        QVERIFY(info.SignValid);
        QVERIFY(!info.CertValid);
        QVERIFY(!info.Valid);
        QVERIFY(info.CertTrustStatusInfoDescription.startsWith(
            chainInfoText(trust_info::CERT_TRUST_HAS_KEY_MATCH_ISSUER | trust_info::CERT_TRUST_HAS_PREFERRED_ISSUER
                          | trust_info::CERT_TRUST_IS_COMPLEX_CHAIN) + QStringLiteral("\r\n") + CRLReasonText(2)));
        QCOMPARE(certificate.SigningTime, QDateTime(signingTime.date(), signingTime.time(), Qt::UTC));
        QCOMPARE(certificate.ProviderType, 75u);
        QVERIFY(certificate.CertName.contains(QStringLiteral("Тестовый УЦ")));
    }

    // The crypto service's verdict: when both are invalid, the certificate's reason is the one
    // reported; the signer's description carries the signing time the service reports.
    void cryptoServiceVerdict_data()
    {
        QTest::addColumn<bool>("signatureValid");
        QTest::addColumn<bool>("certificateValid");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("info");
        const QString preferred = QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя");
        QTest::newRow("both valid") << true << true << QString() << preferred;
        QTest::newRow("signature invalid") << false << true << QStringLiteral("подпись") << QString();
        QTest::newRow("both invalid") << false << false << QStringLiteral("сертификат") << QString();
    }

    void cryptoServiceVerdict()
    {
        QFETCH(bool, signatureValid);
        QFETCH(bool, certificateValid);
        QFETCH(QString, error);
        QFETCH(QString, info);
        QTemporaryDir dir;
        SignatureSettings settings;
        settings.containersFolder = dir.filePath(QStringLiteral("containers"));
        TSimpleSignVerify signer(settings);
        auto service = std::make_shared<RecordingCryptoService>();
        service->verdict.SignatureValid = signatureValid;
        service->verdict.SignatureValidDescription = QStringLiteral("подпись");
        service->verdict.CertificateValid = certificateValid;
        service->verdict.CertificateValidDescription = QStringLiteral("сертификат");
        service->verdict.SigningDate = QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10), Qt::UTC);
        signer.setCryptoServiceCalls(service);
        signer.setCryptoServer(QStringLiteral("127.0.0.2"));
        TEDInfo result;
        TCertInfo certificate;
        signer.Verify(Content, QByteArrayLiteral("sig"), result, &certificate, QDateTime(), 99999);
        QCOMPARE(result.Valid, signatureValid && certificateValid);
        QCOMPARE(result.CertTrustStatusErrorDescription, error);
        QCOMPARE(result.CertTrustStatusInfoDescription, info);
        QCOMPARE(certificate.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3")), QStringLiteral("Сертификат сервиса"));
        QCOMPARE(certificate.ProviderType, 99999u);
        // The time the service says the data was signed, not the time of the check.
        QCOMPARE(certificate.SigningTime, service->verdict.SigningDate);
        QCOMPARE(service->endpoints.constLast().address, QStringLiteral("127.0.0.2"));

        // The third form takes the address it is given.
        signer.Verify(Content, QByteArrayLiteral("sig"), result, nullptr, QDateTime(), 99999, QStringLiteral("127.0.0.3"),
                      49100, 5, 6);
        QCOMPARE(service->endpoints.constLast().address, QStringLiteral("127.0.0.3"));
        QCOMPARE(service->endpoints.constLast().reciveTimeOut, 6);
    }
};

QTEST_GUILESS_MAIN(TestVerify)
#include "test_verify.moc"
