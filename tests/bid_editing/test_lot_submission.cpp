// Sending a lot and taking a submitted one back, without a window: the lot array as it goes
// over the wire, the messages of every outcome, and the row arithmetic of a loaded lot.
#include "bid_editing/bid_editor.h"

#include "server/data_Unit.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"
#include "support/scripted_http_server.h"
#include "template_fixture.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;
using testfixture::TemplateRow;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// The template width: the sent array holds 2 * Columns strings per row, each sub-lot's block
// starts at (s + 1) * Columns, and answerRow sizes an answer row as (Columns - 6) / 2 = 17
// records.
constexpr int Columns = 40;
// Positions in fortyColumns' name list. The sent array puts column c's template id at 2 * c and
// its value at 2 * c + 1, so Memo = 2 gives the id at 4 and the text at 5.
enum Col { NameGood = 0, Code = 1, Memo = 2, Date = 3, Empty = 4, Amount = 5, AmountCode = 6, Flag = 7, IdGood = 8 };

// Forty columns: a name and its code, a memo, a date, a cell left empty, an amount, a check
// box, the lot identifier, and plain text columns after them.
BidColumns fortyColumns()
{
    // The order here must match Col; reordering shifts every index the tests below read.
    QStringList names {u"NAME_GOOD"_s, u"CODE_GOOD"_s, u"ADD_INFORMATION"_s, u"DELIVERY_DATE_BEGIN"_s, u"STANDART"_s,
                       u"PRICE_QUOTA"_s, u"STAT_CODE_PRICE"_s, u"IS_SUBLOTS"_s, u"id_good"_s};
    // Padding starts at FIELD_10, since nine names are already present, and stops at exactly
    // Columns names.
    while (names.size() < Columns)
        names << u"FIELD_%1"_s.arg(names.size() + 1);
    QList<TemplateRow> rows = testfixture::plainRows(names);
    // The memo, date, amount and flag rows get their own editor types. lotArrayGoesOutRowByRow
    // checks how each of them is written out; the memo's CR LF, for example, leaves as a single
    // space.
    rows[Memo].editorType = 6;
    rows[Date].editorType = 9;
    rows[Amount].editorType = 7;
    rows[Flag].editorType = 5;
    server::DataSet data = testfixture::templateDataSet(rows);
    return BuildColumns(data, 28);
}

// Builds a WriteLotResponse with a boolean return and an ErrorMes string; outcomes() tries
// combinations of these two fields.
QByteArray writeLotAnswer(bool result, const QString &errorMes)
{
    return soap::writeEnvelope({server::Imarl_Loader::Namespace, u"WriteLotResponse"_s, QString(),
                                {soap::SoapValue::boolean(u"return"_s, result),
                                 soap::SoapValue::string(u"ErrorMes"_s, errorMes)}});
}

// Members are built in declaration order, so server, data and context exist before editor. The
// editor's initializer calls loader(), which needs the server listening and the data module
// present.
struct Fixture
{
    Fixture() : editor(fortyColumns(), 28, context, loader())
    {
        context.key = u"KEY-17"_s;
        // Only the fourth hook is set. It records its three arguments so
        // submittedLotComesBackAsANewLot can check what loading a submitted lot passed on.
        editor.setLotRecordHooks({{}, {}, {}, [this](int serverId, int id, int fromOff) {
                                      copied = {serverId, id, fromOff};
                                  }});
    }
    // The bid-loader client lives in the data module, pointed at the scripted server.
    std::unique_ptr<server::Imarl_Loader> loader()
    {
        // Without a listening server no call could be tested, so the whole run stops here.
        if (!server.listen())
            qFatal("no loopback server");
        // Points the data module at the scripted server's URL with its final character dropped.
        data.setApplicationServer(server.url(QString()).toString().chopped(1));
        return data.loader();
    }
    LotTreeModel &model() { return editor.model(); }
    // Clears focus and then adds a top-level lot. The amount uses a comma decimal, matching the
    // Russian locale set in initTestCase.
    QModelIndex lot()
    {
        editor.setFocus({}, 0);
        const QModelIndex row = editor.addRow();
        model().setText(row, NameGood, u"Арматура"_s);
        model().setText(row, Memo, u"Отгрузка партиями\r\nпо графику"_s);
        model().setText(row, Date, u"05.03.2025"_s);
        model().setText(row, Amount, u"1234,5"_s);
        model().setText(row, Flag, u"True"_s);
        return row;
    }
    // Reads the body of the most recent request. At least one request must have been made, because
    // constLast needs a non-empty list.
    soap::SoapResponse lastCall() const { return soap::readEnvelope(server.requests().constLast().body); }

    testsupport::ScriptedHttpServer server;
    server::Tdata_Mod data;
    FixedWorkspaceContext context;
    BidEditor editor;
    // Starts with -1 in the third place, so a hook that was never called is told apart from one
    // called with 0.
    std::tuple<int, int, int> copied {0, 0, -1};
};

using Records = QList<std::tuple<int, QString, QString>>;

