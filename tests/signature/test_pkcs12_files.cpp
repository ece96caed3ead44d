// Key files as the standard tools write them (openssl pkcs12 -export run as a process, in
// each of its forms): listed with their certificate names, signing signatures that openssl
// verifies, refusing a wrong password with the catalogue's text; store certificates found
// by a key file's local key id or its base name; a damaged file hides no other.

#include "key_fixture.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/cert_info.h"
#include "signature/key_import.h"
#include "signature/zlmSSVCore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace signature;
using keyfixture::TestCertificate;
using namespace Qt::StringLiterals;

namespace {

const QString kPassword = u"пароль-1 Zerno"_s;
const QString kWrongPassword = u"пароль-2"_s;

QString fqcnOf(const QString &fileName)
{
    return u"\\\\.\\PKCS12\\"_s + fileName;
}

} // namespace

class TestPkcs12Files : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFormListsSignsAndRefusesAWrongPassword_data();
    void everyFormListsSignsAndRefusesAWrongPassword();
    void storeCertificateFoundByKeyIdOrFileName_data();
    void storeCertificateFoundByKeyIdOrFileName();
    void keyIdOutranksFileName();
    void damagedFilesHideNoOtherContainer();

private:
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    // Runs openssl with the arguments; the reason on failure.
    bool openssl(const QStringList &arguments, QString &error) const;
    // `openssl pkcs12 -export` of the identity's key and certificate (or of only one, as
    // the extra arguments say) into `file`.
    bool exportPkcs12(const QString &file, const QStringList &extra, QString &error) const;
    // A data folder of its own for one case: containers and store.
    SignatureSettings freshSettings(const QString &name) const;
    // Signs with the container and has openssl verify the signature against the CA.
    void signAndVerify(TSimpleSignVerify &signer, const TContainerInfo &container, const QString &caseName);

    QTemporaryDir m_dir;
    TestCertificate m_ca;
    TestCertificate m_ivanov;
    TestCertificate m_petrov;
};

bool TestPkcs12Files::openssl(const QStringList &arguments, QString &error) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = u"openssl "_s + arguments.join(u' ') + u": "_s + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool TestPkcs12Files::exportPkcs12(const QString &file, const QStringList &extra, QString &error) const
{
    QStringList arguments{u"pkcs12"_s, u"-export"_s, u"-out"_s, file, u"-passout"_s, u"pass:"_s + kPassword};
    if (!extra.contains(u"-nocerts"_s))
        arguments << u"-in"_s << path(u"ivanov.pem"_s);
    if (!extra.contains(u"-nokeys"_s))
        arguments << u"-inkey"_s << path(u"ivanov.key"_s);
    return openssl(arguments + extra, error);
}

SignatureSettings TestPkcs12Files::freshSettings(const QString &name) const
{
    SignatureSettings s;
    s.containersFolder = path(name + u"/containers"_s);
    s.storeFolder = path(name + u"/certificates"_s);
    QDir().mkpath(s.containersFolder);
    QDir().mkpath(s.storeFolder);
    return s;
}

void TestPkcs12Files::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_ca = keyfixture::makeRsaCa(u"Тестовый УЦ"_s);
    m_ivanov = keyfixture::issue(m_ca, u"Иванов Иван"_s, u"ООО \"Зерно\""_s);
    m_petrov = keyfixture::issue(m_ca, u"Петров Пётр"_s);
    QVERIFY(!m_ca.isNull() && !m_ivanov.isNull() && !m_petrov.isNull());
    QVERIFY(keyfixture::writeFile(path(u"ca.pem"_s), m_ca.pem()));
    QVERIFY(keyfixture::writeFile(path(u"ivanov.pem"_s), m_ivanov.pem()));
    QVERIFY(keyfixture::writeFile(path(u"ivanov.key"_s), m_ivanov.keyPem()));
    QVERIFY(keyfixture::writeFile(path(u"data.bin"_s), QByteArray("заявка 17\0 на 20 т", 25)));
}

void TestPkcs12Files::signAndVerify(TSimpleSignVerify &signer, const TContainerInfo &container, const QString &caseName)
{
    QFile data(path(u"data.bin"_s));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QByteArray signature;
    TCertInfo signerInfo;
    signer.SignByCont(&container, kPassword, data.readAll(), signature, &signerInfo, QDateTime());
    QVERIFY2(signerInfo.CertName.contains(u"Иванов Иван"_s), qPrintable(signerInfo.CertName));
    const QString signatureFile = path(caseName + u".p7s"_s);
    QVERIFY(keyfixture::writeFile(signatureFile, signature));
    QString error;
    QVERIFY2(openssl({u"cms"_s, u"-verify"_s, u"-binary"_s, u"-inform"_s, u"DER"_s, u"-in"_s, signatureFile,
                      u"-content"_s, path(u"data.bin"_s), u"-CAfile"_s, path(u"ca.pem"_s), u"-purpose"_s, u"any"_s,
                      u"-out"_s, path(caseName + u".out"_s)},
                     error),
             qPrintable(error));
}

