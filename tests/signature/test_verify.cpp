/*
 * Tests detached CMS signature verification, both through the free functions
 * (verifyDetachedSignature, DetachedSignature, signDetached) and through the TSimpleSignVerify
 * component. initTestCase builds one CA, one signer issued by it (serial 7) and a trust folder
 * holding the CA and an empty CRL. Most tests sign Content with that signer and check the Valid,
 * SignValid and CertValid flags and the error and info texts. Tests that need other chains, CRLs
 * or folders build their own identities and temporary folders, so no test changes the shared
 * state. Refusals are checked as thrown ECryptoError or platform::UserError carrying the expected
 * text and code.
 */
#include "signing_fixture.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/certificate_store.h"
#include "signature/cms_signing.h"
#include "signature/cms_verify.h"
#include "signature/ctcRequestsCreator.h"
#include "signature/zlmSSVCore.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <functional>

using namespace signature;
using namespace signingtest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Signed and verified by nearly every test. refusals changes its first byte, 't' to 'T', to make a
// signature that no longer fits its content.
const QByteArray Content = QByteArrayLiteral("temporary key 0123456789");

// An info description starts with CR LF before the flags' text, so expected values are built the
// same way and compared whole.
QString chainInfoText(std::uint32_t info)
{
    return QStringLiteral("\r\n") + TrustInfoStatusText(info);
}

// The pair of flags reported for a certificate that no CRL covers. It is ORed into other statuses,
// as in the "issuer unknown" row, to form one expected error text.
constexpr std::uint32_t NoRevocationInfo =
    trust_error::CERT_TRUST_REVOCATION_STATUS_UNKNOWN | trust_error::CERT_TRUST_IS_OFFLINE_REVOCATION;
// One day in seconds, 86400. Identity validity offsets and CRL dates are written as multiples of
// it, for example -2 * Day for two days ago.
constexpr qint64 Day = 24 * 3600;

// Two passes: a call with a null output gives the DER length used to size the buffer, then the
// second call writes into it. i2d advances the pointer it is given, so a local copy of the buffer
// address is passed.
QByteArray der(CMS_ContentInfo *message)
{
    QByteArray bytes(i2d_CMS_ContentInfo(message, nullptr), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_CMS_ContentInfo(message, &out);
    return bytes;
}

// A detached signature that carries `extra` certificates besides the signer's.
QByteArray signCarrying(const Identity &signer, X509 *extra, const QByteArray &content)
{
    // The extra certificate goes into a stack that CMS_sign adds to the message. sk_X509_free then
    // releases only the stack, and the certificate stays owned by the caller's Identity.
    STACK_OF(X509) *certificates = sk_X509_new_null();
    sk_X509_push(certificates, extra);
    const cms::BioPtr data = cms::readOnlyBio(content);
    const cms::CmsPtr message(CMS_sign(signer.certificate.get(), signer.key.get(), certificates, data.get(),
                                       CMS_DETACHED | CMS_BINARY));
    sk_X509_free(certificates);
    // Returns an empty array when signing fails, which the caller checks before verifying.
    return message ? der(message.get()) : QByteArray();
}

// Lets one QCOMPARE cover both outcomes: an empty error description reads as "valid", and anything
// else is the description itself.
QString errorOrValid(const DetachedVerification &result)
{
    return result.info.CertTrustStatusErrorDescription.isEmpty() ? QStringLiteral("valid")
                                                                 : result.info.CertTrustStatusErrorDescription;
}

} // namespace

// Each private slot is a test, or the _data table for the slot that follows it. The fixture fields
// are set once in initTestCase and are only read afterwards.
class TestVerify : public QObject
{
    Q_OBJECT

private:
    // Holds the shared trust folder and any other folders a test makes with trustFolderOf.
    QTemporaryDir m_dir;
    // Self-signed CA with serial 100, valid for a year.
    Identity m_ca;
    // Issued by m_ca with serial 7, the serial the CRL rows list to revoke this signer.
    Identity m_signer;
    // Holds ca.pem and an empty ca.crl. It is empty only if building the folder failed, which
    // initTestCase rejects.
    QString m_trustFolder;

