// exchange-sim over HTTP: routing, every provider's answer, the reference lists, the views
// and the network options. Nothing here changes the state, so one simulator serves all.
#include "sim_calls.h"

#include "platform/software_id.h"
#include "soap/envelope_reader.h"
#include "soap/inflate_response.h"
#include "support/sim_process.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace simtest;
using server::DataType;
using server::ParamType;
using soap::SoapValue;

// Fixture whose shared simulator starts once with a session key and serves every read-only test
// through m_client. Tests that need a server switch (--compress, --fail-status, --delay-ms,
// --drop) start their own SimProcess and, where needed, their own client from clientFor.
class TestSimWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void providersAnswerTheFieldsCallersRead_data();
    void providersAnswerTheFieldsCallersRead();
    void typedFieldsAsADatabaseServerAnswers_data();
    void typedFieldsAsADatabaseServerAnswers();
    void outputParametersComeBackPacked();
    void convertsCurrencies_data();
    void convertsCurrencies();
    void refusesBadDatasetRequests_data();
    void refusesBadDatasetRequests();
    void namesAreComparedIgnoringCase();
    void closingADatasetNeedsNoParameters();
    void routesBySoapActionOrPath_data();
    void routesBySoapActionOrPath();
    void loaderArraysAreMultiReferences();
    void answersOnlySoapPosts_data();
    void answersOnlySoapPosts();

    void goodsGroupsFollowTheMarket_data();
    void goodsGroupsFollowTheMarket();
    void referenceListsFollowTheRow_data();
    void referenceListsFollowTheRow();
    void paymentMomentsFollowThePrepayment_data();
    void paymentMomentsFollowThePrepayment();

    void viewPagesCountLots_data();
    void viewPagesCountLots();
    void viewFiltersAgreeWithTheCount_data();
    void viewFiltersAgreeWithTheCount();
    void archiveNeedsItsSelector_data();
    void archiveNeedsItsSelector();
    void bidDetailsComeInEditorOrder();
    void submittedLotComesBackInFieldPairs();
    void depositsPerParticipant_data();
    void depositsPerParticipant();

    void compressesOnlySuccessfulAnswers();
    void failStatusAnswersEveryRequest_data();
    void failStatusAnswersEveryRequest();
    void delayHoldsEachAnswer();
    void dropClosesWithoutAnswer();

private:
    // Builds a client bound to one simulator: a 20 s timeout, the simulator's loader URL and the
    // inflating response hook. It is used for the shared simulator and for the ones started
    // locally.
    std::unique_ptr<soap::SoapClient> clientFor(const testsupport::SimProcess &sim);

    testsupport::SimProcess m_sim;
    std::unique_ptr<soap::SoapClient> m_client;
};

// Lets server::Params serve as a QTest column type and as a QFETCH target.
Q_DECLARE_METATYPE(server::Params)

namespace {

// The unprocessed outcome of one HTTP exchange, for tests that must see status and body before any
// SOAP parsing.
struct RawAnswer
{
    // Taken from the HTTP status attribute; it stays 0 when no HTTP answer arrived, which
    // dropClosesWithoutAnswer relies on.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Sends any verb with a text/xml content type and blocks in a local event loop until the reply
// finishes. It returns the status, the network error and the raw body without going through
// SoapClient.
RawAnswer rawRequest(const QUrl &url, const QByteArray &verb, const QByteArray &soapAction = {},
                     const QByteArray &body = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml"));
    // A default-constructed QByteArray is null, so callers that pass no action send no SOAPAction
    // header at all. A non-null action is sent wrapped in double quotes.
    if (!soapAction.isNull())
        request.setRawHeader("SOAPAction", '"' + soapAction + '"');
    // sendCustomRequest takes the verb as given, so GET and POST share one path.
    QNetworkReply *reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // No timeout of its own: it returns only when the server answers or the connection ends.
    loop.exec();
    RawAnswer answer {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
                      reply->readAll()};
    reply->deleteLater();
    return answer;
}

// Replaces only the path, keeping scheme, host and port of the simulator's base URL.
QUrl withPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    url.setPath(path);
    return url;
}

// The view parameter string: session, direction, the view choice (two fields), the 15
// positional filter fields of the bids view with its rejection column hidden, the keyed ones.
QString viewParams(int session, const QString &direction, const QString &choice, QStringList positional = {},
                   const QStringList &keyed = {})
{
    // Pads with empty strings, or truncates, to exactly 15 positional fields. For example, {"",
    // "", "арматура"} becomes those three plus twelve empty ones.
    positional.resize(15);
    // The four keyed fields always appear with their "name: " prefix. Values given in keyed are
    // appended in order, so {{}, {}, {}, "-5"} yields "_start_rate_bonus_discount: -5".
    QStringList keys {u"_standart: "_s, u"_code_val_quota: "_s, u"_price_quota: "_s, u"_start_rate_bonus_discount: "_s};
    for (qsizetype i = 0; i < keyed.size(); ++i)
        keys[i] += keyed.at(i);
    // Every field is followed by ';'. The choice spans two fields: AllBids gives a name and an
    // empty field through its own trailing ';', while MyBids gives the trader id 17 and a name.
    return QString::number(session) + u';' + direction + u';' + choice + u';' + positional.join(u';') + u';'
           + keys.join(u';') + u';';
}

const QString AllBids = u"Все заявки;"_s;
const QString MyBids = u"17;Мои заявки"_s;

// The parameters of odpViewN in the order the provider binds them: view string, archive selector,
// page bounds, then the cursor and VsRetStr outputs. The order matters because parameters are
// checked by position (see the "wrong order" row).
server::Params viewRequest(const QString &viewParams, const QString &fromOff, int first, int last)
{
    return params({in(u"VSPARAMS"_s, viewParams), in(u"vsFromOff"_s, fromOff), in(u"VNFIRST"_s, first),
                   in(u"VNLAST"_s, last), cursor(u"VpCursor"_s), outString(u"VsRetStr"_s)});
}

} // namespace

std::unique_ptr<soap::SoapClient> TestSimWire::clientFor(const testsupport::SimProcess &sim)
{
    soap::TransportSettings settings;
    // 20 s leaves ample room for the 400 ms delay that delayHoldsEachAnswer adds to each answer.
    settings.timeoutMs = 20'000;
    auto client = std::make_unique<soap::SoapClient>(settings);
    client->setUrl(sim.loaderUrl());
    client->setResponseHook(soap::inflatingResponseHook());
    return client;
}

void TestSimWire::initTestCase()
{
    // The session key is passed at start and applies for the whole run. None of these tests
    // changes state, so this one process serves every data row.
    QVERIFY2(m_sim.start({u"--session-key"_s, TestSessionKey}), qPrintable(m_sim.errorString()));
    m_client = clientFor(m_sim);
}

