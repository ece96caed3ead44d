/*
 * Builds and sends the requests the tests make to the simulator's application-server and loader
 * SOAP interfaces, and turns their answers into plain values. Parameter rows made by the small P
 * factories are packed by params() and passed to getRecords or execute. getRecords parses the
 * returned data packet into a DataSet, which recordTexts and allRecords flatten to strings keyed
 * by upper-case field name. lotArray combines a template fetched with getRecords with the caller's
 * rows into the flat array that writeLot sends. Every call goes through the SoapClient the caller
 * passes in, and named answer parts are read with requiredPart.
 */
#include "sim_calls.h"

#include "server/datapacket_reader.h"

using namespace Qt::Literals::StringLiterals;
using server::DataType;
using server::ParamType;
using soap::SoapValue;

namespace simtest {

// Adds each row to the result in list order; rows with repeated names are passed to add as they
// come.
server::Params params(const QList<P> &list)
{
    server::Params result;
    for (const P &p : list)
        result.add(p.name, p.type, p.direction, p.value);
    return result;
}

// The int overload is picked for numbers and the QString one below for text, so in(u"x"_s, 1)
// gives an Integer parameter and in(u"x"_s, u"1"_s) a String one.
P in(const QString &name, int value)
{
    return {name, DataType::Integer, ParamType::Input, value};
}

P in(const QString &name, const QString &value)
{
    return {name, DataType::String, ParamType::Input, value};
}

// An output cursor carries no value of its own, only its name, type and direction.
P cursor(const QString &name)
{
    return {name, DataType::Cursor, ParamType::Output, {}};
}

// Output string starting as a null QString; the filled value comes back in the Params that execute
// or getRecords unpack.
P outString(const QString &name)
{
    return {name, DataType::String, ParamType::Output, QString()};
}

// Output integer starting at 0, returned filled in the unpacked Params like outString.
P outInteger(const QString &name)
{
    return {name, DataType::Integer, ParamType::Output, 0};
}

// Returns the SAS_GetRecords request without sending it. Parts go in the order ProviderName,
// Count, Options, CommandText, Params, OwnerData. Count is fixed at -1, CommandText is empty and
// OwnerData is nil, so only the provider, the parameters and the options vary.
soap::SoapRequest getRecordsRequest(const QString &provider, const server::Params &params, int options)
{
    return {AppServerNs,
            u"SAS_GetRecords"_s,
            AppServerAction,
            {SoapValue::string(u"ProviderName"_s, provider), SoapValue::integer(u"Count"_s, -1),
             SoapValue::integer(u"Options"_s, options), SoapValue::string(u"CommandText"_s, QString()),
             server::packParams(u"Params"_s, params), SoapValue::nil(u"OwnerData"_s)}};
}

RecordsAnswer getRecords(soap::SoapClient &client, const QString &provider, const server::Params &params, int options)
{
    // Sends the request built above, so getRecords and getRecordsRequest always agree on the
    // call's shape.
    const soap::SoapResponse response = client.call(getRecordsRequest(provider, params, options));
    RecordsAnswer answer;
    // The SOAP result is the raw data packet; it is kept as received next to its parsed form.
    answer.packet = response.result().toBytes();
    answer.records = server::readDataPacket(answer.packet);
    // RecsOut and the returned Params come from named parts read with requiredPart, not from the
    // result.
    answer.recsOut = response.requiredPart(u"RecsOut").toInt();
    answer.params = server::unpackParams(response.requiredPart(u"Params"));
    return answer;
}

// Same call shape as getRecords for SAS_Execute, without Count and Options; only the returned
// Params are read, and nothing is parsed from the result.
server::Params execute(soap::SoapClient &client, const QString &provider, const server::Params &params)
{
    const soap::SoapResponse response = client.call(
        {AppServerNs,
         u"SAS_Execute"_s,
         AppServerAction,
         {SoapValue::string(u"ProviderName"_s, provider), SoapValue::string(u"CommandText"_s, QString()),
          server::packParams(u"Params"_s, params), SoapValue::nil(u"OwnerData"_s)}});
    return server::unpackParams(response.requiredPart(u"Params"));
}

soap::SoapRequest loaderRequest(const QString &method, QList<SoapValue> parameters)
{
    // Loader calls derive the SOAPAction from LoaderNs and the method through defaultAction, where
    // the app-server calls use the fixed AppServerAction. The parameters are moved into the
    // request.
    return {LoaderNs, method, soap::SoapRequest::defaultAction(LoaderNs, method), std::move(parameters)};
}

// Maps each field's upper-cased name to that field's text in the given record. Two fields whose
// names differ only in case collide, and the later one wins because QHash::insert replaces. The
// record must be below recordCount.
QHash<QString, QString> recordTexts(const server::DataSet &records, qsizetype record)
{
    QHash<QString, QString> texts;
    for (int field = 0; field < records.fieldCount(); ++field)
        texts.insert(records.fields().at(field).name.toUpper(), records.valueText(record, field));
    return texts;
}

// One map per record, appended in index order from 0 to recordCount - 1.
QList<QHash<QString, QString>> allRecords(const server::DataSet &records)
{
    QList<QHash<QString, QString>> rows;
    for (qsizetype r = 0; r < records.recordCount(); ++r)
        rows.append(recordTexts(records, r));
    return rows;
}

// Fetches the odpUniTemplate rows for bidType on market type 1; each template record describes one
// column by its ID and NAME. For every caller row and every column it appends the pair (column ID,
// the row's value under that NAME), so data holds 2 × columns × rows strings. Example: a 3-record
// template and 2 rows give columns 3 and 12 strings. A NAME missing from the row yields an empty
// string, the QHash::value default.
LotRows lotArray(soap::SoapClient &client, int bidType, const QList<QHash<QString, QString>> &rows)
{
    const RecordsAnswer tpl = getRecords(client, u"odpUniTemplate"_s,
                                         params({in(u"id_bid_type"_s, bidType), in(u"id_type_market"_s, 1),
                                                 cursor(u"vpCursor"_s)}));
    LotRows lot;
    lot.columns = int(tpl.records.recordCount());
    for (const QHash<QString, QString> &row : rows) {
        // Upper-cases the caller's keys once per row, so mixed-case keys such as price_without_nds
        // in validLot match the template's NAME, which is upper-cased too.
        QHash<QString, QString> upper;
        for (auto it = row.begin(); it != row.end(); ++it)
            upper.insert(it.key().toUpper(), it.value());
        for (qsizetype r = 0; r < tpl.records.recordCount(); ++r) {
            // recordTexts is rebuilt for each template record on every caller row; the template
            // does not change between rows.
            const QHash<QString, QString> field = recordTexts(tpl.records, r);
            lot.data << field.value(u"ID"_s) << upper.value(field.value(u"NAME"_s).toUpper());
        }
    }
    return lot;
}

// Keys mix upper and lower case; lotArray upper-cases both sides, so the case does not matter
// there. Decimals use a comma. The amounts agree: 500 less 3.5% is 482.5, times 120.5 is 58141.25,
// and adding 20% (11628.25) gives 69769.5. id_trader is built from DemoTrader.
QHash<QString, QString> validLot()
{
    return {
        {u"NAME_GOOD"_s, u"Арматура стальная А500С"_s},
        {u"CODE_GOOD"_s, u"2802"_s},
        {u"ID_OKRB"_s, u"24.10.62.120"_s},
        {u"STAT_CODE_53"_s, u"24.10.62.120"_s},
        {u"NAME_UNIT"_s, u"т"_s},
        {u"ID_NAPRAV"_s, u"покупка"_s},
        {u"IS_TRADE_ANALOGUES"_s, u"Да"_s},
        {u"LOT_VALUE"_s, u"120,5"_s},
        {u"CODE_VAL_QUOTA"_s, u"USD"_s},
        {u"STAT_CODE_55"_s, u"840"_s},
        {u"PRECISION_QUOTA"_s, u"2"_s},
        {u"PRICE_QUOTA"_s, u"500"_s},
        {u"START_RATE_BONUS_DISCOUNT"_s, u"-3,5"_s},
        {u"VAL_NAME_ENG"_s, u"USD"_s},
        {u"STAT_CODE_13"_s, u"840"_s},
        {u"PRECISION"_s, u"2"_s},
        {u"START_PRICE"_s, u"482,5"_s},
        {u"price_without_nds"_s, u"58141,25"_s},
        {u"ACT"_s, u"20%"_s},
        {u"STAT_CODE_16"_s, u"20"_s},
        {u"SUM_NDS"_s, u"11628,25"_s},
        {u"price_with_nds"_s, u"69769,5"_s},
        {u"USL_OPL"_s, u"Предоплата 100% партии товара в течение 5 банковских дней с даты регистрации биржевой сделки"_s},
        {u"delivery_period"_s, u"в течение 30 календарных дней с даты регистрации биржевой сделки"_s},
        {u"IS_SUBLOTS"_s, u"False"_s},
        {u"name_fclient"_s, u"ОАО «Металлург»"_s},
        {u"name_client"_s, u"1001017"_s},
        {u"id_session"_s, u"512"_s},
        {u"name_trader"_s, u"Иванов Иван Иванович"_s},
        {u"id_trader"_s, QString::number(DemoTrader)},
        {u"name_saler"_s, u"ОАО «Металлург»"_s},
        {u"id_saler"_s, u"1001"_s},
        {u"id_stat_group"_s, u"28"_s},
        {u"id_type_market"_s, u"1"_s},
    };
}

QHash<QString, QString> validSubLot()
{
    // Starts from validLot and changes only the good, its code and the quantity, so the sub-lot
    // keeps the session, trader and price fields of the main lot.
    QHash<QString, QString> row = validLot();
    row[u"NAME_GOOD"_s] = u"Катанка стальная"_s;
    row[u"CODE_GOOD"_s] = u"2804"_s;
    row[u"LOT_VALUE"_s] = u"40"_s;
    return row;
}

QStringList validPaymentTerms()
{
    // Thirteen strings in all: six set values followed by seven empty ones, sent by writeLot as
    // usl_post_arr.
    return {u"1"_s, u"100"_s, u"5"_s, u"1"_s, u"1"_s, u"0"_s, QString(), QString(), QString(), QString(), QString(),
            QString(), QString()};
}

WriteAnswer writeLot(soap::SoapClient &client, int bidType, int market, const QStringList &data, int rows,
                     const QStringList &terms, const QString &key, int goodSize)
{
    // Sends the loader's WriteLot. iGoodSize is data.size() when goodSize is negative, which is
    // the header's default of -1: lotArray output with 3 columns and 2 rows gives 12. iGoodsNumber
    // is rows as passed, not derived from data. ErrorMes goes out empty.
    const soap::SoapResponse response = client.call(loaderRequest(
        u"WriteLot"_s,
        {SoapValue::integer(u"iBidType"_s, bidType), SoapValue::integer(u"iIdTypeMarket"_s, market),
         SoapValue::integer(u"iGoodSize"_s, goodSize < 0 ? data.size() : goodSize),
         SoapValue::integer(u"iGoodsNumber"_s, rows), SoapValue::stringArray(u"DataArr"_s, data),
         SoapValue::stringArray(u"usl_post_arr"_s, terms), SoapValue::string(u"sSessionKey"_s, key),
         SoapValue::string(u"ErrorMes"_s, QString())}));
    // processed is the SOAP result read as a bool; the message is the ErrorMes part of the answer.
    return {response.result().toBool(), response.requiredPart(u"ErrorMes").toString()};
}

int bidCount(soap::SoapClient &client, const QString &params, const QString &fromOff, QString *message)
{
    // GetViewBidCountN is sent with iCount 0 and an empty vsRetStr, and both are read back from
    // the answer.
    const soap::SoapResponse response = client.call(
        loaderRequest(u"GetViewBidCountN"_s,
                      {SoapValue::string(u"sParams"_s, params), SoapValue::string(u"sFromOff"_s, fromOff),
                       SoapValue::integer(u"iCount"_s, 0), SoapValue::string(u"vsRetStr"_s, QString())}));
    // The text is read only when a pointer is given, but iCount is read with requiredPart in every
    // case.
    if (message)
        *message = response.requiredPart(u"vsRetStr").toString();
    return response.requiredPart(u"iCount").toInt();
}

soap::SoapValue inlineRecord(const QString &name, const QString &prefix, const QString &type, const QString &ns,
                             const QList<soap::SoapValue> &properties)
{
    // Creates the empty record with its type, namespace and prefix, then appends each property in
    // the order of the list.
    soap::SoapValue value = soap::SoapValue::record(name, type, ns, prefix);
    for (const soap::SoapValue &property : properties)
        value.append(property);
    return value;
}

} // namespace simtest