void TestPkcs12Files::everyFormListsSignsAndRefusesAWrongPassword_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("certificateInTheClear");
    // OpenSSL 3's defaults: PBES2 with PBKDF2 and AES-256-CBC for the key and the certificates.
    QTest::newRow("default") << QStringList{} << u"default.p12"_s << false;
    // Older Windows and most CAs: RC2-40 for the certificates, 3DES for the key.
    QTest::newRow("legacy") << QStringList{u"-legacy"_s} << u"legacy.p12"_s << false;
    QTest::newRow("certificates in the clear") << QStringList{u"-certpbe"_s, u"NONE"_s} << u"clear.p12"_s << true;
    // The tool leaves the certificates in the clear when it writes no MAC, unless told.
    QTest::newRow("no MAC") << QStringList{u"-nomac"_s} << u"nomac.p12"_s << true;
    QTest::newRow("no MAC, certificates encrypted")
        << QStringList{u"-nomac"_s, u"-certpbe"_s, u"AES-256-CBC"_s} << u"nomac-aes.p12"_s << false;
    QTest::newRow(".pfx") << QStringList{} << u"Иванов.pfx"_s << false;
}

void TestPkcs12Files::everyFormListsSignsAndRefusesAWrongPassword()
{
    QFETCH(QStringList, options);
    QFETCH(QString, fileName);
    QFETCH(bool, certificateInTheClear);
    const QString caseName = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    QVERIFY(QDir().mkpath(path(caseName)));
    const QString source = path(caseName + u"/"_s + fileName);
    QString error;
    QVERIFY2(exportPkcs12(source, options, error), qPrintable(error));

    // The file as it is, put into the containers folder: listed with its certificate only
    // when that can be read without the password.
    const SignatureSettings plain = freshSettings(caseName + u"-plain"_s);
    QVERIFY(QFile::copy(source, QDir(plain.containersFolder).filePath(fileName)));
    TSimpleSignVerify plainSigner(plain);
    plainSigner.setCryptoServiceLister({});
    ContainerList list;
    plainSigner.GetContainerList(list, TSimpleSignVerify::coListAll);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.info(0)->FQCN(), fqcnOf(fileName));
    QCOMPARE(list.info(0)->IsCertInCont(), certificateInTheClear);

    // Imported: listed with its certificate's name whatever the form.
    const SignatureSettings settings = freshSettings(caseName);
    const ImportedKey imported = importKeyFile(settings, source, kPassword);
    QCOMPARE(imported.fqcn, fqcnOf(fileName));
    TSimpleSignVerify signer(settings);
    signer.setCryptoServiceLister({});
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    const TContainerInfo *container = keyfixture::containerByFqcn(list, imported.fqcn);
    QVERIFY(container);
    QVERIFY2(container->CertData().CertName.contains(u"Иванов Иван"_s), qPrintable(container->CertData().CertName));
    QCOMPARE(container->CertData().CertName, imported.certificateName);
    QCOMPARE(container->CertData().CertEncodedData, m_ivanov.der());

    signAndVerify(signer, *container, caseName);
    if (certificateInTheClear)
        signAndVerify(plainSigner, *list.info(0), caseName + u"-plain"_s);

    QByteArray signature;
    try {
        signer.SignByCont(container, kWrongPassword, "data", signature, nullptr, QDateTime());
        QFAIL("a wrong password signed");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), codes::SCARD_E_INVALID_CHV);
        QCOMPARE(e.message(), u"Указан неверный пароль или PIN-код."_s);
    }
    QVERIFY(signature.isEmpty());
}

void TestPkcs12Files::storeCertificateFoundByKeyIdOrFileName_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("containerFile");
    QTest::addColumn<QString>("storeFile");
    QTest::addColumn<bool>("storeHoldsIvanov");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("signs");
    // The key bag's local key id is the SHA-1 of the certificate, whatever the file names.
    QTest::newRow("local key id") << QStringList{} << u"ключ.p12"_s << u"другое имя.cer"_s << true << true << true;
    // A file with only the key: its certificate is the one named like it.
    QTest::newRow("file base name") << QStringList{u"-nocerts"_s} << u"ivanov.pfx"_s << u"ivanov.cer"_s << true
                                    << true << true;
    QTest::newRow("neither") << QStringList{} << u"ключ.p12"_s << u"petrov.cer"_s << false << false << false;
    // Named like the key file, but another key's: listed by its name, refused at signing.
    QTest::newRow("file base name, another key's certificate")
        << QStringList{u"-nocerts"_s} << u"ivanov.pfx"_s << u"ivanov.cer"_s << false << true << false;
}

