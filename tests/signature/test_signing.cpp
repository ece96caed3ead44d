/*
 * Exercises signing through TSimpleSignVerify and the lower-level signDetached, using keys and
 * certificates made at run time. initTestCase creates one CA identity, and every signer identity
 * is then issued under it. Each produced CMS message can therefore be checked twice: by the
 * external openssl command through opensslVerify, and by the library's own Verify. The
 * anonymous-namespace helpers parse DER, read the signing-time attribute back, build a settings
 * folder tree, build a SoftHSM2 token, and pick a listed container by its certificate bytes. The
 * crypto-service and Avest routes run against recording fakes, and the tests compare the fakes'
 * logged calls and outputs.
 */
#include "fake_avest/fake_avest_handle.h"
#include "signing_fixture.h"

#include "platform/ansi_codec.h"
#include "signature/Wcrypt2Errors.h"
#include "signature/cms_signing.h"
#include "signature/zlmSSVCore.h"
#include "support/user_error_text.h"

#include <QDir>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/objects.h>
#include <openssl/pem.h>

#include <functional>

using namespace signature;
using namespace signingtest;

namespace {

// Shared payload for most tests. Its non-ASCII UTF-8 bytes mean that re-encoding the text anywhere
// between signer and verifier would change the digest and fail verification.
const QByteArray Content = QByteArrayLiteral("Временный ключ сервера");

// d2i advances only the local pointer copy, not der. On malformed input the result is an empty
// CmsPtr.
cms::CmsPtr parse(const QByteArray &der)
{
    auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    return cms::CmsPtr(d2i_CMS_ContentInfo(nullptr, &data, long(der.size())));
}

// Returns the signer's signingTime attribute as UTC-labelled fields. Returns an invalid QDateTime
// when the attribute is absent or cannot be parsed.
QDateTime signingTimeOf(CMS_SignerInfo *signer)
{
    // Starting at -1 searches from the first attribute. A negative result means no signingTime
    // attribute exists.
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (index < 0)
        return QDateTime();
    // Type index 0 is the attribute's single value. ASN1_TIME_to_tm handles both UTCTime and
    // GeneralizedTime through the same union member, so the 2051 case below reads back too.
    const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    std::tm fields{};
    if (!value || ASN1_TIME_to_tm(value->value.utctime, &fields) != 1)
        return QDateTime();
    // struct tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 6 become July
    // 2025. Qt::UTC only labels the fields; nothing is converted.
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

// The command-line tool checks the signature against the CA, as any other CMS reader would.
QString opensslVerify(const QString &folder, const QByteArray &signature, const QByteArray &content, X509 *ca)
{
    // File names are fixed inside the shared folder, so each call overwrites the files of the
    // previous call.
    writeFile(folder + QStringLiteral("/sig.der"), signature);
    writeFile(folder + QStringLiteral("/data.bin"), content);
    writeFile(folder + QStringLiteral("/ca.pem"), certificatePem(ca));
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -binary keeps the detached content from being canonicalised as text. -purpose any lets the
    // chain check pass whatever key usage the test certificates carry. -out discards the recovered
    // content.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"), QStringLiteral("-inform"),
                   QStringLiteral("DER"), QStringLiteral("-in"), QStringLiteral("sig.der"), QStringLiteral("-content"),
                   QStringLiteral("data.bin"), QStringLiteral("-CAfile"), QStringLiteral("ca.pem"), QStringLiteral("-purpose"),
                   QStringLiteral("any"), QStringLiteral("-out"), QStringLiteral("/dev/null")});
    // The limit is two minutes. A timeout or a failed start returns a non-empty text, so the
    // caller's comparison with an empty string fails.
    if (!openssl.waitForFinished(120000))
        return QStringLiteral("openssl did not finish");
    const QString output = QString::fromLocal8Bit(openssl.readAll());
    // An empty result means verified. Otherwise the merged stdout and stderr explain the failure
    // and show up in the QCOMPARE message.
    return openssl.exitCode() == 0 ? QString() : output;
}