// Each Row names a provider, the parameters sent, the fields a caller reads and a minimum record
// count. Every Row becomes two data rows, one with options 1 and one with options 5.
void TestSimWire::providersAnswerTheFieldsCallersRead_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<server::Params>("sent");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("minRecords");
    QTest::addColumn<int>("options");

    struct Row
    {
        const char *tag;
        QString provider;
        server::Params sent;
        QStringList fields;
        int minRecords;
    };
    const QList<Row> rows {
        {"current sessions", u"sessions_OP"_s, params({in(u"vFromOff"_s, u"VARNOLEN"_s), cursor(u"vpCursor"_s)}),
         {u"ID_SESSION"_s, u"NAME_SESSION"_s, u"TIME_BEGIN"_s, u"id_type_market"_s, u"id_session_stage"_s,
          u"name_session_stage"_s, u"cur_date"_s, u"id_session_type"_s},
         4},
        {"archived sessions", u"sessions_OP"_s, params({in(u"vFromOff"_s, u"VARNOLENYES"_s), cursor(u"vpCursor"_s)}),
         {u"id_session"_s, u"time_begin"_s},
         3},
        {"trader and firm", u"firm_name_OP"_s, params({in(u"id_firm"_s, 1001), in(u"id_trader"_s, 17)}),
         {u"fio"_s, u"trader_reg_num"_s, u"name_sh"_s, u"reg_number"_s, u"id_firm_type"_s},
         1},
        {"broker clients", u"client_power_OP"_s,
         params({in(u"id_trader"_s, 25), in(u"id_session"_s, 1002), cursor(u"vpCursor"_s)}),
         {u"CLIENT_NAME_SHORT"_s, u"CLIENT_REGNUM"_s, u"ID_CLIENT"_s},
         3},
        {"branches", u"firm_branch_OP"_s,
         params({in(u"id_trader"_s, 17), in(u"id_firm"_s, 1001), in(u"id_firm_client"_s, 1001), cursor(u"vpCursor"_s)}),
         {u"NAME_SHORT"_s, u"id_firm_branch"_s},
         2},
        {"agreements", u"opGetClientToBrokerAgreements"_s,
         params({in(u"reg_number"_s, u"2002113"_s), in(u"id_firm"_s, 1002)}),
         {u"id_docum_inventory"_s},
         2},
        {"bid template", u"odpUniTemplate"_s,
         params({in(u"id_bid_type"_s, 28), in(u"id_type_market"_s, 1), cursor(u"vpCursor"_s)}),
         {u"field_number"_s, u"name_header"_s, u"name"_s, u"visibility"_s, u"FIELD_WIDTH"_s, u"editor_type"_s,
          u"readonly"_s, u"txt_edit_length"_s, u"edit_mask"_s, u"field_deps"_s, u"not_copy"_s, u"id"_s,
          u"count_when_collapsing"_s, u"get_precision"_s, u"id_dict_number"_s},
         30},
        {"view template", u"odpUniViewTemplate"_s, params({in(u"one"_s, 3)}),
         {u"column_position"_s, u"name_header"_s, u"name"_s, u"visibility"_s, u"FIELD_WIDTH"_s,
          u"NAME_CORRESPOND_FIELD"_s, u"client_grid_number"_s},
         15},
        {"view", u"odpViewN"_s, viewRequest(viewParams(512, u"покупка"_s, AllBids), QString(), 0, 40),
         {u"id_good"_s, u"add_good"_s, u"id_trader"_s, u"id_stat_group"_s, u"PRECISION"_s, u"NAME_CLIENT"_s,
          u"NAME_GOOD"_s, u"REASON_REJECTION"_s, u"START_PRICE"_s, u"LOT_VALUE"_s, u"SUM_NDS"_s, u"PRICE_WITH_NDS"_s,
          u"PRICE_QUOTA"_s, u"STANDART"_s, u"CODE_VAL_QUOTA"_s, u"START_RATE_BONUS_DISCOUNT"_s, u"NAME_STAT_GROUP"_s},
         10},
        {"bid details", u"opGetVgDataTemplate"_s,
         params({in(u"VNIDGOOD"_s, 101), in(u"VNIDSESSION"_s, 512), in(u"vsFromOff"_s, QString()),
                 cursor(u"VpCursor"_s), outString(u"VsRetStr"_s)}),
         {u"name"_s, u"name_header"_s, u"field_data"_s},
         10},
        {"participant details", u"odpGetVgFirmData"_s,
         params({in(u"VNIDGOOD"_s, 104), in(u"VNIDSESSION"_s, 512), in(u"vsFromOff"_s, QString()),
                 cursor(u"VpCursor"_s), outString(u"VsRetStr"_s)}),
         {},
         1},
        {"classifier name", u"opGetNameOkrb"_s,
         params({in(u"viIdGood"_s, 101), in(u"vsFromOff"_s, QString()), cursor(u"vpCursor"_s)}),
         {u"name_okrb"_s},
         1},
        {"submitted lot", u"odpGetDBEditLot"_s,
         params({in(u"VSIDGOOD"_s, u"101"_s), in(u"VSADDGOOD"_s, QString()), in(u"VSISMYLOT"_s, u"0"_s),
                 in(u"VSFROMOFF"_s, QString()), cursor(u"vpCursor"_s), outString(u"vsRetStr"_s)}),
         {u"field_number"_s, u"field_data"_s, u"code_nsi"_s},
         26},
        {"payment moments", u"usl_opl_moment_OP"_s,
         params({in(u"viIdBidType"_s, 6), in(u"vsPercent"_s, u"1"_s), in(u"vsVolume"_s, u"1"_s), in(u"viIdPrep"_s, 0),
                 cursor(u"vpCursor"_s)}),
         {u"id_moment"_s, u"moment"_s},
         2},
        {"payment volumes", u"usl_opl_volms_OP"_s, server::Params(), {u"id_volume"_s, u"volume_desc"_s}, 3},
        {"stored payment terms", u"get_usl_opl_db_OP"_s,
         params({in(u"viIdGood"_s, 101), in(u"vFromOFF"_s, 0), cursor(u"vpCursor"_s)}),
         {u"deliveries"_s, u"prepayment"_s, u"prepayment_term"_s, u"prepayment_moment"_s, u"prepayment_day"_s,
          u"deferred_1"_s, u"deferred_term_1"_s, u"deferred_2"_s, u"deferred_term_2"_s, u"deferred_moment"_s,
          u"deferred_day"_s, u"prepayment_date"_s, u"deferred_date"_s},
         1},
        {"delivery bases", u"opGetDelivMethod"_s, params({cursor(u"vpCursor"_s)}),
         {u"id_deliv_method"_s, u"name_deliv_method"_s},
         4},
        {"delivery periods", u"term_OP"_s, params({in(u"viIdDelivMethod"_s, 3), cursor(u"vpCursor"_s)}),
         {u"id_term"_s, u"term"_s},
         2},
        {"deposits", u"opGetDepositInfo"_s,
         params({in(u"viIdSession"_s, 512), in(u"viIdTrader"_s, 17), in(u"viIdFirm"_s, 1001),
                 in(u"vsIdNaprav"_s, u"1"_s), outString(u"vsDepositSumMin"_s), cursor(u"vpCursor"_s)}),
         {u"num"_s, u"name_sh"_s, u"name_client"_s, u"min_deposit"_s, u"requiredDeposit"_s, u"free_deposit"_s,
          u"lock_deposit"_s, u"name_eng"_s, u"precision"_s, u"deposit_type"_s},
         2},
    };
    for (const Row &row : rows) {
        // Options 1 and 5 differ only in bit 4, which selects the packet format checked in the
        // test.
        QTest::addRow("%s, binary", row.tag) << row.provider << row.sent << row.fields << row.minRecords << 1;
        QTest::addRow("%s, XML", row.tag) << row.provider << row.sent << row.fields << row.minRecords << 5;
    }
}

