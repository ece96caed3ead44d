// Template rows -> column records and column specs, from hand-made datasets and from the
// simulator's templates.
#include "bid_editing/bid_template.h"

#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "support/sim_process.h"
#include "template_fixture.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;
using testfixture::TemplateRow;

class TestBidTemplate : public QObject
{
    Q_OBJECT

private slots:
    void rowBecomesColumnAndRecord();
    void analoguesVisibility_data();
    void analoguesVisibility();
    void editorKinds_data();
    void editorKinds();
    void maskMatchesWholeText_data();
    void maskMatchesWholeText();
    void invalidMaskFallsBackToPlainText();
    void brokenTemplateIsRefused_data();
    void brokenTemplateIsRefused();
    void emptyTemplateGivesNoColumns();
    void simulatorTemplates_data();
    void simulatorTemplates();

private:
    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
};

void TestBidTemplate::rowBecomesColumnAndRecord()
{
    // plainRows leaves header, width and the other set fields at defaults, so row 1 shows the
    // defaults: no header, no width, and only its visibility changed to 0.
    QList<TemplateRow> rows = testfixture::plainRows({u"NAME_GOOD"_s, u"CODE_GOOD"_s, u"ID_OKRB"_s});
    rows[0].header = u"Наименование товара"_s;
    rows[0].width = 220;
    rows[0].dictNumber = 71;
    // A notCopy of 3 rather than 0 or 1 shows that DoNotCopy returns the stored number as it
    // stands, not a flag.
    rows[0].notCopy = 3;
    rows[1].visibility = 0;
    rows[2].fieldDeps = 2;
    rows[2].countWhenCollapsing = u"13*"_s;
    rows[2].getPrecision = u"2"_s;
    rows[2].editMask = u"\\d+"_s;
    server::DataSet data = testfixture::templateDataSet(rows);
    data.last(); // the build starts from the first row wherever the cursor stands

    // Bid type 10 is outside the analogues rule tested below, and no column here depends on the
    // bid type.
    const BidColumns built = BuildColumns(data, 10);
    QCOMPARE(built.count(), 3);
    QCOMPARE(built.lRecord.size(), 3);
    QCOMPARE(built.columns[0].caption, u"Наименование товара"_s);
    QCOMPARE(built.columns[1].caption, u"CODE_GOOD"_s); // empty header: the name
    // A template width comes back as an engaged optional and a row without one as nullopt; in this
    // data, fixed is set on the column with a width and not on the column without.
    QCOMPARE(built.columns[0].width, std::optional<int>(220));
    QCOMPARE(built.columns[1].width, std::nullopt);
    QVERIFY(built.columns[0].fixed);
    QVERIFY(!built.columns[1].fixed);
    QVERIFY(!built.columns[1].visible);
    // No row here carries a mask that fails to compile, so the build reports nothing.
    QVERIFY(built.warnings.isEmpty());

    const TMyRecord &okrb = built.lRecord[2];
    QCOMPARE(okrb.FieldDeps(), 2);
    QCOMPARE(okrb.ColumnIndx(), 103);
    QCOMPARE(okrb.CountWhenCollapsing(), u"13*"_s);
    QCOMPARE(okrb.GetPrecision(), u"2"_s);
    QCOMPARE(okrb.SetMaskEdit(), u"\\d+"_s);
    QCOMPARE(built.lRecord[0].DictNumber(), 71);
    QCOMPARE(built.lRecord[0].DoNotCopy(), 3);
    // The field was given as ID_OKRB and is found as id_okrb, so indexOf ignores letter case; a
    // name no row has gives -1.
    QCOMPARE(built.indexOf(u"id_okrb"), 2);
    QCOMPARE(built.indexOf(u"nothing"), -1);
}

