// quarrel-cli's key commands: sign, import-key, containers and verify, run as a trader runs
// them, on key files and signatures made by the standard tools.
#include "support/cert_factory.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Each slot starts the built command-line program as a child process whose data home is a
// temporary folder, so no run touches the user's own containers. Each _data slot supplies the rows
// for the test slot of the same name, and QTest runs that slot once per row.
class TestCliKeys : public QObject
{
    Q_OBJECT

private slots:
    // quarrel-cli sign
    void signsAFileThatOpensslVerifies_data();
    void signsAFileThatOpensslVerifies();
    void signFailuresWriteNoSignature_data();
    void signFailuresWriteNoSignature();
    // quarrel-cli verify
    void verifiesASignatureFile_data();
    void verifiesASignatureFile();
    // quarrel-cli import-key and containers
    void importsAKeyThatContainersLists();
    void importKeyRefusalsCopyNothing_data();
    void importKeyRefusalsCopyNothing();
};

namespace {

// Outcome of one run. A process that fails to start, or does not finish within the wait, comes
// back as this default: status -1 with both texts empty. Any check against exit codes 0, 1 or 2
// therefore fails on it rather than passing by accident.
struct SignRun
{
    int status = -1;
    QString out;
    QString err;
};

// The built quarrel-cli with its data home (key containers and certificates under ZELM/)
// in `dataHome` and `input` on standard input.
SignRun runWithDataHome(const QString &dataHome, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only XDG_DATA_HOME is replaced; the rest of the environment, PATH included, is inherited
    // from the test process.
    environment.insert(u"XDG_DATA_HOME"_s, dataHome);
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(QUARREL_CLI_PATH), arguments);
    if (!cli.waitForStarted())
        return {};
    // The bytes, typically a password line, are written to standard input before it is closed.
    // Closing it gives a program that reads until end of input its end; with the default empty
    // input the program sees end of input at once.
    cli.write(input);
    cli.closeWriteChannel();
    // A run that hangs is cut off after 60 seconds and reported as the default SignRun instead of
    // blocking the test; QProcess's destructor ends the child.
    if (!cli.waitForFinished(60'000))
        return {};
    // Both streams are decoded as UTF-8 so the Cyrillic messages compare as text.
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

// The built quarrel-cli's "sign" with its key containers in `dataHome`/ZELM/containers and
// the password on standard input.
SignRun runSign(const QString &dataHome, const QStringList &arguments, const QByteArray &input)
{
    // The subcommand goes first and the caller's options follow it, so callers never repeat "sign"
    // in their arguments.
    return runWithDataHome(dataHome, QStringList{u"sign"_s} + arguments, input);
}

// A data home holding the simulator's valid containers (ivanov, petrov) or only ivanov's.
bool copyContainers(const testsupport::SimProcess &sim, const QString &dataHome, const QStringList &names)
{
    // mkpath creates every missing folder on the way and also succeeds when the folder already
    // exists.
    const QDir target(dataHome + u"/ZELM/containers"_s);
    if (!QDir().mkpath(target.path()))
        return false;
    // Each name maps to containers/<name>.p12 in the simulator's data folder. QFile::copy refuses
    // to overwrite, so a name listed twice, or a home filled twice, returns false.
    for (const QString &name : names) {
        if (!QFile::copy(QDir(sim.dataDir()).filePath(u"containers/"_s + name + u".p12"_s),
                         target.filePath(name + u".p12"_s)))
            return false;
    }
    return true;
}

} // namespace

// With both containers present, sign has to be told which one to use. With only one it may pick
// that one alone, so the second row passes no --container option.
void TestCliKeys::signsAFileThatOpensslVerifies_data()
{
    QTest::addColumn<QStringList>("containers");
    QTest::addColumn<bool>("named");
    QTest::newRow("named container") << QStringList{u"ivanov"_s, u"petrov"_s} << true;
    QTest::newRow("the only container") << QStringList{u"ivanov"_s} << false;
}

void TestCliKeys::signsAFileThatOpensslVerifies()
{
    QFETCH(QStringList, containers);
    QFETCH(bool, named);
    // The simulator holds the key containers and the CA certificate that openssl checks against
    // below, so it has to be started before copyContainers reads its data folder.
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(copyContainers(sim, home.path(), containers));
    // A non-ASCII file name checks that the path survives the argument list and comes back
    // unchanged in the printed signature line.
    const QString document = home.filePath(u"заявка.txt"_s);
    // A NUL byte in the middle: the whole file is signed, not a C string of it.
    const QByteArray content = QByteArray("lot 17: 20 t of wheat\r\n") + '\0' + QByteArray("binary tail");
    {
        // The inner scope closes the file, so its bytes are on disk before the program reads them.
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QStringList arguments{u"--file"_s, document};
    if (named)
        arguments << u"--container"_s << u"ivanov"_s;
    // The password line is the ivanov container's in both rows, whether that container is named or
    // picked as the only one.
    const SignRun signed_ = runSign(home.path(), arguments, "ivanov-key\n");
    QVERIFY2(signed_.status == 0, qPrintable(signed_.err));
    // The signature is written beside the document; its name is the document's name with .p7s
    // appended.
    const QString signatureFile = document + u".p7s"_s;
    QVERIFY2(signed_.out.startsWith(u"signature "_s + signatureFile + u"\n"_s), qPrintable(signed_.out));
    // The password read from standard input must not be echoed on either stream.
    QVERIFY(!signed_.out.contains(u"ivanov-key"_s) && !signed_.err.contains(u"ivanov-key"_s));

    QProcess openssl;
    // -binary keeps the CR LF and NUL bytes from being translated, and -content supplies the
    // detached document. -CAfile gives the simulator's CA certificate, and -out writes the content
    // that openssl accepted.
    openssl.start(u"openssl"_s, {u"cms"_s, u"-verify"_s, u"-binary"_s, u"-inform"_s, u"DER"_s, u"-in"_s,
                                 signatureFile, u"-content"_s, document, u"-CAfile"_s,
                                 QDir(sim.dataDir()).filePath(u"ca.pem"_s), u"-out"_s,
                                 home.filePath(u"verified"_s)});
    // If openssl cannot be started at all, waitForFinished returns false and the test stops here.
    QVERIFY(openssl.waitForFinished(60'000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
    QFile verified(home.filePath(u"verified"_s));
    QVERIFY(verified.open(QIODevice::ReadOnly));
    // Equal bytes, the NUL and the tail included, show that the signature covers the whole file
    // rather than a prefix of it.
    QCOMPARE(verified.readAll(), content);
}

void TestCliKeys::signFailuresWriteNoSignature_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // An empty expected error accepts any message, since every string starts with the empty
    // string; in this row only the fact that something was written is checked.
    QTest::newRow("wrong password") << QStringList{u"--container"_s, u"ivanov"_s} << QByteArray("petrov-key\n") << 1
                                    << QString();
    // A name made of two spaces is refused with status 1, the same as an unknown container; only
    // the ambiguous row below exits with 2.
    QTest::newRow("container of blanks")
        << QStringList{u"--container"_s, u"  "_s} << QByteArray("ivanov-key\n") << 1 << u"Не задано имя контейнера."_s;
    // No --container is given while two containers exist, which signFailuresWriteNoSignature
    // always sets up.
    QTest::newRow("two containers, none named")
        << QStringList{} << QByteArray("ivanov-key\n") << 2 << u"контейнеров с сертификатом несколько"_s;
    QTest::newRow("no such container") << QStringList{u"--container"_s, u"sidorov"_s} << QByteArray("x\n") << 1
                                       << QString();
}

void TestCliKeys::signFailuresWriteNoSignature()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, password);
    QFETCH(int, status);
    QFETCH(QString, error);
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Both containers are always copied, which is what makes the row without --container
    // ambiguous.
    QVERIFY(copyContainers(sim, home.path(), {u"ivanov"_s, u"petrov"_s}));
    const QString document = home.filePath(u"document.txt"_s);
    {
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    const SignRun result = runSign(home.path(), QStringList{u"--file"_s, document} + arguments, password);
    QCOMPARE(result.status, status);
    // The !isEmpty check guards the rows whose expected error is empty, where startsWith alone
    // would accept silence.
    QVERIFY2(!result.err.isEmpty() && result.err.startsWith(error), qPrintable(result.err));
    // No signature file may remain after any failure, not even an empty or partial one.
    QVERIFY(!QFile::exists(document + u".p7s"_s));
}

namespace {

// A key and its self-signed certificate made by openssl, exported as a PKCS#12 file in
// OpenSSL's default form (certificate encrypted too) with the password.
bool makeKeyFile(const QString &folder, const QString &name, const QString &commonName, const QString &password)
{
    const QDir dir(folder);
    QProcess openssl;
    // -nodes leaves the private key unencrypted so the export step can read it without a password.
    // -utf8 makes openssl read the Cyrillic common name as UTF-8.
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-utf8"_s,
                                 u"-subj"_s, u"/CN="_s + commonName, u"-days"_s, u"30"_s, u"-keyout"_s,
                                 dir.filePath(name + u".key"_s), u"-out"_s, dir.filePath(name + u".pem"_s)});
    // The first step writes name.key and name.pem, the second name.p12. A failure, or a run over
    // 120 seconds, returns false at once and leaves behind whatever files were already made.
    if (!openssl.waitForFinished(120'000) || openssl.exitCode() != 0)
        return false;
    // The same QProcess is started again only after the first run has finished. pass: hands the
    // password over exactly as given, Cyrillic and space included.
    openssl.start(u"openssl"_s, {u"pkcs12"_s, u"-export"_s, u"-in"_s, dir.filePath(name + u".pem"_s), u"-inkey"_s,
                                 dir.filePath(name + u".key"_s), u"-out"_s, dir.filePath(name + u".p12"_s),
                                 u"-passout"_s, u"pass:"_s + password});
    return openssl.waitForFinished(120'000) && openssl.exitCode() == 0;
}

} // namespace

// Imports one of two key files under a chosen name. It then lists the containers folder after the
// other file has been dropped into it without an import.
void TestCliKeys::importsAKeyThatContainersLists()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(makeKeyFile(home.path(), u"ivanov"_s, u"Иванов Иван"_s, u"ключ 1"_s));
    // petrov.p12 is never imported; it is only copied into the containers folder by hand below.
    QVERIFY(makeKeyFile(home.path(), u"petrov"_s, u"Петров Пётр"_s, u"ключ 2"_s));

    // The --name value, not the source file's name, becomes the container's file name.
    const SignRun imported =
        runWithDataHome(home.path(), {u"import-key"_s, home.filePath(u"ivanov.p12"_s), u"--name"_s, u"Торги"_s},
                        "ключ 1\n");
    QVERIFY2(imported.status == 0, qPrintable(imported.err));
    const QString containerFile = home.filePath(u"ZELM/containers/Торги.p12"_s);
    // Empty pieces are skipped, so the trailing newline does not add a fourth line.
    const QStringList lines = imported.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // In the C++ literal each doubled backslash is one character. The expected line is
    // "container", a space, four backslashes, a dot, two backslashes, PKCS12, two backslashes and
    // the file name.
    QCOMPARE(lines.at(0), u"container \\\\\\\\.\\\\PKCS12\\\\Торги.p12"_s);
    QCOMPARE(lines.at(1), u"file "_s + containerFile);
    QVERIFY2(lines.at(2).startsWith(u"certificate Иванов Иван"_s), qPrintable(lines.at(2)));
    QVERIFY(!imported.out.contains(u"ключ 1"_s) && !imported.err.contains(u"ключ 1"_s));
    // Owner read and write only; group and others get no access to the stored key.
    QCOMPARE(QFile::permissions(containerFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Put there by hand: its certificate is encrypted and not in the store.
    QVERIFY(QFile::copy(home.filePath(u"petrov.p12"_s), home.filePath(u"ZELM/containers/petrov.p12"_s)));
    // containers needs no password and runs with empty standard input.
    const SignRun listed = runWithDataHome(home.path(), {u"containers"_s});
    QVERIFY2(listed.status == 0, qPrintable(listed.err));
    // Sorting removes any dependence on the order in which the program lists files. After the
    // shared "75\t" prefix, the Latin p sorts before the Cyrillic Т because QString compares
    // UTF-16 code units.
    QStringList rows = listed.out.split(u'\n', Qt::SkipEmptyParts);
    rows.sort();
    // The Торги row ends with the certificate text the import printed, cut after its
    // twelve-character "certificate " prefix, so both commands must describe the certificate the
    // same way.
    QCOMPARE(rows, QStringList({u"75\tpetrov\t-\t[без сертификата]"_s,
                                u"75\tТорги\t"_s + lines.at(2).mid(QStringLiteral("certificate ").size())}));
}

// Each row expects an exact prefix of standard error. The test fills in {home} in both arguments
// and error, since the temporary folder's path is known only at run time.
void TestCliKeys::importKeyRefusalsCopyNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // {home} is the temporary data home
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // "ключ 2" is the password of petrov's file, but only ivanov.p12 exists in this test's home.
    QTest::newRow("wrong password") << QStringList{u"import-key"_s, u"{home}/ivanov.p12"_s} << QByteArray("ключ 2\n")
                                    << 1 << u"Указан неверный пароль или PIN-код.\n"_s;
    // The certificate made alongside the key is a real file, just not a PKCS#12 one.
    QTest::newRow("not a key file") << QStringList{u"import-key"_s, u"{home}/ivanov.pem"_s}
                                    << QByteArray("ключ 1\n") << 1
                                    << u"Файл «{home}/ivanov.pem» не является файлом ключа PKCS#12 (.p12, .pfx) или повреждён.\n"_s;
    // A missing file argument is a usage error with exit 2, unlike the two refusals of a file's
    // content, which exit with 1.
    QTest::newRow("no file named") << QStringList{u"import-key"_s} << QByteArray("ключ 1\n") << 2
                                   << u"import-key: укажите один файл ключа\n"_s;
}

void TestCliKeys::importKeyRefusalsCopyNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, password);
    QFETCH(int, status);
    QFETCH(QString, error);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Only ivanov's key files exist in this home.
    QVERIFY(makeKeyFile(home.path(), u"ivanov"_s, u"Иванов Иван"_s, u"ключ 1"_s));
    // replaceInStrings changes every entry of this row's copy in place; entries without {home} are
    // left as they are.
    arguments.replaceInStrings(u"{home}"_s, home.path());
    const SignRun result = runWithDataHome(home.path(), arguments, password);
    QCOMPARE(result.status, status);
    // QString::replace edits error in place before startsWith compares against it.
    QVERIFY2(result.err.startsWith(error.replace(u"{home}"_s, home.path())), qPrintable(result.err));
    // Nothing may reach standard output on a refusal.
    QCOMPARE(result.out, QString());
    // The data home gains no ZELM folder at all, so a refused import leaves neither a container
    // nor an empty folder behind.
    QVERIFY(!QFileInfo::exists(home.filePath(u"ZELM"_s)));
}

void TestCliKeys::verifiesASignatureFile_data()
{
    QTest::addColumn<QString>("trust");       // what the trust folder holds: "ca+crl", "ca"
    QTest::addColumn<QString>("crlFolder");   // "", "revoking": a CRL folder listing the signer
    QTest::addColumn<QString>("form");        // the signature file as openssl writes it: DER, PEM
    // true: the document is rewritten after it has been signed.
    QTest::addColumn<bool>("otherContent");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected"); // lines or parts of the output (standard error on failure)
    // The trust status description line is a space followed by the newline; "signer " only checks
    // that a signer line begins.
    QTest::newRow("valid, DER") << u"ca+crl"_s << QString() << u"DER"_s << false << 0
                                << QStringList{u"Valid true\n"_s, u"SignValid true\n"_s, u"CertValid true\n"_s,
                                               u"CertTrustStatusErrorDescription \n"_s, u"signer "_s};
    QTest::newRow("valid, base64 text") << u"ca+crl"_s << QString() << u"PEM"_s << false << 0
                                        << QStringList{u"Valid true\n"_s};
    // Without any CRL for the CA, the signature itself checks out but the certificate does not,
    // and the run exits with 1.
    QTest::newRow("no CRL for the signer") << u"ca"_s << QString() << u"DER"_s << false << 1
                                           << QStringList{u"Valid false\n"_s, u"SignValid true\n"_s,
                                                          u"CertValid false\n"_s, u"неопределен"_s,
                                                          u"недоступно или устарело"_s};
    // The trust folder holds no CRL here. The only CRL is the one in the folder passed with
    // --crl-folder, and it lists the signer's serial.
    QTest::newRow("revoked in the CRL folder") << u"ca"_s << u"revoking"_s << u"DER"_s << false << 1
                                               << QStringList{u"Valid false\n"_s, u"CertValid false\n"_s,
                                                              u"Причина : Компрометация ключа"_s};
    // The document is altered after signing, so the message appears on standard error.
    QTest::newRow("other content") << u"ca+crl"_s << QString() << u"DER"_s << true << 1
                                   << QStringList{u"Подпись не верна.\n"_s};
}

// Builds a CA and a signer certificate, signs with the openssl command and verifies with the
// program. Trust folder, CRLs, encoding and content vary per row.
void TestCliKeys::verifiesASignatureFile()
{
    QFETCH(QString, trust);
    QFETCH(QString, crlFolder);
    QFETCH(QString, form);
    QFETCH(bool, otherContent);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const testsupport::TestCertificate ca = testsupport::makeCa(u"Тестовый УЦ"_s);
    testsupport::CertificateRequest request;
    request.subject = {{u"CN"_s, u"Иванов Иван"_s}};
    // The serial is kept in request so that the revoking CRL below can name the same certificate.
    request.serial = QByteArray("\x01\x17");
    const testsupport::TestCertificate signer = testsupport::makeCertificate(request, ca);
    QVERIFY(!ca.isNull() && !signer.isNull());
    // write creates the parent folders, then opens and writes the file. Any step failing, or a
    // short write, gives false, which the QVERIFYs turn into a test failure.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QString trustFolder = home.filePath(u"ZELM/trust"_s);
    QVERIFY(write(trustFolder + u"/ca.pem"_s, ca.pem()));
    // "ca+crl" contains "crl" and adds a CRL that lists no serials; "ca" leaves the CA without
    // one.
    if (trust.contains(u"crl"))
        QVERIFY(write(trustFolder + u"/ca.crl"_s, testsupport::makeCrl(ca, {})));
    QStringList arguments;
    if (crlFolder == u"revoking") {
        // The revocation is dated an hour in the past, so it is already in force when verify runs.
        const QByteArray crl = testsupport::makeCrl(
            ca, {{request.serial, QDateTime::currentDateTimeUtc().addSecs(-3600), 1}});
        QVERIFY(write(home.filePath(u"crl/ca.crl"_s), crl));
        arguments << u"--crl-folder"_s << home.filePath(u"crl"_s);
    }

    // Signed by the openssl command, as a user would.
    const QString document = home.filePath(u"заявка.txt"_s);
    QVERIFY(write(document, "lot 17: 20 t of wheat\r\n"));
    QVERIFY(write(home.filePath(u"signer.pem"_s), signer.pem()));
    QVERIFY(write(home.filePath(u"signer.key"_s), signer.keyPem()));
    const QString signatureFile = home.filePath(u"заявка.txt.sig"_s);
    QProcess openssl;
    // openssl cms -sign writes a detached signature unless told otherwise, which is why verify
    // gets the document and the signature separately. -binary signs the bytes as they are, CR LF
    // included.
    openssl.start(u"openssl"_s, {u"cms"_s, u"-sign"_s, u"-binary"_s, u"-in"_s, document, u"-signer"_s,
                                 home.filePath(u"signer.pem"_s), u"-inkey"_s, home.filePath(u"signer.key"_s),
                                 u"-outform"_s, form, u"-out"_s, signatureFile});
    QVERIFY(openssl.waitForFinished(60'000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
    // Changing 20 to 200 after signing leaves a signature that is whole in itself but made over
    // other bytes.
    if (otherContent)
        QVERIFY(write(document, "lot 17: 200 t of wheat\r\n"));

    // Run inline because verify reads nothing from standard input; when a CRL folder is given, its
    // option follows the fixed arguments.
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, home.path());
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(QUARREL_CLI_PATH),
              QStringList{u"verify"_s, u"--file"_s, document, u"--signature"_s, signatureFile} + arguments);
    QVERIFY(cli.waitForFinished(60'000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), status);
    // On success the report is on standard output; a failure that prints nothing there is judged
    // by standard error.
    const QString shown = out.isEmpty() ? err : out;
    // Each expected piece only has to appear somewhere, in any order.
    for (const QString &part : expected)
        QVERIFY2(shown.contains(part), qPrintable(u"«%1» not in:\n%2"_s.arg(part, shown)));
}

// A QCoreApplication is enough: no widget is created, only processes and files.
QTEST_GUILESS_MAIN(TestCliKeys)
#include "test_cli_keys.moc"
