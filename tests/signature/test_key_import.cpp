// Taking a key file into the user's containers: every refusal with its text and nothing
// copied; the copy private to the user, its certificate in the store, listed by the name
// the import returns; a name already taken keeps both containers.

#include "key_fixture.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/key_import.h"
#include "signature/zlmSSVCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/crypto.h>
#include <openssl/pkcs12.h>

#include <sys/stat.h>

using namespace signature;
using keyfixture::TestCertificate;
using namespace Qt::StringLiterals;

namespace {

// Non-ASCII password shared by the openssl exports, assemblePkcs12 (as UTF-8) and every successful
// import, so each fixture file opens with this exact text.
const QString kPassword = u"ключ-пароль"_s;

// Every file under the folder with a digest of its bytes and its mode; "absent" when the
// folder does not exist.
QStringList snapshot(const QString &folder)
{
    // A missing folder yields one marker entry rather than an empty list, so a folder created
    // empty by a refused import still changes the snapshot.
    if (!QFileInfo(folder).isDir())
        return {u"absent"_s};
    QStringList entries;
    // Hidden and System entries are included and subfolders are walked, so a leftover dot-file or
    // temporary anywhere under both the containers and the certificates folders shows up.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        // Entries that cannot be opened for reading, such as subfolders, get an empty digest and
        // still count by their path.
        const QByteArray digest =
            f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() : "";
        entries << file + u' ' + QString::fromLatin1(digest);
    }
    // Sorted so two snapshots compare equal regardless of the order the iterator visits entries.
    entries.sort();
    return entries;
}

// Permission bits only; the 07777 mask drops the file-type bits, e.g. st_mode 0100600 gives 0600.
// A failed stat gives 0, which matches neither 0600 nor 0700.
unsigned modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0;
}

// A PKCS#12 file of the given keys and certificates, in one unencrypted safe with each key
// in a shrouded bag: the forms the standard tool refuses to write.
QByteArray assemblePkcs12(const QList<EVP_PKEY *> &keys, const QList<X509 *> &certificates)
{
    // Same password as kPassword, so the import opens these files and the refusal comes from their
    // content, not the password.
    const QByteArray pass = kPassword.toUtf8();
    STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
    for (X509 *certificate : certificates) {
        if (!PKCS12_add_cert(&bags, certificate))
            return {};
    }
    for (EVP_PKEY *key : keys) {
        // Each key goes into its own shrouded bag, encrypted with SHA-1 and 3DES at the default
        // iteration count.
        if (!PKCS12_add_key(&bags, key, 0, PKCS12_DEFAULT_ITER, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                            pass.constData()))
            return {};
    }
    STACK_OF(PKCS7) *safes = nullptr;
    const bool added = PKCS12_add_safe(&safes, bags, -1, 0, pass.constData()) != 0;
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    PKCS12 *p12 = added ? PKCS12_add_safes(safes, 0) : nullptr;
    sk_PKCS7_pop_free(safes, PKCS7_free);
    // PKCS12_free accepts null, so this one branch cleans up both a failed assembly and a failed
    // MAC.
    if (!p12 || !PKCS12_set_mac(p12, pass.constData(), -1, nullptr, 0, 0, nullptr)) {
        PKCS12_free(p12);
        return {};
    }
    unsigned char *der = nullptr;
    // i2d_PKCS12 allocates the buffer when handed a null pointer; a size of zero or less becomes
    // an empty array, which initTestCase checks for.
    const int size = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    QByteArray bytes = size > 0 ? QByteArray(reinterpret_cast<const char *>(der), size) : QByteArray();
    OPENSSL_free(der);
    return bytes;
}

} // namespace

class TestKeyImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusalsCopyNothing_data();
    void refusalsCopyNothing();
    void copiesPrivatelyAndStoresTheCertificate();
    void nameClashKeepsBoth();

