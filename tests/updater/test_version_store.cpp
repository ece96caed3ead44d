// The user's versions folder: archives unpacked whole or not at all, the current link switched
// and rolled back, the desktop entry.
#include "platform/user_error.h"
#include "sim/update_package.h"
#include "updater/version_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using sim::TarItem;
using Kind = sim::TarItem::Kind;

namespace {

// The client's content, compared byte for byte after unpacking.
const QByteArray Client = "#!/bin/sh\necho client\n";

// Names come both with and without "./", folders have their own entries, and the tree holds a hard
// link and a relative symbolic link. Every bad tree in badArchiveLeavesNothing starts with these
// entries.
QList<TarItem> goodTree()
{
    return {{u"./"_s, Kind::Directory, {}, 0755},
            {u"./bin/"_s, Kind::Directory, {}, 0755},
            {u"./bin/quarrel"_s, Kind::File, Client, 04755}, // the set-id bit is not kept
            {u"bin/q2"_s, Kind::HardLink, "bin/quarrel", 0755},
            {u"lib"_s, Kind::Directory, {}, 0755},
            {u"lib/libq.so.1"_s, Kind::File, "library", 0644},
            {u"lib/libq.so"_s, Kind::SymbolicLink, "libq.so.1", 0777}};
}

// Anything that is not a symbolic link reads as an empty string, so a regular file never matches
// an expected target.
QString readLink(const QString &path)
{
    return QFileInfo(path).isSymLink() ? QFile::symLinkTarget(path) : QString();
}

} // namespace

class TestVersionStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void goodTreeIsUnpacked();
    void badArchiveLeavesNothing_data();
    void badArchiveLeavesNothing();
    void switchKeepsPreviousAndRollsBack();
    void rollbackWithoutPreviousIsRefused();
    void desktopEntryStartsCurrent();

private:
    QString writeArchive(const QList<TarItem> &items);
    void install(const updater::VersionStore &store, const QString &version);

    std::unique_ptr<QTemporaryDir> m_root;
};

void TestVersionStore::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

QString TestVersionStore::writeArchive(const QList<TarItem> &items)
{
    // Each call writes to the same path, replacing the previous archive.
    const QString path = m_root->filePath(u"update.tar.gz"_s);
    QFile file(path);
    // qFatal ends the whole test run, since no row can go on without its archive.
    if (!file.open(QIODevice::WriteOnly) || file.write(sim::writeTarGz(items)) < 0)
        qFatal("cannot write the archive");
    return path;
}

void TestVersionStore::install(const updater::VersionStore &store, const QString &version)
{
    // Only unpacks the version; it does not switch to it.
    store.installArchive(writeArchive(goodTree()), version);
}

void TestVersionStore::goodTreeIsUnpacked()
{
    const updater::VersionStore store(m_root->filePath(u"data"_s));
    install(store, u"1.0.24.0"_s);

    const QString tree = store.versionFolder(u"1.0.24.0"_s);
    QFile client(tree + u"/bin/quarrel"_s);
    QVERIFY(client.open(QIODevice::ReadOnly));
    QCOMPARE(client.readAll(), Client);
    // Equal inode numbers show that bin/q2 is a hard link to the client and not a copy.
    struct stat clientStat {}, linkedStat {};
    QCOMPARE(::stat(QFile::encodeName(client.fileName()).constData(), &clientStat), 0);
    QVERIFY(clientStat.st_mode & S_IXUSR);
    QVERIFY(!(clientStat.st_mode & S_ISUID));
    QCOMPARE(::stat(QFile::encodeName(tree + u"/bin/q2"_s).constData(), &linkedStat), 0);
    QCOMPARE(linkedStat.st_ino, clientStat.st_ino);
    // symLinkTarget gives an absolute path, so the relative "libq.so.1" must point at the library
    // beside the link.
    QCOMPARE(readLink(tree + u"/lib/libq.so"_s), tree + u"/lib/libq.so.1"_s);
    // Nothing of the unpacking is left beside it.
    QCOMPARE(QDir(store.versionsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"1.0.24.0"_s});
}

void TestVersionStore::badArchiveLeavesNothing_data()
{
    QTest::addColumn<QList<TarItem>>("items");
    QTest::addColumn<QString>("reason");

    // The bad entries come after a complete good tree, so good files may already be unpacked when
    // the bad one is met, and all of them must be gone afterwards.
    const auto withGood = [](QList<TarItem> bad) { return goodTree() + bad; };
    QTest::newRow("parent in a name") << withGood({{u"bin/../../../escaped"_s, Kind::File, "x", 0644}}) << u"«..»"_s;
    QTest::newRow("absolute name") << withGood({{u"ABSOLUTE/escaped"_s, Kind::File, "x", 0644}}) << u"абсолютный путь"_s;
    // The link alone would only point out of the tree; the file after it would be written through
    // it.
    QTest::newRow("link out, then a file through it")
        << withGood({{u"out"_s, Kind::SymbolicLink, "../..", 0777}, {u"out/escaped"_s, Kind::File, "x", 0644}})
        << u"цель ссылки"_s;
    QTest::newRow("link to an absolute folder")
        << withGood({{u"out"_s, Kind::SymbolicLink, "ABSOLUTE", 0777}, {u"out/escaped"_s, Kind::File, "x", 0644}})
        << u"абсолютный путь"_s;
    // The target points at the file created under the test root below, so a real file lies at that
    // spot.
    QTest::newRow("hard link out") << withGood({{u"bin/escaped"_s, Kind::HardLink, "../../../secret", 0644}})
                                   << u"«..»"_s;
    // An archive that is otherwise harmless is refused when it has no bin/quarrel.
    QTest::newRow("no client") << QList<TarItem>{{u"share/readme"_s, Kind::File, "x", 0644}} << u"bin/quarrel"_s;
    // The client must be a regular file; a link with that name is refused even though its target
    // is inside.
    QTest::newRow("client is a link")
        << QList<TarItem>{{u"bin/real"_s, Kind::File, Client, 0755}, {u"bin/quarrel"_s, Kind::SymbolicLink, "real", 0777}}
        << u"bin/quarrel"_s;
}

