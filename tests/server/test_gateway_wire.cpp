// What the data module and the bid-loader client put on the wire, and how they read the
// answers, checked against the scripted loopback server.
#include "server/data_Unit.h"
#include "server/datapacket_writer.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"

#include "support/scripted_http_server.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace server;
using soap::SoapValue;
using testsupport::RecordedRequest;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

// Every slot gets a fresh scripted server and data module from init(), so recorded requests and
// default responses never carry over between slots.
class TestGatewayWire : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sessionsRequestSendsOneInputAndOneCursor();
    void firmRequestSetsParametersByPosition();
    void recordsAndOutputParametersComeBack_data();
    void recordsAndOutputParametersComeBack();
    void executeReadsOutputParameters();
    void currencyConversionReadsNumber_data();
    void currencyConversionReadsNumber();
    void unpacksBothParamLayouts_data();
    void unpacksBothParamLayouts();
    void messageTextsGoOutEmptyNotNil_data();
    void messageTextsGoOutEmptyNotNil();
    void loaderSendsVarParametersAndReadsThemBack();
    void pairsSplitTextAndCode();

private:
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<Tdata_Mod> m_data;
};

namespace {

// Namespace of the app-server calls SAS_GetRecords and SAS_Execute; the loader's own calls use
// Imarl_Loader::Namespace instead.
const QString Borland = SoapConnection::Namespace;

// What a request carried: its method and parameters, read back with the project's reader.
soap::SoapResponse parsed(const RecordedRequest &request)
{
    return soap::readEnvelope(request.body);
}

// An answer in the shape a server of the platform writes it.
QByteArray answer(const QString &method, const QString &ns, const QList<SoapValue> &parts)
{
    return soap::writeEnvelope({ns, method + u"Response"_s, QString(), parts});
}

SoapValue packetReturn(const QByteArray &packet)
{
    // The data packet travels base64-encoded in the return part, carrying the same array-type
    // attribute name the client writes on its own packed arrays.
    SoapValue value = SoapValue::base64(u"return"_s, packet);
    value.addAttribute(Borland, u"VarArrayType"_s, u"8209"_s);
    return value;
}

DataSet sessionsTable()
{
    // Two columns, integer ID_SESSION and a 60-wide string NAME_SESSION, with records 512 and 513;
    // used as the answer to any SAS_GetRecords regardless of the provider asked.
    DataSet data;
    FieldDef id;
    id.name = u"ID_SESSION"_s;
    id.type = FieldType::Integer;
    FieldDef name;
    name.name = u"NAME_SESSION"_s;
    name.type = FieldType::String;
    name.size = 60;
    data.setFields({id, name});
    for (const auto &[key, text] : {std::pair{512, u"Сессия 512"_s}, std::pair{513, u"Сессия 513"_s}}) {
        const qsizetype r = data.appendRecord();
        data.setValue(r, 0, key);
        data.setValue(r, 1, text);
    }
    return data;
}

Params outputs(std::initializer_list<std::pair<QString, QVariant>> values)
{
    Params params;
    // Int values become Integer parameters, any other type String, and all are marked Output as
    // the server returns them.
    for (const auto &[name, value] : values)
        params.add(name, value.typeId() == QMetaType::Int ? DataType::Integer : DataType::String, ParamType::Output, value);
    return params;
}

} // namespace

void TestGatewayWire::init()
{
    // A new server per slot, so requests() holds only that slot's traffic.
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_server->listen());
    m_data = std::make_unique<Tdata_Mod>();
    // The client adds its own path under /app, which the sessions test checks as
    // /app/soap/Imarl_Loader.
    m_data->setApplicationServer(m_server->url(u"/app"_s).toString());
}