private:
    // Every fixture file and every case's data folders live under this one temporary directory.
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    bool openssl(const QStringList &arguments) const;
    // Builds the folder paths without creating them, so a refusal case can check that folders that
    // were not there stay away.
    SignatureSettings settingsUnder(const QString &name) const;

    QTemporaryDir m_dir;
    TestCertificate m_ca;
    TestCertificate m_ivanov;
    TestCertificate m_petrov;
};

// Merged channels so a failed run's warning shows both output streams; a timeout, crash or
// non-zero exit all count as failure.
bool TestKeyImport::openssl(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (!ok)
        qWarning("%s", process.readAll().constData());
    return ok;
}

SignatureSettings TestKeyImport::settingsUnder(const QString &name) const
{
    SignatureSettings s;
    s.containersFolder = path(name + u"/ZELM/containers"_s);
    s.storeFolder = path(name + u"/ZELM/certificates"_s);
    return s;
}

void TestKeyImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // One CA issues both identities. Petrov serves only as the foreign certificate and the second
    // key in the assembled files.
    m_ca = keyfixture::makeRsaCa(u"Тестовый УЦ"_s);
    m_ivanov = keyfixture::issue(m_ca, u"Иванов Иван"_s);
    m_petrov = keyfixture::issue(m_ca, u"Петров Пётр"_s);
    QVERIFY(!m_ca.isNull() && !m_ivanov.isNull() && !m_petrov.isNull());
    QVERIFY(keyfixture::writeFile(path(u"ivanov.pem"_s), m_ivanov.pem()));
    QVERIFY(keyfixture::writeFile(path(u"ivanov.key"_s), m_ivanov.keyPem()));
    const QString pass = u"pass:"_s + kPassword;
    // The complete file: Ivanov's key and certificate together.
    QVERIFY(openssl({u"pkcs12"_s, u"-export"_s, u"-in"_s, path(u"ivanov.pem"_s), u"-inkey"_s, path(u"ivanov.key"_s),
                     u"-out"_s, path(u"ivanov.p12"_s), u"-passout"_s, pass}));
    // Certificate only, no key.
    QVERIFY(openssl({u"pkcs12"_s, u"-export"_s, u"-nokeys"_s, u"-in"_s, path(u"ivanov.pem"_s), u"-out"_s,
                     path(u"no-key.p12"_s), u"-passout"_s, pass}));
    // Key only, no certificate.
    QVERIFY(openssl({u"pkcs12"_s, u"-export"_s, u"-nocerts"_s, u"-inkey"_s, path(u"ivanov.key"_s), u"-out"_s,
                     path(u"no-certificate.p12"_s), u"-passout"_s, pass}));
    // Ivanov's key paired with Petrov's certificate.
    const QByteArray mismatched = assemblePkcs12({m_ivanov.key()}, {m_petrov.x509()});
    QVERIFY(!mismatched.isEmpty() && keyfixture::writeFile(path(u"mismatched.p12"_s), mismatched));
    const QByteArray twoKeys = assemblePkcs12({m_ivanov.key(), m_petrov.key()}, {m_ivanov.x509(), m_petrov.x509()});
    QVERIFY(!twoKeys.isEmpty() && keyfixture::writeFile(path(u"two-keys.p12"_s), twoKeys));
    // PEM text under a .p12 name, so the extension alone does not get a file accepted.
    QVERIFY(keyfixture::writeFile(path(u"certificate.p12"_s), m_ivanov.pem()));
    QFile large(path(u"large.p12"_s));
    // 2 << 20 bytes is 2 MiB of zeros, twice the 1024 KB limit in the refusal text.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(2 << 20));
}

