// The simulator's pure rules and its seeded state, without a network.
#include "platform/user_error.h"
#include "sim/database.h"
#include "sim/number_text.h"
#include "sim/sim_options.h"
#include "sim/sql_script.h"
#include "sim/templates.h"
#include "sim/view_selection.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Exercises the simulator's library directly: pure parsers plus a Database opened on a temporary
// folder, with no process or HTTP in between.
class TestSimLogic : public QObject
{
    Q_OBJECT

private slots:
    void splitsScriptsAtStatementEnds_data();
    void splitsScriptsAtStatementEnds();
    void readsViewFiltersByPosition_data();
    void readsViewFiltersByPosition();
    void refusesViewStringsWithoutSessionOrChoice_data();
    void refusesViewStringsWithoutSessionOrChoice();
    void parsesCommandLine_data();
    void parsesCommandLine();
    void readsNumbersAsTradersWriteThem_data();
    void readsNumbersAsTradersWriteThem();
    void seededTemplatesKeepTheEditorsLayout();
    void stateSurvivesRestartAndResetSeedsAgain();
};

void TestSimLogic::splitsScriptsAtStatementEnds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    // A semicolon ends a statement, the last one needs none, and whitespace around each statement
    // is trimmed, as the newline before INSERT shows.
    QTest::newRow("two statements, last without semicolon")
        << u"CREATE TABLE a (x);\nINSERT INTO a VALUES (1)"_s
        << QStringList {u"CREATE TABLE a (x)"_s, u"INSERT INTO a VALUES (1)"_s};
    // A doubled quote stays inside the literal, so the semicolon after it does not split the
    // statement.
    QTest::newRow("semicolon in a literal with a doubled quote")
        << u"INSERT INTO a VALUES ('it''s; fine');"_s << QStringList {u"INSERT INTO a VALUES ('it''s; fine')"_s};
    QTest::newRow("semicolons in comments")
        << u"-- first; still a comment\nSELECT 1; /* a; b */ SELECT 2;"_s
        << QStringList {u"-- first; still a comment\nSELECT 1"_s, u"/* a; b */ SELECT 2"_s};
    // Text after the last semicolon that holds only a comment yields no statement.
    QTest::newRow("comment-only tail is dropped") << u"SELECT 1;\n-- the end\n"_s << QStringList {u"SELECT 1"_s};
}

void TestSimLogic::splitsScriptsAtStatementEnds()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    QCOMPARE(sim::splitSqlScript(script), statements);
}

namespace {

// A view like the bids view: fourteen visible columns, the four keyed ones at 4 to 7, a
// hidden one at the end.
QList<sim::ViewColumn> viewColumns()
{
    const QStringList names {u"NUM_LOT"_s, u"ID_NAPRAV"_s, u"NAME_GOOD"_s, u"ID_OKRB"_s,
                             u"STANDART"_s, u"CODE_VAL_QUOTA"_s, u"PRICE_QUOTA"_s, u"START_RATE_BONUS_DISCOUNT"_s,
                             u"LOT_VALUE"_s, u"NAME_UNIT"_s, u"START_PRICE"_s, u"VAL_NAME_ENG"_s,
                             u"SUM_NDS"_s, u"NAME_CLIENT"_s, u"HIDDEN"_s};
    QList<sim::ViewColumn> columns;
    // Positions are numbered from 1, so NUM_LOT is 1 and HIDDEN is 15; the last member is false
    // only for HIDDEN.
    for (int i = 0; i < names.size(); ++i)
        columns.append({i + 1, names.at(i), QString(), names.at(i) != u"HIDDEN"});
    return columns;
}

// Flattens the filters to "COLUMN=text" joined by '|', so a whole list compares as one string and
// an empty list as "".
QString filtersText(const QList<sim::ColumnFilter> &filters)
{
    QStringList parts;
    for (const sim::ColumnFilter &f : filters)
        parts.append(f.column + u'=' + f.text);
    return parts.join(u'|');
}

} // namespace

