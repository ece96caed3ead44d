// quarrel-cli draft list|show|export over a draft store written by the store itself.
#include "cli/cli_commands.h"
#include "cli/draft_commands.h"
#include "drafts/bid_file.h"
#include "drafts/draft_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace drafts;

class TestCliDrafts : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void listsDrafts_data();
    void listsDrafts();
    void showsLotsUnderTheirCaptions();
    void exportsABidFile_data();
    void exportsABidFile();
    void refusals_data();
    void refusals();
    void neverPrintsASecret();
    void readsTheUsersOwnStore();
    void secretFieldNames_data();
    void secretFieldNames();

private:
    // Status and captured output of one in-process draft command. Unlike the server tests, no
    // input stream is given.
    struct Run
    {
        int status;
        QString out;
        QString err;
    };
    // Prefixes every argument list with the draft command.
    Run run(const QStringList &arguments) const;

    // Holds one store file per test function for the life of the test object.
    QTemporaryDir m_dir;
    // Path of the store that init filled for the current test function.
    QString m_store;
};

namespace {

// Two exchanges with the same trader, session and group keys, so one draft can only be told apart
// by its exchange.
const QString ExchangeA = u"https://a.test/scripts/PathLoaderSrv.dll"_s;
const QString ExchangeB = u"https://b.test/scripts/PathLoaderSrv.dll"_s;
// Value planted into drafts and the database by neverPrintsASecret; no command output may contain
// it.
const QString Secret = u"c0ffee-5e55-10n-k3y"_s;
// Save time of the first draft; the other drafts are placed one minute later and three days
// earlier.
const QDateTime SavedAt(QDate(2025, 3, 2), QTime(10, 30, 15));

// Two lots of a small template: the first with two sub-lots, a tab in a value, payment terms
// of several types and a delivery period; the second collapsed, with a null and an empty cell.
DraftSnapshot wheatLots()
{
    DraftSnapshot snapshot;
    snapshot.columns = {{u"id_good"_s, u"Код"_s}, {u"goods"_s, u"Товар"_s}, {u"volume"_s, u"Объём, т"_s},
                        {u"price"_s, u"Цена"_s}, {u"stat_term"_s, u"Срок поставки"_s}};
    LotSnapshot first;
    first.localLotId = 3;
    first.cells = {{u"id_good"_s, u"3"_s}, {u"goods"_s, u"Пшеница\t3 класс"_s}, {u"volume"_s, u"60"_s},
                   {u"price"_s, u"410,5"_s}, {u"stat_term"_s, u"Март"_s}};
    first.subLots = {{{u"goods"_s, u"Элеватор 1"_s}, {u"volume"_s, u"20"_s}},
                     {{u"goods"_s, u"Элеватор 2"_s}, {u"volume"_s, u"40"_s}}};
    // Payment terms mix an integer, a double, a date and a null string. show prints them sorted by
    // key, with the null as an empty value.
    first.paymentTerms = {{u"id_good"_s, 3},
                          {u"prepay_percent"_s, 30.5},
                          {u"pay_date"_s, QDate(2025, 4, 1)},
                          {u"note"_s, QVariant(QMetaType::fromType<QString>())}};
    first.deliveryPeriod = {{u"stat_term"_s, u"Март"_s}, {u"DELIVERY_DATE_BEGIN"_s, u"01.03.2025"_s}};
    LotSnapshot second;
    second.localLotId = 4;
    second.collapsed = true;
    // An empty string and a missing value both print as an empty cell.
    second.cells = {{u"id_good"_s, u"4"_s}, {u"goods"_s, u"Ячмень"_s}, {u"volume"_s, u""_s}, {u"price"_s, std::nullopt}};
    snapshot.lots = {first, second};
    return snapshot;
}

// A single lot whose one column is the goods name.
DraftSnapshot oneLot(const QString &goods)
{
    LotSnapshot lot;
    lot.localLotId = 1;
    lot.cells = {{u"goods"_s, goods}};
    return {{{u"goods"_s, u"Товар"_s}}, {lot}};
}

} // namespace