void TestPkcs12Files::storeCertificateFoundByKeyIdOrFileName()
{
    QFETCH(QStringList, options);
    QFETCH(QString, containerFile);
    QFETCH(QString, storeFile);
    QFETCH(bool, storeHoldsIvanov);
    QFETCH(bool, listed);
    QFETCH(bool, signs);
    const QString caseName = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const SignatureSettings settings = freshSettings(caseName);
    QString error;
    QVERIFY2(exportPkcs12(QDir(settings.containersFolder).filePath(containerFile), options, error), qPrintable(error));
    QVERIFY(keyfixture::writeFile(QDir(settings.storeFolder).filePath(storeFile),
                                  storeHoldsIvanov ? m_ivanov.der() : m_petrov.der()));

    TSimpleSignVerify signer(settings);
    signer.setCryptoServiceLister({});
    // Signing by the store certificate's subject finds the key file the same way.
    QByteArray byCertificate;
    try {
        signer.SignByCert(storeHoldsIvanov ? u"Иванов Иван"_s : u"Петров Пётр"_s, kPassword, "data", byCertificate,
                          nullptr);
        QVERIFY(signs);
        QVERIFY(!byCertificate.isEmpty());
    } catch (const ECryptoError &e) {
        QVERIFY2(!signs, e.what());
    }

    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    QCOMPARE(list.count(), listed ? 1 : 0);
    if (!listed)
        return;
    const TContainerInfo *container = list.info(0);
    QVERIFY(!container->IsCertInCont());
    QVERIFY(container->IsCertInStor());
    if (signs) {
        signAndVerify(signer, *container, caseName);
        return;
    }
    QByteArray signature;
    try {
        signer.SignByCont(container, kPassword, "data", signature, nullptr, QDateTime());
        QFAIL("signed with another key's certificate");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), codes::CRYPT_E_NOT_FOUND);
    }
    QVERIFY(signature.isEmpty());
}

void TestPkcs12Files::keyIdOutranksFileName()
{
    const SignatureSettings settings = freshSettings(u"outranks"_s);
    QString error;
    QVERIFY2(exportPkcs12(QDir(settings.containersFolder).filePath(u"ivanov.p12"_s), {}, error), qPrintable(error));
    // The certificate of the key id is read first; one named like the key file, another
    // key's, comes after it and must not take its place.
    QVERIFY(keyfixture::writeFile(QDir(settings.storeFolder).filePath(u"a.cer"_s), m_ivanov.der()));
    QVERIFY(keyfixture::writeFile(QDir(settings.storeFolder).filePath(u"ivanov.cer"_s), m_petrov.der()));
    TSimpleSignVerify signer(settings);
    signer.setCryptoServiceLister({});
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.info(0)->CertData().CertEncodedData, m_ivanov.der());
    signAndVerify(signer, *list.info(0), u"outranks"_s);
}

void TestPkcs12Files::damagedFilesHideNoOtherContainer()
{
    const SignatureSettings settings = freshSettings(u"damaged"_s);
    const QDir containers(settings.containersFolder);
    // Read in name order: the damaged ones come first.
    QVERIFY(keyfixture::writeFile(containers.filePath(u"a-garbage.p12"_s), QByteArray(3000, 'x')));
    QVERIFY(keyfixture::writeFile(containers.filePath(u"b-empty.pfx"_s), QByteArray()));
    QVERIFY(keyfixture::writeFile(containers.filePath(u"c-certificate.p12"_s), m_ivanov.der()));
    QString error;
    QVERIFY2(exportPkcs12(containers.filePath(u"d-good.p12"_s), {u"-certpbe"_s, u"NONE"_s}, error), qPrintable(error));
    QFile good(containers.filePath(u"d-good.p12"_s));
    QVERIFY(good.open(QIODevice::ReadOnly));
    QByteArray truncated = good.readAll();
    truncated.chop(40);
    QVERIFY(keyfixture::writeFile(containers.filePath(u"e-truncated.p12"_s), truncated));
    QVERIFY2(exportPkcs12(containers.filePath(u"f-good.pfx"_s), {u"-certpbe"_s, u"NONE"_s}, error), qPrintable(error));

    TSimpleSignVerify signer(settings);
    signer.setCryptoServiceLister({});
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.info(i)->ContainerName();
    QCOMPARE(names, QStringList({u"d-good"_s, u"f-good"_s}));
}

QTEST_GUILESS_MAIN(TestPkcs12Files)
#include "test_pkcs12_files.moc"
