#include "platform/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using platform::SettingsLocation;

class TestSettingsLocation : public QObject
{
    Q_OBJECT

private:
    static void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture file");
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Which file is read, for what lies beside the executable and in the user's folder.
    void fileToRead_data()
    {
        QTest::addColumn<QString>("besideExecutable"); // "file", "folder" or "none"
        QTest::addColumn<bool>("inUserFolder");
        QTest::addColumn<bool>("expectBeside");
        QTest::newRow("beside wins over the user's") << u"file"_s << true << true;
        QTest::newRow("only the user's") << u"none"_s << true << false;
        QTest::newRow("neither: the user's, to be created") << u"none"_s << false << false;
        QTest::newRow("a folder of that name is no file") << u"folder"_s << true << false;
    }

    void fileToRead()
    {
        QFETCH(QString, besideExecutable);
        QFETCH(bool, inUserFolder);
        QFETCH(bool, expectBeside);

        QTemporaryDir root(m_dir.filePath(u"caseXXXXXX"_s));
        QVERIFY(root.isValid());
        const QString bin = root.filePath(u"bin"_s);
        const QString config = root.filePath(u"config"_s);
        QVERIFY(QDir().mkpath(bin));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));

        const QString beside = QDir(bin).filePath(u"Quarrel.ini"_s);
        const QString users = config + u"/quarrel/Quarrel.ini"_s;
        if (besideExecutable == u"file")
            touch(beside);
        else if (besideExecutable == u"folder")
            QVERIFY(QDir().mkpath(beside));
        if (inUserFolder)
            touch(users);

        QCOMPARE(SettingsLocation::fileToRead(bin, u"Quarrel.ini"_s), expectBeside ? beside : users);
    }

    // Without XDG_CONFIG_HOME the user's folder is ~/.config/quarrel.
    void userFolderFallsBackToHome()
    {
        const QByteArray savedHome = qgetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        const QString folder = SettingsLocation::userFolder();
        qputenv("HOME", savedHome);
        QCOMPARE(folder, m_dir.path() + u"/.config/quarrel"_s);
    }
};

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settings_location.moc"