void TestVersionStore::badArchiveLeavesNothing()
{
    QFETCH(QList<TarItem>, items);
    QFETCH(QString, reason);
    // "ABSOLUTE" stands for a path outside the test's data folder.
    const QString outside = m_root->filePath(u"outside"_s);
    QVERIFY(QDir().mkpath(outside));
    // Both the names and the link targets (the item contents) are substituted.
    for (TarItem &item : items) {
        item.path.replace(u"ABSOLUTE"_s, outside);
        item.content.replace("ABSOLUTE", QFile::encodeName(outside));
    }
    // An empty file, created so that the hard link's target exists.
    QFile secret(m_root->filePath(u"secret"_s));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.close();

    const updater::VersionStore store(m_root->filePath(u"data/quarrel"_s));
    try {
        store.installArchive(writeArchive(items), u"1.0.24.0"_s);
        QFAIL("the archive was installed");
    } catch (const platform::UserError &error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
    // Neither the versions folder nor the outside folder may hold anything, and no escaped file
    // may exist at any level it could have reached.
    QCOMPARE(QDir(store.versionsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(m_root->filePath(u"escaped"_s)));
    QVERIFY(!QFileInfo::exists(m_root->filePath(u"data/escaped"_s)));
    QVERIFY(!QFileInfo::exists(m_root->filePath(u"data/quarrel/escaped"_s)));
}

void TestVersionStore::switchKeepsPreviousAndRollsBack()
{
    const updater::VersionStore store(m_root->filePath(u"data"_s));
    install(store, u"1.0.23.2"_s);
    store.switchTo(u"1.0.23.2"_s);
    QCOMPARE(store.currentVersion(), u"1.0.23.2"_s);
    // The first switch has no version before it.
    QCOMPARE(store.previousVersion(), QString());

    install(store, u"1.0.24.0"_s);
    store.switchTo(u"1.0.24.0"_s);
    QCOMPARE(store.currentVersion(), u"1.0.24.0"_s);
    QCOMPARE(store.previousVersion(), u"1.0.23.2"_s);
    // The previous version's folder is kept, so a rollback can return to it.
    QVERIFY(QFileInfo(store.versionFolder(u"1.0.23.2"_s) + u"/bin/quarrel"_s).isFile());
    // Relative, so the folder can move with the user's data.
    QCOMPARE(QFile::encodeName(QDir(m_root->filePath(u"data"_s)).relativeFilePath(readLink(store.currentLink()))),
             QByteArray("versions/1.0.24.0"));
    // currentClient is reached through the current link and must still be executable.
    QVERIFY(QFileInfo(store.currentClient()).isExecutable());

    // Installing the version in use again replaces it under the link.
    install(store, u"1.0.24.0"_s);
    QCOMPARE(store.currentVersion(), u"1.0.24.0"_s);
    QVERIFY(QFileInfo(store.currentClient()).isExecutable());

    // Each rollback swaps current and previous, so a second one returns to the version before.
    QCOMPARE(store.rollback(), u"1.0.23.2"_s);
    QCOMPARE(store.currentVersion(), u"1.0.23.2"_s);
    QCOMPARE(store.previousVersion(), u"1.0.24.0"_s);
    QCOMPARE(store.rollback(), u"1.0.24.0"_s);
    QCOMPARE(store.currentVersion(), u"1.0.24.0"_s);
    // No temporary link is left behind.
    QCOMPARE(QDir(store.dataFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{u"current"_s, u"previous"_s, u"versions"_s}));
}

void TestVersionStore::rollbackWithoutPreviousIsRefused()
{
    const updater::VersionStore store(m_root->filePath(u"data"_s));
    install(store, u"1.0.24.0"_s);
    store.switchTo(u"1.0.24.0"_s);
    // With no previous version, the rollback throws and the current version stays as it was.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, store.rollback());
    QCOMPARE(store.currentVersion(), u"1.0.24.0"_s);
    // Switching to a version that is not installed throws as well.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, store.switchTo(u"2.0"_s));
}

void TestVersionStore::desktopEntryStartsCurrent()
{
    // A blank and a dollar in the path must reach the launcher as written.
    const updater::VersionStore store(m_root->filePath(u"my $data"_s));
    // The entry is written even though no version is installed yet.
    store.writeDesktopEntry(m_root->filePath(u"applications"_s));
    QFile entry(m_root->filePath(u"applications/quarrel.desktop"_s));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    QCOMPARE(lines.first(), u"[Desktop Entry]"_s);
    // The C++ literal holds two backslashes before the dollar, so the file must contain a doubled
    // backslash escape there; the blank stays as it is, because the whole path is quoted.
    const QString expected = m_root->filePath(u"my \\\\$data/current/bin/quarrel"_s);
    QVERIFY2(lines.contains(u"Exec=\""_s + expected + u'"'), qPrintable(lines.join(u'\n')));
}

// The store works only with files, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestVersionStore)
#include "test_version_store.moc"
