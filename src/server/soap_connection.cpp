/*
 * Implements the two calls of the remote-dataset interface over a SoapClient owned by the
 * connection, with an inflating response hook installed at construction. Both calls send the
 * provider name, empty command text, the packed parameters and nil owner data, then merge any
 * returned Params part into the caller's list. getRecords also sends a record count and options
 * and returns the data packet bytes.
 */
#include "server/soap_connection.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace server {

namespace {

// Options of SAS_GetRecords: metadata with the records; bit 4 asks for an XML packet.
constexpr int MetaDataOption = 1;
constexpr int XmlOption = 4;

} // namespace

SoapConnection::SoapConnection()
{
    // The hook is installed once, so every call, including those made through client(), has its
    // responses passed through it.
    m_client.setResponseHook(soap::inflatingResponseHook());
}

QByteArray SoapConnection::getRecords(const QString &providerName, Params &params)
{
    const soap::SoapRequest request {Namespace, u"SAS_GetRecords"_s, Action,
                                     {SoapValue::string(u"ProviderName"_s, providerName),
                                      SoapValue::integer(u"Count"_s, -1),
                                      SoapValue::integer(u"Options"_s, MetaDataOption | (m_xmlPackets ? XmlOption : 0)),
                                      SoapValue::string(u"CommandText"_s, QString()),
                                      packParams(u"Params"_s, params),
                                      SoapValue::nil(u"OwnerData"_s)}};
    const soap::SoapResponse response = m_client.call(request);
    // Output parameters are merged before the result is looked at, so they arrive even when no
    // packet follows.
    if (const SoapValue *returned = response.part(u"Params"))
        mergeReturnedParams(params, unpackParams(*returned));
    const SoapValue &packet = response.result();
    // A nil result gives an empty QByteArray.
    if (packet.isNil())
        return {};
    // The packet travels as a byte array (base64); a server may send XML packet text as is.
    return packet.typeName() == u"string" ? packet.text().toUtf8() : packet.toBytes();
}

void SoapConnection::execute(const QString &providerName, Params &params)
{
    const soap::SoapRequest request {Namespace, u"SAS_Execute"_s, Action,
                                     {SoapValue::string(u"ProviderName"_s, providerName),
                                      SoapValue::string(u"CommandText"_s, QString()),
                                      packParams(u"Params"_s, params),
                                      SoapValue::nil(u"OwnerData"_s)}};
    const soap::SoapResponse response = m_client.call(request);
    if (const SoapValue *returned = response.part(u"Params"))
        mergeReturnedParams(params, unpackParams(*returned));
}

void mergeReturnedParams(Params &params, const Params &returned)
{
    // Say params is [A=1, B=2] and returned is [b=5, C=7]. B gets the value 5 and keeps its own
    // name spelling, type and size, because only the value is copied. C is appended with all of
    // its fields.
    for (const Param &r : returned.list()) {
        if (Param *mine = params.find(r.name))
            mine->value = r.value;
        else
            params.list().append(r);
    }
}

} // namespace server