void TestSimLogic::readsViewFiltersByPosition_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("trader");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("filters");

    // Positional part: 0-3, the empty slot of the keyed column at 7, 8-11, 12 with its
    // extra empty field, 13; then the keyed columns.
    const QString keyedEmpty = u"_standart: ;_code_val_quota: ;_price_quota: ;_start_rate_bonus_discount: ;"_s;
    // Field 0 is the session and field 1 the direction; a non-numeric field 2 is the view text
    // with no trader, so the trader stays 0.
    QTest::newRow("all bids, nothing filtered")
        << u"512;покупка;Все заявки;;;;;;;;;;;;;;"_s + keyedEmpty << int(sim::ViewChoice::All) << 0 << u"покупка"_s
        << QString();
    // Here field 2 is trader 17 and field 3 the view; then 7 goes to NUM_LOT, Лист to NAME_GOOD,
    // and after columns 0 to 3 and the empty keyed slot, 12,5 lands on column 8, LOT_VALUE; empty
    // fields give no filter.
    QTest::newRow("own bids with filters around the keyed slot")
        << u"512;продажа;17;Мои заявки;7;;Лист;;;12,5;;;;;;2001112;"_s + keyedEmpty << int(sim::ViewChoice::Mine) << 17
        << u"продажа"_s << u"NUM_LOT=7|NAME_GOOD=Лист|LOT_VALUE=12,5|NAME_CLIENT=2001112"_s;
    // The field after column 12 is skipped: "1 200" becomes SUM_NDS and "9" NAME_CLIENT, while
    // "ignored" appears in no filter.
    QTest::newRow("the field after position 12 is not a filter")
        << u"1;;17;Мои заявки, отклоненные отделом;;;;;;;;;;1 200;ignored;9;"_s + keyedEmpty
        << int(sim::ViewChoice::MineRejected) << 17 << QString() << u"SUM_NDS=1 200|NAME_CLIENT=9"_s;
    // Keyed filters are read by their lower-case, underscore-prefixed names; the empty
    // CODE_VAL_QUOTA gives no filter, and values such as "-3,5" pass through as text.
    QTest::newRow("keyed filters")
        << u"5;;17;Заявки моей фирмы;;;;;;;;;;;;;;_standart: ГОСТ;_code_val_quota: ;_price_quota: 500;_start_rate_bonus_discount: -3,5;"_s
        << int(sim::ViewChoice::FirmBids) << 17 << QString()
        << u"STANDART=ГОСТ|PRICE_QUOTA=500|START_RATE_BONUS_DISCOUNT=-3,5"_s;
    // Even text that names firm bids counts as All when it stands in field 2 without a trader, and
    // no keyed part is needed.
    QTest::newRow("typed view text counts as all bids")
        << u"5;покупка;Заявки моей фирмы;;"_s << int(sim::ViewChoice::All) << 0 << u"покупка"_s << QString();
}

void TestSimLogic::readsViewFiltersByPosition()
{
    QFETCH(QString, params);
    QFETCH(int, choice);
    QFETCH(int, trader);
    QFETCH(QString, direction);
    QFETCH(QString, filters);

    const sim::ViewSelection selection = sim::parseViewParams(params, viewColumns());
    QCOMPARE(int(selection.choice), choice);
    QCOMPARE(selection.traderId, trader);
    QCOMPARE(selection.direction, direction);
    QCOMPARE(filtersText(selection.filters), filters);
}

void TestSimLogic::refusesViewStringsWithoutSessionOrChoice_data()
{
    QTest::addColumn<QString>("params");
    // Each row must throw UserError: three fields are too few, the session must be a number, and
    // an "own" view needs a trader in field 2.
    QTest::newRow("too few fields") << u"512;покупка;Все заявки"_s;
    QTest::newRow("session is no number") << u"x;покупка;Все заявки;;"_s;
    QTest::newRow("own choice without trader") << u"512;покупка;;Мои заявки;"_s;
}

void TestSimLogic::refusesViewStringsWithoutSessionOrChoice()
{
    QFETCH(QString, params);
    QVERIFY_THROWS_EXCEPTION(platform::UserError, sim::parseViewParams(params, viewColumns()));
}

