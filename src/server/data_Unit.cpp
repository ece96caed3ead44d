/*
 * Builds and runs the provider requests of the data module. Each request method empties its client
 * dataset, adds its parameters by name with their direction, then opens the dataset for records or
 * executes it for output parameters, whose text the caller reads back. The constructor wires the
 * loader client with its response hook and send-once action, declares the parameter lists that
 * callers fill by position, and gives the in-memory payment-terms dataset its fields.
 * setApplicationServer and setProxy configure both SOAP clients the same way.
 */
#include "server/data_Unit.h"

#include "soap/envelope_writer.h"
#include "soap/server_number.h"

using namespace Qt::Literals::StringLiterals;

namespace server {

namespace {

// Short names for the parameter directions used in every list below.
constexpr auto In = ParamType::Input;
constexpr auto Out = ParamType::Output;

// Every request but the fixed-list ones starts from an empty list, so a repeated request
// never sends a parameter twice.
Params &rebuild(ClientDataSet &dataSet)
{
    dataSet.close();
    dataSet.params().clear();
    return dataSet.params();
}

// Adds the output cursor the records come back through; most providers take "vpCursor", while the
// lot-detail and view requests pass "VpCursor".
void addCursor(Params &params, const QString &name = u"vpCursor"_s)
{
    params.add(name, DataType::Cursor, Out);
}

// The server's message comes back in this text parameter. It goes out as an empty text,
// never as a null, which a provider's string parameter reads as something else.
void addMessageText(Params &params, const QString &name)
{
    params.add(name, DataType::String, Out, u""_s);
}

// Shared by the current and archive session lists, whose datasets name the same provider.
void sessionsRequest(ClientDataSet &dataSet, const QString &fromOff)
{
    Params &p = rebuild(dataSet);
    p.add(u"vFromOff"_s, DataType::String, In, fromOff);
    addCursor(p);
    dataSet.open();
}

// Used by both payment-moment datasets, which name the same provider; the list is built bid type,
// percent, volume, prepayment, not in the order of the arguments.
void momentRequest(ClientDataSet &dataSet, int bidType, const QString &percent, int prepayment, const QString &volume)
{
    Params &p = rebuild(dataSet);
    p.add(u"viIdBidType"_s, DataType::Integer, In, bidType);
    p.add(u"vsPercent"_s, DataType::String, In, percent);
    p.add(u"vsVolume"_s, DataType::String, In, volume);
    p.add(u"viIdPrep"_s, DataType::Integer, In, prepayment);
    addCursor(p);
    dataSet.open();
}

// Shared by the two lot-detail requests; unlike addMessageText, "VsRetStr" is added here with no
// value.
void lotDetailsRequest(ClientDataSet &dataSet, int idGood, int idSession, const QString &fromOff)
{
    Params &p = rebuild(dataSet);
    p.add(u"VNIDGOOD"_s, DataType::Integer, In, idGood);
    p.add(u"VNIDSESSION"_s, DataType::Integer, In, idSession);
    p.add(u"vsFromOff"_s, DataType::String, In, fromOff);
    addCursor(p, u"VpCursor"_s);
    p.add(u"VsRetStr"_s, DataType::String, Out);
    dataSet.open();
}

} // namespace

Tdata_Mod::Tdata_Mod(QObject *parent) : QObject(parent)
{
    setObjectName(u"data_Mod"_s);
    // Loader responses go through the inflating hook before they are parsed.
    HTTPRIO1.setResponseHook(soap::inflatingResponseHook());
    // A lot the server stored but whose answer was lost must not go out again unasked.
    soap::TransportSettings loaderSettings = HTTPRIO1.transport().settings();
    // The settings are copied, changed and written back whole, so the other transport settings
    // stay as they were.
    loaderSettings.sendOnceActions = {soap::SoapRequest::defaultAction(Imarl_Loader::Namespace, u"WriteLot"_s).toUtf8()};
    HTTPRIO1.transport().setSettings(loaderSettings);

    // Fixed lists: declared once; callers set the values by position and open.
    firm_name_CDS.params().add(u"id_firm"_s, DataType::Integer, In);
    firm_name_CDS.params().add(u"id_trader"_s, DataType::Integer, In);
    cdsGetClientToBrokerAgreements.params().add(u"reg_number"_s, DataType::String, In);
    cdsGetClientToBrokerAgreements.params().add(u"id_firm"_s, DataType::Integer, In);
    cdsUniViewTemplate.params().add(u"one"_s, DataType::Integer, In);

    // Each pair becomes one field of usl_opl_db_CDS, in this order.
    const QList<std::pair<QString, FieldType>> paymentTermFields {
        {u"id_good"_s, FieldType::Integer},           {u"deliveries"_s, FieldType::Integer},
        {u"prepayment"_s, FieldType::Integer},        {u"prepayment_term"_s, FieldType::Integer},
        {u"prepayment_moment"_s, FieldType::Integer}, {u"prepayment_day"_s, FieldType::Integer},
        {u"deferred_1"_s, FieldType::Integer},        {u"deferred_term_1"_s, FieldType::Integer},
        {u"deferred_2"_s, FieldType::Integer},        {u"deferred_term_2"_s, FieldType::Integer},
        {u"deferred_moment"_s, FieldType::Integer},   {u"deferred_day"_s, FieldType::Integer},
        {u"prepayment_date"_s, FieldType::String},    {u"deferred_date"_s, FieldType::String},
        {u"prepayment_term_type"_s, FieldType::Integer}, {u"deferred_term_type"_s, FieldType::Integer},
    };
    QList<FieldDef> fields;
    for (const auto &[name, type] : paymentTermFields) {
        FieldDef field;
        field.name = name;
        field.type = type;
        // The two *_date fields are strings of size 12; integer fields keep size 0.
        field.size = type == FieldType::String ? 12 : 0;
        fields.append(field);
    }
    usl_opl_db_CDS.setFields(fields);
}

Tdata_Mod::~Tdata_Mod() = default;

void Tdata_Mod::setApplicationServer(const QString &basePath)
{
    // Both clients get the same address: base path "X" gives "X/soap/Imarl_Loader".
    const QUrl url(basePath + u"/soap/Imarl_Loader"_s);
    SoapConnection1.client().setUrl(url);
    HTTPRIO1.setUrl(url);
}

void Tdata_Mod::setProxy(const QString &proxy, const QString &userName, const QString &password)
{
    // Both clients get identical proxy settings, and desktopProxy is turned on whatever proxy text
    // is given.
    for (soap::SoapClient *client : {&SoapConnection1.client(), &HTTPRIO1}) {
        soap::TransportSettings settings = client->transport().settings();
        settings.proxy = proxy;
        settings.proxyUserName = userName;
        settings.proxyPassword = password;
        settings.desktopProxy = true;
        client->transport().setSettings(settings);
    }
}

void Tdata_Mod::GetSessionsData(const QString &sFromOff)
{
    sessionsRequest(sessions_CDS, sFromOff);
}

void Tdata_Mod::GetArchSessionsData(const QString &sFromOff)
{
    sessionsRequest(arch_sess_CDS, sFromOff);
}

void Tdata_Mod::GetGetClientPowerData(int iIdTrader, int iSession)
{
    // Rebuilt on each call, so a second call for another trader sends only the new values.
    Params &p = rebuild(client_power_CDS);
    p.add(u"id_trader"_s, DataType::Integer, In, iIdTrader);
    p.add(u"id_session"_s, DataType::Integer, In, iSession);
    addCursor(p);
    client_power_CDS.open();
}

void Tdata_Mod::GetBidTemplateParams(int iIdBidType, int iIdTypeMarket)
{
    Params &p = rebuild(cdsUniTemplate);
    p.add(u"id_bid_type"_s, DataType::Integer, In, iIdBidType);
    p.add(u"id_type_market"_s, DataType::Integer, In, iIdTypeMarket);
    addCursor(p);
    cdsUniTemplate.open();
}

void Tdata_Mod::GetFirmBranchData(int id_trader, int id_firm, int id_firm_client)
{
    Params &p = rebuild(firm_branch_CDS);
    p.add(u"id_trader"_s, DataType::Integer, In, id_trader);
    p.add(u"id_firm"_s, DataType::Integer, In, id_firm);
    p.add(u"id_firm_client"_s, DataType::Integer, In, id_firm_client);
    addCursor(p);
    firm_branch_CDS.open();
}

void Tdata_Mod::GetUslOplMoment(int viIdZajav, const QString &vsPercent, int viIdPrep, const QString &vsVolume)
{
    momentRequest(usl_opl_moment_CDS, viIdZajav, vsPercent, viIdPrep, vsVolume);
}

void Tdata_Mod::GetUslOplDelayMoment(int viIdZajav, const QString &vsPercent, int viIdPrep, const QString &vsVolume)
{
    momentRequest(usl_opl_delay_moment_CDS, viIdZajav, vsPercent, viIdPrep, vsVolume);
}

// vFromOFF goes out as an integer here, while the other requests send their from-off value as
// text.
void Tdata_Mod::GetUslOplFromDB(int viIdGood, int vFromOFF)
{
    Params &p = rebuild(get_usl_opl_db_CDS);
    p.add(u"viIdGood"_s, DataType::Integer, In, viIdGood);
    p.add(u"vFromOFF"_s, DataType::Integer, In, vFromOFF);
    addCursor(p);
    get_usl_opl_db_CDS.open();
}

void Tdata_Mod::GetTermData(int viIdDelivMethod)
{
    Params &p = rebuild(term_CDS);
    p.add(u"viIdDelivMethod"_s, DataType::Integer, In, viIdDelivMethod);
    addCursor(p);
    term_CDS.open();
}

void Tdata_Mod::GetDelivMethodData()
{
    // This provider takes no input, only the cursor.
    addCursor(rebuild(GetDelivMethod_CDS));
    GetDelivMethod_CDS.open();
}

void Tdata_Mod::GetNameOkrb(int iIdGood, const QString &sFromOff)
{
    Params &p = rebuild(cdsGetNameOkrb);
    p.add(u"viIdGood"_s, DataType::Integer, In, iIdGood);
    p.add(u"vsFromOff"_s, DataType::String, In, sFromOff);
    addCursor(p);
    cdsGetNameOkrb.open();
}

// Declares the conversion list without values; GetConvertCurrencyData calls it first, so each
// conversion starts from a fresh list.
void Tdata_Mod::CreateGetConvertCurrencyParams()
{
    Params &p = rebuild(cdsConvertCurrency);
    p.add(u"vCurrencyFrom"_s, DataType::Integer, In);
    p.add(u"vCurrencyTo"_s, DataType::Integer, In);
    p.add(u"vsNumber"_s, DataType::String, In);
    p.add(u"vnResult"_s, DataType::String, Out);
}

void Tdata_Mod::GetConvertCurrencyData(int vCurrencyFrom, int vCurrencyTo, double &vnResult, const QString &vsNumber)
{
    CreateGetConvertCurrencyParams();
    Params &p = cdsConvertCurrency.params();
    // Values are set by name after the list is declared, so byName finds each one.
    p.byName(u"vCurrencyFrom").value = vCurrencyFrom;
    p.byName(u"vCurrencyTo").value = vCurrencyTo;
    p.byName(u"vsNumber").value = vsNumber;
    // Executed rather than opened: the answer is the output text "vnResult", not records.
    cdsConvertCurrency.execute();
    // The number comes back as text and is turned into a double by soap::parseServerNumber.
    vnResult = soap::parseServerNumber(p.byName(u"vnResult").value.toString());
}

void Tdata_Mod::GetVgDataTemplate(int idGood, int idSession, const QString &fromOff)
{
    lotDetailsRequest(cdsGetVgDataTemplate, idGood, idSession, fromOff);
}

void Tdata_Mod::GetVgFirmData(int idGood, int idSession, const QString &fromOff)
{
    lotDetailsRequest(cdsGetVgFirmData, idGood, idSession, fromOff);
}

void Tdata_Mod::GetDBEditLot(const QString &idGood, const QString &addGood, const QString &isMyLot,
                             const QString &fromOff)
{
    Params &p = rebuild(cdsGetDBEditLot);
    p.add(u"VSIDGOOD"_s, DataType::String, In, idGood);
    p.add(u"VSADDGOOD"_s, DataType::String, In, addGood);
    p.add(u"VSISMYLOT"_s, DataType::String, In, isMyLot);
    p.add(u"VSFROMOFF"_s, DataType::String, In, fromOff);
    addCursor(p);
    addMessageText(p, u"vsRetStr"_s);
    cdsGetDBEditLot.open();
}

int Tdata_Mod::DelLot(int idGood, int idGroup, int idSel, const QString &idu, const QString &sessionKey,
                      QString &message)
{
    // Run with execute, so no records are read; the answer is the two output parameters.
    Params &p = rebuild(cdsDelLot);
    p.add(u"VNIDGOOD"_s, DataType::Integer, In, idGood);
    p.add(u"VNIDGROUP"_s, DataType::Integer, In, idGroup);
    p.add(u"VNIDSEL"_s, DataType::Integer, In, idSel);
    p.add(u"VSIDU"_s, DataType::String, In, idu);
    p.add(u"VSSESSIONKEY"_s, DataType::String, In, sessionKey);
    addMessageText(p, u"VsRetStr"_s);
    // VNRET goes out as 0 and may come back null.
    p.add(u"VNRET"_s, DataType::Integer, Out, 0);
    cdsDelLot.execute();
    message = p.byName(u"VsRetStr").value.toString();
    const QVariant ret = p.byName(u"VNRET").value;
    // A null VNRET counts as 0; otherwise its text is parsed and passed through int(), so the text
    // "2" gives 2.
    return ret.isNull() ? 0 : int(soap::parseServerNumber(ret.toString()));
}

std::unique_ptr<ClientDataSet> Tdata_Mod::createViewDataSet()
{
    // Each call makes a new dataset that the caller owns, separate from the member datasets, so
    // several views can page at once.
    return std::make_unique<ClientDataSet>(SoapConnection1, u"odpViewN"_s);
}

void Tdata_Mod::OpenViewPage(ClientDataSet &view, const QString &vsParams, const QString &vsFromOff, int first,
                             int last)
{
    // Static because it only touches the view passed in; VNFIRST and VNLAST bound the page the
    // provider returns.
    Params &p = rebuild(view);
    p.add(u"VSPARAMS"_s, DataType::String, In, vsParams);
    p.add(u"vsFromOff"_s, DataType::String, In, vsFromOff);
    p.add(u"VNFIRST"_s, DataType::Integer, In, first);
    p.add(u"VNLAST"_s, DataType::Integer, In, last);
    addCursor(p, u"VpCursor"_s);
    addMessageText(p, u"VsRetStr"_s);
    view.open();
}

} // namespace server