void TestCliDrafts::init()
{
    QVERIFY(m_dir.isValid());
    // The store is named after the running test function and any earlier file is removed, so each
    // function starts from the same three drafts.
    m_store = m_dir.filePath(u"drafts-%1.sqlite"_s.arg(QString::fromLatin1(QTest::currentTestFunction())));
    QFile::remove(m_store);
    DraftStore store(m_store);
    // These saves give: ExchangeA trader 7 with two lots; ExchangeB with the same keys and one lot
    // saved a minute later; ExchangeA trader 8 session 1199 saved three days earlier.
    store.save({ExchangeA, 7, u"1204"_s, 31}, wheatLots(), SavedAt);
    store.save({ExchangeB, 7, u"1204"_s, 31}, oneLot(u"Рожь"_s), SavedAt.addSecs(60));
    store.save({ExchangeA, 8, u"1199"_s, 12}, oneLot(u"Овёс"_s), SavedAt.addDays(-3));
    // Exactly one draft, the one of session 1199, must be marked ended.
    QCOMPARE(store.markSessionEnded(ExchangeA, u"1199"_s, QDateTime(QDate(2025, 2, 28), QTime(18, 0))), 1);
}

TestCliDrafts::Run TestCliDrafts::run(const QStringList &arguments) const
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int status = cli::runCli(QStringList{u"draft"_s} + arguments, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return {status, out, err};
}

void TestCliDrafts::listsDrafts_data()
{
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QStringList>("rows");
    // Columns: exchange, trader, session, goods group, lot count, save time as dd.MM.yyyy
    // HH:mm:ss, and session end time or a dash.
    const QString a7 = ExchangeA + u"\t7\t1204\t31\t2\t02.03.2025 10:30:15\t-"_s;
    const QString b7 = ExchangeB + u"\t7\t1204\t31\t1\t02.03.2025 10:31:15\t-"_s;
    const QString a8 = ExchangeA + u"\t8\t1199\t12\t1\t27.02.2025 10:30:15\t28.02.2025 18:00:00"_s;
    // In the expected order both ExchangeA drafts come before the ExchangeB one.
    QTest::newRow("every draft") << QStringList() << QStringList{a7, a8, b7};
    QTest::newRow("one trader") << QStringList{u"--trader"_s, u"7"_s} << QStringList{a7, b7};
    QTest::newRow("one session") << QStringList{u"--session"_s, u"1199"_s} << QStringList{a8};
    QTest::newRow("one exchange") << QStringList{u"--trader"_s, u"7"_s, u"--exchange"_s, ExchangeB} << QStringList{b7};
    QTest::newRow("none match") << QStringList{u"--trader"_s, u"9"_s} << QStringList();
}

void TestCliDrafts::listsDrafts()
{
    QFETCH(QStringList, filter);
    QFETCH(QStringList, rows);
    const Run listed = run(QStringList{u"list"_s, u"--store"_s, m_store} + filter);
    QCOMPARE(listed.err, QString());
    QCOMPARE(listed.status, 0);
    // The header line prints even when no draft matches.
    QStringList expected {u"Биржа\tТрейдер\tСессия\tГруппа товаров\tЛотов\tСохранён\tСессия завершена"_s};
    expected += rows;
    QCOMPARE(listed.out, expected.join(u'\n') + u'\n');
}

