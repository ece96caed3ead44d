/*
 * Answers the discovery call GetDllPathAndMenu. It first checks that the call has exactly the
 * expected method and parameters, then confirms the application is known. It then returns the
 * captions and service URLs of one of that application's menus as newline-separated text. Every
 * answer carries return, Menu, Paths and Msg, with Msg set only on failure.
 */
#include "sim/path_loader_service.h"

#include "sim/database.h"
#include "soap/envelope_writer.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace sim {

namespace {

const QString Method = u"GetDllPathAndMenu"_s;
const QStringList ParameterNames = {u"SoftwareID"_s, u"MenuID"_s};

SoapAnswer answer(bool result, const QString &menu, const QString &paths, const QString &msg)
{
    SoapAnswer out;
    out.add(SoapValue::boolean(u"return"_s, result));
    out.add(SoapValue::string(u"Menu"_s, menu));
    out.add(SoapValue::string(u"Paths"_s, paths));
    out.add(SoapValue::string(u"Msg"_s, msg));
    return out;
}

// An empty parameter reads as a null string, which would bind as NULL and match no row.
QString boundText(const QString &text)
{
    return text.isNull() ? u""_s : text;
}

} // namespace

SoapAnswer PathLoaderService::invoke(const SoapCall &call)
{
    checkStrictCall(call, interfaceName(), Namespace, {{Method, ParameterNames}});
    return getDllPathAndMenu(call);
}

SoapAnswer PathLoaderService::getDllPathAndMenu(const SoapCall &call)
{
    const QString softwareId = boundText(call.string(u"SoftwareID"));
    const QString menuId = boundText(call.string(u"MenuID"));
    const QVariant known = m_db.scalar(u"SELECT COUNT(*) FROM discovery_connection WHERE software_id = ?"_s,
                                       {softwareId});
    // Any discovery row for the software id makes the application known, whatever menu that row
    // belongs to.
    if (known.toInt() == 0)
        return answer(false, {}, {}, u"Приложение не зарегистрировано в сервисе подключения"_s);

    const QString base = u"%1://127.0.0.1:%2"_s.arg(m_scheme).arg(m_port());
    QStringList captions;
    QStringList pathLines;
    QSqlQuery rows = m_db.exec(u"SELECT caption, urls FROM discovery_connection WHERE software_id = ? AND menu_id = ? "
                               "ORDER BY position"_s,
                               {softwareId, menuId});
    // Captions and path lines stay paired by index, and both follow the position order.
    while (rows.next()) {
        captions.append(rows.value(0).toString());
        pathLines.append(rows.value(1).toString().replace(u"{BASE}"_s, base));
    }
    // A known application that has no rows for this menu is refused, and the message names the
    // menu id.
    if (captions.isEmpty())
        return answer(false, {}, {}, u"Меню подключений «%1» не найдено для приложения"_s.arg(menuId));
    return answer(true, captions.join(u'\n'), pathLines.join(u'\n'), {});
}

} // namespace sim