void TestKeyImport::refusalsCopyNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("requestedName");
    QTest::addColumn<QString>("message");
    // The messages quote the full path, e.g. "<dir>/absent.p12", hence the trailing slash.
    const QString p = m_dir.path() + u'/';
    QTest::newRow("wrong password") << u"ivanov.p12"_s << u"ключ-пароль-2"_s << QString()
                                    << u"Указан неверный пароль или PIN-код."_s;
    // An empty password gets the same text as a wrong one.
    QTest::newRow("empty password") << u"ivanov.p12"_s << QString() << QString()
                                    << u"Указан неверный пароль или PIN-код."_s;
    QTest::newRow("no key") << u"no-key.p12"_s << kPassword << QString()
                            << u"В файле нет закрытого ключа: добавить можно только файл с ключом и его сертификатом."_s;
    QTest::newRow("no certificate")
        << u"no-certificate.p12"_s << kPassword << QString()
        << u"В файле нет сертификата ключа: добавить можно только файл с ключом и его сертификатом."_s;
    QTest::newRow("another key's certificate") << u"mismatched.p12"_s << kPassword << QString()
                                               << u"Сертификат в файле не соответствует закрытому ключу."_s;
    QTest::newRow("two keys") << u"two-keys.p12"_s << kPassword << QString()
                              << u"В файле несколько закрытых ключей (2): добавить можно только файл с одним ключом."_s;
    QTest::newRow("not PKCS#12")
        << u"certificate.p12"_s << kPassword << QString()
        << u"Файл «%1certificate.p12» не является файлом ключа PKCS#12 (.p12, .pfx) или повреждён."_s.arg(p);
    QTest::newRow("no such file") << u"absent.p12"_s << kPassword << QString()
                                  << u"Файл ключа «%1absent.p12» не найден или не может быть прочитан."_s.arg(p);
    // "." resolves to the temporary directory itself; a folder is refused with the same text as a
    // missing file.
    QTest::newRow("a folder") << u"."_s << kPassword << QString()
                              << u"Файл ключа «%1.» не найден или не может быть прочитан."_s.arg(p);
    QTest::newRow("too large") << u"large.p12"_s << kPassword << QString()
                               << u"Файл «%1large.p12» слишком велик для файла ключа (больше 1024 КБ)."_s.arg(p);
    // The file itself is valid; only the requested name is refused.
    QTest::newRow("name with a path")
        << u"ivanov.p12"_s << kPassword << u"../ivanov"_s
        << u"Имя контейнера «../ivanov» недопустимо: нужно имя файла без пути и без точки в начале."_s;
}

void TestKeyImport::refusalsCopyNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, requestedName);
    QFETCH(QString, message);
    // Spaces in the data tag become hyphens, giving each row its own folders, e.g. "wrong
    // password" becomes "wrong-password-missing".
    const QString caseName = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');

    // Folders that are not there stay away; folders that are there keep what they hold.
    const SignatureSettings missing = settingsUnder(caseName + u"-missing"_s);
    // The present folders are seeded with a container and a certificate, so a refusal that wrote,
    // replaced or removed anything changes the snapshot.
    const SignatureSettings present = settingsUnder(caseName + u"-present"_s);
    QVERIFY(QDir().mkpath(present.containersFolder) && QDir().mkpath(present.storeFolder));
    QVERIFY(QFile::copy(path(u"ivanov.p12"_s), QDir(present.containersFolder).filePath(u"ivanov.p12"_s)));
    QVERIFY(keyfixture::writeFile(QDir(present.storeFolder).filePath(u"ivanov.cer"_s), m_ivanov.der()));
    const QStringList before = snapshot(path(caseName + u"-present"_s));

    // Each row is tried twice, first with absent folders, then with populated ones; the message
    // must match both times.
    for (const SignatureSettings &settings : {missing, present}) {
        try {
            importKeyFile(settings, path(file), password, requestedName);
            QFAIL("the file was taken");
        } catch (const platform::UserError &e) {
            QCOMPARE(e.message(), message);
        }
    }
    // Checks the root of the missing tree, so even creating the ZELM parent folder counts as a
    // failure.
    QVERIFY(!QFileInfo::exists(path(caseName + u"-missing"_s)));
    QCOMPARE(snapshot(path(caseName + u"-present"_s)), before);
}