void TestGatewayWire::sessionsRequestSendsOneInputAndOneCursor()
{
    m_server->setDefaultResponse(ScriptedResponse::xml(
        answer(u"SAS_GetRecords"_s, Borland, {packetReturn(writeBinaryPacket(sessionsTable())), SoapValue::integer(u"RecsOut"_s, 2),
                                              SoapValue::nil(u"Params"_s), SoapValue::nil(u"OwnerData"_s)})));
    m_data->GetSessionsData(u"VARNOLEN"_s);
    // Sent twice; the loop below checks both requests carry exactly two parameters, so a repeat
    // request does not grow the list.
    m_data->GetSessionsData(u"VARNOLEN"_s);

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    for (const RecordedRequest &request : requests) {
        QCOMPARE(request.target, "/app/soap/Imarl_Loader");
        QCOMPARE(request.header("SOAPAction"), "\"http://www.borland.com/namespaces/Types-IAppServerSOAP\"");
        const soap::SoapResponse call = parsed(request);
        QCOMPARE(call.element, u"SAS_GetRecords"_s);
        QCOMPARE(call.namespaceUri, Borland);
        // The provider name sent differs from the data set's own name.
        QCOMPARE(call.requiredPart(u"ProviderName").toString(), u"sessions_OP"_s);
        QCOMPARE(call.requiredPart(u"Count").toInt(), -1);
        QCOMPARE(call.requiredPart(u"Options").toInt(), 1);
        // Exactly one string input and one cursor output with a null value.
        const Params sent = unpackParams(call.requiredPart(u"Params"));
        QCOMPARE(sent.count(), 2);
        QCOMPARE(sent.at(0).name, u"vFromOff"_s);
        QCOMPARE(sent.at(0).value.toString(), u"VARNOLEN"_s);
        QCOMPARE(sent.at(0).dataType, DataType::String);
        QCOMPARE(sent.at(0).paramType, ParamType::Input);
        QCOMPARE(sent.at(1).name, u"vpCursor"_s);
        QVERIFY(sent.at(1).value.isNull());
        QCOMPARE(sent.at(1).dataType, DataType::Cursor);
        QCOMPARE(sent.at(1).paramType, ParamType::Output);
        // Every array announces its type, or a one-item array reads as a scalar.
        const SoapValue &packed = call.requiredPart(u"Params");
        QCOMPARE(packed.attribute(u"VarArrayType", Borland), u"8204"_s);
        for (const SoapValue &item : packed.children())
            QCOMPARE(item.attribute(u"VarArrayType", Borland), u"8204"_s);
    }
    // asString with a lower-case name finds NAME_SESSION, so field lookup ignores case; the cursor
    // is left on the first record, 512.
    QCOMPARE(m_data->sessions_CDS.recordCount(), 2);
    QCOMPARE(m_data->sessions_CDS.recNo(), 0);
    QCOMPARE(m_data->sessions_CDS.asString(u"name_session"), u"Сессия 512"_s);
}

void TestGatewayWire::firmRequestSetsParametersByPosition()
{
    m_server->setDefaultResponse(ScriptedResponse::xml(
        answer(u"SAS_GetRecords"_s, Borland, {packetReturn(writeBinaryPacket(sessionsTable())), SoapValue::nil(u"Params"_s)})));
    ClientDataSet &firm = m_data->firm_name_CDS;
    firm.close();
    firm.params().at(0).value = 7;  // the firm
    firm.params().at(1).value = 17; // the trader
    firm.open();

    // Only the last recorded request is checked, the one open() just sent.
    const Params sent = unpackParams(parsed(m_server->requests().constLast()).requiredPart(u"Params"));
    QCOMPARE(sent.count(), 2);
    QCOMPARE(sent.at(0).name, u"id_firm"_s);
    QCOMPARE(sent.at(0).value.toInt(), 7);
    QCOMPARE(sent.at(1).name, u"id_trader"_s);
    QCOMPARE(sent.at(1).value.toInt(), 17);
    // A fixed list survives the answer and is sent again as it is.
    firm.open();
    QCOMPARE(unpackParams(parsed(m_server->requests().constLast()).requiredPart(u"Params")).count(), 2);
}

void TestGatewayWire::recordsAndOutputParametersComeBack_data()
{
    QTest::addColumn<bool>("xmlPacket");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("binary") << false << false;
    QTest::newRow("binary, zlib") << false << true;
    QTest::newRow("xml") << true << false;
    QTest::newRow("xml, zlib") << true << true;
}