    // Sets only a trust folder and no CRL folder, so the CRLs used are the ones kept beside the
    // roots.
    ChainPolicy trusted() const
    {
        ChainPolicy policy;
        policy.trustFolder = m_trustFolder;
        return policy;
    }

    // A trust folder of a CA and its current CRL, which lists nobody.
    QString trustFolderOf(const Identity &ca, const QString &name)
    {
        // The CRL lists nobody, yet its presence makes the chain's revocation known, so a good
        // chain reports no NoRevocationInfo error.
        const QString folder = m_dir.filePath(name);
        const X509CrlPtr crl = makeCrl(ca, {});
        // Any failed step, including a null CRL, gives an empty path instead of a half-built
        // folder.
        if (!QDir().mkpath(folder) || !writeFile(folder + QStringLiteral("/ca.pem"), certificatePem(ca.certificate.get()))
            || !crl || !writeFile(folder + QStringLiteral("/ca.crl"), crlDer(crl.get())))
            return QString();
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ca = makeIdentity({.commonName = QStringLiteral("Тестовый УЦ"), .ca = true, .notAfterOffset = 365 * 24 * 3600, .serial = 100});
        // Passing &m_ca as the issuer chains this identity to the CA, which the key-match info
        // flags below rely on.
        m_signer = makeIdentity({.commonName = QStringLiteral("Иванов Иван"), .serial = 7}, &m_ca);
        QVERIFY(m_ca.key && m_signer.key);
        m_trustFolder = trustFolderOf(m_ca, QStringLiteral("trust"));
        QVERIFY(!m_trustFolder.isEmpty());
    }