// For one provider and format, the packet must begin with the expected header and contain every
// named field. It must also hold at least minRecords records, and RecsOut must equal the records
// actually unpacked.
void TestSimWire::providersAnswerTheFieldsCallersRead()
{
    QFETCH(QString, provider);
    QFETCH(server::Params, sent);
    QFETCH(QStringList, fields);
    QFETCH(int, minRecords);
    QFETCH(int, options);

    const RecordsAnswer answer = getRecords(*m_client, provider, sent, options);
    // 5 & 4 is nonzero, so the XML rows expect an XML declaration; 1 & 4 is zero, so the binary
    // rows expect the fixed four-byte header.
    if (options & 4)
        QVERIFY(answer.packet.startsWith("<?xml"));
    else
        QVERIFY(answer.packet.startsWith("\x96\x19\xE0\xBD"));
    for (const QString &name : fields)
        QVERIFY2(answer.records.fieldIndex(name) >= 0, qPrintable(u"no field "_s + name));
    QVERIFY2(answer.records.recordCount() >= minRecords, qPrintable(QString::number(answer.records.recordCount())));
    QCOMPARE(answer.recsOut, answer.records.recordCount());
}

// Each row names one field and the type it must be declared with. It also gives a pattern its
// first non-null text must match, again in both formats.
void TestSimWire::typedFieldsAsADatabaseServerAnswers_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<server::Params>("sent");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pattern"); // of the first non-null value's text
    QTest::addColumn<int>("options");

    using server::FieldType;
    struct Row
    {
        const char *tag;
        QString provider;
        server::Params sent;
        QString field;
        FieldType type;
        QString pattern;
    };
    // Parameter lists shared by several rows below, built once.
    const server::Params view = viewRequest(viewParams(512, u"покупка"_s, AllBids), QString(), 0, 40);
    const server::Params deposits = params({in(u"viIdSession"_s, 512), in(u"viIdTrader"_s, 17), in(u"viIdFirm"_s, 1001),
                                            in(u"vsIdNaprav"_s, u"1"_s), outString(u"vsDepositSumMin"_s),
                                            cursor(u"vpCursor"_s)});
    const server::Params sessions = params({in(u"vFromOff"_s, u"VARNOLEN"_s), cursor(u"vpCursor"_s)});
    const server::Params details = params({in(u"VNIDGOOD"_s, 101), in(u"VNIDSESSION"_s, 512), in(u"vsFromOff"_s, QString()),
                                           cursor(u"VpCursor"_s), outString(u"VsRetStr"_s)});
    const QList<Row> rows {
        {"view amount", u"odpViewN"_s, view, u"START_PRICE"_s, FieldType::Bcd, u"^\\d+,\\d{4}$"_s},
        {"view goods name", u"odpViewN"_s, view, u"NAME_GOOD"_s, FieldType::WideString, u"\\p{Cyrillic}"_s},
        {"deposit amount", u"opGetDepositInfo"_s, deposits, u"requiredDeposit"_s, FieldType::Bcd, u"^\\d+,\\d\\d$"_s},
        {"session start", u"sessions_OP"_s, sessions, u"TIME_BEGIN"_s, FieldType::DateTime,
         u"^\\d\\d\\.\\d\\d\\.\\d{4} 10:00:00$"_s},
        {"exchange date", u"sessions_OP"_s, sessions, u"CUR_DATE"_s, FieldType::DateTime, u"^\\d\\d\\.\\d\\d\\.\\d{4}$"_s},
        {"bid detail", u"opGetVgDataTemplate"_s, details, u"FIELD_DATA"_s, FieldType::Memo, u"."_s},
        {"delivery period", u"term_OP"_s, params({in(u"viIdDelivMethod"_s, 3), cursor(u"vpCursor"_s)}), u"term"_s,
         FieldType::WideString, u"\\p{Cyrillic}"_s},
    };
    for (const Row &row : rows) {
        // The type is stored as int because the column is declared int and compared as int in the
        // test.
        QTest::addRow("%s, binary", row.tag) << row.provider << row.sent << row.field << int(row.type) << row.pattern << 1;
        QTest::addRow("%s, XML", row.tag) << row.provider << row.sent << row.field << int(row.type) << row.pattern << 5;
    }
}

// Finds the field, compares its declared type and skips leading null records. The first non-null
// value's text must then match the row's pattern.
void TestSimWire::typedFieldsAsADatabaseServerAnswers()
{
    QFETCH(QString, provider);
    QFETCH(server::Params, sent);
    QFETCH(QString, field);
    QFETCH(int, type);
    QFETCH(QString, pattern);
    QFETCH(int, options);

    const RecordsAnswer answer = getRecords(*m_client, provider, sent, options);
    const int index = answer.records.fieldIndex(field);
    QVERIFY(index >= 0);
    QCOMPARE(int(answer.records.fields().at(index).type), type);
    qsizetype record = 0;
    // Stops at the first non-null value; if every value is null, record equals recordCount and the
    // next check fails.
    while (record < answer.records.recordCount() && answer.records.isNull(record, index))
        ++record;
    QVERIFY(record < answer.records.recordCount());
    const QString text = answer.records.valueText(record, index);
    QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
}

// Of the six parameters odpViewN takes, only the two outputs come back. The cursor value stays
// null because its rows travel as records, and VsRetStr is empty when lots were found. An unknown
// direction finds no records and leaves a message in VsRetStr instead.
void TestSimWire::outputParametersComeBackPacked()
{
    const RecordsAnswer found = getRecords(*m_client, u"odpViewN"_s,
                                           viewRequest(viewParams(512, u"покупка"_s, AllBids), QString(), 0, 40));
    QCOMPARE(found.params.count(), 2); // the outputs only
    QVERIFY(found.params.byName(u"VpCursor").value.isNull());
    QCOMPARE(found.params.byName(u"VsRetStr").paramType, ParamType::Output);
    QCOMPARE(found.params.byName(u"VsRetStr").value.toString(), QString());

    const RecordsAnswer none = getRecords(*m_client, u"odpViewN"_s,
                                          viewRequest(viewParams(512, u"никуда"_s, AllBids), QString(), 0, 40));
    QCOMPARE(none.records.recordCount(), 0);
    QVERIFY(!none.params.byName(u"VsRetStr").value.toString().isEmpty());
}

// Row inputs accept a decimal comma or point, and results always use a comma. "10,5" and "10.5"
// both give "9,6". "1" gives "1,09", two places. Into 974, "12,3456" gives the whole number
// "123456" with no fraction.
void TestSimWire::convertsCurrencies_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("result");

    QTest::newRow("USD to BYN") << 840 << 933 << u"1000"_s << u"3200"_s;
    QTest::newRow("comma decimal") << 840 << 978 << u"10,5"_s << u"9,6"_s;
    QTest::newRow("point decimal") << 840 << 978 << u"10.5"_s << u"9,6"_s;
    QTest::newRow("into a currency without minor units") << 933 << 974 << u"12,3456"_s << u"123456"_s;
    QTest::newRow("rounded to cents") << 978 << 840 << u"1"_s << u"1,09"_s;
}

// Executes the conversion and expects exactly one parameter back, vnResult, whose text is compared
// with the row's result column.
void TestSimWire::convertsCurrencies()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, number);
    const server::Params answer = execute(*m_client, u"opConvertCurrency"_s,
                                          params({in(u"vCurrencyFrom"_s, from), in(u"vCurrencyTo"_s, to),
                                                  in(u"vsNumber"_s, number), outString(u"vnResult"_s)}));
    QCOMPARE(answer.count(), 1);
    QTEST(answer.byName(u"vnResult").value.toString(), "result");
}

