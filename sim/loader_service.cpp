/*
 * Answers the SOAP methods of the Imarl_Loader interface, dispatching on the method name. The
 * reference-list calls read their parameters, fetch (text, code) pairs from m_lists and return
 * them flattened into one string array. WriteLot copies its parameters into a WriteLotRequest for
 * m_lots and reports whether it was processed, with a message. The bid-count calls parse the view
 * filter against the bids view template and let m_lots count the matching lots. An unknown method
 * name, or a DataArr whose size differs from iGoodSize, ends in a ClientFault.
 */
#include "sim/loader_service.h"

#include "sim/database.h"
#include "sim/lot_store.h"
#include "sim/reference_lists.h"
#include "sim/templates.h"
#include "sim/view_selection.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace sim {

namespace {

// The selector word the views send for the archive.
bool isArchive(const QString &fromOff)
{
    // Example: " yes " counts as the archive; any other word, empty included, means the current
    // lots.
    return fromOff.trimmed().compare(u"YES", Qt::CaseInsensitive) == 0;
}

} // namespace

SoapAnswer LoaderService::invoke(const SoapCall &call)
{
    const QString &method = call.method();
    if (method == u"GetNsiData")
        return getNsiData(call);
    if (method == u"GetNsiData1")
        return getNsiData1(call);
    if (method == u"GetNsiData2")
        return getNsiData2(call);
    if (method == u"WriteLot")
        return writeLot(call);
    if (method == u"GetViewBidCount")
        return getViewBidCount(call, false);
    if (method == u"GetViewBidCountN")
        return getViewBidCount(call, true);
    // The fault names the method that was asked for.
    throw ClientFault(u"Метод %1 не найден в интерфейсе Imarl_Loader"_s.arg(method));
}

// Parameters read only to check them (iFuncType, the market) must still be well formed.
SoapAnswer LoaderService::getNsiData(const SoapCall &call)
{
    call.integer(u"iFuncType");
    const int startId = call.integer(u"iStartId");
    const QString list = call.string(u"sParam").trimmed();
    // sParam holds the list's number as text; text that is not a number gives 0. This variant
    // passes no row context.
    const QList<TextCode> pairs = m_lists.list(list.toInt(), startId, {});
    SoapAnswer answer;
    answer.addStringArray(u"return"_s, flatten(pairs));
    // iRezult counts the pairs returned.
    answer.add(SoapValue::integer(u"iRezult"_s, pairs.size()));
    return answer;
}

SoapAnswer LoaderService::getNsiData1(const SoapCall &call)
{
    call.integer(u"iFuncType");
    const int market = call.integer(u"iIdTypeMarket");
    const int startId = call.integer(u"iStartId");
    const int list = call.string(u"sParam").trimmed().toInt();
    // Only the goods-group list depends on the market; the other lists ignore iIdTypeMarket.
    const QList<TextCode> pairs = list == dict::GoodsGroups ? m_lists.goodsGroups(market) : m_lists.list(list, startId, {});
    SoapAnswer answer;
    answer.addStringArray(u"return"_s, flatten(pairs));
    answer.add(SoapValue::integer(u"iRezult"_s, pairs.size()));
    return answer;
}

SoapAnswer LoaderService::getNsiData2(const SoapCall &call)
{
    const int bidType = call.integer(u"iBidType");
    call.integer(u"iFuncType");
    call.integer(u"iIdTypeMarket");
    const int startId = call.integer(u"iStartId");
    const int list = call.string(u"sParam").trimmed().toInt();
    const int goodSize = call.integer(u"iGoodSize");
    const QStringList data = call.stringList(u"DataArr");
    // Checked before the pairs are read, so DataArr must have exactly iGoodSize elements.
    if (data.size() != goodSize)
        throw ClientFault(u"Размер массива DataArr (%1) не равен iGoodSize (%2)"_s.arg(data.size()).arg(goodSize));

    // The focused row comes as (field id, value) pairs; lists such as the precision of a
    // currency depend on it.
    const BidTemplate tpl = loadBidTemplate(m_db, bidType);
    QHash<QString, QString> row;
    // Example: DataArr {"12", "RUB", "40", "x"} stores "RUB" under the upper-cased name of field
    // 12, if the template has that id. Ids missing from the template are skipped, and an odd
    // element at the end is ignored.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const qsizetype index = tpl.indexOfId(data.at(i).toInt());
        if (index >= 0)
            row.insert(tpl.at(index).name.toUpper(), data.at(i + 1).trimmed());
    }

    SoapAnswer answer;
    answer.addStringArray(u"return"_s, flatten(m_lists.list(list, startId, row)));
    // sRezult is always sent empty.
    answer.add(SoapValue::string(u"sRezult"_s, QString()));
    return answer;
}

SoapAnswer LoaderService::writeLot(const SoapCall &call)
{
    WriteLotRequest request;
    request.bidType = call.integer(u"iBidType");
    request.marketType = call.integer(u"iIdTypeMarket");
    request.goodSize = call.integer(u"iGoodSize");
    request.goodsNumber = call.integer(u"iGoodsNumber");
    request.data = call.stringList(u"DataArr");
    request.paymentTerms = call.stringList(u"usl_post_arr");
    request.sessionKey = call.string(u"sSessionKey");
    // All parameters are read before the store is called, so a malformed one is rejected before
    // any lot is written.
    const WriteLotOutcome outcome = m_lots.writeLot(request);

    SoapAnswer answer;
    answer.add(SoapValue::boolean(u"return"_s, outcome.processed));
    answer.add(SoapValue::string(u"ErrorMes"_s, outcome.message));
    return answer;
}

SoapAnswer LoaderService::getViewBidCount(const SoapCall &call, bool withArchiveFlag)
{
    const QString params = call.string(u"sParams");
    // Only GetViewBidCountN reads sFromOff; GetViewBidCount always counts the current lots.
    const bool archive = withArchiveFlag && isArchive(call.string(u"sFromOff"));
    const ViewSelection selection = parseViewParams(params, loadViewTemplate(m_db, BidsViewTemplate));
    QString message;
    const int count = m_lots.count(selection, archive, message);

    SoapAnswer answer;
    answer.add(SoapValue::integer(u"iCount"_s, count));
    // The store's message is passed on only when nothing matched; a positive count goes with an
    // empty string.
    answer.add(SoapValue::string(u"vsRetStr"_s, count == 0 ? message : QString()));
    return answer;
}

} // namespace sim