void TestKeyImport::copiesPrivatelyAndStoresTheCertificate()
{
    const SignatureSettings settings = settingsUnder(u"fresh"_s);
    // The requested name has a space and Cyrillic letters; the import appends .p12 to it.
    const ImportedKey imported = importKeyFile(settings, path(u"ivanov.p12"_s), kPassword, u"Торги 2025"_s);
    QCOMPARE(imported.containerFile, QDir(settings.containersFolder).absoluteFilePath(u"Торги 2025.p12"_s));
    // The fqcn is the PKCS12 reader prefix followed by the container's file name.
    QCOMPARE(imported.fqcn, u"\\\\.\\PKCS12\\Торги 2025.p12"_s);
    QVERIFY(imported.certificateName.contains(u"Иванов Иван"_s));

    // The copy is readable by its owner only, and the containers folder the import created is
    // likewise private.
    QCOMPARE(modeOf(imported.containerFile), 0600u);
    QCOMPARE(modeOf(settings.containersFolder), 0700u);
    QFile copy(imported.containerFile);
    QFile source(path(u"ivanov.p12"_s));
    QVERIFY(copy.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    // The container is a byte-for-byte copy of the source file.
    QCOMPARE(copy.readAll(), source.readAll());
    QFile certificate(QDir(settings.storeFolder).filePath(u"Торги 2025.cer"_s));
    QVERIFY(certificate.open(QIODevice::ReadOnly));
    // The certificate is stored in DER under the container's base name with .cer.
    QCOMPARE(certificate.readAll(), m_ivanov.der());
    // Nothing else is left behind: no temporary files.
    QCOMPARE(QDir(settings.containersFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"Торги 2025.p12"_s});
    QCOMPARE(QDir(settings.storeFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"Торги 2025.cer"_s});

    TSimpleSignVerify signer(settings);
    signer.setCryptoServiceLister({});
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    // A fresh signer sees exactly the one imported container, under the fqcn and certificate name
    // the import returned.
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.text(0), imported.fqcn);
    QCOMPARE(list.info(0)->CertData().CertName, imported.certificateName);
}

void TestKeyImport::nameClashKeepsBoth()
{
    const SignatureSettings settings = settingsUnder(u"clash"_s);
    QVERIFY(QDir().mkpath(settings.containersFolder));
    // A container of the same base name under the other extension takes the name too.
    QVERIFY(keyfixture::writeFile(QDir(settings.containersFolder).filePath(u"ivanov.pfx"_s), "older container"));

    // The same file is imported twice. Because ivanov.pfx already holds the name, numbering starts
    // at (2) and rises with each import.
    const ImportedKey second = importKeyFile(settings, path(u"ivanov.p12"_s), kPassword);
    const ImportedKey third = importKeyFile(settings, path(u"ivanov.p12"_s), kPassword);
    QCOMPARE(QFileInfo(second.containerFile).fileName(), u"ivanov (2).p12"_s);
    QCOMPARE(QFileInfo(third.containerFile).fileName(), u"ivanov (3).p12"_s);
    QFile older(QDir(settings.containersFolder).filePath(u"ivanov.pfx"_s));
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), QByteArray("older container"));
    // The stored certificate follows the container's numbered name.
    QVERIFY(QFileInfo::exists(QDir(settings.storeFolder).filePath(u"ivanov (2).cer"_s)));
    QVERIFY(QFileInfo::exists(QDir(settings.storeFolder).filePath(u"ivanov (3).cer"_s)));

    TSimpleSignVerify signer(settings);
    signer.setCryptoServiceLister({});
    ContainerList list;
    signer.GetContainerList(list, TSimpleSignVerify::coListWithCert);
    QStringList listed;
    for (int i = 0; i < list.count(); ++i)
        listed << list.text(i);
    listed.sort();
    // Only the two imports are listed; the unreadable older .pfx is not. Sorting makes the
    // comparison independent of listing order.
    QCOMPARE(listed, QStringList({second.fqcn, third.fqcn}));
}

QTEST_GUILESS_MAIN(TestKeyImport)
#include "test_key_import.moc"