// Each row is a request the server must refuse. execute chooses between execute and getRecords,
// and faultText must appear in the fault message.
void TestSimWire::refusesBadDatasetRequests_data()
{
    QTest::addColumn<bool>("execute");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<server::Params>("sent");
    QTest::addColumn<QString>("faultText");

    QTest::newRow("unknown provider") << false << u"dspNothing"_s << server::Params() << u"dspNothing"_s;
    // Same as a good view request but with VNLAST left out; the fault names the missing parameter.
    QTest::newRow("missing input")
        << false << u"odpViewN"_s
        << params({in(u"VSPARAMS"_s, viewParams(512, u"покупка"_s, AllBids)), in(u"vsFromOff"_s, QString()),
                   in(u"VNFIRST"_s, 0), cursor(u"VpCursor"_s), outString(u"VsRetStr"_s)})
        << u"VNLAST"_s;
    // Asking for records from a provider that only executes is refused.
    QTest::newRow("records of an execute-only provider")
        << false << u"opConvertCurrency"_s
        << params({in(u"vCurrencyFrom"_s, 840), in(u"vCurrencyTo"_s, 933), in(u"vsNumber"_s, u"1"_s),
                   outString(u"vnResult"_s)})
        << u"выполнить"_s;
    // Executed with an unknown source currency; the fault quotes the code.
    QTest::newRow("unknown currency")
        << true << u"opConvertCurrency"_s
        << params({in(u"vCurrencyFrom"_s, 999), in(u"vCurrencyTo"_s, 933), in(u"vsNumber"_s, u"1"_s),
                   outString(u"vnResult"_s)})
        << u"999"_s;
    // The list is bound as it comes, as a stored procedure takes it.
    QTest::newRow("wrong name")
        << false << u"opGetNameOkrb"_s
        << params({in(u"viIdLot"_s, 101), in(u"vsFromOff"_s, QString()), cursor(u"vpCursor"_s)})
        << u"параметр 1 — ожидался viIdGood (целое, входной), передан viIdLot"_s;
    // The right name and position, but sent as a string instead of an integer.
    QTest::newRow("wrong type")
        << false << u"opGetNameOkrb"_s
        << params({in(u"viIdGood"_s, u"101"_s), in(u"vsFromOff"_s, QString()), cursor(u"vpCursor"_s)})
        << u"передан viIdGood (строка, входной)"_s;
    // Built in full as {name, data type, direction, value} to give vsFromOff the InputOutput
    // direction where Input is expected.
    QTest::newRow("wrong direction")
        << false << u"opGetNameOkrb"_s
        << params({in(u"viIdGood"_s, 101), {u"vsFromOff"_s, DataType::String, ParamType::InputOutput, QString()},
                       cursor(u"vpCursor"_s)})
        << u"передан vsFromOff (строка, входной/выходной)"_s;
    // The first two swapped; the fault reports the first position that differs, counted from 1.
    QTest::newRow("wrong order")
        << false << u"opGetNameOkrb"_s
        << params({in(u"vsFromOff"_s, QString()), in(u"viIdGood"_s, 101), cursor(u"vpCursor"_s)})
        << u"параметр 1 — ожидался viIdGood"_s;
    // The fault names the absent third parameter along with its expected type and direction.
    QTest::newRow("missing cursor")
        << false << u"opGetNameOkrb"_s << params({in(u"viIdGood"_s, 101), in(u"vsFromOff"_s, QString())})
        << u"не передан параметр 3 vpCursor (курсор, выходной)"_s;
    // An output string where an output cursor is expected is refused as a type mismatch.
    QTest::newRow("cursor sent as a string")
        << false << u"opGetNameOkrb"_s
        << params({in(u"viIdGood"_s, 101), in(u"vsFromOff"_s, QString()), outString(u"vpCursor"_s)})
        << u"ожидался vpCursor (курсор, выходной)"_s;
    QTest::newRow("one parameter too many")
        << false << u"opGetNameOkrb"_s
        << params({in(u"viIdGood"_s, 101), in(u"vsFromOff"_s, QString()), cursor(u"vpCursor"_s),
                       outString(u"vsRetStr"_s)})
        << u"лишний параметр 4 vsRetStr"_s;
    // A provider that takes no parameters refuses even a lone cursor.
    QTest::newRow("parameters for a provider without any")
        << false << u"usl_opl_volms_OP"_s << params({cursor(u"vpCursor"_s)}) << u"лишний параметр 1"_s;
    // On execute, an output sent with the input direction is refused like any other mismatch.
    QTest::newRow("execute with an output sent as input")
        << true << u"opConvertCurrency"_s
        << params({in(u"vCurrencyFrom"_s, 840), in(u"vCurrencyTo"_s, 933), in(u"vsNumber"_s, u"1"_s),
                   in(u"vnResult"_s, QString())})
        << u"передан vnResult (строка, входной)"_s;
    // A view string that cannot be split into the expected fields is refused.
    QTest::newRow("malformed view string")
        << false << u"odpViewN"_s << viewRequest(u"всё"_s, QString(), 0, 40) << u"параметров просмотра"_s;
}

// Any accepted request fails the row; only a SoapFault whose message holds faultText passes.
void TestSimWire::refusesBadDatasetRequests()
{
    QFETCH(bool, execute);
    QFETCH(QString, provider);
    QFETCH(server::Params, sent);
    QFETCH(QString, faultText);
    try {
        if (execute)
            simtest::execute(*m_client, provider, sent);
        else
            getRecords(*m_client, provider, sent);
        QFAIL("the request was accepted");
    } catch (const soap::SoapFault &fault) {
        QVERIFY2(fault.message().contains(faultText), qPrintable(fault.message()));
    }
}

// Positions, types and directions are checked strictly (see refusesBadDatasetRequests), but
// parameter names may differ in case.
void TestSimWire::namesAreComparedIgnoringCase()
{
    // The two spellings of the cursor ("vpCursor", "VpCursor") and of the archive selector
    // name the same parameter.
    const RecordsAnswer answer = getRecords(*m_client, u"opGetNameOkrb"_s,
                                            params({in(u"VIIDGOOD"_s, 101), in(u"vsfromoff"_s, QString()),
                                                    cursor(u"VpCursor"_s)}));
    QCOMPARE(answer.records.recordCount(), 1);
}

void TestSimWire::closingADatasetNeedsNoParameters()
{
    // A client dataset that closes sends a reset without records and without its parameters.
    soap::SoapRequest close = getRecordsRequest(u"odpViewN"_s, server::Params(), 2);
    // Replaces the second SOAP part of the request with Count 0, which is the reset a closing
    // dataset sends.
    close.parameters[1] = SoapValue::integer(u"Count"_s, 0);
    const soap::SoapResponse response = m_client->call(close);
    // The reset reports zero records and a nil result instead of a packet.
    QCOMPARE(response.requiredPart(u"RecsOut").toInt(), 0);
    QVERIFY(response.result().isNil());
}

// Rows pair a URL path with a SOAPAction, a dataset or loader call, and whether the server must
// answer it. A non-empty action routes the call even to another interface's path. An empty action
// leaves the path to decide, so a dataset method posted to the loader path goes unanswered.
void TestSimWire::routesBySoapActionOrPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("datasetCall");
    QTest::addColumn<bool>("answered");

    QTest::newRow("dataset call at the loader address") << u"/soap/Imarl_Loader"_s << AppServerAction << true << true;
    QTest::newRow("dataset call by path only") << u"/soap/IAppServerSOAP"_s << QString() << true << true;
    QTest::newRow("loader call under a longer path")
        << u"/app/app.dll/soap/Imarl_Loader"_s << LoaderNs + u"#GetNsiData1"_s << false << true;
    QTest::newRow("loader call by path only") << u"/soap/Imarl_Loader"_s << QString() << false << true;
    QTest::newRow("dataset method routed to the loader by path")
        << u"/soap/Imarl_Loader"_s << QString() << true << false;
    QTest::newRow("unknown interface") << u"/soap/IOther"_s << u"urn:Other-IOther#Call"_s << false << false;
}