void TestCliDrafts::showsLotsUnderTheirCaptions()
{
    const Run shown = run({u"show"_s, u"--store"_s, m_store, u"--trader"_s, u"7"_s, u"--session"_s, u"1204"_s,
                           u"--group"_s, u"31"_s, u"--exchange"_s, ExchangeA});
    QCOMPARE(shown.err, QString());
    QCOMPARE(shown.status, 0);
    // A label and value block comes first, then the lot table. Lots are numbered 1 and 2, sub-lots
    // 1.1 and 1.2 are indented two spaces with the missing columns left empty, and the collapsed
    // lot is marked. Payment terms and delivery period follow only for lot 1, which has them. The
    // stat_term key is shown under its column caption, and the tab inside a value is escaped.
    const QString expected = u"Биржа\t"_s + ExchangeA + uR"(
Трейдер	7
Сессия	1204
Группа товаров	31
Лотов	2
Сохранён	02.03.2025 10:30:15
Сессия завершена	-

Лот	Код	Товар	Объём, т	Цена	Срок поставки
1	3	Пшеница\t3 класс	60	410,5	Март
  1.1		Элеватор 1	20		
  1.2		Элеватор 2	40		
2 (свёрнут)	4	Ячмень			

Лот 1: условия оплаты
  id_good	3
  note	
  pay_date	2025-04-01
  prepay_percent	30.5

Лот 1: период поставки
  DELIVERY_DATE_BEGIN	01.03.2025
  Срок поставки	Март
)"_s;
    QCOMPARE(shown.out, expected);
}

void TestCliDrafts::exportsABidFile_data()
{
    QTest::addColumn<QStringList>("market");
    QTest::addColumn<int>("typeMarket");
    QTest::newRow("market type given") << QStringList{u"--market"_s, u"2"_s} << 2;
    QTest::newRow("market type unknown") << QStringList() << 0;
}

void TestCliDrafts::exportsABidFile()
{
    // The draft comes out as a bid file that the editor's own reader takes back, every value
    // of every lot as saved; only the local lot ids, which a bid file never carries, go.
    QFETCH(QStringList, market);
    QFETCH(int, typeMarket);
    // A non-ASCII file name checks that the output path passes through unchanged.
    const QString output = m_dir.filePath(u"черновик.json"_s);
    const Run exported = run(QStringList{u"export"_s, u"--store"_s, m_store, u"--trader"_s, u"7"_s, u"--session"_s,
                                         u"1204"_s, u"--group"_s, u"31"_s, u"--exchange"_s, ExchangeA, u"--output"_s,
                                         output}
                             + market);
    QCOMPARE(exported.err, QString());
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.out, u"file %1\nlots 2\n"_s.arg(output));
    // The written file must not be readable by group or others.
    QCOMPARE(QFileInfo(output).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const BidFile opened = readBidFile(bytes);
    QCOMPARE(opened.goodsGroup, 31);
    QCOMPARE(opened.typeMarket, typeMarket);
    DraftSnapshot expected = wheatLots();
    // Every expected lot takes the local id the read-back file gives its first lot, so the
    // comparison ignores local ids.
    for (LotSnapshot &lot : expected.lots)
        lot.localLotId = opened.snapshot.lots.value(0).localLotId;
    QCOMPARE(opened.snapshot.columns, expected.columns);
    QCOMPARE(opened.snapshot.lots.size(), expected.lots.size());
    for (qsizetype i = 0; i < expected.lots.size(); ++i) {
        // Cells and payment terms are compared first so a failure names the differing part; the
        // full lot equality follows.
        QCOMPARE(opened.snapshot.lots[i].cells, expected.lots[i].cells);
        QCOMPARE(opened.snapshot.lots[i].paymentTerms, expected.lots[i].paymentTerms);
        QVERIFY(opened.snapshot.lots[i] == expected.lots[i]);
    }
    // Nothing of the login or the exchange goes into a file a trader may pass around.
    QVERIFY(!bytes.contains(ExchangeA.toUtf8()));
    QVERIFY(!bytes.contains("1204"));
}