// A token made at run time: SoftHSM2 with its configuration in `folder`, the key and the
// certificate under one id. Returns the module path, or an empty text with the reason.
QString makeSoftHsmToken(const QString &folder, const Identity &identity, const QString &pin, QString &reason)
{
    // If the module or either command-line tool is missing, the function returns early with a
    // reason and builds no token.
    const QString module = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
    if (!QFile::exists(module) || QStandardPaths::findExecutable(QStringLiteral("softhsm2-util")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pkcs11-tool")).isEmpty()) {
        reason = QStringLiteral("SoftHSM2 and pkcs11-tool are not installed (tools/ensure-deps.sh installs them)");
        return QString();
    }
    QDir().mkpath(folder + QStringLiteral("/tokens"));
    writeFile(folder + QStringLiteral("/softhsm2.conf"),
              "directories.tokendir = " + folder.toUtf8() + "/tokens\nobjectstore.backend = file\n");
    // SoftHSM2 reads its configuration file from this variable. It is set for the whole process,
    // so the child tools and the module loaded later in this process see the same token directory.
    qputenv("SOFTHSM2_CONF", (folder + QStringLiteral("/softhsm2.conf")).toUtf8());

    const signature::cms::BioPtr keyPem(BIO_new(BIO_s_mem()));
    // The key is written as unencrypted PKCS#8 PEM (no cipher, no passphrase), which is the file
    // form softhsm2-util --import reads.
    PEM_write_bio_PKCS8PrivateKey(keyPem.get(), identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *keyData = nullptr;
    // keyData points into the BIO's own buffer and is valid only while keyPem lives. The
    // QByteArray constructor copies it before then.
    const long keySize = BIO_get_mem_data(keyPem.get(), &keyData);
    writeFile(folder + QStringLiteral("/key.pem"), QByteArray(keyData, keySize));
    // The first call, with a null output, only measures the DER size. The second call writes the
    // bytes and advances out.
    const int certificateSize = i2d_X509(identity.certificate.get(), nullptr);
    QByteArray certificateDer(certificateSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(certificateDer.data());
    i2d_X509(identity.certificate.get(), &out);
    writeFile(folder + QStringLiteral("/cert.der"), certificateDer);

    // The steps run in order: initialise the token labelled quarrel with the user PIN, import the
    // private key under id 01, then store the certificate under the same id and label so a PKCS#11
    // reader can pair key and certificate.
    const QList<QPair<QString, QStringList>> steps{
        {QStringLiteral("softhsm2-util"),
         {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), QStringLiteral("quarrel"),
          QStringLiteral("--so-pin"), QStringLiteral("12345678"), QStringLiteral("--pin"), pin}},
        {QStringLiteral("softhsm2-util"),
         {QStringLiteral("--import"), folder + QStringLiteral("/key.pem"), QStringLiteral("--token"), QStringLiteral("quarrel"),
          QStringLiteral("--label"), QStringLiteral("signing key"), QStringLiteral("--id"), QStringLiteral("01"),
          QStringLiteral("--pin"), pin}},
        {QStringLiteral("pkcs11-tool"),
         {QStringLiteral("--module"), module, QStringLiteral("--token-label"), QStringLiteral("quarrel"), QStringLiteral("--login"),
          QStringLiteral("--pin"), pin, QStringLiteral("--write-object"), folder + QStringLiteral("/cert.der"),
          QStringLiteral("--type"), QStringLiteral("cert"), QStringLiteral("--id"), QStringLiteral("01"),
          QStringLiteral("--label"), QStringLiteral("signing key")}},
    };
    for (const auto &[program, arguments] : steps) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // A timeout or a non-zero exit stops at the first failing step and reports that tool's
        // merged output. Any token already initialised stays in the folder's tokens directory.
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            reason = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
            return QString();
        }
    }
    // The caller puts this module path into settings.pkcs11Modules.
    return module;
}

// Each test gets its own tree of containers, store and trust folders, created on disk. The Avest
// library path is cleared here; avestRoute sets it back explicitly.
signature::SignatureSettings settingsIn(const QString &folder)
{
    signature::SignatureSettings settings;
    settings.containersFolder = folder + QStringLiteral("/containers");
    settings.storeFolder = folder + QStringLiteral("/store");
    settings.trustFolder = folder + QStringLiteral("/trust");
    settings.avestLibraryPath.clear();
    for (const QString &sub : {settings.containersFolder, settings.storeFolder, settings.trustFolder})
        QDir().mkpath(sub);
    return settings;
}

// The listed container whose certificate is the identity's.
const signature::TContainerInfo *listedContainer(const signature::ContainerList &list, const Identity &identity)
{
    // Matching is by full equality of the certificate's DER bytes. If two containers hold the same
    // certificate, the first in list order wins; the result is null when none matches.
    const int size = i2d_X509(identity.certificate.get(), nullptr);
    QByteArray der(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(identity.certificate.get(), &out);
    for (int i = 0; i < list.count(); ++i) {
        if (list.info(i)->CertData().CertEncodedData == der)
            return list.info(i);
    }
    return nullptr;
}

// A provider of the Avest family: its presence opens the Avest route.
class AvestProvider : public signature::KeyProvider
{
public:
    // The avestRoute container and its Verify call use the same type value, so all three must
    // agree.
    std::uint32_t type() const override { return 423; }
    QString name() const override { return QStringLiteral("Avest CSP Bel Pro"); }
    // No containers are listed, and describing or opening any name raises NTE_BAD_KEYSET.
    QList<QString> containerNames() override { return {}; }
    signature::ContainerDescription describeContainer(const QString &) override
    {
        signature::raiseCryptoError(signature::codes::NTE_BAD_KEYSET);
    }
    signature::OpenedKey openContainer(const QString &, const QString &) override
    {
        signature::raiseCryptoError(signature::codes::NTE_BAD_KEYSET);
    }
};

} // namespace