// Uses a fresh client with only its URL set. An answered call must return the method's Response
// element in the request's namespace, and a fault is accepted only for rows that expect no answer.
void TestSimWire::routesBySoapActionOrPath()
{
    QFETCH(QString, path);
    QFETCH(QString, action);
    QFETCH(bool, datasetCall);
    QFETCH(bool, answered);

    soap::SoapClient client;
    client.setUrl(withPath(m_sim.baseUrl(), path));
    soap::SoapRequest request = datasetCall
                                    ? getRecordsRequest(u"usl_opl_volms_OP"_s, server::Params())
                                    : loaderRequest(u"GetNsiData1"_s,
                                                    {SoapValue::integer(u"iFuncType"_s, 0),
                                                     SoapValue::integer(u"iIdTypeMarket"_s, 1),
                                                     SoapValue::integer(u"iStartId"_s, 512),
                                                     SoapValue::string(u"sParam"_s, u"70"_s),
                                                     SoapValue::integer(u"iRezult"_s, 0)});
    // An empty action in the row overrides whatever action the request builder set.
    request.soapAction = action;
    try {
        const soap::SoapResponse response = client.call(request);
        QVERIFY(answered);
        QCOMPARE(response.element, request.method + u"Response"_s);
        QCOMPARE(response.namespaceUri, request.namespaceUri);
    } catch (const soap::SoapFault &fault) {
        QVERIFY2(!answered, qPrintable(fault.message()));
    }
}

// Goes below SoapClient to look at the XML itself. The result must be an href to an element with
// id "1" typed as a four-string array, and readEnvelope must still resolve it into four strings.
void TestSimWire::loaderArraysAreMultiReferences()
{
    const soap::SoapRequest request = loaderRequest(
        u"GetNsiData1"_s, {SoapValue::integer(u"iFuncType"_s, 0), SoapValue::integer(u"iIdTypeMarket"_s, 2),
                           SoapValue::integer(u"iStartId"_s, 514), SoapValue::string(u"sParam"_s, u"70"_s),
                           SoapValue::integer(u"iRezult"_s, 0)});
    const RawAnswer raw = rawRequest(m_sim.loaderUrl(), "POST", request.soapAction.toUtf8(),
                                     soap::writeEnvelope(request));
    QCOMPARE(raw.status, 200);
    // The result refers to an array after the response element, as Delphi servers send it.
    QVERIFY2(raw.body.contains("<return href=\"#1\""), raw.body.constData());
    QVERIFY(raw.body.contains("id=\"1\""));
    QVERIFY(raw.body.contains("xsd:string[4]"));
    const soap::SoapResponse response = soap::readEnvelope(raw.body);
    QCOMPARE(response.result().toStringList().size(), 4);
    QCOMPARE(response.requiredPart(u"iRezult").toInt(), 2);
}

void TestSimWire::answersOnlySoapPosts_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // GET on a SOAP interface path is refused with 405, and a POST outside the SOAP paths with
    // 404.
    QTest::newRow("GET of an interface") << QByteArray("GET") << u"/soap/Imarl_Loader"_s << 405;
    QTest::newRow("POST elsewhere") << QByteArray("POST") << u"/index.html"_s << 404;
}

void TestSimWire::answersOnlySoapPosts()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    // Only the POST carries a body ("x"); the GET sends none.
    QTEST(rawRequest(withPath(m_sim.baseUrl(), path), verb, {}, verb == "POST" ? "x" : "").status, "status");
}

void TestSimWire::goodsGroupsFollowTheMarket_data()
{
    QTest::addColumn<int>("market");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("market 1") << 1 << QStringList {u"28"_s, u"35"_s, u"36"_s, u"10"_s};
    QTest::newRow("market 2") << 2 << QStringList {u"28"_s, u"36"_s};
}

// GetNsiData1 for list 70 returns a flat list of alternating name and code. Market 2 gives [name,
// "28", name, "36"], so the codes sit at the odd indices.
void TestSimWire::goodsGroupsFollowTheMarket()
{
    QFETCH(int, market);
    QFETCH(QStringList, codes);
    const soap::SoapResponse response = m_client->call(loaderRequest(
        u"GetNsiData1"_s, {SoapValue::integer(u"iFuncType"_s, 0), SoapValue::integer(u"iIdTypeMarket"_s, market),
                           SoapValue::integer(u"iStartId"_s, 512), SoapValue::string(u"sParam"_s, u"70"_s),
                           SoapValue::integer(u"iRezult"_s, 0)}));
    const QStringList flat = response.result().toStringList();
    QStringList gotCodes;
    for (qsizetype i = 1; i < flat.size(); i += 2)
        gotCodes.append(flat.at(i));
    QCOMPARE(gotCodes, codes);
    // The first entry, a group name, must be filled in.
    QVERIFY(!flat.first().isEmpty());
}

// Rows ask GetNsiData2 for the list behind one editor column and start id. rowValues fills the lot
// row the list may depend on, and pairs counts name/code pairs. Precision for a BYR bid is 0, for
// USD 2, and an unknown list gives an empty answer rather than a fault.
void TestSimWire::referenceListsFollowTheRow_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("startId");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("rowValues"); // name, value, name, value...
    QTest::addColumn<int>("pairs");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("firstCode");

    QTest::newRow("goods of the group") << 0 << 28 << u"71"_s << QStringList() << 6
                                         << u"Лист горячекатаный стальной"_s << u"2801"_s;
    QTest::newRow("classifier of the goods, one pair") << 2 << 2802 << u"72"_s << QStringList() << 1
                                                        << u"24.10.62.120 - Прутки горячекатаные арматурные из нелегированной стали"_s
                                                        << u"24.10.62.120"_s;
    QTest::newRow("standards of the goods") << 4 << 2803 << u"73"_s << QStringList() << 2 << u"ГОСТ 10704-91"_s << u"4"_s;
    QTest::newRow("directions") << 8 << 0 << u"75"_s << QStringList() << 2 << u"покупка"_s << u"1"_s;
    QTest::newRow("currencies") << 22 << 0 << u"77"_s << QStringList() << 6 << u"USD"_s << u"840"_s;
    QTest::newRow("precision of a bid in BYR")
        << 24 << 0 << u"79"_s << QStringList {u"VAL_NAME_ENG"_s, u"BYR"_s, u"STAT_CODE_13"_s, u"974"_s} << 1 << u"0"_s
        << u"0"_s;
    QTest::newRow("precision of a bid in USD")
        << 24 << 0 << u"79"_s << QStringList {u"VAL_NAME_ENG"_s, u"USD"_s, u"STAT_CODE_13"_s, u"840"_s} << 1 << u"2"_s
        << u"2"_s;
    QTest::newRow("precision of a quotation in BYR")
        << 18 << 0 << u"78"_s << QStringList {u"CODE_VAL_QUOTA"_s, u"BYR"_s, u"STAT_CODE_55"_s, u"974"_s} << 1 << u"0"_s
        << u"0"_s;
    QTest::newRow("unknown list") << 5 << 0 << u"999"_s << QStringList() << 0 << QString() << QString();
}

