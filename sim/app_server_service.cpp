/*
 * Answers the IAppServerSOAP calls by dispatching on the method name. Three handlers look up a
 * named provider in the catalog, run it with the parameters the caller sent, and pack its records
 * and output parameters into the SOAP answer. getRecords, execute and getParams each resolve the
 * provider first through providerOf, so an unknown name fails before anything runs. getRecords and
 * execute also refuse a caller-supplied command text before running. Records become a binary or
 * XML data packet trimmed to the requested Count, and the answers of those three handlers each end
 * with a nil OwnerData.
 */
#include "sim/app_server_service.h"

#include "server/datapacket_writer.h"
#include "server/packed_params.h"
#include "sim/providers.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace sim {

namespace {

// Options of SAS_GetRecords.
constexpr int ResetOption = 2;
// Either XML bit in Options selects the XML packet writer in getRecords; with neither bit set the
// packet is binary.
constexpr int XmlOption = 4;
constexpr int XmlUtf8Option = 8;
// Stamped as the VarArrayType attribute on the base64 record packet that getRecords returns.
constexpr int VarArrayOfByte = 0x2000 | 17;

// Reads ProviderName from the call; a name the catalog cannot find throws a UserError quoting it,
// so callers always get a valid reference.
const Provider &providerOf(const ProviderCatalog &providers, const SoapCall &call)
{
    const QString name = call.string(u"ProviderName");
    const Provider *provider = providers.find(name);
    if (!provider)
        throw platform::UserError(u"Провайдер «%1» не найден на сервере приложений"_s.arg(name));
    return *provider;
}

// Only a non-blank CommandText is refused: an absent value or one of whitespace alone passes.
void refuseCommandText(const Provider &provider, const SoapCall &call)
{
    // Providers run only their own statements.
    if (const SoapValue *text = call.find(u"CommandText"); text && !text->toString().trimmed().isEmpty())
        throw platform::UserError(u"Провайдер «%1» не принимает текст команды"_s.arg(provider.name));
}

// Without a Params value the provider gets an empty set and runs with its declared parameters
// only.
server::Params sentParams(const SoapCall &call)
{
    const SoapValue *params = call.find(u"Params");
    return params ? server::unpackParams(*params) : server::Params();
}

// The first `count` records; a positive Count limits the packet.
server::DataSet firstRecords(const server::DataSet &records, int count)
{
    // For example, Count 0 or -1 returns every record, Count 10 over 5 records returns all 5, and
    // Count 3 over 10 records copies records 0 to 2.
    if (count <= 0 || records.recordCount() <= count)
        return records;
    // The copy keeps the source's fields and takes the values field by field.
    server::DataSet limited;
    limited.setFields(records.fields());
    for (qsizetype record = 0; record < count; ++record) {
        limited.appendRecord();
        for (int field = 0; field < records.fieldCount(); ++field)
            limited.setValue(record, field, records.value(record, field));
    }
    // Moves the copy's cursor back to its first record after the appends.
    limited.first();
    return limited;
}

} // namespace

// Unknown methods are a ClientFault, while the three known but unsupported ones are a UserError.
// SAS_GetProviderNames needs no provider and is answered inline.
SoapAnswer AppServerService::invoke(const SoapCall &call)
{
    const QString &method = call.method();
    if (method == u"SAS_GetRecords")
        return getRecords(call);
    if (method == u"SAS_Execute")
        return execute(call);
    if (method == u"SAS_GetParams")
        return getParams(call);
    if (method == u"SAS_GetProviderNames") {
        SoapAnswer answer;
        answer.addStringArray(u"return"_s, m_providers.names());
        return answer;
    }
    if (method == u"SAS_ApplyUpdates" || method == u"SAS_DataRequest" || method == u"SAS_RowRequest")
        throw platform::UserError(u"Метод %1 не поддерживается сервером приложений"_s.arg(method));
    throw ClientFault(u"Метод %1 не найден в интерфейсе IAppServerSOAP"_s.arg(method));
}

SoapAnswer AppServerService::getRecords(const SoapCall &call)
{
    const Provider &provider = providerOf(m_providers, call);
    const int count = call.integer(u"Count");
    const int options = call.integer(u"Options");
    SoapAnswer answer;

    // Closing a client dataset sends a reset without records; there is nothing to answer.
    if ((options & ResetOption) && count == 0) {
        answer.add(SoapValue::nil(u"return"_s));
        answer.add(SoapValue::integer(u"RecsOut"_s, 0));
        answer.add(SoapValue::nil(u"Params"_s));
        answer.add(SoapValue::nil(u"OwnerData"_s));
        return answer;
    }
    refuseCommandText(provider, call);
    if (!provider.opensRecords)
        throw platform::UserError(u"Провайдер «%1» не возвращает записей; его можно только выполнить"_s.arg(provider.name));

    // The provider gets its declared parameters together with the values the caller sent.
    const ProviderOutput output = provider.run(ProviderInput(provider.name, provider.params, sentParams(call)));
    const server::DataSet records = firstRecords(output.records, count);
    const QByteArray packet = (options & (XmlOption | XmlUtf8Option)) ? server::writeXmlPacket(records)
                                                                       : server::writeBinaryPacket(records);
    SoapValue result = SoapValue::base64(u"return"_s, packet);
    result.addAttribute(server::BorlandTypesNamespace, u"VarArrayType"_s, QString::number(VarArrayOfByte));
    answer.add(result);
    // RecsOut counts the trimmed records: Count 3 over 10 records reports 3.
    answer.add(SoapValue::integer(u"RecsOut"_s, records.recordCount()));
    answer.add(server::packParams(u"Params"_s, provider.outputs(output)));
    answer.add(SoapValue::nil(u"OwnerData"_s));
    return answer;
}

// Unlike getRecords, this handler does not check opensRecords. Any provider can be executed, and
// only its output parameters come back.
SoapAnswer AppServerService::execute(const SoapCall &call)
{
    const Provider &provider = providerOf(m_providers, call);
    refuseCommandText(provider, call);
    const ProviderOutput output = provider.run(ProviderInput(provider.name, provider.params, sentParams(call)));
    SoapAnswer answer;
    answer.add(server::packParams(u"Params"_s, provider.outputs(output)));
    answer.add(SoapValue::nil(u"OwnerData"_s));
    return answer;
}

// Runs nothing: it reports each declared parameter's name, type and direction without values.
SoapAnswer AppServerService::getParams(const SoapCall &call)
{
    const Provider &provider = providerOf(m_providers, call);
    server::Params params;
    for (const ParamDecl &decl : provider.params)
        params.add(decl.name, decl.type, decl.direction);
    SoapAnswer answer;
    answer.add(server::packParams(u"return"_s, params));
    answer.add(SoapValue::nil(u"OwnerData"_s));
    return answer;
}

} // namespace sim