// For bid types 28, 35 and 36 the analogues column is expected visible even when the template
// hides it; for type 10 the template's visibility flag decides either way.
void TestBidTemplate::analoguesVisibility_data()
{
    QTest::addColumn<int>("bidType");
    QTest::addColumn<int>("visibility");
    QTest::addColumn<bool>("visible");
    // addRow formats the type into the row name, so each generated row gets its own tag.
    for (int type : {28, 35, 36})
        QTest::addRow("bid type %d, hidden in template", type) << type << 0 << true;
    QTest::newRow("bid type 10, hidden in template") << 10 << 0 << false;
    QTest::newRow("bid type 10, shown in template") << 10 << 1 << true;
}

void TestBidTemplate::analoguesVisibility()
{
    QFETCH(int, bidType);
    QFETCH(int, visibility);
    QFETCH(bool, visible);
    // The analogues column sits between two ordinary columns so that its index, 1, can be checked
    // against a neighbour that the rule must not touch.
    QList<TemplateRow> rows = testfixture::plainRows({u"NAME_GOOD"_s, u"IS_TRADE_ANALOGUES"_s, u"LOT_VALUE"_s});
    rows[1].visibility = visibility;
    rows[2].visibility = 0; // the exception is for one column only
    server::DataSet data = testfixture::templateDataSet(rows);
    const BidColumns built = BuildColumns(data, bidType);
    QCOMPARE(built.columns[1].visible, visible);
    // LOT_VALUE stays hidden for types 28, 35 and 36 as well, so the override is not applied to
    // the whole template.
    QVERIFY(!built.columns[2].visible);
}

// editorType codes seen here: 1 drop-down, 3 masked text, 4 label, 6 memo, 11 payment terms; 0, 12
// and -1 all give Default. Label forces read-only whatever the template says, and memo replaces
// the template's length of 40 with 3900.
void TestBidTemplate::editorKinds_data()
{
    QTest::addColumn<int>("editorType");
    QTest::addColumn<int>("readOnly");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("builtReadOnly");
    QTest::addColumn<int>("maxLength");
    QTest::newRow("drop-down, list only") << 1 << 0 << int(EditorKind::DropDown) << false << 40;
    QTest::newRow("drop-down, typed over") << 1 << 1 << int(EditorKind::DropDown) << true << 40;
    QTest::newRow("label is always read-only") << 4 << 0 << int(EditorKind::Label) << true << 40;
    QTest::newRow("memo takes 3900") << 6 << 0 << int(EditorKind::Memo) << false << 3900;
    QTest::newRow("payment terms") << 11 << 0 << int(EditorKind::PaymentTerms) << false << 40;
    QTest::newRow("0 keeps the default") << 0 << 0 << int(EditorKind::Default) << false << 40;
    QTest::newRow("12 is unknown") << 12 << 0 << int(EditorKind::Default) << false << 40;
    // An unknown code with readOnly 1 still builds a read-only column, so the template's flag
    // applies even when the editor is not recognised.
    QTest::newRow("negative is unknown") << -1 << 1 << int(EditorKind::Default) << true << 40;
}

void TestBidTemplate::editorKinds()
{
    QFETCH(int, editorType);
    QFETCH(int, readOnly);
    QFETCH(int, kind);
    QFETCH(bool, builtReadOnly);
    QFETCH(int, maxLength);
    QList<TemplateRow> rows = testfixture::plainRows({u"A"_s});
    rows[0].editorType = editorType;
    rows[0].readOnly = readOnly;
    // Forty is the expected maxLength for each kind except the memo, whose 3900 replaces it.
    rows[0].txtEditLength = 40;
    server::DataSet data = testfixture::templateDataSet(rows);
    const BidColumns built = BuildColumns(data, 10);
    // The data table holds the kind as an int, so the built value is cast before comparing.
    QCOMPARE(int(built.columns[0].editor), kind);
    QCOMPARE(built.columns[0].readOnly, builtReadOnly);
    QCOMPARE(built.columns[0].maxLength, maxLength);
}

