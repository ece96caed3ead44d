/*
 * Builds the Debian package once with cpack into a temporary folder, then inspects it with
 * dpkg-deb: its file name, control fields and file list. initTestCase skips the whole class when
 * dpkg-deb is absent, so machines without Debian tools pass without a package. m_package holds the
 * path of the single .deb built, and every later slot runs dpkg-deb on it again.
 */
#include "app/run_command.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using testsupport::runCommand;

// `cpack` of this build makes the Debian package: its name, its fields and its files.
class TestPackageDeb : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_output;
    QString m_dpkgDeb;
    QString m_package;

private slots:
    void initTestCase()
    {
        m_dpkgDeb = QStandardPaths::findExecutable(u"dpkg-deb"_s);
        if (m_dpkgDeb.isEmpty())
            QSKIP("dpkg-deb is not installed: no Debian package is built");
        QVERIFY(m_output.isValid());
        // Packaging gets ten minutes, twice runCommand's default limit.
        const auto result = runCommand(QStringLiteral(QUARREL_CPACK_COMMAND),
                                       {u"--config"_s, QStringLiteral(QUARREL_BUILD_DIR "/CPackConfig.cmake"), u"-B"_s,
                                        m_output.path()},
                                       QProcessEnvironment::systemEnvironment(), 600'000);
        QVERIFY2(result.finished && result.exitCode == 0, result.output.constData());
        const QStringList debs = QDir(m_output.path()).entryList({u"*.deb"_s}, QDir::Files);
        // Exactly one .deb must come out; a second package in the folder would make m_package
        // ambiguous.
        QCOMPARE(debs.size(), 1);
        m_package = QDir(m_output.path()).filePath(debs.first());
    }

    void namedAfterPackageAndVersion()
    {
        // The version follows the package name, and the architecture comes after the second
        // underscore.
        QVERIFY2(QFileInfo(m_package).fileName().startsWith(QStringLiteral("quarrel_" QUARREL_VERSION "_")), qPrintable(m_package));
    }

    void control_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected"); // a part of the field's value
        QTest::newRow("name") << u"Package"_s << u"quarrel"_s;
        QTest::newRow("version") << u"Version"_s << QStringLiteral(QUARREL_VERSION);
        // Only the presence of an "@" is checked, not a particular maintainer.
        QTest::newRow("maintainer") << u"Maintainer"_s << u"@"_s;
        // The three Depends rows read the same field; each checks that one package name appears in
        // it.
        QTest::newRow("linked Qt") << u"Depends"_s << u"libqt6widgets6"_s;
        QTest::newRow("platform plugin") << u"Depends"_s << u"qt6-qpa-plugins"_s;
        QTest::newRow("simulator's database driver") << u"Depends"_s << u"libqt6sql6-sqlite"_s;
        QTest::newRow("description") << u"Description"_s << u"commodity exchange"_s;
    }

    void control()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const auto result = runCommand(m_dpkgDeb, {u"--field"_s, m_package, field});
        QVERIFY2(result.finished && result.exitCode == 0, result.output.constData());
        // A substring match, so the expected text may sit anywhere in the field's value.
        QVERIFY2(QString::fromUtf8(result.output).contains(expected), result.output.constData());
    }

    void contents()
    {
        const auto result = runCommand(m_dpkgDeb, {u"--contents"_s, m_package});
        QVERIFY2(result.finished && result.exitCode == 0, result.output.constData());
        // Each path ends in a newline so "./usr/bin/quarrel" cannot match the line of quarrel-cli;
        // the newline anchors the end of a listing line.
        for (const char *path : {"./usr/bin/quarrel\n", "./usr/bin/quarrel-cli\n", "./usr/bin/exchange-sim\n",
                                 "./usr/share/applications/quarrel.desktop\n",
                                 "./usr/share/icons/hicolor/scalable/apps/quarrel.svg\n"})
            QVERIFY2(result.output.contains(path), path);
        // No test binaries or test folders may be packaged.
        QVERIFY2(!result.output.contains("/tests/") && !result.output.contains("test_"), result.output.constData());
    }
};

QTEST_GUILESS_MAIN(TestPackageDeb)
#include "test_package_deb.moc"