void TestSimWire::referenceListsFollowTheRow()
{
    QFETCH(int, column);
    QFETCH(int, startId);
    QFETCH(QString, list);
    QFETCH(QStringList, rowValues);
    QFETCH(int, pairs);

    QHash<QString, QString> row;
    // Reads name/value pairs; the i + 1 bound drops a trailing name that has no value.
    for (qsizetype i = 0; i + 1 < rowValues.size(); i += 2)
        row.insert(rowValues.at(i), rowValues.at(i + 1));
    // Builds the lot array for bid type 28 from that one row; its size and contents go into
    // iGoodSize and DataArr.
    const LotRows lot = lotArray(*m_client, 28, {row});
    const soap::SoapResponse response = m_client->call(loaderRequest(
        u"GetNsiData2"_s,
        {SoapValue::integer(u"iBidType"_s, 28), SoapValue::integer(u"iFuncType"_s, column),
         SoapValue::integer(u"iIdTypeMarket"_s, 1), SoapValue::integer(u"iStartId"_s, startId),
         SoapValue::string(u"sParam"_s, list), SoapValue::integer(u"iGoodSize"_s, lot.data.size()),
         SoapValue::stringArray(u"DataArr"_s, lot.data), SoapValue::string(u"sRezult"_s, QString())}));
    const QStringList flat = response.result().toStringList();
    // The flat list holds text and code for each pair, so two pairs give four strings.
    QCOMPARE(flat.size(), 2 * pairs);
    if (pairs > 0) {
        QTEST(flat.at(0), "firstText");
        QTEST(flat.at(1), "firstCode");
    }
}

// Rows give the prepayment kind sent as vsPercent and the prepayment moment, with the moment ids
// expected back in order. Moment 0 selects prepayment moments 1 to 4 (3 is absent for part
// prepayment and none exist for kind 3). Moment 1 or -1 selects deferral moments 11 to 14, and
// moment 4 leaves only 14.
void TestSimWire::paymentMomentsFollowThePrepayment_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("prepaymentMoment");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("full prepayment") << u"1"_s << 0 << QStringList {u"1"_s, u"2"_s, u"3"_s, u"4"_s};
    QTest::newRow("part prepayment") << u"2"_s << 0 << QStringList {u"1"_s, u"2"_s, u"4"_s};
    QTest::newRow("no prepayment") << u"3"_s << 0 << QStringList();
    QTest::newRow("deferral after a prepayment moment") << u"2"_s << 1
                                                        << QStringList {u"11"_s, u"12"_s, u"13"_s, u"14"_s};
    QTest::newRow("deferral without a prepayment") << u"3"_s << -1 << QStringList {u"11"_s, u"12"_s, u"13"_s, u"14"_s};
    QTest::newRow("deferral after a fixed-date prepayment") << u"2"_s << 4 << QStringList {u"14"_s};
}

void TestSimWire::paymentMomentsFollowThePrepayment()
{
    QFETCH(QString, kind);
    QFETCH(int, prepaymentMoment);
    const RecordsAnswer answer = getRecords(*m_client, u"usl_opl_moment_OP"_s,
                                            params({in(u"viIdBidType"_s, 6), in(u"vsPercent"_s, kind),
                                                    in(u"vsVolume"_s, u"1"_s), in(u"viIdPrep"_s, prepaymentMoment),
                                                    cursor(u"vpCursor"_s)}));
    QStringList ids;
    // Rows are read by upper-case field names here, though the provider lists id_moment in lower
    // case.
    for (const auto &row : allRecords(answer.records))
        ids.append(row.value(u"ID_MOMENT"_s));
    QTEST(ids, "ids");
}

void TestSimWire::viewPagesCountLots_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("lots");

    // Session 512 holds 43 accepted lots.
    QTest::newRow("page 1 of 40") << 0 << 40 << 40;
    QTest::newRow("page 2 of 40") << 41 << 80 << 3;
    QTest::newRow("page 3 of 40") << 81 << 120 << 0;
    QTest::newRow("page 2 of 30") << 31 << 60 << 13;
}

// The first and last bounds count lots, not rows, since sub-lots come along with their lot. With
// 43 lots, the range 41 to 80 holds 43 - 40 = 3 lots and 31 to 60 holds 43 - 30 = 13.
void TestSimWire::viewPagesCountLots()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, lots);

    // An empty direction and the all-bids choice cover every lot, which bidCount puts at 43.
    const QString all = viewParams(512, QString(), AllBids);
    QCOMPARE(bidCount(*m_client, all, QString()), 43);
    const RecordsAnswer page = getRecords(*m_client, u"odpViewN"_s, viewRequest(all, QString(), first, last));
    int lotRows = 0;
    QSet<QString> lotIds;
    for (const auto &row : allRecords(page.records)) {
        // ADD_GOOD of -1 marks a lot row. Any other value is the ID_GOOD of the lot it belongs to,
        // which must already have appeared earlier on this page.
        if (row.value(u"ADD_GOOD"_s) == u"-1") {
            ++lotRows;
            lotIds.insert(row.value(u"ID_GOOD"_s));
        } else {
            // A sub-lot follows its own lot on the same page.
            QVERIFY(lotIds.contains(row.value(u"ADD_GOOD"_s)));
        }
    }
    QCOMPARE(lotRows, lots);
}

void TestSimWire::viewFiltersAgreeWithTheCount_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("allowed"); // values of column every lot must have; empty: any
    QTest::addColumn<int>("count");           // -1: not fixed, but below the 43 of all bids

    // Each row sets one filter: direction, own or firm bids, a positional field (goods name at
    // index 2, bid currency at 8, participant at 14) or the fourth keyed field.
    QTest::newRow("direction") << viewParams(512, u"продажа"_s, AllBids) << u"ID_NAPRAV"_s
                               << QStringList {u"продажа"_s} << -1;
    QTest::newRow("own bids") << viewParams(512, u"продажа"_s, MyBids) << u"ID_TRADER"_s << QStringList {u"17"_s}
                              << -1;
    QTest::newRow("own rejected bids") << viewParams(512, QString(), u"17;Мои заявки, отклоненные отделом"_s)
                                       << u"ID_TRADER"_s << QStringList {u"17"_s} << 3;
    QTest::newRow("bids of the trader's firm") << viewParams(512, QString(), u"17;Заявки моей фирмы"_s)
                                               << u"ID_TRADER"_s << QStringList {u"17"_s, u"18"_s} << 12;
    // A lower-case fragment in the third positional field must select only lots with this one
    // goods name.
    QTest::newRow("goods name by position")
        << viewParams(512, QString(), AllBids, {QString(), QString(), u"арматура"_s}) << u"NAME_GOOD"_s
        << QStringList {u"Арматура стальная А500С"_s} << -1;
    QTest::newRow("bid currency after the keyed slot")
        << viewParams(512, QString(), AllBids, {{}, {}, {}, {}, {}, {}, {}, {}, u"BYN"_s}) << u"VAL_NAME_ENG"_s
        << QStringList {u"BYN"_s} << -1;
    QTest::newRow("participant after position 12")
        << viewParams(512, QString(), AllBids, {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, u"2001112"_s})
        << u"NAME_CLIENT"_s << QStringList {u"2001112"_s} << -1;
    // The premium key -5 must match lots whose START_RATE_BONUS_DISCOUNT reads "-5,0000".
    QTest::newRow("premium by key") << viewParams(512, QString(), AllBids, {}, {{}, {}, {}, u"-5"_s})
                                    << u"START_RATE_BONUS_DISCOUNT"_s << QStringList {u"-5,0000"_s} << -1;
}