// The mask (19|20)\d\d takes four digits starting with 19 or 20. Both 20245 and x2024 contain 2024
// yet are refused, so the built mask must match the whole text, not just some part of it.
void TestBidTemplate::maskMatchesWholeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("year") << u"2024"_s << true;
    QTest::newRow("last century") << u"1987"_s << true;
    // Searched without anchors, the raw pattern would find 2024 in 20245; refusal here means the
    // built mask is anchored.
    QTest::newRow("longer") << u"20245"_s << false;
    QTest::newRow("inside other text") << u"x2024"_s << false;
    QTest::newRow("too early") << u"1899"_s << false;
}

void TestBidTemplate::maskMatchesWholeText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QList<TemplateRow> rows = testfixture::plainRows({u"YEAR_PRODUCTION"_s});
    // Code 3 asks for the masked editor; it is given only when the mask compiles, as the next test
    // shows.
    rows[0].editorType = 3;
    rows[0].editMask = u"(19|20)\\d\\d"_s;
    server::DataSet data = testfixture::templateDataSet(rows);
    const BidColumns built = BuildColumns(data, 28);
    QCOMPARE(built.columns[0].editor, EditorKind::MaskedText);
    // The built column's mask is tested, not the template text: the raw pattern would find 2024
    // inside x2024, so a pass shows the build anchors it.
    QCOMPARE(built.columns[0].mask.match(text).hasMatch(), accepted);
}

// The pattern (19|20\d has an unbalanced parenthesis. The column is still built, falls back to a
// plain Text editor, and one warning is produced, while the record keeps the template's text.
void TestBidTemplate::invalidMaskFallsBackToPlainText()
{
    QList<TemplateRow> rows = testfixture::plainRows({u"A"_s, u"B"_s});
    rows[1].header = u"Год"_s;
    rows[1].editorType = 3;
    rows[1].editMask = u"(19|20\\d"_s;
    server::DataSet data = testfixture::templateDataSet(rows);
    const BidColumns built = BuildColumns(data, 28);
    QCOMPARE(built.count(), 2);
    QCOMPARE(built.columns[1].editor, EditorKind::Text);
    // Either an invalid expression or an empty pattern passes, so the test does not fix which of
    // the two the build leaves behind.
    QVERIFY(!built.columns[1].mask.isValid() || built.columns[1].mask.pattern().isEmpty());
    QCOMPARE(built.warnings.size(), 1);
    // The warning names the column by its header, Год, not by its field name B; startsWith leaves
    // the rest of the text free.
    QVERIFY2(built.warnings[0].startsWith(u"Маска ввода поля \"Год\" неверна"_s), qPrintable(built.warnings[0]));
    // Only the column drops the mask; the record holds the raw template text unchanged.
    QCOMPARE(built.lRecord[1].SetMaskEdit(), u"(19|20\\d"_s);
}

// Field numbers must run 1, 2, 3 in row order, and the first row whose number differs from its
// position is reported with both numbers. For {2, 1, 3}, row 1 has 2 where 1 was expected, and
// that is reported before row 2 is looked at; for {1, 1, 2} it is row 2. The last case points F3
// at field 4, past the third and last.
void TestBidTemplate::brokenTemplateIsRefused_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("deps");
    QTest::addColumn<QString>("message");
    QTest::newRow("gap") << QList<int>{1, 2, 4} << 0
                         << u"Шаблон заявки повреждён: строка 3 имеет номер поля 4, ожидался 3."_s;
    QTest::newRow("out of order") << QList<int>{2, 1, 3} << 0
                                  << u"Шаблон заявки повреждён: строка 1 имеет номер поля 2, ожидался 1."_s;
    QTest::newRow("repeated") << QList<int>{1, 1, 2} << 0
                              << u"Шаблон заявки повреждён: строка 2 имеет номер поля 1, ожидался 2."_s;
    QTest::newRow("master beyond the last column")
        << QList<int>{1, 2, 3} << 4 << u"Шаблон заявки повреждён: поле \"F3\" зависит от несуществующего поля 4."_s;
}

