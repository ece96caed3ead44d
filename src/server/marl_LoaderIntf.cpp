/*
 * Turns each operation of the bid-loader interface into one SOAP call through the client passed to
 * the constructor. Each method builds a request in the interface's namespace, with the default
 * action for its method name, and sends its arguments as named parts in declaration order. Var
 * parameters go out with their current values and are then overwritten from the response part of
 * the same name; if that part is missing, the value that was sent is kept. Methods with a return
 * value take it from the response result. toPairs regroups a flat text/code list into pairs.
 */
#include "server/marl_LoaderIntf.h"

#include "soap/soap_client.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace server {

namespace {

// The action is derived from the namespace and the method name, so a method name spelled
// differently from the server's breaks both the body element and the action. The parameters are
// moved in, and their order is the order of the parts on the wire.
soap::SoapRequest request(const QString &method, QList<SoapValue> parameters)
{
    return {Imarl_Loader::Namespace, method, soap::SoapRequest::defaultAction(Imarl_Loader::Namespace, method),
            std::move(parameters)};
}

// Shorthands that keep the part lists below readable; the name given is the element name sent.
SoapValue integer(const QString &name, int value)
{
    return SoapValue::integer(name, value);
}

SoapValue string(const QString &name, const QString &value)
{
    return SoapValue::string(name, value);
}

// A var parameter the server may leave out of its answer keeps the value sent.
int readInt(const soap::SoapResponse &response, QStringView name, int sent)
{
    // A nil integer part counts as absent, so a server answering xsi:nil leaves the caller's value
    // unchanged instead of converting nil to a number.
    const SoapValue *part = response.part(name);
    return part && !part->isNil() ? part->toInt() : sent;
}

QString readString(const soap::SoapResponse &response, QStringView name, const QString &sent)
{
    // Unlike readInt, a nil part is not treated as absent here: the part's toString() replaces the
    // sent value.
    const SoapValue *part = response.part(name);
    return part ? part->toString() : sent;
}

} // namespace

QStringList Imarl_Loader::GetNsiData(int iFuncType, int iStartId, const QString &sParam, int &iRezult)
{
    // iRezult is sent with whatever the caller holds, as the last part, and is only overwritten
    // afterwards. For example, if the caller passes 7 and the response has no iRezult part, 7
    // stays.
    const auto response = m_rio.call(request(u"GetNsiData"_s, {integer(u"iFuncType"_s, iFuncType),
                                                                integer(u"iStartId"_s, iStartId),
                                                                string(u"sParam"_s, sParam),
                                                                integer(u"iRezult"_s, iRezult)}));
    iRezult = readInt(response, u"iRezult", iRezult);
    return response.result().toStringList();
}

QStringList Imarl_Loader::GetNsiData1(int iFuncType, int iIdTypeMarket, int iStartId, const QString &sParam,
                                      int &iRezult)
{
    const auto response = m_rio.call(request(u"GetNsiData1"_s, {integer(u"iFuncType"_s, iFuncType),
                                                                 integer(u"iIdTypeMarket"_s, iIdTypeMarket),
                                                                 integer(u"iStartId"_s, iStartId),
                                                                 string(u"sParam"_s, sParam),
                                                                 integer(u"iRezult"_s, iRezult)}));
    iRezult = readInt(response, u"iRezult", iRezult);
    return response.result().toStringList();
}

QStringList Imarl_Loader::GetNsiData2(int iBidType, int iFuncType, int iIdTypeMarket, int iStartId,
                                      const QString &sParam, int iGoodSize, const QStringList &DataArr,
                                      QString &sRezult)
{
    // DataArr goes out as a string array. sRezult is both sent and read back, like the integer var
    // parameters.
    const auto response = m_rio.call(request(u"GetNsiData2"_s, {integer(u"iBidType"_s, iBidType),
                                                                 integer(u"iFuncType"_s, iFuncType),
                                                                 integer(u"iIdTypeMarket"_s, iIdTypeMarket),
                                                                 integer(u"iStartId"_s, iStartId),
                                                                 string(u"sParam"_s, sParam),
                                                                 integer(u"iGoodSize"_s, iGoodSize),
                                                                 SoapValue::stringArray(u"DataArr"_s, DataArr),
                                                                 string(u"sRezult"_s, sRezult)}));
    sRezult = readString(response, u"sRezult", sRezult);
    return response.result().toStringList();
}

bool Imarl_Loader::WriteLot(int iBidType, int iIdTypeMarket, int iGoodSize, int iGoodsNumber,
                            const QStringList &DataArr, const QStringList &usl_post_arr, const QString &sSessionKey,
                            QString &ErrorMes)
{
    // ErrorMes is sent as well, so text the caller held before survives when the response omits
    // it. Callers that test it should clear it first.
    const auto response = m_rio.call(request(u"WriteLot"_s, {integer(u"iBidType"_s, iBidType),
                                                              integer(u"iIdTypeMarket"_s, iIdTypeMarket),
                                                              integer(u"iGoodSize"_s, iGoodSize),
                                                              integer(u"iGoodsNumber"_s, iGoodsNumber),
                                                              SoapValue::stringArray(u"DataArr"_s, DataArr),
                                                              SoapValue::stringArray(u"usl_post_arr"_s, usl_post_arr),
                                                              string(u"sSessionKey"_s, sSessionKey),
                                                              string(u"ErrorMes"_s, ErrorMes)}));
    ErrorMes = readString(response, u"ErrorMes", ErrorMes);
    // A true result is the only success signal. ErrorMes is updated whether the result is true or
    // false.
    return response.result().toBool();
}

void Imarl_Loader::GetViewBidCount(const QString &sParams, int &iCount, QString &vsRetStr)
{
    // The result part is never read. Both outputs arrive only through the var parts, and each
    // keeps its sent value when its part is absent.
    const auto response = m_rio.call(request(u"GetViewBidCount"_s, {string(u"sParams"_s, sParams),
                                                                     integer(u"iCount"_s, iCount),
                                                                     string(u"vsRetStr"_s, vsRetStr)}));
    iCount = readInt(response, u"iCount", iCount);
    vsRetStr = readString(response, u"vsRetStr", vsRetStr);
}

void Imarl_Loader::GetViewBidCountN(const QString &sParams, const QString &sFromOff, int &iCount, QString &vsRetStr)
{
    const auto response = m_rio.call(request(u"GetViewBidCountN"_s, {string(u"sParams"_s, sParams),
                                                                      string(u"sFromOff"_s, sFromOff),
                                                                      integer(u"iCount"_s, iCount),
                                                                      string(u"vsRetStr"_s, vsRetStr)}));
    iCount = readInt(response, u"iCount", iCount);
    vsRetStr = readString(response, u"vsRetStr", vsRetStr);
}

QList<TextCode> toPairs(const QStringList &flat)
{
    QList<TextCode> pairs;
    // Rounding up leaves room for a trailing text without a code: 3 items give (3 + 1) / 2 = 2
    // pairs, and 4 items give 2.
    pairs.reserve((flat.size() + 1) / 2);
    for (qsizetype i = 0; i < flat.size(); i += 2)
        pairs.append({flat.at(i), i + 1 < flat.size() ? flat.at(i + 1) : QString()});
    return pairs;
}

} // namespace server