void TestGatewayWire::recordsAndOutputParametersComeBack()
{
    QFETCH(bool, xmlPacket);
    QFETCH(bool, compressed);
    // The four rows cover binary and XML packets, each over a plain or a zlib-compressed answer.
    const QByteArray packet = xmlPacket ? writeXmlPacket(sessionsTable()) : writeBinaryPacket(sessionsTable());
    const QByteArray body = answer(u"SAS_GetRecords"_s, Borland,
                                   {packetReturn(packet), SoapValue::integer(u"RecsOut"_s, 2),
                                    packParams(u"Params"_s, outputs({{u"VsRetStr"_s, u"Страница 1"_s}})),
                                    SoapValue::nil(u"OwnerData"_s)});
    m_server->setDefaultResponse(compressed ? ScriptedResponse::zlib(body) : ScriptedResponse::xml(body));

    auto view = m_data->createViewDataSet();
    // The view string is passed as written here, with page bounds 1 and 20.
    Tdata_Mod::OpenViewPage(*view, u"512;;Все заявки;;"_s, QString(), 1, 20);
    QCOMPARE(view->recordCount(), 2);
    // locate with id_session finds the ID_SESSION column, so it too ignores case.
    QVERIFY(view->locate(u"id_session", 513));
    QCOMPARE(view->asString(u"NAME_SESSION"), u"Сессия 513"_s);
    // The output text from the answer's Params is merged into the view's own parameters and found
    // by a lower-case name.
    QCOMPARE(view->paramByName(u"vsretstr").value.toString(), u"Страница 1"_s);

    const Params sent = unpackParams(parsed(m_server->requests().constLast()).requiredPart(u"Params"));
    QStringList names;
    for (const Param &p : sent.list())
        names << p.name;
    // Names and order must match the provider's declared list exactly, cursor before the return
    // text.
    QCOMPARE(names, QStringList({u"VSPARAMS"_s, u"vsFromOff"_s, u"VNFIRST"_s, u"VNLAST"_s, u"VpCursor"_s, u"VsRetStr"_s}));
}

void TestGatewayWire::executeReadsOutputParameters()
{
    m_server->setDefaultResponse(ScriptedResponse::xml(answer(
        u"SAS_Execute"_s, Borland,
        {packParams(u"Params"_s, outputs({{u"VsRetStr"_s, u"Лот удалён"_s}, {u"VNRET"_s, 1}})), SoapValue::nil(u"OwnerData"_s)})));
    QString message;
    // DelLot returns the VNRET output and copies VsRetStr into message.
    QCOMPARE(m_data->DelLot(100, 28, 3, u"7"_s, u"KEY"_s, message), 1);
    QCOMPARE(message, u"Лот удалён"_s);
    const soap::SoapResponse call = parsed(m_server->requests().constLast());
    QCOMPARE(call.element, u"SAS_Execute"_s);
    QCOMPARE(call.requiredPart(u"ProviderName").toString(), u"odpDelLot"_s);
    // SAS_Execute carries no Count part, unlike SAS_GetRecords.
    QVERIFY(call.part(u"Count") == nullptr);
    QCOMPARE(unpackParams(call.requiredPart(u"Params")).count(), 7);
}

void TestGatewayWire::currencyConversionReadsNumber_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("fails");
    // Both a decimal comma and a dot must parse; text that is no number must throw a UserError.
    QTest::newRow("comma") << u"1234,5"_s << 1234.5 << false;
    QTest::newRow("dot") << u"0.25"_s << 0.25 << false;
    QTest::newRow("not a number") << u"нет курса"_s << 0.0 << true;
}

void TestGatewayWire::currencyConversionReadsNumber()
{
    QFETCH(QString, result);
    QFETCH(double, expected);
    QFETCH(bool, fails);
    m_server->setDefaultResponse(ScriptedResponse::xml(
        answer(u"SAS_Execute"_s, Borland, {packParams(u"Params"_s, outputs({{u"vnResult"_s, result}}))})));
    // Starts at -1 so a call that never writes the result would show.
    double converted = -1;
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(platform::UserError, m_data->GetConvertCurrencyData(840, 933, converted, u"100,5"_s));
        // The throwing call leaves nothing else to check, and no request parameters are compared
        // for it.
        return;
    }
    m_data->GetConvertCurrencyData(840, 933, converted, u"100,5"_s);
    QCOMPARE(converted, expected);
    const Params sent = unpackParams(parsed(m_server->requests().constLast()).requiredPart(u"Params"));
    QCOMPARE(sent.count(), 4);
    // The amount goes out as the caller's text with its comma, not as a converted number.
    QCOMPARE(sent.byName(u"vsNumber").value.toString(), u"100,5"_s);
    QCOMPARE(sent.byName(u"vCurrencyFrom").value.toInt(), 840);
}