void TestBidTemplate::brokenTemplateIsRefused()
{
    QFETCH(QList<int>, numbers);
    QFETCH(int, deps);
    QFETCH(QString, message);
    QList<TemplateRow> rows = testfixture::plainRows({u"F1"_s, u"F2"_s, u"F3"_s});
    for (int i = 0; i < rows.size(); ++i)
        rows[i].fieldNumber = numbers[i];
    // The numbering rows use 0 here and expect only the numbering message, so a zero FieldDeps is
    // not refused as a missing master.
    rows[2].fieldDeps = deps;
    server::DataSet data = testfixture::templateDataSet(rows);
    // The build must throw UserError; if it returns normally, QFAIL fails the row.
    try {
        BuildColumns(data, 28);
        QFAIL("a broken template was accepted");
    } catch (const platform::UserError &error) {
        // The message is compared whole, so its row and field numbers count from 1.
        QCOMPARE(error.message(), message);
    }
}

// A dataset from templateDataSet with no rows builds zero columns, even with a bid type of -1. A
// default-constructed DataSet makes BuildColumns throw UserError instead.
void TestBidTemplate::emptyTemplateGivesNoColumns()
{
    server::DataSet data = testfixture::templateDataSet({});
    // Bid type -1 is accepted when there are no rows to build.
    QCOMPARE(BuildColumns(data, -1).count(), 0);

    server::DataSet noFields;
    QVERIFY_THROWS_EXCEPTION(platform::UserError, BuildColumns(noFields, 28));
}

// The analoguesShown values match the rule in analoguesVisibility: types 28, 35 and 36 show the
// column and type 10 follows the template, which hides it.
void TestBidTemplate::simulatorTemplates_data()
{
    QTest::addColumn<int>("bidType");
    QTest::addColumn<bool>("analoguesShown");
    QTest::newRow("28") << 28 << true;
    QTest::newRow("35") << 35 << true;
    QTest::newRow("36") << 36 << true;
    QTest::newRow("10") << 10 << false;
}

void TestBidTemplate::simulatorTemplates()
{
    QFETCH(int, bidType);
    QFETCH(bool, analoguesShown);
    // The simulator is started on the first data row only. If starting fails, QVERIFY2 ends that
    // row with m_data still null, so the next row tries again.
    if (!m_data) {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
        m_data = std::make_unique<server::Tdata_Mod>();
        m_data->setApplicationServer(m_sim.baseUrl().toString());
    }
    // This fills m_data->cdsUniTemplate, which the build on the next line reads.
    m_data->GetBidTemplateParams(bidType, 1);
    const BidColumns built = BuildColumns(m_data->cdsUniTemplate, bidType);
    // For each of these four types the simulator's template gives 58 columns and no mask warnings.
    QCOMPARE(built.count(), 58);
    QVERIFY(built.warnings.isEmpty());
    QCOMPARE(built.columns[built.indexOf(u"IS_TRADE_ANALOGUES")].visible, analoguesShown);
    QSet<EditorKind> kinds;
    for (const ColumnSpec &column : built.columns)
        kinds.insert(column.editor);
    // Each EditorKind from 1 to 11 has to appear at least once; on failure the missing kind's
    // number is given as the message.
    for (int kind = 1; kind <= 11; ++kind)
        QVERIFY2(kinds.contains(EditorKind(kind)), qPrintable(QString::number(kind)));
    // YEAR_PRODUCTION in the simulator's template gets the masked editor, and its mask takes 2023.
    const ColumnSpec &year = built.columns[built.indexOf(u"YEAR_PRODUCTION")];
    QCOMPARE(year.editor, EditorKind::MaskedText);
    QVERIFY(year.mask.match(u"2023"_s).hasMatch());
    QCOMPARE(built.lRecord[built.indexOf(u"START_PRICE")].CountWhenCollapsing(), u"13*"_s);
    QCOMPARE(built.lRecord[built.indexOf(u"ID_OKRB")].FieldDeps(), 2);
}

QTEST_GUILESS_MAIN(TestBidTemplate)
#include "test_bid_template.moc"