void TestSimLogic::parsesCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("failStatus");

    // Only --data is required; port and fail status stay 0 when unset, and the session key falls
    // back to DefaultSessionKey.
    QTest::newRow("minimal") << QStringList {u"--data"_s, u"/tmp/x"_s} << true << 0 << sim::DefaultSessionKey << 0;
    // Flags without values (--compress, --drop, --reset) mixed with valued options; only the port,
    // key and fail status are checked.
    QTest::newRow("everything")
        << QStringList {u"--port"_s, u"8080"_s, u"--data"_s, u"d"_s, u"--session-key"_s, u"k"_s, u"--compress"_s,
                        u"--fail-status"_s, u"503"_s, u"--delay-ms"_s, u"10"_s, u"--drop"_s, u"--reset"_s}
        << true << 8080 << u"k"_s << 503;
    QTest::newRow("no data folder") << QStringList {u"--port"_s, u"0"_s} << false << 0 << QString() << 0;
    // 70000 is above the largest TCP port, 65535.
    QTest::newRow("port out of range") << QStringList {u"--data"_s, u"d"_s, u"--port"_s, u"70000"_s} << false << 0
                                       << QString() << 0;
    // 42 is not an HTTP status code, so it is refused.
    QTest::newRow("status that is no HTTP status")
        << QStringList {u"--data"_s, u"d"_s, u"--fail-status"_s, u"42"_s} << false << 0 << QString() << 0;
    QTest::newRow("unknown option") << QStringList {u"--data"_s, u"d"_s, u"--fast"_s} << false << 0 << QString() << 0;
}

void TestSimLogic::parsesCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, valid);
    // The parser receives an argv-like list whose first entry is the program name.
    args.prepend(u"exchange-sim"_s);
    const sim::ParsedOptions parsed = sim::parseOptions(args);
    QCOMPARE(parsed.options.has_value(), valid);
    // A refused command line must explain itself; its other columns hold only placeholders, so
    // checking stops here.
    if (!valid) {
        QVERIFY(!parsed.message.isEmpty());
        return;
    }
    // QTEST compares against the current row's column of that name.
    QTEST(int(parsed.options->port), "port");
    QTEST(parsed.options->sessionKey, "key");
    QTEST(parsed.options->failStatus, "failStatus");
}

void TestSimLogic::readsNumbersAsTradersWriteThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    // A decimal comma and a decimal point are both accepted.
    QTest::newRow("comma") << u"1234,5"_s << true << 1234.5;
    QTest::newRow("point") << u"1234.5"_s << true << 1234.5;
    // A no-break space (U+00A0) groups the thousands and trailing zeros are allowed, so "1 234,50"
    // reads as 1234.5.
    QTest::newRow("groups") << u"1\u00A0234,50"_s << true << 1234.5;
    QTest::newRow("negative") << u"-3,5"_s << true << -3.5;
    // A point together with a comma is rejected rather than guessing which one is the decimal
    // mark.
    QTest::newRow("two separators") << u"1.234,5"_s << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("text") << u"abc"_s << false << 0.0;
}

void TestSimLogic::readsNumbersAsTradersWriteThem()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    const auto number = sim::parseNumber(text);
    QCOMPARE(number.has_value(), valid);
    if (valid)
        QCOMPARE(*number, value);
}