// Fetches lots 0 to 1000 so every match lands on one page. Each lot row must hold an allowed value
// in the row's column, at least one lot must match, and bidCount must report the same number.
void TestSimWire::viewFiltersAgreeWithTheCount()
{
    QFETCH(QString, params);
    QFETCH(QString, column);
    QFETCH(QStringList, allowed);
    QFETCH(int, count);

    const RecordsAnswer page = getRecords(*m_client, u"odpViewN"_s, viewRequest(params, QString(), 0, 1000));
    int lots = 0;
    for (const auto &row : allRecords(page.records)) {
        if (row.value(u"ADD_GOOD"_s) != u"-1")
            continue;
        ++lots;
        // Upper-cased because record values are read by upper-case field names.
        QVERIFY2(allowed.contains(row.value(column.toUpper())), qPrintable(row.value(column.toUpper())));
    }
    QVERIFY(lots > 0);
    QCOMPARE(bidCount(*m_client, params, QString()), lots);
    // Fixed counts are checked exactly; the others only need to be fewer than the 43 unfiltered
    // lots.
    if (count >= 0)
        QCOMPARE(lots, count);
    else
        QVERIFY(lots < 43);
}

void TestSimWire::archiveNeedsItsSelector_data()
{
    QTest::addColumn<int>("session");
    QTest::addColumn<QString>("fromOff");
    QTest::addColumn<bool>("found");
    // Session 498 is found only with the "YES" selector and session 512 only without it; 9999 is
    // never found.
    QTest::newRow("archived session from the archive") << 498 << u"YES"_s << true;
    QTest::newRow("archived session as current") << 498 << QString() << false;
    QTest::newRow("current session from the archive") << 512 << u"YES"_s << false;
    QTest::newRow("unknown session") << 9999 << QString() << false;
}

void TestSimWire::archiveNeedsItsSelector()
{
    QFETCH(int, session);
    QFETCH(QString, fromOff);
    QFETCH(bool, found);
    const QString params = viewParams(session, QString(), AllBids);
    QString message;
    // bidCount fills message with the text the view shows in place of an empty list.
    const int count = bidCount(*m_client, params, fromOff, &message);
    QCOMPARE(count > 0, found);
    // With nothing found the count carries the text the view shows instead.
    QCOMPARE(message.isEmpty(), found);
    // The page of records must agree with the count on whether anything was found.
    const RecordsAnswer page = getRecords(*m_client, u"odpViewN"_s, viewRequest(params, fromOff, 0, 40));
    QCOMPARE(page.records.recordCount() > 0, found);
}

void TestSimWire::bidDetailsComeInEditorOrder()
{
    const RecordsAnswer details = getRecords(*m_client, u"opGetVgDataTemplate"_s,
                                             params({in(u"VNIDGOOD"_s, 101), in(u"VNIDSESSION"_s, 512),
                                                     in(u"vsFromOff"_s, QString()), cursor(u"VpCursor"_s),
                                                     outString(u"VsRetStr"_s)}));
    QStringList names;
    for (const auto &row : allRecords(details.records)) {
        names.append(row.value(u"NAME"_s));
        // Every detail row must carry a header to show beside its value.
        QVERIFY(!row.value(u"NAME_HEADER"_s).isEmpty());
    }
    // The client computes the amounts from the quantity, price and VAT rate seen before them.
    const QStringList order {u"LOT_VALUE"_s, u"START_PRICE"_s, u"PRICE_WITHOUT_NDS"_s, u"ACT"_s, u"SUM_NDS"_s,
                             u"PRICE_WITH_NDS"_s};
    // Starting below 0 also catches a missing name, since indexOf then gives -1, which is not
    // above the previous index.
    qsizetype previous = -1;
    for (const QString &name : order) {
        const qsizetype at = names.indexOf(name);
        QVERIFY2(at > previous, qPrintable(name));
        previous = at;
    }

    // The same good in another session returns no records and a message in VsRetStr.
    const RecordsAnswer wrongSession = getRecords(*m_client, u"opGetVgDataTemplate"_s,
                                                  params({in(u"VNIDGOOD"_s, 101), in(u"VNIDSESSION"_s, 513),
                                                          in(u"vsFromOff"_s, QString()), cursor(u"VpCursor"_s),
                                                          outString(u"VsRetStr"_s)}));
    QCOMPARE(wrongSession.records.recordCount(), 0);
    QVERIFY(!wrongSession.params.byName(u"VsRetStr").value.toString().isEmpty());
}

void TestSimWire::submittedLotComesBackInFieldPairs()
{
    // Lot 104 has two sub-lots; the template of its group has 58 fields.
    const RecordsAnswer lot = getRecords(*m_client, u"odpGetDBEditLot"_s,
                                         params({in(u"VSIDGOOD"_s, u"104"_s), in(u"VSADDGOOD"_s, u"104"_s),
                                                 in(u"VSISMYLOT"_s, u"0"_s), in(u"VSFROMOFF"_s, QString()),
                                                 cursor(u"vpCursor"_s), outString(u"vsRetStr"_s)}));
    // (58 - 6) / 2 = 26 records for each of the lot and its sub-lots, carrying field numbers 1, 3,
    // ..., 51.
    const int perRow = (58 - 6) / 2;
    // One lot and two sub-lots give 3 × 26 = 78 records.
    QCOMPARE(lot.records.recordCount(), 3 * perRow);
    const auto rows = allRecords(lot.records);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto &row = rows.at(r);
        const int fieldNumber = row.value(u"FIELD_NUMBER"_s).toInt();
        // Numbering restarts with each lot row: record 27 gives 27 % 26 = 1, so field number 2 × 1
        // + 1 = 3.
        QCOMPARE(fieldNumber, 2 * int(r % perRow) + 1);
        if (fieldNumber == 27) // the starting price travels with a point
            QVERIFY2(!row.value(u"FIELD_DATA"_s).contains(u','), qPrintable(row.value(u"FIELD_DATA"_s)));
        if (fieldNumber == 47) // someone else's lot number is not handed out
            QCOMPARE(row.value(u"FIELD_DATA"_s), QString());
    }
    QCOMPARE(rows.at(0).value(u"CODE_NSI"_s), u"2805"_s); // the code next to the goods name
    // Record 26 opens the first sub-lot, and its first field holds the sub-lot's goods name.
    QCOMPARE(rows.at(perRow).value(u"FIELD_DATA"_s), u"Проволока стальная низкоуглеродистая"_s);

    // With the OFF selector the same lot is not found.
    const RecordsAnswer fromArchive = getRecords(*m_client, u"odpGetDBEditLot"_s,
                                                 params({in(u"VSIDGOOD"_s, u"104"_s), in(u"VSADDGOOD"_s, QString()),
                                                         in(u"VSISMYLOT"_s, u"0"_s), in(u"VSFROMOFF"_s, u"OFF"_s),
                                                         cursor(u"vpCursor"_s), outString(u"vsRetStr"_s)}));
    QCOMPARE(fromArchive.records.recordCount(), 0);
}

void TestSimWire::depositsPerParticipant_data()
{
    QTest::addColumn<int>("session");
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("firm");
    QTest::addColumn<QStringList>("participants");

    // One participant sees only its own deposit. A broker sees its own and those of the two
    // clients it holds agreements with, and session 513 has none.
    QTest::newRow("a participant") << 512 << 17 << 1001 << QStringList {u"1001017"_s};
    QTest::newRow("a broker with clients under agreement")
        << 512 << 25 << 1002 << QStringList {u"1002045"_s, u"2001112"_s, u"2002113"_s};
    QTest::newRow("a session without deposits") << 513 << 17 << 1001 << QStringList();
}