// m_ca is created in initTestCase and issues every signer certificate. m_dir holds the files
// opensslVerify writes for each check.
class TestSigning : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run and is shared by all opensslVerify calls.
    QTemporaryDir m_dir;
    // A null key after initTestCase fails the run before any test case uses it.
    Identity m_ca;

    // Signs with the container's key through the signer, then checks the signature with the
    // openssl command and with our own verification.
    void signAndCheck(signature::TSimpleSignVerify &signer, const signature::TContainerInfo *container,
                      const QString &password, const QString &trustFolder)
    {
        using namespace signature;
        // Pre-filled, so a signature appended to the old bytes rather than replacing them would
        // fail the openssl check below.
        QByteArray signatureBytes = QByteArrayLiteral("old content is replaced");
        TCertInfo signedWith;
        signer.SignByCont(container, password, Content, signatureBytes, &signedWith, QDateTime());
        QCOMPARE(signedWith.ProviderType, container->ProviderType());
        QVERIFY(!signedWith.SerialNumber.isEmpty());
        // Only the CA is given to openssl, so the signer certificate has to come from inside the
        // message.
        QCOMPARE(opensslVerify(m_dir.path(), signatureBytes, Content, m_ca.certificate.get()), QString());

        TEDInfo verdict;
        TCertInfo signerInfo;
        // The provider type is passed as an int. The verdict must be valid and must report the
        // same serial and provider type as the signing did.
        signer.Verify(Content, signatureBytes, verdict, &signerInfo, QDateTime(), int(container->ProviderType()));
        QVERIFY2(verdict.Valid, qPrintable(verdict.CertTrustStatusErrorDescription));
        QCOMPARE(signerInfo.SerialNumber, signedWith.SerialNumber);
        QCOMPARE(signerInfo.ProviderType, container->ProviderType());
        QVERIFY(signerInfo.SigningTime.isValid());
        Q_UNUSED(trustFolder);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Without the openssl command no signature can be checked from outside, so the whole run
        // fails rather than skips.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QFAIL("the openssl command is needed to check signatures from outside");
        // No issuer is passed here, unlike every other makeIdentity call. Signer serials later run
        // from 5 to 31, clear of 100.
        m_ca = makeIdentity({.commonName = QStringLiteral("Тестовый УЦ"), .ca = true, .serial = 100, .rsa = true});
        QVERIFY(m_ca.key);
    }

    // The message a detached signature is: the signer's certificate alone, its hash paired
    // with the certificate's signature algorithm, three signed attributes, no unsigned ones.
    void detachedSignatureShape_data()
    {
        // Each row pairs the key algorithm (rsa false gives the ECDSA row) with the digest the
        // certificate is signed with. The CMS digest algorithm must equal that digest.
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
        // Issued by m_ca with the row's digest, so in the second row, for example, the certificate
        // is signed with ecdsa-with-SHA384.
        const Identity signer = makeIdentity({.commonName = QStringLiteral("Петров Пётр"), .serial = 5,
                                              .digest = EVP_get_digestbynid(certificateDigest), .rsa = rsa}, &m_ca);
        QVERIFY(signer.key);
        // A null QDateTime means the signing time is taken from the clock.
        const QByteArray signature = signDetached(signer.key.get(), signer.certificate.get(), Content, QDateTime());

        const cms::CmsPtr message = parse(signature);
        QVERIFY(message);
        QCOMPARE(OBJ_obj2nid(CMS_get0_type(message.get())), NID_pkcs7_signed);
        // The message is detached: the content is not inside it, which is why verification passes
        // the content separately.
        QVERIFY(CMS_is_detached(message.get()) == 1);
        // The stack is owned and freed by X509StackPtr. It must hold exactly the signer
        // certificate, with no chain.
        const cms::X509StackPtr certificates(CMS_get1_certs(message.get()));
        QCOMPARE(sk_X509_num(certificates.get()), 1);
        QVERIFY(X509_cmp(sk_X509_value(certificates.get(), 0), signer.certificate.get()) == 0);
        // get1 hands ownership to the test, so the stack is popped and freed whether it is empty
        // or not. A null stack also passes the check.
        STACK_OF(X509_CRL) *crls = CMS_get1_crls(message.get());
        QVERIFY(!crls || sk_X509_CRL_num(crls) == 0);
        sk_X509_CRL_pop_free(crls, X509_CRL_free);

        STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(message.get());
        QCOMPARE(sk_CMS_SignerInfo_num(signers), 1);
        CMS_SignerInfo *info = sk_CMS_SignerInfo_value(signers, 0);
        X509_ALGOR *digest = nullptr;
        // Only the digest algorithm is requested. For the second row it must read sha384.
        CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, nullptr);
        const ASN1_OBJECT *digestObject = nullptr;
        X509_ALGOR_get0(&digestObject, nullptr, nullptr, digest);
        QCOMPARE(OBJ_obj2nid(digestObject), certificateDigest);

        QList<int> attributes;
        // The order of attributes in the message does not matter, so both lists are sorted before
        // comparing.
        for (int i = 0; i < CMS_signed_get_attr_count(info); ++i)
            attributes << OBJ_obj2nid(X509_ATTRIBUTE_get0_object(CMS_signed_get_attr(info, i)));
        std::sort(attributes.begin(), attributes.end());
        QList<int> expected{NID_pkcs9_contentType, NID_pkcs9_messageDigest, NID_pkcs9_signingTime};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(attributes, expected);
        // -1 is the count for an absent unsigned attribute set. A present but empty set would give
        // 0 and fail here.
        QCOMPARE(CMS_unsigned_get_attr_count(info), -1);

        QCOMPARE(opensslVerify(m_dir.path(), signature, Content, m_ca.certificate.get()), QString());
    }

    // The login server reads the attribute as the trader's wall clock: a zero time writes
    // the local clock's fields unconverted, a given time its own fields.
    void signingTimeIsTheWallClock()
    {
        const Identity signer = makeIdentity({.commonName = QStringLiteral("Сидоров"), .serial = 6}, &m_ca);
        // before and after bracket the signing call, and both are local times.
        const QDateTime before = QDateTime::currentDateTime();
        const QByteArray now = signDetached(signer.key.get(), signer.certificate.get(), Content, QDateTime());
        const QDateTime after = QDateTime::currentDateTime();
        const cms::CmsPtr message = parse(now);
        const QDateTime written = signingTimeOf(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(message.get()), 0));
        // Relabels the local clock fields as UTC without converting them and drops milliseconds,
        // matching the attribute's one-second resolution. Local 12:00:00.700 at UTC+3 becomes
        // 12:00:00 UTC.
        const auto asFields = [](const QDateTime &local) {
            return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()), Qt::UTC);
        };
        // The written time must fall between the two truncated local readings.
        QVERIFY2(written >= asFields(before) && written <= asFields(after), qPrintable(written.toString(Qt::ISODate)));
        // The test runs three hours east of UTC (TZ is set for it), so a converted time would differ.
        if (before.offsetFromUtc() != 0)
            QVERIFY(written > asFields(after.toUTC()));

        // The 600 ms are dropped, so the attribute holds 09:08:07 as written. The LocalTime label
        // is not shifted to UTC.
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
        // Two certificates from the same CA. The second one's key is paired with the first one's
        // certificate.
        const Identity signer = makeIdentity({.commonName = QStringLiteral("Первый"), .serial = 7}, &m_ca);
        const Identity other = makeIdentity({.commonName = QStringLiteral("Второй"), .serial = 8}, &m_ca);
        try {
            // signDetached must throw before returning anything. Reaching QFAIL means the mismatch
            // went unnoticed.
            signDetached(other.key.get(), signer.certificate.get(), Content, QDateTime());
            QFAIL("signed with a key that does not belong to the certificate");
        } catch (const ECryptoError &error) {
            QCOMPARE(error.ErrorCode(), codes::NTE_BAD_KEY);
            // The message must be exactly the catalogue text for NTE_BAD_KEY.
            QCOMPARE(error.message(), CryptoErrorText(codes::NTE_BAD_KEY));
        }
    }

    void signByContFromPkcs12Container()
    {
        using namespace signature;
        QTemporaryDir dir;
        // A fresh folder tree keeps containers and store certificates from other tests out of the
        // listing.
        const SignatureSettings settings = settingsIn(dir.path());
        const Identity owner = makeIdentity({.commonName = QStringLiteral("Владелец ключа"), .serial = 21}, &m_ca);
        const QString password = QStringLiteral("Пароль 1");
        // The PKCS#12 file in the containers folder is the container. The trust folder gets the CA
        // and a CRL made from it with an empty list.
        QVERIFY(writeFile(settings.containersFolder + QStringLiteral("/owner.p12"), pkcs12(owner, password)));
        QVERIFY(writeFile(settings.trustFolder + QStringLiteral("/ca.pem"), certificatePem(m_ca.certificate.get())));
        QVERIFY(writeFile(settings.trustFolder + QStringLiteral("/ca.crl"), crlDer(makeCrl(m_ca, {}).get())));

        TSimpleSignVerify signer(settings);
        ContainerList list;
        // listedContainer matches on each entry's CertData, so the listing has to carry
        // certificates.
        signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
        const TContainerInfo *container = listedContainer(list, owner);
        QVERIFY(container);
        signAndCheck(signer, container, password, settings.trustFolder);

        // A wrong password: the provider's catalogue code and its Russian text, nothing signed.
        QByteArray untouched = QByteArrayLiteral("untouched");
        try {
            // A null certificate description pointer is accepted.
            signer.SignByCont(container, QStringLiteral("не тот"), Content, untouched, nullptr, QDateTime());
            QFAIL("signed with a wrong password");
        } catch (const ECryptoError &error) {
            QVERIFY(error.ErrorCode() != 0);
            QCOMPARE(error.message(), CryptoErrorText(error.ErrorCode()));
            // The text must be the catalogue text, not a generic system message.
            QVERIFY(!error.ErrorMessage().startsWith(QStringLiteral("System Error")));
        }
        // The output buffer keeps its previous bytes when signing fails.
        QCOMPARE(untouched, QByteArrayLiteral("untouched"));

        // Empty content is refused, and the refusal is compared as the user-facing text.
        QCOMPARE(testsupport::userErrorText([&] { signer.SignByCont(container, password, QByteArray(), untouched, nullptr, QDateTime()); }),
                 QStringLiteral("Нельзя подписывать пустые файлы"));

        // By a part of the subject of a store certificate: the container holding its key signs.
        QVERIFY(writeFile(settings.storeFolder + QStringLiteral("/owner.pem"), certificatePem(owner.certificate.get())));
        QByteArray bySubject;
        TCertInfo storeCertificate;
        // The key is found among the containers without asking the crypto service.
        int serviceListings = 0;
        // The lister counts its calls and reports nothing found. A non-zero count afterwards would
        // mean SignByCert consulted the crypto service.
        signer.setCryptoServiceLister([&serviceListings](const TSimpleSignVerify &, auto &, QString &) {
            ++serviceListings;
            return false;
        });
        // The lower-case search word must find the subject "Владелец ключа", so the match on a
        // part of the subject ignores case.
        signer.SignByCert(QStringLiteral("владелец"), password, Content, bySubject, &storeCertificate);
        QCOMPARE(serviceListings, 0);
        QCOMPARE(opensslVerify(m_dir.path(), bySubject, Content, m_ca.certificate.get()), QString());
        QVERIFY(storeCertificate.SubjectX500String().contains(QStringLiteral("Владелец ключа")));
        try {
            // A subject part that matches no store certificate raises CRYPT_E_NOT_FOUND.
            signer.SignByCert(QStringLiteral("Нет такого"), password, Content, bySubject, nullptr);
            QFAIL("signed with a certificate that is not in the store");
        } catch (const ECryptoError &error) {
            QCOMPARE(error.ErrorCode(), codes::CRYPT_E_NOT_FOUND);
        }
    }

    void signByContFromSoftHsmToken()
    {
        using namespace signature;
        QTemporaryDir dir;
        SignatureSettings settings = settingsIn(dir.path());
        const Identity owner = makeIdentity({.commonName = QStringLiteral("Ключ на токене"), .serial = 22}, &m_ca);
        const QString pin = QStringLiteral("4321");
        QString reason;
        // On machines without SoftHSM2 this returns empty, and QVERIFY2 fails the test with the
        // reason rather than skipping it.
        const QString module = makeSoftHsmToken(dir.path(), owner, pin, reason);
        QVERIFY2(!module.isEmpty(), qPrintable(reason));
        // Only this module is configured and the containers folder is empty, so the matched
        // container has to come from the token.
        settings.pkcs11Modules = Pkcs11Modules::moduleFile(module);
        QVERIFY(writeFile(settings.trustFolder + QStringLiteral("/ca.pem"), certificatePem(m_ca.certificate.get())));
        QVERIFY(writeFile(settings.trustFolder + QStringLiteral("/ca.crl"), crlDer(makeCrl(m_ca, {}).get())));

        TSimpleSignVerify signer(settings);
        ContainerList list;
        signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
        const TContainerInfo *container = listedContainer(list, owner);
        QVERIFY(container);
        // Token containers carry the configured PKCS#11 provider type, which signAndCheck then
        // expects back from both signing and verification.
        QCOMPARE(container->ProviderType(), settings.pkcs11ProviderType);
        // The PIN serves as the container password.
        signAndCheck(signer, container, pin, settings.trustFolder);
    }

    void batchRefusals_data()
    {
        // Items are separated by '@!@!@!'. An empty item produced by a doubled, leading or
        // trailing separator is refused as an empty file.
        QTest::addColumn<bool>("cryptoService");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("message");
        const QString empty = QStringLiteral("Нельзя подписывать пустые файлы");
        // A null batch gets a message of its own.
        QTest::newRow("no text") << true << QString() << QStringLiteral("Не передан объект для подписания");
        QTest::newRow("two separators in a row") << true << QStringLiteral("первый@!@!@!@!@!@!третий") << empty;
        QTest::newRow("separator at the end") << true << QStringLiteral("первый@!@!@!") << empty;
        QTest::newRow("separator at the start") << true << QStringLiteral("@!@!@!второй") << empty;
        // A well-formed batch is still refused when the container is not of the crypto-service
        // type.
        QTest::newRow("software container") << false << QStringLiteral("первый@!@!@!второй")
                                            << QStringLiteral("Пакетное подписание доступно только для криптографического ПО "
                                                              "ЗАО \"НТЦ Контакт\" и ЗАО \"Авест\"");
    }

    // Refused before any item is signed.
    void batchRefusals()
    {
        using namespace signature;
        QFETCH(bool, cryptoService);
        QFETCH(QString, batch);
        QFETCH(QString, message);
        QTemporaryDir dir;
        TSimpleSignVerify signer(settingsIn(dir.path()));
        // The recording service logs every call it receives, so an empty log afterwards shows that
        // nothing reached it.
        auto service = std::make_shared<RecordingCryptoService>();
        signer.setCryptoServiceCalls(service);
        TContainerInfo container;
        // Only the provider type and name change between rows; the FQCN stays the same.
        container.setProviderType(cryptoService ? TSimpleSignVerify::kCryptoServiceProviderType : 75);
        container.setProviderName(cryptoService ? QStringLiteral("Contact") : QStringLiteral("ZELM PKCS#12 Provider"));
        container.setFQCN(QStringLiteral("cert-1"));
        // The output must keep its prior value when the batch is refused.
        QString signatures = QStringLiteral("unchanged");
        QCOMPARE(testsupport::userErrorText([&] {
                     signer.SignStringArrayByCont(&container, QStringLiteral("p"), batch, signatures, nullptr, QDateTime(), false);
                 }),
                 message);
        QCOMPARE(service->calls, QStringList());
        QCOMPARE(signatures, QStringLiteral("unchanged"));
    }

    // One item through the crypto service: its signature as the service made it, the signer's
    // description made from the service's record with the caller's signing time left alone.
    void signByContThroughCryptoService()
    {
        using namespace signature;
        QTemporaryDir dir;
        TSimpleSignVerify signer(settingsIn(dir.path()));
        auto service = std::make_shared<RecordingCryptoService>();
        signer.setCryptoServiceCalls(service);
        TContainerInfo container;
        container.setProviderType(TSimpleSignVerify::kCryptoServiceProviderType);
        container.setFQCN(QStringLiteral("cert-3"));
        TCertInfo certificate;
        const QDateTime callersTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
        // A signing time the caller set beforehand must survive the description being refilled
        // from the service's record.
        certificate.SigningTime = callersTime;
        QByteArray signature;
        // The expected "signed:data/p" shows that both the data and the password reached the
        // service unchanged.
        signer.SignByCont(&container, QStringLiteral("p"), "data", signature, &certificate, QDateTime());
        QCOMPARE(signature, QByteArrayLiteral("signed:data/p"));
        QCOMPARE(certificate.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3")), QStringLiteral("cert-3 #1"));
        QVERIFY(certificate.CertName.startsWith(QStringLiteral("cert-3 #1 на период с ")));
        QCOMPARE(certificate.ProviderType, TSimpleSignVerify::kCryptoServiceProviderType);
        QCOMPARE(certificate.SigningTime, callersTime);

        // A failure text set on the fake must reach the user unchanged.
        service->failure = QStringLiteral("Неверный пароль");
        QCOMPARE(testsupport::userErrorText([&] { signer.SignByCont(&container, QStringLiteral("p"), "data", signature, nullptr, QDateTime()); }),
                 QStringLiteral("Неверный пароль"));
    }

    // Three items through the crypto service: three prefixed signatures in item order, the
    // certificate of the first answer, items in base64 decoded before signing.
    void batchThroughCryptoService()
    {
        using namespace signature;
        QTemporaryDir dir;
        TSimpleSignVerify signer(settingsIn(dir.path()));
        // The service must be called on this port, which is checked through the first recorded
        // endpoint.
        signer.setCryptoPort(50001);
        auto service = std::make_shared<RecordingCryptoService>();
        signer.setCryptoServiceCalls(service);
        TContainerInfo container;
        container.setProviderType(TSimpleSignVerify::kCryptoServiceProviderType);
        container.setFQCN(QStringLiteral("cert-7"));
        QString signatures;
        TCertInfo certificate;
        // The last argument true marks the items as base64. YQ==, Yg== and Yw== decode to a, b and
        // c, which is what the recorded calls show.
        signer.SignStringArrayByCont(&container, QStringLiteral("пароль"), QStringLiteral("YQ==@!@!@!Yg==@!@!@!Yw=="), signatures,
                                     &certificate, QDateTime(), true);
        QCOMPARE(service->calls, (QStringList{QStringLiteral("sign a"), QStringLiteral("sign b"), QStringLiteral("sign c")}));
        QCOMPARE(service->endpoints.first().port, 50001);
        // The output uses the same separator as the input, with one part per item in item order.
        const QStringList parts = signatures.split(QStringLiteral("@!@!@!"));
        QCOMPARE(parts.size(), 3);
        const QByteArray password = "\xEF\xE0\xF0\xEE\xEB\xFC"; // "пароль" in Windows-1251
        for (int i = 0; i < 3; ++i) {
            // Each part is a prefix followed by the base64 of the service's signature. mid(8)
            // skips the eight-character prefix.
            QVERIFY(parts[i].startsWith(QStringLiteral("99999!!!")));
            QCOMPARE(QByteArray::fromBase64(parts[i].mid(8).toLatin1()), "signed:" + QByteArray(1, char('a' + i)) + "/" + password);
        }
        // The description is taken from the first answer.
        QCOMPARE(certificate.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3")), QStringLiteral("cert-7 #1"));
        QCOMPARE(certificate.ProviderType, TSimpleSignVerify::kCryptoServiceProviderType);

        // A failure on a one-item batch is reported as the fake gives it.
        service->failure = QStringLiteral("Сервис занят");
        QCOMPARE(testsupport::userErrorText([&] {
                     signer.SignStringArrayByCont(&container, QString(), QStringLiteral("x"), signatures, nullptr, QDateTime(), false);
                 }),
                 QStringLiteral("Сервис занят"));
    }

    // The Avest route: one session per call, the attribute certificate attached and merged
    // into the signer's description, the signature a CMS message others can check, its
    // verification through the library, and the session closed after a failed step.
    void avestRoute()
    {
        using namespace signature;
        FakeAvestHandle fake;
        // FAKE_AVEST_PATH names the fake library. This handle lets the test reset it, program it
        // and read its call log.
        QVERIFY(fake.open(FAKE_AVEST_PATH));
        fake.reset();
        QTemporaryDir dir;
        SignatureSettings settings = settingsIn(dir.path());
        settings.avestLibraryPath = QStringLiteral(FAKE_AVEST_PATH);
        const Identity owner = makeIdentity({.commonName = QStringLiteral("Абонент Авест"), .serial = 31}, &m_ca);
        const QString p12 = dir.filePath(QStringLiteral("avest.p12"));
        QVERIFY(writeFile(p12, pkcs12(owner, QStringLiteral("secret"))));

        TSimpleSignVerify signer(settings);
        signer.providers().add(std::make_unique<AvestProvider>());
        TContainerInfo container;
        container.setProviderType(423);
        container.setProviderName(QStringLiteral("Avest CSP Bel Pro"));
        container.setFQCN(QStringLiteral("avest-1"));
        // The container holds only the owner's certificate in DER. The key is in the PKCS#12 file
        // the fake signs with.
        const int size = i2d_X509(owner.certificate.get(), nullptr);
        QByteArray der(size, Qt::Uninitialized);
        auto *out = reinterpret_cast<unsigned char *>(der.data());
        i2d_X509(owner.certificate.get(), &out);
        container.LoadCertAsCertCont(der);

        signer.GetCryptoProvidersType(); // loads the library, so that the log starts with the signing
        QVERIFY(signer.isAvestLibraryLoaded());
        fake.reset();
        QByteArray signatureBytes;
        TCertInfo signedWith;
        // The fake signs with the key and certificate from the PKCS#12 file, opened with that
        // file's own password.
        QVERIFY(fake.setSigner(QFile::encodeName(p12).constData(), "secret"));
        // The attribute certificate carries the trade-permission OID with value 99 and a locality
        // line, converted to the ANSI code page. Both must later appear in the signer's subject.
        fake.addAttributeCertificate(platform::toAnsi(settings.tradePermissionOid + QStringLiteral("=99\n2.5.4.7=Минск")).constData());
        // This password must not reach the library; the log is searched for it below.
        signer.SignByCont(&container, QStringLiteral("не передаётся"), Content, signatureBytes, &signedWith, QDateTime());
        QCOMPARE(signedWith.ProviderType, 423u);
        QVERIFY2(signedWith.SubjectString.contains(settings.tradePermissionOid + QStringLiteral("=99")), qPrintable(signedWith.SubjectString));
        QVERIFY(signedWith.SubjectString.contains(QStringLiteral("2.5.4.7=Минск")));
        const QStringList calls = fake.calls();
        // Login first and logout last bracket a single session. The attribute is set before the
        // message is signed, and the message is fetched twice.
        QCOMPARE(calls.first(), QStringLiteral("AvCmLogin"));
        QCOMPARE(calls.last(), QStringLiteral("AvCmLogout"));
        QVERIFY(calls.indexOf(QStringLiteral("AvCmMsgSetAttribute")) < calls.indexOf(QStringLiteral("AvCmMsgSign")));
        QCOMPARE(calls.count(QStringLiteral("AvCmGetMsg")), 2);
        // The log must show AvCmMsgSign called with 34603008 as its last argument.
        QVERIFY2(fake.logText().contains(QStringLiteral("AvCmMsgSign(")) && fake.logText().contains(QStringLiteral(",34603008)")),
                 qPrintable(fake.logText()));
        QVERIFY(!fake.logText().contains(QStringLiteral("не передаётся")));
        // The signature made by the library must also verify with openssl against the same CA.
        QCOMPARE(opensslVerify(m_dir.path(), signatureBytes, Content, m_ca.certificate.get()), QString());

        TEDInfo verdict;
        TCertInfo signerInfo;
        signer.Verify(Content, signatureBytes, verdict, &signerInfo, QDateTime(), 423);
        QVERIFY(verdict.Valid && verdict.SignValid && verdict.CertValid);
        // The trust info text is compared in full.
        QCOMPARE(verdict.CertTrustStatusInfoDescription,
                 QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя"));
        QVERIFY(!verdict.SignatureValue.isEmpty());
        QCOMPARE(signerInfo.SerialNumber, signedWith.SerialNumber);
        QCOMPARE(signerInfo.ProviderType, 423u);

        // A batch: one session for both items, the attribute certificate with the first only.
        fake.reset();
        QVERIFY(fake.setSigner(QFile::encodeName(p12).constData(), "secret"));
        QString signatures;
        signer.SignStringArrayByCont(&container, QString(), QStringLiteral("первый@!@!@!второй"), signatures, nullptr,
                                     QDateTime(), false);
        const QStringList parts = signatures.split(QStringLiteral("@!@!@!"));
        QCOMPARE(parts.size(), 2);
        // Each part starts with the provider type and '!!!'. One login and one certificate
        // enumeration serve both items, with one sign call per item.
        QVERIFY(parts[0].startsWith(QStringLiteral("423!!!")) && parts[1].startsWith(QStringLiteral("423!!!")));
        QCOMPARE(fake.calls().count(QStringLiteral("AvCmLogin")), 1);
        QCOMPARE(fake.calls().count(QStringLiteral("AvCmOpenCertEnum")), 1);
        QCOMPARE(fake.calls().count(QStringLiteral("AvCmMsgSign")), 2);

        // A failed step names itself, and the session is still closed.
        fake.reset();
        QVERIFY(fake.setSigner(QFile::encodeName(p12).constData(), "secret"));
        // Only the next AvCmMsgSign fails, with the given code. The user text must end with the
        // failed function's name and 32.
        fake.failNext("AvCmMsgSign", 0xE82A0120);
        const QString failure = testsupport::userErrorText([&] {
            signer.SignByCont(&container, QString(), Content, signatureBytes, nullptr, QDateTime());
        });
        QVERIFY2(failure.endsWith(QStringLiteral(" (AvCmMsgSign) 32")), qPrintable(failure));
        // Logout is still the last call after the failure.
        QCOMPARE(fake.calls().last(), QStringLiteral("AvCmLogout"));
    }

    void servicesNotInstalledSayWhy()
    {
        using namespace signature;
        QTemporaryDir dir;
        TSimpleSignVerify signer(settingsIn(dir.path()));
        // The crypto service's client is installed by default; taken away here.
        signer.setCryptoServiceCalls(nullptr);
        QString encoded;
        int type = 0;
        // type must hold 424 after the failed call.
        QCOMPARE(testsupport::userErrorText([&] { signer.SignByIDCard(Content, encoded, type, QDateTime()); }), idCardServiceMissingText());
        QCOMPARE(type, 424);
        // Empty content is refused with the empty-file text.
        QCOMPARE(testsupport::userErrorText([&] { signer.SignByIDCard(QByteArray(), encoded, type, QDateTime()); }),
                 QStringLiteral("Нельзя подписывать пустые файлы"));
        // The trailing separator leaves an empty item, which is refused like empty content.
        QCOMPARE(testsupport::userErrorText([&] { signer.SignStringArrayByIDCRD(QStringLiteral("a@!@!@!"), encoded, false); }),
                 QStringLiteral("Нельзя подписывать пустые файлы"));
        // live starts true, so the check proves that CheckIsCryptoServiceLive clears it.
        bool live = true;
        QString message;
        signer.CheckIsCryptoServiceLive(live, message);
        QVERIFY(!live);
        QCOMPARE(message, cryptoServiceMissingText());
        // settingsIn cleared the Avest library path, so the import is refused with an installation
        // hint.
        QCOMPARE(testsupport::userErrorText([&] { signer.ImportAvestAttrCertifite(QByteArrayLiteral("cert")); }),
                 QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер Avest CSP "
                                "соответствующей версии."));
    }
};

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// the class defined in this source file.
QTEST_GUILESS_MAIN(TestSigning)
#include "test_signing.moc"