// Builds a dataset with the fields field_number, field_data and code_nsi, one record per tuple, in
// the shape the editor reads a submitted lot from.
server::DataSet submittedLot(const Records &records)
{
    QList<server::FieldDef> fields;
    for (const auto &[name, type] : {std::pair {u"field_number"_s, server::FieldType::Integer},
                                     std::pair {u"field_data"_s, server::FieldType::String},
                                     std::pair {u"code_nsi"_s, server::FieldType::String}}) {
        server::FieldDef field;
        field.name = name;
        field.type = type;
        field.size = 250;
        fields.append(field);
    }
    server::DataSet data;
    data.setFields(fields);
    for (const auto &[number, text, code] : records) {
        const qsizetype r = data.appendRecord();
        data.setValue(r, 0, number);
        data.setValue(r, 1, text);
        data.setValue(r, 2, code);
    }
    // Moves to the first record so reading starts at the top.
    data.first();
    return data;
}

} // namespace

class TestLotSubmission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lotArrayGoesOutRowByRow_data();
    void lotArrayGoesOutRowByRow();
    void outcomes_data();
    void outcomes();
    void submittedLotComesBackAsANewLot();
    void unusableAnswerAddsNothing_data();
    void unusableAnswerAddsNothing();
};

void TestLotSubmission::initTestCase()
{
    // The Russian default locale turns the server's "1234.5" into "1234,5" in amount columns.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestLotSubmission::lotArrayGoesOutRowByRow_data()
{
    QTest::addColumn<int>("subLots");
    QTest::addColumn<int>("goodSize");
    QTest::addColumn<int>("goodsNumber");
    // goodSize is 2 * 40 strings per row: one row gives 80, and a lot with two sub-lots gives 3 *
    // 80 = 240. goodsNumber counts the rows.
    QTest::newRow("lot alone") << 0 << 80 << 1;
    QTest::newRow("two sub-lots") << 2 << 240 << 3;
}

void TestLotSubmission::lotArrayGoesOutRowByRow()
{
    QFETCH(int, subLots);
    QFETCH(int, goodSize);
    QFETCH(int, goodsNumber);
    Fixture f;
    f.server.setDefaultResponse(ScriptedResponse::xml(writeLotAnswer(true, QString())));
    const QModelIndex lot = f.lot();
    for (int s = 0; s < subLots; ++s)
        f.model().setText(f.model().addSubLot(lot), Amount, u"%1,25"_s.arg(s + 1));
    // Thirteen payment and delivery terms; the test expects them to go out unchanged as
    // usl_post_arr.
    const QStringList terms {u"1"_s, u"100"_s, u"5"_s, u"1"_s, u"1"_s, {}, {}, {}, {}, {}, {}, {}, {}};

    // Given a sub-lot, its whole lot goes.
    QCOMPARE(f.editor.PrepareBid(subLots > 0 ? f.model().index(0, 0, lot) : lot, terms),
             u"Заявка передана! Проверьте ее наличие в торговой системе!"_s);
    const soap::SoapResponse call = f.lastCall();
    QCOMPARE(call.requiredPart(u"iGoodSize").toInt(), goodSize);
    QCOMPARE(call.requiredPart(u"iGoodsNumber").toInt(), goodsNumber);
    QCOMPARE(call.requiredPart(u"sSessionKey").toString(), u"KEY-17"_s);
    QCOMPARE(call.requiredPart(u"usl_post_arr").toStringList(), terms);
    const QStringList sent = call.requiredPart(u"DataArr").toStringList();
    QCOMPARE(sent.size(), goodSize);
    QCOMPARE(sent, f.editor.wstr_arr());
    // Memo sits at column 2, which is field 3, so its id is "103". The empty column 4 gives "105",
    // and every sub-lot block starts with NameGood's "101".
    QCOMPARE(sent.at(2 * Memo), u"103"_s); // template ids are 100 + field number
    QCOMPARE(sent.at(2 * Memo + 1), u"Отгрузка партиями по графику"_s);
    QCOMPARE(sent.at(2 * Date + 1), u"05.03.2025"_s);
    QCOMPARE(sent.at(2 * Empty), u"105"_s);
    QCOMPARE(sent.at(2 * Empty + 1), QString());
    QCOMPARE(sent.at(2 * Amount + 1), u"1234,5"_s);
    QCOMPARE(sent.at(2 * Flag + 1), u"True"_s);
    for (int s = 0; s < subLots; ++s) {
        // Sub-lot s takes the block after the lot's, so with s = 0 its amount value is at 2 * (40
        // + 5) + 1 = 91.
        const int row = (s + 1) * Columns;
        QCOMPARE(sent.at(2 * row), u"101"_s);
        QCOMPARE(sent.at(2 * (row + Amount) + 1), u"%1,25"_s.arg(s + 1));
    }
    // Sending does not remove the lot from the model.
    QCOMPARE(f.model().lotCount(), 1); // the lot stays for the next bid
}

void TestLotSubmission::outcomes_data()
{
    QTest::addColumn<int>("kind"); // 0 answer, 1 fault, 2 dropped connection
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("errorMes");
    QTest::addColumn<QString>("message");
    const QString failed = u"Не могу передать заявку серверу торговой системы !"_s;
    QTest::newRow("accepted") << 0 << true << QString()
                              << u"Заявка передана! Проверьте ее наличие в торговой системе!"_s;
    QTest::newRow("accepted with a remark")
        << 0 << true << u"Лот принят с замечанием: не указан стандарт"_s << u"Лот принят с замечанием: не указан стандарт"_s;
    QTest::newRow("refused") << 0 << false << u"Сессия закрыта"_s << failed;
    // A SOAP fault arrives with HTTP status 500 and gets the same message as a refusal or a
    // dropped connection.
    QTest::newRow("fault") << 1 << false << QString() << failed;
    QTest::newRow("connection dropped") << 2 << false << QString() << failed;
}

void TestLotSubmission::outcomes()
{
    QFETCH(int, kind);
    QFETCH(bool, result);
    QFETCH(QString, errorMes);
    QFETCH(QString, message);
    Fixture f;
    if (kind == 0)
        f.server.setDefaultResponse(ScriptedResponse::xml(writeLotAnswer(result, errorMes)));
    else if (kind == 1)
        f.server.setDefaultResponse(ScriptedResponse::xml(
            R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Access violation</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
            500));
    else
        f.server.setDefaultResponse(ScriptedResponse::drop());
    const QModelIndex lot = f.lot();
    QCOMPARE(f.editor.PrepareBid(lot, QStringList(13)), message);
    // Whatever the outcome, the lot's cells stay as they were.
    QCOMPARE(f.model().text(lot, NameGood), u"Арматура"_s);
}

// A row of a submitted lot as the server sends it for forty columns: (40 - 6) / 2 = 17
// records, the given ones first, then text fields.
Records answerRow(Records records)
{
    // Appends "x" records at odd field numbers 11, 13, and so on, until there are 17. With four
    // records given, thirteen are added, numbered 11 to 35.
    for (int field = 11; records.size() < (Columns - 6) / 2; field += 2)
        records.append({field, u"x"_s, {}});
    return records;
}

void TestLotSubmission::submittedLotComesBackAsANewLot()
{
    Fixture f;
    // The lot's old identifier (field 9) gives way to a new one; a sub-lot keeps what came.
    server::DataSet answer = submittedLot(
        answerRow({{1, u"Арматура"_s, u"2802"_s}, {3, u"с 1234.5 по 1240.0"_s, {}}, {6, u"1234.5"_s, u"840"_s},
                   {9, u"999"_s, {}}})
        + answerRow({{1, u"Арматура"_s, u"2802"_s}, {3, u"partial"_s, {}}, {6, u"17.25"_s, {}}, {9, u"998"_s, {}}}));
    // The test expects the hook's third argument to be 1 when true is passed here, and 0 for false
    // at the second load below.
    const QModelIndex lot = f.editor.loadSubmittedLot(answer, 501, true);
    QCOMPARE(f.model().lotCount(), 1);
    QCOMPARE(f.model().rowCount(lot), 1);
    QCOMPARE(f.model().text(lot, NameGood), u"Арматура"_s);
    QCOMPARE(f.model().text(lot, Code), u"2802"_s);
    QCOMPARE(f.model().text(lot, Memo), u"с 1234.5 по 1240.0"_s); // not a currency column
    // The amount arrives with a point and is shown with the locale's comma, while the memo above
    // keeps its point.
    QCOMPARE(f.model().text(lot, Amount), u"1234,5"_s);
    QCOMPARE(f.model().text(lot, AmountCode), u"840"_s);
    const int id = f.model().text(lot, IdGood).toInt();
    QVERIFY(id != 999);
    QCOMPARE(f.copied, std::make_tuple(501, id, 1));
    const QModelIndex sub = f.model().index(0, 0, lot);
    QCOMPARE(f.model().text(sub, Amount), u"17,25"_s);
    QCOMPARE(f.model().text(sub, IdGood), u"998"_s);

    // A one-row answer; it is added as a second lot rather than replacing the first.
    server::DataSet current = submittedLot(answerRow({{1, u"Круг"_s, {}}}));
    f.editor.loadSubmittedLot(current, 502, false);
    QCOMPARE(f.model().lotCount(), 2);
    QCOMPARE(std::get<2>(f.copied), 0);
}

void TestLotSubmission::unusableAnswerAddsNothing_data()
{
    QTest::addColumn<Records>("records");
    // Neither an empty dataset nor an amount that does not parse as a number may leave a partial
    // lot; both must throw UserError.
    QTest::newRow("empty answer") << Records {};
    QTest::newRow("amount that is no number")
        << answerRow({{1, u"Круг"_s, {}}, {6, u"12.5.1"_s, {}}});
}

void TestLotSubmission::unusableAnswerAddsNothing()
{
    QFETCH(Records, records);
    Fixture f;
    server::DataSet answer = submittedLot(records);
    QVERIFY_THROWS_EXCEPTION(platform::UserError, f.editor.loadSubmittedLot(answer, 1, false));
    // The model stays empty after the exception, so nothing was added before the failure.
    QCOMPARE(f.model().lotCount(), 0);
}

QTEST_MAIN(TestLotSubmission)
#include "test_lot_submission.moc"