// Counts only rows with DEPOSIT_TYPE 1 and collects their NAME_CLIENT in order. Each amount must
// follow the two-place comma format and be consistent with the others, and the currency must be
// BYN.
void TestSimWire::depositsPerParticipant()
{
    QFETCH(int, session);
    QFETCH(int, trader);
    QFETCH(int, firm);
    QFETCH(QStringList, participants);

    const RecordsAnswer answer = getRecords(*m_client, u"opGetDepositInfo"_s,
                                            params({in(u"viIdSession"_s, session), in(u"viIdTrader"_s, trader),
                                                    in(u"viIdFirm"_s, firm), in(u"vsIdNaprav"_s, u"1"_s),
                                                    outString(u"vsDepositSumMin"_s), cursor(u"vpCursor"_s)}));
    QStringList shown;
    for (const auto &row : allRecords(answer.records)) {
        if (row.value(u"DEPOSIT_TYPE"_s) != u"1")
            continue;
        shown.append(row.value(u"NAME_CLIENT"_s));
        // At least the session's minimum; what is paid covers it first, the rest is free.
        // Fixed-point amounts of two places, shown with the decimal comma.
        const QLocale russian(QLocale::Russian);
        const QString requiredText = row.value(u"REQUIREDDEPOSIT"_s);
        QVERIFY2(QRegularExpression(u"^\\d+,\\d\\d$"_s).match(requiredText).hasMatch(), qPrintable(requiredText));
        const double required = russian.toDouble(requiredText);
        // The required amount is at least 1000; the blocked part never exceeds it and the free
        // part is never negative.
        QVERIFY(required >= 1000);
        QVERIFY(russian.toDouble(row.value(u"LOCK_DEPOSIT"_s)) <= required);
        QVERIFY(russian.toDouble(row.value(u"FREE_DEPOSIT"_s)) >= 0);
        QCOMPARE(row.value(u"NAME_ENG"_s), u"BYN"_s);
    }
    QCOMPARE(shown, participants);
}

// Starts its own simulator with --compress. A successful loader answer must come back compressed
// and inflate into an envelope with the eight strings of market 1's four name/code pairs. A fault
// must stay plain XML with status 500, and the discovery service must answer uncompressed.
void TestSimWire::compressesOnlySuccessfulAnswers()
{
    testsupport::SimProcess sim;
    QVERIFY2(sim.start({u"--compress"_s}), qPrintable(sim.errorString()));

    const soap::SoapRequest lists = loaderRequest(
        u"GetNsiData1"_s, {SoapValue::integer(u"iFuncType"_s, 0), SoapValue::integer(u"iIdTypeMarket"_s, 1),
                           SoapValue::integer(u"iStartId"_s, 512), SoapValue::string(u"sParam"_s, u"70"_s),
                           SoapValue::integer(u"iRezult"_s, 0)});
    const RawAnswer packed = rawRequest(sim.loaderUrl(), "POST", lists.soapAction.toUtf8(), soap::writeEnvelope(lists));
    QCOMPARE(packed.status, 200);
    // Only the compressed body starts with these two bytes, and inflateZlib must restore the
    // envelope from it.
    QVERIFY(packed.body.startsWith("\x78\xDA"));
    const soap::SoapResponse response = soap::readEnvelope(soap::inflateZlib(packed.body));
    QCOMPARE(response.result().toStringList().size(), 8);

    const soap::SoapRequest bad = getRecordsRequest(u"dspNothing"_s, server::Params());
    const RawAnswer fault = rawRequest(sim.loaderUrl(), "POST", bad.soapAction.toUtf8(), soap::writeEnvelope(bad));
    QCOMPARE(fault.status, 500);
    QVERIFY(fault.body.startsWith("<?xml"));
    QVERIFY(soap::looksLikeFault(fault.body));

    // The services discovery hands out are not the application server: they answer plain XML.
    const QString discoveryNamespace = u"urn:uPathLoaderIntf-IPathLoaderSrv"_s;
    const soap::SoapRequest discovery{discoveryNamespace, u"GetDllPathAndMenu"_s,
                                      soap::SoapRequest::defaultAction(discoveryNamespace, u"GetDllPathAndMenu"_s),
                                      {SoapValue::string(u"SoftwareID"_s, platform::SoftwareID),
                                       SoapValue::string(u"MenuID"_s, u"1"_s)}};
    // Resolved against the base URL, so this absolute path replaces the base path.
    const RawAnswer plain = rawRequest(sim.baseUrl().resolved(QUrl(u"/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"_s)),
                                       "POST", discovery.soapAction.toUtf8(), soap::writeEnvelope(discovery));
    QCOMPARE(plain.status, 200);
    QVERIFY(plain.body.startsWith("<?xml"));
    QVERIFY(plain.body.contains("Основной сервер ЗЕЛМ"));
}

void TestSimWire::failStatusAnswersEveryRequest_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("503") << 503;
    QTest::newRow("404") << 404;
    QTest::newRow("500 with a fault") << 500;
}

// With a fixed failure status every request fails. Statuses 503 and 404 must raise a
// TransportError carrying that status, and a SoapFault is accepted only for 500, where the body
// holds a fault.
void TestSimWire::failStatusAnswersEveryRequest()
{
    QFETCH(int, status);
    testsupport::SimProcess sim;
    QVERIFY2(sim.start({u"--fail-status"_s, QString::number(status)}), qPrintable(sim.errorString()));
    const auto client = clientFor(sim);
    try {
        getRecords(*client, u"usl_opl_volms_OP"_s, server::Params());
        QFAIL("the request was answered");
    } catch (const soap::TransportError &e) {
        QCOMPARE(e.statusCode(), status);
    } catch (const soap::SoapFault &fault) {
        QCOMPARE(status, 500);
        QVERIFY(!fault.message().isEmpty());
    }
}

// Both calls must take at least 400 ms, which shows that the delay applies to each answer, not
// only the first. The three records are the payment volumes also checked in the provider rows.
void TestSimWire::delayHoldsEachAnswer()
{
    testsupport::SimProcess sim;
    QVERIFY2(sim.start({u"--delay-ms"_s, u"400"_s}), qPrintable(sim.errorString()));
    const auto client = clientFor(sim);
    for (int call = 0; call < 2; ++call) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(getRecords(*client, u"usl_opl_volms_OP"_s, server::Params()).records.recordCount(), 3);
        QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    }
}

// Goes through rawRequest to see the bare outcome. With --drop the connection closes with no HTTP
// status (0), a network error and an empty body.
void TestSimWire::dropClosesWithoutAnswer()
{
    testsupport::SimProcess sim;
    QVERIFY2(sim.start({u"--drop"_s}), qPrintable(sim.errorString()));
    const soap::SoapRequest request = getRecordsRequest(u"usl_opl_volms_OP"_s, server::Params());
    const RawAnswer raw = rawRequest(sim.loaderUrl(), "POST", request.soapAction.toUtf8(), soap::writeEnvelope(request));
    QCOMPARE(raw.status, 0);
    QVERIFY(raw.error != QNetworkReply::NoError);
    QVERIFY(raw.body.isEmpty());
}

QTEST_GUILESS_MAIN(TestSimWire)
#include "test_sim_wire.moc"