void TestGatewayWire::unpacksBothParamLayouts_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    // Seven items with array-type attributes on both levels; the value is the second item, 5.
    const QByteArray v7 = R"(<Params NS1:VarArrayType="8204"><V NS1:VarArrayType="8204"><V xsi:type="xsd:string">VNRET</V>)"
                          R"(<V xsi:type="xsd:int">5</V><V xsi:type="xsd:int">3</V><V xsi:type="xsd:int">2</V>)"
                          R"(<V xsi:type="xsd:int">0</V><V xsi:type="xsd:int">0</V><V xsi:type="xsd:int">0</V></V></Params>)";
    // Four items and no array-type attributes at all; the value is again the second item.
    const QByteArray v4 = R"(<Params><V><V xsi:type="xsd:string">VsRetStr</V><V xsi:type="xsd:string">готово</V>)"
                          R"(<V xsi:type="xsd:int">1</V><V xsi:type="xsd:int">2</V></V></Params>)";
    // No xsi:type on any item, and the value is marked null with xsi:NULL="True"; it must unpack
    // to an invalid QVariant.
    const QByteArray nullValue = R"(<Params><V><V>vpCursor</V><V xsi:NULL="True"/><V>22</V><V>2</V></V></Params>)";
    QTest::newRow("seven items") << v7 << u"VNRET"_s << QVariant(5);
    QTest::newRow("four items, no array types") << v4 << u"VsRetStr"_s << QVariant(u"готово"_s);
    QTest::newRow("old-style null") << nullValue << u"vpCursor"_s << QVariant();
}

void TestGatewayWire::unpacksBothParamLayouts()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    // Wraps the fragment in a minimal envelope declaring the prefixes it uses.
    const QByteArray xml = R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
                           R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">)"
                           R"(<SOAP-ENV:Body><NS1:SAS_ExecuteResponse xmlns:NS1="http://www.borland.com/namespaces/Types">)"
                           + params + "</NS1:SAS_ExecuteResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const Params unpacked = unpackParams(soap::readEnvelope(xml).requiredPart(u"Params"));
    QCOMPARE(unpacked.count(), 1);
    QCOMPARE(unpacked.at(0).name, name);
    QCOMPARE(unpacked.at(0).value, value);
    // Every layout must come back as an output parameter.
    QCOMPARE(unpacked.at(0).paramType, ParamType::Output);
}

void TestGatewayWire::messageTextsGoOutEmptyNotNil_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("parameter");
    QTest::newRow("submitted lot") << u"GetDBEditLot"_s << u"vsRetStr"_s;
    QTest::newRow("view page") << u"OpenViewPage"_s << u"VsRetStr"_s;
    QTest::newRow("lot deletion") << u"DelLot"_s << u"VsRetStr"_s;
    QTest::newRow("view count") << u"GetViewBidCountN"_s << u"vsRetStr"_s;
}

// The server's message comes back in a text the client sends empty; a nil there is not
// what a provider or the loader's var parameter expects.
void TestGatewayWire::messageTextsGoOutEmptyNotNil()
{
    QFETCH(QString, request);
    QFETCH(QString, parameter);
    QString message;
    // The loader's count call returns its message as a separate part, not a packed parameter, so
    // it is checked on its own path.
    if (request == u"GetViewBidCountN") {
        m_server->setDefaultResponse(ScriptedResponse::xml(answer(
            request, Imarl_Loader::Namespace, {SoapValue::integer(u"iCount"_s, 0), SoapValue::string(parameter, u"Нет заявок"_s)})));
        int count = 0;
        m_data->loader()->GetViewBidCountN(u"512;;Все заявки;;"_s, QString(), count, message);
        const soap::SoapResponse call = parsed(m_server->requests().constLast());
        const SoapValue &sent = call.requiredPart(parameter);
        // Sent as a typed empty string, not nil.
        QVERIFY(!sent.isNil());
        QCOMPARE(sent.typeName(), u"string"_s);
        QCOMPARE(message, u"Нет заявок"_s);
        return;
    }

    // DelLot goes through SAS_Execute; the other two requests through SAS_GetRecords.
    const bool execute = request == u"DelLot";
    m_server->setDefaultResponse(ScriptedResponse::xml(answer(
        execute ? u"SAS_Execute"_s : u"SAS_GetRecords"_s, Borland,
        execute ? QList<SoapValue>{packParams(u"Params"_s, outputs({{u"VNRET"_s, 1}})), SoapValue::nil(u"OwnerData"_s)}
                : QList<SoapValue>{packetReturn(writeBinaryPacket(sessionsTable())), SoapValue::nil(u"Params"_s)})));
    // Created for every row but used only by the view-page row.
    auto view = m_data->createViewDataSet();
    if (request == u"GetDBEditLot")
        m_data->GetDBEditLot(u"100"_s, u"-1"_s, u"1"_s, QString());
    else if (request == u"OpenViewPage")
        Tdata_Mod::OpenViewPage(*view, u"512;;Все заявки;;"_s, QString(), 1, 20);
    else
        m_data->DelLot(100, 28, 1, u"7"_s, u"KEY"_s, message);

    const Params sent = unpackParams(parsed(m_server->requests().constLast()).requiredPart(u"Params"));
    const QVariant value = sent.byName(parameter).value;
    // A QString type means an empty string went out, not a null variant.
    QCOMPARE(value.typeId(), QMetaType::QString);
    QCOMPARE(value.toString(), QString());
    if (execute)
        QCOMPARE(sent.byName(u"VNRET").value.toInt(), 0);
}