void TestCliDrafts::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QStringList draft {u"--trader"_s, u"7"_s, u"--session"_s, u"1204"_s, u"--group"_s, u"31"_s};
    // Status 1 marks a missing store, draft or output folder; status 2 marks bad or incomplete
    // arguments.
    QTest::newRow("no such store") << QStringList{u"list"_s, u"--store"_s, u"@missing"_s} << 1
                                   << u"Хранилище черновиков не найдено"_s;
    QTest::newRow("no such draft") << QStringList{u"show"_s, u"--trader"_s, u"7"_s, u"--session"_s, u"1204"_s,
                                                  u"--group"_s, u"32"_s}
                                   << 1 << u"Черновик не найден: трейдер 7, сессия 1204, группа товаров 32"_s;
    QTest::newRow("another exchange's draft") << QStringList{u"show"_s, u"--trader"_s, u"8"_s, u"--session"_s,
                                                             u"1199"_s, u"--group"_s, u"12"_s, u"--exchange"_s, ExchangeB}
                                              << 1 << u"Черновик не найден"_s;
    // Without --exchange the keys of trader 7, session 1204 and group 31 match drafts of both
    // exchanges, so the command asks for one.
    QTest::newRow("two exchanges match") << QStringList{u"show"_s} + draft << 2
                                         << u"Черновики нескольких бирж (%1, %2): укажите --exchange"_s.arg(ExchangeA, ExchangeB);
    QTest::newRow("trader not a number") << QStringList{u"list"_s, u"--trader"_s, u"семь"_s} << 2
                                         << u"--trader: ожидается целое число"_s;
    QTest::newRow("show without a group") << QStringList{u"show"_s, u"--trader"_s, u"7"_s, u"--session"_s, u"1204"_s}
                                          << 2 << u"draft show: не задано --group"_s;
    QTest::newRow("export without output") << QStringList{u"export"_s} + draft << 2 << u"не задано --output"_s;
    QTest::newRow("output given to list") << QStringList{u"list"_s, u"--output"_s, u"x.json"_s} << 2
                                          << u"--output здесь не применяется"_s;
    QTest::newRow("unknown option") << QStringList{u"list"_s, u"--user"_s, u"x"_s} << 2
                                    << u"неизвестный параметр «user»"_s;
    QTest::newRow("option without value") << QStringList{u"list"_s, u"--trader"_s} << 2 << u"нет значения"_s;
    QTest::newRow("unknown subcommand") << QStringList{u"drop"_s} << 2 << u"ожидается list, show или export"_s;
    QTest::newRow("no subcommand") << QStringList() << 2 << u"ожидается list, show или export"_s;
    QTest::newRow("unwritable output") << QStringList{u"export"_s, u"--exchange"_s, ExchangeA, u"--output"_s,
                                                      u"@missing/folder/x.json"_s} + draft
                                       << 1 << u"Черновик не записан в"_s;
}

void TestCliDrafts::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    // @missing becomes a path inside the temporary folder that is never created.
    const QString missing = m_dir.filePath(u"missing"_s);
    for (QString &argument : arguments)
        argument.replace(u"@missing"_s, missing);
    // The test's own store is added unless the row names one.
    if (!arguments.contains(u"--store"_s))
        arguments = QStringList{u"--store"_s, m_store} + arguments;
    const Run refused = run(arguments);
    QCOMPARE(refused.status, status);
    QCOMPARE(refused.out, QString());
    // The message may appear anywhere in standard error.
    QVERIFY2(refused.err.startsWith(message) || refused.err.contains(message), qPrintable(refused.err));
    // The draft usage text must appear exactly for the status 2 refusals.
    QCOMPARE(refused.err.contains(u"usage:\n  quarrel-cli draft list"_s), status == 2);
    // Reading never creates a store or a folder.
    QVERIFY(!QFileInfo::exists(missing));
}