// Checks the templates of four bid types, as seeded into an empty folder, against the layout the
// editor depends on.
void TestSimLogic::seededTemplatesKeepTheEditorsLayout()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // false keeps what the folder holds; this folder is empty, so the database is seeded from
    // scratch.
    sim::Database db(dir.path(), false);
    const QStringList relied {u"USL_OPL"_s, u"delivery_period"_s, u"IS_TRADE_ANALOGUES"_s, u"ID_NAPRAV"_s, u"ID_OKRB"_s,
                              u"NAME_GOOD"_s, u"STAT_CODE_53"_s, u"ACT"_s, u"VAL_NAME_ENG"_s, u"CODE_VAL_QUOTA"_s,
                              u"PRECISION"_s, u"PRECISION_QUOTA"_s, u"id_good"_s, u"num_lot"_s, u"id_trader"_s,
                              u"name_trader"_s, u"id_stat_group"_s, u"id_type_market"_s, u"name_saler"_s,
                              u"id_saler"_s, u"name_client"_s, u"name_fclient"_s, u"id_session"_s,
                              u"id_firm_branch"_s, u"PRICE_QUOTA"_s, u"START_RATE_BONUS_DISCOUNT"_s,
                              u"STAT_CODE_55"_s, u"STAT_CODE_13"_s, u"START_PRICE"_s, u"LOT_VALUE"_s,
                              u"price_without_nds"_s, u"STAT_CODE_16"_s, u"SUM_NDS"_s, u"price_with_nds"_s,
                              u"ADD_INFORMATION"_s, u"BASE_GOOD"_s, u"delivery_method"_s, u"stat_code_50"_s,
                              u"stat_term"_s, u"stat_code_49"_s, u"DELIVERY_DATE_BEGIN"_s, u"DELIVERY_DATE_END"_s};
    // The client refills these from its own context, so a lot sent back leaves them out.
    const QStringList lastSix {u"name_trader"_s, u"id_trader"_s, u"name_saler"_s, u"id_saler"_s, u"id_stat_group"_s,
                               u"id_type_market"_s};

    for (const int bidType : {28, 35, 36, 10}) {
        const sim::BidTemplate tpl = sim::loadBidTemplate(db, bidType);
        const QString where = u"bid type %1"_s.arg(bidType);
        // An odd field count fails, naming the bid type in the message.
        QVERIFY2(tpl.size() % 2 == 0, qPrintable(where));
        QCOMPARE(tpl.at(0).name, u"NAME_GOOD"_s);
        QCOMPARE(tpl.at(1).name, u"CODE_GOOD"_s);
        QSet<int> ids;
        for (qsizetype i = 0; i < tpl.size(); ++i) {
            const sim::TemplateField &field = tpl.at(i);
            // Field numbers run from 1 with no gaps, matching each field's place in the template.
            QCOMPARE(field.fieldNumber, i + 1);
            // A repeated id fails, naming the type and the id.
            QVERIFY2(!ids.contains(field.id), qPrintable(where + u": id "_s + QString::number(field.id)));
            ids.insert(field.id);
            // A drop-down writes its code into the next column.
            if (field.editor == sim::EditorKind::DropDown)
                QVERIFY2(i + 1 < tpl.size() && tpl.at(i + 1).editor != sim::EditorKind::DropDown,
                         qPrintable(where + u": "_s + field.name));
        }
        // Each name the client relies on must appear somewhere in the template.
        for (const QString &name : relied)
            QVERIFY2(tpl.indexOf(name) >= 0, qPrintable(where + u": no "_s + name));
        // For a template of n fields, indexes n-6 to n-1 must hold the six names in exactly this
        // order.
        for (qsizetype i = 0; i < lastSix.size(); ++i)
            QCOMPARE(tpl.at(tpl.size() - 6 + i).name, lastSix.at(i));
    }
}

void TestSimLogic::stateSurvivesRestartAndResetSeedsAgain()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Kept outside the blocks so the seeded count can still be compared after the first Database
    // is gone.
    int seededLots = 0;
    {
        // Each Database lives in its own block, so it is closed before the next one opens the same
        // folder.
        sim::Database db(dir.path(), false);
        seededLots = db.scalar(u"SELECT count(*) FROM lot"_s).toInt();
        // More than 40 lots are seeded, so the deletion below leaves a visible difference.
        QVERIFY(seededLots > 40);
        db.exec(u"DELETE FROM lot WHERE add_good <> -1"_s);
    }
    {
        sim::Database db(dir.path(), false);
        // Reopening without a reset sees the deletion, so the state persists on disk across opens.
        QVERIFY(db.scalar(u"SELECT count(*) FROM lot"_s).toInt() < seededLots);
    }
    // true reseeds, bringing the count back to exactly the seeded value.
    sim::Database db(dir.path(), true);
    QCOMPARE(db.scalar(u"SELECT count(*) FROM lot"_s).toInt(), seededLots);
}

QTEST_GUILESS_MAIN(TestSimLogic)
#include "test_sim_logic.moc"