void TestGatewayWire::loaderSendsVarParametersAndReadsThemBack()
{
    const QString ns = Imarl_Loader::Namespace;
    // WriteLot gets true plus an error text; any other call gets its DataArr echoed back, together
    // with sRezult "ok".
    m_server->setHandler([ns](const RecordedRequest &request) {
        const soap::SoapResponse call = soap::readEnvelope(request.body);
        if (call.element == u"WriteLot") {
            return ScriptedResponse::xml(answer(u"WriteLot"_s, ns,
                                                {SoapValue::boolean(u"return"_s, true),
                                                 SoapValue::string(u"ErrorMes"_s, u"Не указано наименование товара"_s)}));
        }
        // Echo the array back in the multi-reference form older servers use.
        SoapValue ref(u"return"_s);
        // The return part holds only an href to "#1"; the array itself is written outside the
        // response element with id 1, so the client has to resolve the reference.
        ref.addAttribute(QString(), u"href"_s, u"#1"_s);
        SoapValue array = SoapValue::stringArray(u"SOAP-ENC:Array"_s, call.requiredPart(u"DataArr").toStringList());
        array.setXsiType(QString());
        array.addAttribute(QString(), u"id"_s, u"1"_s);
        return ScriptedResponse::xml(soap::writeEnvelope(
            {ns, call.element + u"Response"_s, QString(), {ref, SoapValue::string(u"sRezult"_s, u"ok"_s)}}, {array}));
    });

    auto loader = m_data->loader();
    QString rezult = u"in"_s;
    // rezult goes out as "in" and comes back as "ok", so it is read back as well as sent.
    const QStringList list = loader->GetNsiData2(28, 0, 1, 70, u"71"_s, 4, {u"1"_s, u"Пшеница"_s}, rezult);
    QCOMPARE(list, QStringList({u"1"_s, u"Пшеница"_s}));
    QCOMPARE(rezult, u"ok"_s);

    const RecordedRequest nsi = m_server->requests().constLast();
    // Loader calls use a per-method SOAPAction, unlike the fixed action of the app-server calls.
    QCOMPARE(nsi.header("SOAPAction"), "\"urn:marl_LoaderIntf-Imarl_Loader#GetNsiData2\"");
    QStringList order;
    for (const SoapValue &p : parsed(nsi).parts)
        order << p.name();
    // Parts must go out in exactly this order.
    QCOMPARE(order, QStringList({u"iBidType"_s, u"iFuncType"_s, u"iIdTypeMarket"_s, u"iStartId"_s, u"sParam"_s,
                                 u"iGoodSize"_s, u"DataArr"_s, u"sRezult"_s}));
    QCOMPARE(parsed(nsi).requiredPart(u"sRezult").toString(), u"in"_s);

    QString error;
    // true plus a text means the server took the lot but refused it.
    QVERIFY(loader->WriteLot(28, 1, 4, 1, {u"1"_s, u"x"_s}, QStringList(13, QString()), u"KEY"_s, error));
    QCOMPARE(error, u"Не указано наименование товара"_s);
    const soap::SoapResponse write = parsed(m_server->requests().constLast());
    // All 13 conditions go out even though each one is empty.
    QCOMPARE(write.requiredPart(u"usl_post_arr").toStringList().size(), 13);
    QCOMPARE(write.requiredPart(u"sSessionKey").toString(), u"KEY"_s);
}

void TestGatewayWire::pairsSplitTextAndCode()
{
    // Five items make three pairs: the trailing text without a code gets an empty code.
    const QList<TextCode> pairs = toPairs({u"Зерновые"_s, u"70"_s, u"Масличные"_s, u"71"_s, u"без кода"_s});
    QCOMPARE(pairs.size(), 3);
    QCOMPARE(pairs.at(1).text, u"Масличные"_s);
    QCOMPARE(pairs.at(1).code, u"71"_s);
    QCOMPARE(pairs.at(2).code, QString());
    QVERIFY(toPairs({}).isEmpty());
}

QTEST_GUILESS_MAIN(TestGatewayWire)
#include "test_gateway_wire.moc"