void TestCliDrafts::neverPrintsASecret()
{
    // A secret in every place a later version might put one: a column of the draft table,
    // a template column, a payment-terms field and a delivery-period cell.
    {
        DraftStore store(m_store);
        DraftSnapshot snapshot = wheatLots();
        // The extra column gets a caption, so the check covers both the column key and its
        // caption.
        snapshot.columns.append({u"SessionKey"_s, u"Ключ"_s});
        snapshot.lots[0].cells.insert(u"SessionKey"_s, Secret);
        snapshot.lots[0].subLots[0].insert(u"session_key"_s, Secret);
        snapshot.lots[0].paymentTerms.insert(u"SESSION-KEY"_s, Secret);
        snapshot.lots[0].deliveryPeriod.insert(u"password"_s, Secret);
        store.save({ExchangeA, 7, u"1204"_s, 31}, snapshot, SavedAt);
    }
    {
        // A direct SQL change adds a session_key column to the draft table and fills it with the
        // secret, standing for a store from a later schema.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"later-schema"_s);
        db.setDatabaseName(m_store);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(u"ALTER TABLE draft ADD COLUMN session_key TEXT"_s));
        QVERIFY(query.exec(u"UPDATE draft SET session_key = '%1'"_s.arg(Secret)));
    }
    // Runs after the block has closed the connection's users, as in the login test.
    QSqlDatabase::removeDatabase(u"later-schema"_s);

    const QStringList draft {u"--store"_s, m_store, u"--trader"_s, u"7"_s, u"--session"_s, u"1204"_s,
                             u"--group"_s, u"31"_s, u"--exchange"_s, ExchangeA};
    const QString output = m_dir.filePath(u"secret-check.json"_s);
    const Run listed = run({u"list"_s, u"--store"_s, m_store});
    const Run shown = run(QStringList{u"show"_s} + draft);
    const Run exported = run(QStringList{u"export"_s, u"--output"_s, output} + draft);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    // All three commands must still succeed, and none may print the secret.
    for (const Run *result : {&listed, &shown, &exported}) {
        QCOMPARE(result->status, 0);
        QVERIFY2(!result->out.contains(Secret), qPrintable(result->out));
    }
    QVERIFY(shown.out.contains(u"Пшеница"_s));
    QVERIFY(written.contains(u"Пшеница"_s));
    QVERIFY2(!written.contains(Secret), qPrintable(written));
    // The secret column's caption must be missing from show and its key from the file, so such
    // columns are dropped whole, not just blanked.
    QVERIFY(!shown.out.contains(u"Ключ"_s) && !written.contains(u"SessionKey"_s));
}

void TestCliDrafts::readsTheUsersOwnStore()
{
    // The built program, with no --store: the store of the user's data folder.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = home.filePath(u"quarrel/drafts/drafts.sqlite"_s);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(QFile::copy(m_store, path));

    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_DATA_HOME points at the temporary home, where a copy of the store was placed under
    // quarrel/drafts.
    environment.insert(u"XDG_DATA_HOME"_s, home.path());
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(QUARREL_CLI_PATH), {u"draft"_s, u"list"_s, u"--session"_s, u"1199"_s});
    QVERIFY(cli.waitForFinished(30'000));
    QCOMPARE(QString::fromUtf8(cli.readAllStandardError()), QString());
    QCOMPARE(cli.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // A header plus the one draft of session 1199.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).startsWith(ExchangeA + u"\t8\t1199\t12\t1\t"_s), qPrintable(lines.at(1)));
}

void TestCliDrafts::secretFieldNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secret");
    // Case and separators vary across the names that count as secret.
    for (const char *name : {"session_key", "SessionKey", "SESSION-KEY", "sessionkey", "sess_key", "pin", "card_pin",
                             "Password", "password_md5", "userPassword", "secret", "private key", "auth_token"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("Пароль") << u"Пароль"_s << true;
    // These contain pin, key, session or token but are not secret, so matching must not be a plain
    // substring test.
    for (const char *name : {"id_good", "price", "shipping", "pinned", "spinner", "key_goods", "session_id",
                             "stat_code_49", "DELIVERY_DATE_BEGIN", "tokens_count_x"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestCliDrafts::secretFieldNames()
{
    QFETCH(QString, name);
    QFETCH(bool, secret);
    QCOMPARE(cli::isSecretFieldName(name), secret);
}

QTEST_GUILESS_MAIN(TestCliDrafts)
#include "test_cli_drafts.moc"
