/*
 * Answers the two calls of the simulated update service, CheckVersionNew and GetDownloadLinkNew,
 * once checkStrictCall has checked the call's method and parameter names. Every reply is built by
 * answer() as three values in a fixed order: the method's own return value, strErrMsg and
 * iErrCode. Both methods first refuse a strSoftwareID other than platform::SoftwareID with code 1.
 * After that, the UpdateAnswer chosen at construction decides the reply.
 */
#include "sim/update_service.h"

#include "platform/software_id.h"
#include "sim/update_package.h"

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace sim {

namespace {

const QString CheckVersionNew = u"CheckVersionNew"_s;
const QString GetDownloadLinkNew = u"GetDownloadLinkNew"_s;

SoapAnswer answer(SoapValue result, const QString &message, int code)
{
    SoapAnswer out;
    out.add(std::move(result));
    out.add(SoapValue::string(u"strErrMsg"_s, message));
    out.add(SoapValue::integer(u"iErrCode"_s, code));
    return out;
}

bool isKnownApplication(const SoapCall &call)
{
    return call.string(u"strSoftwareID") == platform::SoftwareID;
}

} // namespace

SoapAnswer UpdateService::invoke(const SoapCall &call)
{
    checkStrictCall(call, interfaceName(), Namespace,
                    {{CheckVersionNew, {u"strSoftwareID"_s, u"strVersion"_s, u"strErrMsg"_s, u"iErrCode"_s}},
                     {GetDownloadLinkNew, {u"strSoftwareID"_s, u"strErrMsg"_s, u"iErrCode"_s}}});
    // Any method name other than CheckVersionNew is answered as GetDownloadLinkNew.
    return call.method() == CheckVersionNew ? checkVersionNew(call) : getDownloadLinkNew(call);
}

SoapAnswer UpdateService::checkVersionNew(const SoapCall &call) const
{
    const auto result = [](int code) { return SoapValue::integer(u"return"_s, code); };
    if (!isKnownApplication(call))
        return answer(result(1), u"Приложение не зарегистрировано в сервисе обновлений"_s, 1);
    switch (m_answer) {
    case UpdateAnswer::Current:
        return answer(result(0), {}, 0);
    case UpdateAnswer::Outdated:
        // A client that already has the current version is told so.
        if (call.string(u"strVersion") == CurrentVersion)
            return answer(result(0), {}, 0);
        // An outdated client gets code 2 both as the return value and as iErrCode, with
        // CurrentVersion in strErrMsg.
        return answer(result(2), CurrentVersion, 2);
    case UpdateAnswer::Error:
        break;
    }
    // Reached for UpdateAnswer::Error and for any value the switch does not list.
    return answer(result(1), ErrorText, 1);
}

SoapAnswer UpdateService::getDownloadLinkNew(const SoapCall &call) const
{
    if (!isKnownApplication(call))
        return answer(SoapValue::string(u"return"_s, {}), u"Приложение не зарегистрировано в сервисе обновлений"_s, 1);
    // Only the Outdated answer offers a link. Current and Error both reply with an empty return
    // and code 1.
    if (m_answer != UpdateAnswer::Outdated)
        return answer(SoapValue::string(u"return"_s, {}), u"Обновление не требуется"_s, 1);
    const QString link = u"%1://127.0.0.1:%2/downloads/%3"_s.arg(m_scheme).arg(m_port()).arg(m_downloadFileName);
    return answer(SoapValue::string(u"return"_s, link), {}, 0);
}

} // namespace sim
