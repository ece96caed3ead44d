#include "sim/notices_service.h"

#include "sim/database.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace sim {

namespace {

const QString Method = u"GetNotices"_s;

SoapAnswer answer(bool result, const QString &response)
{
    SoapAnswer out;
    out.add(SoapValue::boolean(u"return"_s, result));
    out.add(SoapValue::string(u"Response"_s, response));
    return out;
}

} // namespace

SoapAnswer NoticesService::invoke(const SoapCall &call)
{
    checkStrictCall(call, interfaceName(), Namespace, {{Method, {u"Request"_s}}});
    return getNotices(call);
}

SoapAnswer NoticesService::getNotices(const SoapCall &call)
{
    // An empty request reads as a null string, which would bind as NULL and match no row.
    QString softwareId = call.string(u"Request");
    if (softwareId.isNull())
        softwareId = u""_s;
    // Applications are the ones the discovery service knows, as for the login service.
    const QVariant known =
        m_db.scalar(u"SELECT COUNT(*) FROM discovery_connection WHERE software_id = ?"_s, {softwareId});
    if (known.toInt() == 0)
        return answer(false, u"Приложение не зарегистрировано на сервере объявлений"_s);

    QStringList lines;
    QSqlQuery rows = m_db.exec(u"SELECT text FROM notice WHERE software_id = ? ORDER BY position"_s, {softwareId});
    while (rows.next())
        lines.append(rows.value(0).toString());
    return answer(true, lines.join(u'\n'));
}

} // namespace sim