    void validChainGivesValidAndInfoText()
    {
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content,
                                                  QDateTime::currentDateTimeUtc());
        // The expected info flags are checked exactly, and the error description must stay empty.
        const DetachedVerification result = verifyDetachedSignature(Content, signature, trusted());
        QVERIFY(result.info.Valid);
        QVERIFY(result.info.SignValid);
        QVERIFY(result.info.CertValid);
        QCOMPARE(result.info.CertTrustStatusErrorDescription, QString());
        // Issuer found by its key identifier, a chain up to a trusted self-signed root.
        QCOMPARE(result.info.CertTrustStatusInfoDescription,
                 chainInfoText(trust_info::CERT_TRUST_HAS_KEY_MATCH_ISSUER | trust_info::CERT_TRUST_HAS_PREFERRED_ISSUER
                               | trust_info::CERT_TRUST_IS_COMPLEX_CHAIN));
        // The verification also hands back the signer's certificate, compared with the one used to
        // sign.
        QVERIFY(X509_cmp(result.signer.get(), m_signer.certificate.get()) == 0);
    }

    void signingTimeIsReadAsWritten()
    {
        // A local time is written. The read-back below is the same clock reading labelled UTC, so
        // no time-zone shift is applied on either side.
        const QDateTime written(QDate(2026, 12, 1), QTime(23, 59, 58), Qt::LocalTime);
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, written);
        DetachedSignature message(signature);
        QCOMPARE(message.signerCount(), 1);
        QCOMPARE(message.signingTime(), QDateTime(QDate(2026, 12, 1), QTime(23, 59, 58), Qt::UTC));
    }

    void untrustedChains_data()
    {
        // kind picks how the signer is built in untrustedChains: 0 expired, 1 self-signed, 2
        // issued by an unknown CA, 3 revoked by a CRL kept with the roots.
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::uint32_t>("errorStatus");
        QTest::newRow("expired at the signing time") << 0 << trust_error::CERT_TRUST_IS_NOT_TIME_VALID;
        QTest::newRow("self-signed, not trusted") << 1 << trust_error::CERT_TRUST_IS_UNTRUSTED_ROOT;
        // Nobody known to ask about its revocation either.
        QTest::newRow("issuer unknown") << 2 << (trust_error::CERT_TRUST_IS_PARTIAL_CHAIN | NoRevocationInfo);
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
            // Valid from ten days ago until one day ago, issued by the trusted CA, so the only
            // fault is the validity period.
            signer = makeIdentity({.commonName = QStringLiteral("Просроченный"), .notBeforeOffset = -10 * 24 * 3600,
                                   .notAfterOffset = -24 * 3600, .serial = 8}, &m_ca);
        } else if (kind == 1) {
            signer = makeIdentity({.commonName = QStringLiteral("Сам себе УЦ"), .serial = 9});
        } else if (kind == 2) {
            otherCa = makeIdentity({.commonName = QStringLiteral("Чужой УЦ"), .ca = true, .serial = 200});
            // otherCa is in no trust folder, which leaves the chain partial and no CRL to consult.
            signer = makeIdentity({.commonName = QStringLiteral("Чужой"), .serial = 10}, &otherCa);
        } else {
            signer = makeIdentity({.commonName = QStringLiteral("Отозванный"), .serial = 11}, &m_ca);
            const QString folder = m_dir.filePath(QStringLiteral("trust-with-crl"));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(writeFile(folder + QStringLiteral("/ca.pem"), certificatePem(m_ca.certificate.get())));
            // Lists this signer's serial 11, revoked a day ago with reason 1.
            const X509CrlPtr crl = makeCrl(m_ca, {{.serial = 11, .revoked = QDateTime::currentDateTimeUtc().addDays(-1), .reason = 1}});
            QVERIFY(writeFile(folder + QStringLiteral("/ca.crl"), crlDer(crl.get())));
            // Replaces the shared trust folder, so only this folder's CA and its revoking CRL are
            // used.
            policy.trustFolder = folder;
        }
        QVERIFY(signer.key);
        const QByteArray signature = signDetached(signer.key.get(), signer.certificate.get(), Content, QDateTime());
        const DetachedVerification result = verifyDetachedSignature(Content, signature, policy);
        QVERIFY(!result.info.Valid);
        // The signature itself checks out in every row, and only the certificate fails.
        QVERIFY(result.info.SignValid);
        QVERIFY(!result.info.CertValid);
        // The error text must be exactly the text of this row's status, and an untrusted chain
        // leaves the info text empty.
        QCOMPARE(result.info.CertTrustStatusErrorDescription, TrustErrorStatusText(errorStatus));
        QCOMPARE(result.info.CertTrustStatusInfoDescription, QString());
    }

    void crlFiles_data()
    {
        QTest::addColumn<QString>("crlIssuer");
        QTest::addColumn<qint64>("nextUpdateOffset");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("revoked");
        // nextUpdateOffset in seconds: a week ahead keeps the CRL in force, and -60 makes it lapse
        // a minute ago, so its entry is ignored. A reason of -1 lists the entry with no reason
        // code.
        QTest::newRow("listed, key compromise") << QStringLiteral("ca") << qint64(7 * 24 * 3600) << 1 << true;
        QTest::newRow("listed without a reason") << QStringLiteral("ca") << qint64(7 * 24 * 3600) << -1 << true;
        QTest::newRow("CRL out of date") << QStringLiteral("ca") << qint64(-60) << 1 << false;
        // A CRL from another CA listing the same serial 7 must not revoke m_signer.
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
        // The revocation time, two days back at 08:15:00 UTC, reappears formatted in the expected
        // info text.
        const QDateTime revocation(QDate::currentDate().addDays(-2), QTime(8, 15, 0), Qt::UTC);
        // The CRL lists m_signer's serial 7. The last argument is the row's next-update offset.
        const X509CrlPtr crl = makeCrl(issuer, {{.serial = 7, .revoked = revocation, .reason = reason}}, -3600, nextUpdateOffset);
        QTemporaryDir crlDir;
        QVERIFY(QDir().mkpath(crlDir.filePath(QStringLiteral("nested"))));
        // Placed in a sub-folder with an upper-case extension. The revoked rows pass only if both
        // are found.
        QVERIFY(writeFile(crlDir.filePath(QStringLiteral("nested/list.CRL")), crlDer(crl.get())));
        // A file named like a CRL that does not parse. It must be skipped without failing the
        // verification.
        QVERIFY(writeFile(crlDir.filePath(QStringLiteral("broken.crl")), QByteArrayLiteral("not a CRL")));
        // The CA's current CRL, listing nobody, so that the chain's revocation is known.
        const X509CrlPtr current = makeCrl(m_ca, {});
        QVERIFY(writeFile(crlDir.filePath(QStringLiteral("current.crl")), crlDer(current.get())));

        ChainPolicy policy = trusted();
        policy.crlFolder = crlDir.path();
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, QDateTime());
        const DetachedVerification result = verifyDetachedSignature(Content, signature, policy);
        const QString chainText = chainInfoText(trust_info::CERT_TRUST_HAS_KEY_MATCH_ISSUER | trust_info::CERT_TRUST_HAS_PREFERRED_ISSUER
                                                | trust_info::CERT_TRUST_IS_COMPLEX_CHAIN);
        QVERIFY(result.info.SignValid);
        QCOMPARE(result.info.CertValid, !revoked);
        QCOMPARE(result.info.Valid, !revoked);
        // Even when revoked, the error description stays empty: a revocation from the CRL folder
        // is reported in the info text and through CertValid.
        QCOMPARE(result.info.CertTrustStatusErrorDescription, QString());
        if (!revoked) {
            QCOMPARE(result.info.CertTrustStatusInfoDescription, chainText);
            return;
        }
        // Example for the first row: the chain text, CR LF, the text of reason 1, CR LF, then
        // "Время : " and the revocation as dd.MM.yyyy 08:15:00 (UTC). qMax turns the -1 of "listed
        // without a reason" into reason text 0.
        QCOMPARE(result.info.CertTrustStatusInfoDescription,
                 chainText + QStringLiteral("\r\n") + CRLReasonText(qMax(reason, 0)) + QStringLiteral("\r\nВремя : ")
                     + revocation.toString(u"dd.MM.yyyy HH:mm:ss") + QStringLiteral(" (UTC)"));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::uint32_t>("code");
        // A code of 0 marks the row whose refusal arrives as a platform::UserError instead of an
        // ECryptoError.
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
            // With no signer certificate or key, CMS_sign builds a SignedData that carries only
            // the certificates, so the message has zero signers.
            const cms::CmsPtr noSigner(CMS_sign(nullptr, nullptr, certificates, nullptr, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL));
            sk_X509_free(certificates);
            QVERIFY(noSigner);
            // The same two-pass DER encoding as der(): first size the buffer, then write into it.
            signature.resize(i2d_CMS_ContentInfo(noSigner.get(), nullptr));
            auto *out = reinterpret_cast<unsigned char *>(signature.data());
            i2d_CMS_ContentInfo(noSigner.get(), &out);
        } else {
            // Bytes that are not a CMS message at all, for the "not a CMS message" row.
            signature = QByteArrayLiteral("\x30\x03\x02\x01\x01");
        }
        try {
            verifyDetachedSignature(content, signature, trusted());
            QFAIL("the signature was accepted");
        } catch (const ECryptoError &error) {
            // The same message is expected whichever exception type is thrown. A UserError is
            // accepted only for a row whose code is 0.
            QCOMPARE(error.message(), message);
            QCOMPARE(error.ErrorCode(), code);
        } catch (const platform::UserError &error) {
            QCOMPARE(error.message(), message);
            QCOMPARE(code, std::uint32_t(0));
        }
    }

    // Revocation of every certificate of a chain root → intermediate → signer, for a
    // signature made two days ago. CRLs count when they are in force now (all of them were
    // published after the signature); an entry counts whatever its date, since the signing
    // time is only the signer's claim. With a CRL folder (scFile), the CRLs are those of the
    // folder and the signer's own entry is told by the CRL files' text instead.
    void revocationAcrossTheChain_data()
    {
        QTest::addColumn<bool>("crlFolder");
        // Row texts pick how each CRL is built in crlOf below; none writes no file.
        QTest::addColumn<QString>("rootCrl");         // none, clean, revoked-before, revoked-after
        QTest::addColumn<QString>("intermediateCrl"); // none, clean, revoked-before, revoked-after, expired, forged
        QTest::addColumn<std::uint32_t>("errorStatus");
        QTest::addColumn<bool>("valid");
        const auto revoked = trust_error::CERT_TRUST_IS_REVOKED;
        QTest::newRow("no CRL at all") << false << u"none"_s << u"none"_s << NoRevocationInfo << false;
        QTest::newRow("no CRL for the signer") << false << u"clean"_s << u"none"_s << NoRevocationInfo << false;
        QTest::newRow("no CRL for the intermediate") << false << u"none"_s << u"clean"_s << NoRevocationInfo << false;
        // Both CRLs are current and list nobody, so the chain is fully checked and valid.
        QTest::newRow("CRLs issued after the signature") << false << u"clean"_s << u"clean"_s << 0u << true;
        QTest::newRow("signer revoked after the signature")
            << false << u"clean"_s << u"revoked-after"_s << revoked << false;
        // The entry is dated three days ago, before the signature made two days ago. It revokes
        // just as the after case does.
        QTest::newRow("signer revoked before the signature")
            << false << u"clean"_s << u"revoked-before"_s << revoked << false;
        QTest::newRow("intermediate revoked before the signature")
            << false << u"revoked-before"_s << u"clean"_s << revoked << false;
        QTest::newRow("intermediate revoked after the signature")
            << false << u"revoked-after"_s << u"clean"_s << revoked << false;
        QTest::newRow("signer's CRL out of date") << false << u"clean"_s << u"expired"_s << NoRevocationInfo << false;
        // Signed by the impostor, which shares the intermediate's name but not its key, so the CRL
        // is not accepted and revocation stays unknown.
        QTest::newRow("signer's CRL signed by another key")
            << false << u"clean"_s << u"forged"_s << NoRevocationInfo << false;
        QTest::newRow("CRL folder, all clean") << true << u"clean"_s << u"clean"_s << 0u << true;
        QTest::newRow("CRL folder, intermediate revoked")
            << true << u"revoked-before"_s << u"clean"_s << revoked << false;
        QTest::newRow("CRL folder, no CRL for the intermediate")
            << true << u"none"_s << u"clean"_s << NoRevocationInfo << false;
        // No error status, yet not valid: the signer's entry is read from the folder's CRL text,
        // and the test checks the reason in the info description.
        QTest::newRow("CRL folder, signer revoked") << true << u"clean"_s << u"revoked-before"_s << 0u << false;
    }

    void revocationAcrossTheChain()
    {
        QFETCH(bool, crlFolder);
        QFETCH(QString, rootCrl);
        QFETCH(QString, intermediateCrl);
        QFETCH(std::uint32_t, errorStatus);
        QFETCH(bool, valid);
        // Validity offsets keep root, intermediate and signer all in force both now and at the
        // signing time two days back.
        const Identity root = makeIdentity({.commonName = u"Корневой УЦ"_s, .ca = true, .notBeforeOffset = -60 * Day,
                                            .notAfterOffset = 365 * Day, .serial = 400});
        const Identity intermediate = makeIdentity({.commonName = u"Промежуточный УЦ"_s, .ca = true,
                                                    .notBeforeOffset = -30 * Day, .notAfterOffset = 300 * Day,
                                                    .serial = 500}, &root);
        const Identity signer = makeIdentity({.commonName = u"Подписант"_s, .notBeforeOffset = -10 * Day,
                                              .serial = 501}, &intermediate);
        // Self-signed with the intermediate's common name, used only to sign the forged CRL.
        const Identity impostor = makeIdentity({.commonName = u"Промежуточный УЦ"_s, .ca = true, .serial = 502});
        QVERIFY(root.key && intermediate.key && signer.key && impostor.key);

        const QDateTime now = QDateTime::currentDateTimeUtc();
        // revoked-before uses three days ago and revoked-after uses one day ago, which places the
        // entries either side of this time.
        const QDateTime signedAt = now.addSecs(-2 * Day);
        // serial is the certificate a CRL lists: 500 for the intermediate in the root's CRL, and
        // 501 for the signer in the intermediate's CRL.
        const auto crlOf = [&](const QString &kind, const Identity &issuer, long serial) -> QByteArray {
            X509CrlPtr crl;
            if (kind == u"clean")
                crl = makeCrl(issuer, {});
            else if (kind == u"revoked-before")
                crl = makeCrl(issuer, {{.serial = serial, .revoked = now.addSecs(-3 * Day), .reason = 1}});
            else if (kind == u"revoked-after")
                crl = makeCrl(issuer, {{.serial = serial, .revoked = now.addSecs(-Day), .reason = 1}});
            else if (kind == u"expired")
                crl = makeCrl(issuer, {}, -3 * Day, -Day);
            else if (kind == u"forged")
                crl = makeCrl(impostor, {});
            // An unknown kind leaves the CRL null and yields empty bytes. "none" never reaches
            // here, because the caller skips it.
            return crl ? crlDer(crl.get()) : QByteArray();
        };

        QTemporaryDir trust;
        QTemporaryDir crls;
        // Without a CRL folder, CRLs sit beside the roots in the trust folder, which is the only
        // place they are read from then.
        const QString crlHome = crlFolder ? crls.path() : trust.path();
        QVERIFY(writeFile(trust.filePath(u"root.pem"_s), certificatePem(root.certificate.get())));
        QVERIFY(writeFile(trust.filePath(u"intermediate.pem"_s), certificatePem(intermediate.certificate.get())));
        // The root's CRL speaks for the intermediate's serial, and the intermediate's CRL for the
        // signer's.
        if (rootCrl != u"none")
            QVERIFY(writeFile(crlHome + u"/root.crl"_s, crlOf(rootCrl, root, 500)));
        if (intermediateCrl != u"none")
            QVERIFY(writeFile(crlHome + u"/intermediate.crl"_s, crlOf(intermediateCrl, intermediate, 501)));

        ChainPolicy policy;
        policy.trustFolder = trust.path();
        if (crlFolder)
            policy.crlFolder = crls.path();
        const QByteArray signature = signDetached(signer.key.get(), signer.certificate.get(), Content, signedAt);
        const DetachedVerification result = verifyDetachedSignature(Content, signature, policy);
        QCOMPARE(errorOrValid(result), errorStatus == 0 ? u"valid"_s : TrustErrorStatusText(errorStatus));
        QCOMPARE(result.info.Valid, valid);
        QCOMPARE(result.info.CertValid, valid);
        // Only the "CRL folder, signer revoked" row gets here, and it looks for the reason 1 text.
        if (crlFolder && errorStatus == 0 && !valid)
            QVERIFY(result.info.CertTrustStatusInfoDescription.contains(CRLReasonText(1)));
    }

    // A CA that OpenSSL's default paths would trust (named by SSL_CERT_FILE and SSL_CERT_DIR)
    // but that is not in the trust folder: no trust anchor for signatures.
    void systemBundleIsNoTrustAnchor()
    {
        const Identity webCa = makeIdentity({.commonName = u"Публичный веб-УЦ"_s, .ca = true, .serial = 600});
        const Identity signer = makeIdentity({.commonName = u"Сайт"_s, .serial = 601}, &webCa);
        QTemporaryDir bundle;
        QVERIFY(writeFile(bundle.filePath(u"bundle.pem"_s), certificatePem(webCa.certificate.get())));
        QVERIFY(QDir().mkpath(bundle.filePath(u"certs"_s)));
        // Both default-path variables point at a bundle that trusts webCa. The scope guard clears
        // them on every exit, including a failed QVERIFY that returns early.
        qputenv("SSL_CERT_FILE", QFile::encodeName(bundle.filePath(u"bundle.pem"_s)));
        qputenv("SSL_CERT_DIR", QFile::encodeName(bundle.filePath(u"certs"_s)));
        const auto restore = qScopeGuard([] {
            qunsetenv("SSL_CERT_FILE");
            qunsetenv("SSL_CERT_DIR");
        });

        // The default paths do find it: the test would catch them being used.
        const cms::X509StorePtr system(X509_STORE_new());
        QVERIFY(X509_STORE_set_default_paths(system.get()) == 1);
        const cms::X509StoreCtxPtr context(X509_STORE_CTX_new());
        QVERIFY(X509_STORE_CTX_init(context.get(), system.get(), signer.certificate.get(), nullptr) == 1);
        // A control: if these paths reached the verification, the signature below would be
        // trusted.
        QCOMPARE(X509_verify_cert(context.get()), 1);

        // Signed with the CA carried along: a chain up to a root nobody here trusts.
        const QByteArray signature = signCarrying(signer, webCa.certificate.get(), Content);
        QVERIFY(!signature.isEmpty());
        const DetachedVerification result = verifyDetachedSignature(Content, signature, trusted());
        QVERIFY(!result.info.Valid);
        QVERIFY(result.info.SignValid);
        // The error description can hold several status lines, so only the presence of the
        // untrusted-root line is checked.
        const QStringList lines = result.info.CertTrustStatusErrorDescription.split(u"\r\n"_s, Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(TrustErrorStatusText(trust_error::CERT_TRUST_IS_UNTRUSTED_ROOT).trimmed()),
                 qPrintable(result.info.CertTrustStatusErrorDescription));

        // Nor is it in the store the containers' chains are completed from.
        QTemporaryDir empty;
        // A store from an empty folder must not verify the signer, which shows it adds no default
        // paths either.
        const TrustStore store = loadTrustStore(empty.path());
        const cms::X509StoreCtxPtr storeContext(X509_STORE_CTX_new());
        QVERIFY(X509_STORE_CTX_init(storeContext.get(), store.get(), signer.certificate.get(), nullptr) == 1);
        QVERIFY(X509_verify_cert(storeContext.get()) != 1);
    }

    // The DER's base64 text, in the forms a signature file takes.
    void base64Input_data()
    {
        QTest::addColumn<QString>("form");
        // line: the base64 on one line. lines: two leading blanks and CR LF after every 64
        // characters. pem: the CR LF lines without blanks, wrapped in PKCS7 armour.
        QTest::newRow("one line") << u"line"_s;
        QTest::newRow("lines of 64 with CR LF and blanks") << u"lines"_s;
        QTest::newRow("PEM armour") << u"pem"_s;
    }

    void base64Input()
    {
        QFETCH(QString, form);
        const QByteArray der = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content,
                                          QDateTime::currentDateTimeUtc());
        const QByteArray base64 = der.toBase64();
        QByteArray text;
        if (form == u"line") {
            text = base64;
        } else {
            for (qsizetype i = 0; i < base64.size(); i += 64)
                text += (form == u"lines" ? "  " : "") + base64.mid(i, 64) + "\r\n";
            if (form == u"pem")
                text = "-----BEGIN PKCS7-----\n" + text + "-----END PKCS7-----\n";
        }
        const DetachedVerification result = verifyDetachedSignature(Content, text, trusted());
        QVERIFY2(result.info.Valid, qPrintable(result.info.CertTrustStatusErrorDescription));
        // The same text is also taken by DetachedSignature, which finds the one signer.
        QCOMPARE(DetachedSignature(text).signerCount(), 1);
    }

    // Sizes above INT_MAX are refused with the catalogue's text before a byte is read: the
    // views below claim INT_MAX + 1 bytes over a buffer of 16, which any read would overrun.
    void sizeGuard_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("content to verify") << 0;
        QTest::newRow("signature to verify") << 1;
        QTest::newRow("data to sign") << 2;
        QTest::newRow("memory BIO") << 3;
        QTest::newRow("crypto-service frame") << 4;
        QTest::newRow("signature to read") << 5;
    }

    void sizeGuard()
    {
        QFETCH(int, call);
        static const char small[16] = {};
        // The cast comes before adding 1, since INT_MAX + 1 in int arithmetic would overflow. The
        // view claims 2147483648 bytes over 16 real ones.
        const QByteArrayView huge(small, qsizetype(INT_MAX) + 1);
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, QDateTime());
        // Indexed by the row's call, 0 to 5. Each lambda passes the oversized view in one position
        // and discards any result.
        const std::function<void()> calls[] = {
            [&] { verifyDetachedSignature(huge, signature, trusted()); },
            [&] { verifyDetachedSignature(Content, huge, trusted()); },
            [&] { signDetached(m_signer.key.get(), m_signer.certificate.get(), huge, QDateTime()); },
            [&] { cms::readOnlyBio(huge); },
            [&] { TRequestsCreatorForCS::frame(CsMessageType::Sign, huge); },
            [&] { DetachedSignature message(huge); },
        };
        try {
            calls[call]();
            QFAIL("the size was taken");
        } catch (const ECryptoError &error) {
            // Every entry point must refuse with NTE_BAD_LEN and its catalogue message, rather
            // than reading.
            QCOMPARE(error.ErrorCode(), codes::NTE_BAD_LEN);
            QCOMPARE(error.message(), u"Неверная длинна."_s);
        }
    }

    // The chain engine names the trust folder: the user's or the machine's.
    void chainEngineChoosesTheTrustFolder_data()
    {
        QTest::addColumn<TSimpleSignVerify::TChainEngine>("engine");
        QTest::addColumn<bool>("caInUserFolder");
        QTest::addColumn<bool>("valid");
        // ceCurrentUser reads settings.trustFolder, and ceLocalMachine reads machineTrustFolder.
        // The other folder is left empty, so only the right one can validate.
        QTest::newRow("current user, CA in the user's folder") << TSimpleSignVerify::ceCurrentUser << true << true;
        QTest::newRow("local machine, CA in the user's folder") << TSimpleSignVerify::ceLocalMachine << true << false;
        QTest::newRow("local machine, CA in the machine's folder") << TSimpleSignVerify::ceLocalMachine << false << true;
        QTest::newRow("current user, CA in the machine's folder") << TSimpleSignVerify::ceCurrentUser << false << false;
    }

    void chainEngineChoosesTheTrustFolder()
    {
        QFETCH(TSimpleSignVerify::TChainEngine, engine);
        QFETCH(bool, caInUserFolder);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        QTemporaryDir empty;
        SignatureSettings settings;
        settings.containersFolder = dir.filePath(u"containers"_s);
        settings.trustFolder = caInUserFolder ? m_trustFolder : empty.path();
        settings.machineTrustFolder = caInUserFolder ? empty.path() : m_trustFolder;
        TSimpleSignVerify signer(settings);
        signer.setChainEngine(engine);
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content,
                                                  QDateTime::currentDateTimeUtc());
        TEDInfo info;
        // 75 is a provider type, echoed into the certificate info's ProviderType as
        // componentWithCrlFiles shows. A null QDateTime and a null certificate pointer are passed.
        signer.Verify(Content, signature, info, nullptr, QDateTime(), 75);
        QVERIFY(info.SignValid);
        QCOMPARE(info.Valid, valid);
        if (!valid)
            QCOMPARE(info.CertTrustStatusErrorDescription,
                     TrustErrorStatusText(trust_error::CERT_TRUST_IS_PARTIAL_CHAIN | NoRevocationInfo));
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
        // The object name prefixes the component's error messages, as the expected text below
        // shows.
        signer.setObjectName(QStringLiteral("SimpleSignVerify1"));
        // scFile needs DirectoryCRL set, so the first Verify must refuse with a UserError before
        // checking anything.
        signer.setSiteCRL(TSimpleSignVerify::scFile);

        const QTime now = QTime::currentTime();
        // Whole seconds only, so the time read back from the signature can equal this value field
        // by field.
        const QDateTime signingTime(QDate::currentDate(), QTime(now.hour(), now.minute(), now.second()), Qt::LocalTime);
        const QByteArray signature = signDetached(m_signer.key.get(), m_signer.certificate.get(), Content, signingTime);
        TEDInfo info;
        // Preset true, so that the later !info.Valid shows Verify itself cleared it.
        info.Valid = true;
        try {
            signer.Verify(Content, signature, info, nullptr, QDateTime(), 75);
            QFAIL("verified with CRL files but no folder");
        } catch (const platform::UserError &error) {
            QCOMPARE(error.message(), QStringLiteral("SimpleSignVerify1: Не задано свойство DirectoryCRL "));
        }

        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("crl"))));
        const QDateTime revocation = QDateTime::currentDateTimeUtc().addSecs(-7200);
        // Lists m_signer's serial 7, revoked two hours ago with reason 2, whose text must follow
        // the chain's info text.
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
        // The local signing time comes back with the same clock fields labelled UTC, as in
        // signingTimeIsReadAsWritten.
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
        // Returns the preset verdict and records each endpoint it is called with. The signature
        // bytes "sig" are never parsed as CMS, so the outcome comes from the verdict alone.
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
        // Valid only when both parts are valid. When both fail, the error text is the
        // certificate's description, as the "both invalid" row expects.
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

// Builds a QCoreApplication without a GUI and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestVerify)
#include "test_verify.moc"
