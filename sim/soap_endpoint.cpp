/*
 * Turns SOAP requests into calls on registered services, and their answers or exceptions back into
 * envelopes. dispatch picks a service by SOAP action, or failing that by the path's last segment.
 * It reads the envelope, wraps it in a SoapCall and calls invoke, then writes the SoapAnswer's
 * parts and multiRefs as "<method>Response". Bad input surfaces as ClientFault thrown by
 * SoapCall's accessors or checkStrictCall. Arrays and records are written in SOAP encoding style:
 * each goes to a top-level multiRef with a 1-based numeric id, and its part points there by href.
 */
#include "sim/soap_endpoint.h"

#include "soap/envelope_writer.h"
#include "soap/soap_namespaces.h"

#include <QLoggingCategory>
#include <QXmlStreamWriter>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// With QtWarningMsg as the threshold, the qCDebug lines below stay silent unless logging rules
// enable them.
Q_LOGGING_CATEGORY(lcSimSoap, "quarrel.sim.soap", QtWarningMsg)

namespace sim {

const soap::SoapValue &SoapCall::required(QStringView name) const
{
    const soap::SoapValue *value = find(name);
    if (!value)
        throw ClientFault(u"Не передан параметр %1 метода %2"_s.arg(name, method()));
    return *value;
}

// Surrounding whitespace is trimmed: " 7 " gives 7, while "7.0" or empty text throws. The quoted
// received text is cut to 40 characters.
int SoapCall::integer(QStringView name) const
{
    const soap::SoapValue &value = required(name);
    bool ok = false;
    const int number = value.text().trimmed().toInt(&ok);
    if (!ok)
        throw ClientFault(u"Параметр %1 метода %2 должен быть целым числом, получено «%3»"_s.arg(name, method(),
                                                                                                value.text().left(40)));
    return number;
}

QString SoapCall::string(QStringView name) const
{
    return required(name).toString();
}

QStringList SoapCall::stringList(QStringView name) const
{
    return required(name).toStringList();
}

// Ids are 1-based positions in m_multiRefs: with two multiRefs already stored, the array gets id
// "3" and the part gets href "#3". The root attribute of 0 marks a multiRef as not a serialization
// root.
void SoapAnswer::addStringArray(const QString &name, const QStringList &items)
{
    const QString id = QString::number(m_multiRefs.size() + 1);
    soap::SoapValue part(name);
    part.addAttribute(QString(), u"href"_s, u'#' + id);
    m_parts.append(part);

    soap::SoapValue array = soap::SoapValue::stringArray(u"SOAP-ENC:Array"_s, items);
    array.addAttribute(QString(), u"id"_s, id);
    array.addAttribute(soap::ns::Encoding, u"root"_s, u"0"_s);
    m_multiRefs.append(array);
}

void SoapAnswer::addRecord(const QString &name, const soap::SoapValue &record)
{
    m_parts.append(referTo(name, record));
}

soap::SoapValue SoapAnswer::referTo(const QString &name, soap::SoapValue value)
{
    // The slot is taken before the children, so that the outer value keeps the lower id.
    const qsizetype slot = m_multiRefs.size();
    m_multiRefs.append(soap::SoapValue());
    const QString id = QString::number(slot + 1);
    // Children that have children of their own become multiRefs in turn and are replaced by href
    // parts; leaf children stay inline. For a record holding one nested record, the outer takes id
    // 1 and the inner id 2.
    for (soap::SoapValue &child : value.children()) {
        if (child.hasChildren())
            child = referTo(child.name(), child);
    }
    // A multiRef element is named by its xsi:type when it has one, else it keeps its own name.
    if (!value.xsiType().isEmpty())
        value.setName(value.xsiType());
    value.addAttribute(QString(), u"id"_s, id);
    value.addAttribute(soap::ns::Encoding, u"root"_s, u"0"_s);
    // The reserved slot is filled only now, after the children took later slots.
    m_multiRefs[slot] = value;

    soap::SoapValue part(name);
    part.addAttribute(QString(), u"href"_s, u'#' + id);
    return part;
}

// Checks, in order: the namespace, the method name, a SOAPAction equal to defaultAction for that
// method, and the parameter names in exactly the listed order. The first mismatch throws a
// ClientFault, so extra, missing and reordered parameters all fail.
void checkStrictCall(const SoapCall &call, const QString &interfaceName, const QString &namespaceUri,
                     const QList<std::pair<QString, QStringList>> &methods)
{
    if (call.namespaceUri() != namespaceUri)
        throw ClientFault(u"Метод %1 в пространстве имён «%2» не найден"_s.arg(call.method(), call.namespaceUri()));
    const auto method = std::find_if(methods.begin(), methods.end(),
                                     [&call](const auto &entry) { return entry.first == call.method(); });
    if (method == methods.end())
        throw ClientFault(u"Метод %1 не найден в интерфейсе %2"_s.arg(call.method(), interfaceName));
    const QString action = soap::SoapRequest::defaultAction(namespaceUri, method->first);
    if (call.soapAction() != action)
        throw ClientFault(u"Неверное действие SOAP «%1», ожидается «%2»"_s.arg(call.soapAction(), action));
    QStringList sent;
    for (const soap::SoapValue &part : call.parameters())
        sent.append(part.name());
    if (sent != method->second)
        throw ClientFault(u"Параметры метода %1: получены «%2», ожидаются «%3»"_s.arg(
            method->first, sent.join(u", "_s), method->second.join(u", "_s)));
}

QByteArray faultEnvelope(const QString &faultCode, const QString &faultString)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    // The prefix is bound before the envelope, so faultcode values such as "SOAP-ENV:Client"
    // resolve.
    writer.writeNamespace(soap::ns::Envelope, u"SOAP-ENV"_s);
    writer.writeStartElement(soap::ns::Envelope, u"Envelope"_s);
    writer.writeStartElement(soap::ns::Envelope, u"Body"_s);
    writer.writeStartElement(soap::ns::Envelope, u"Fault"_s);
    writer.writeTextElement(u"faultcode"_s, faultCode);
    writer.writeTextElement(u"faultstring"_s, faultString);
    writer.writeEmptyElement(u"faultactor"_s);
    // writeEndDocument closes Fault, Body and Envelope, which are still open.
    writer.writeEndDocument();
    return xml;
}

namespace {

// Strips one pair of surrounding quotes after trimming: "\"urn:x#m\"" becomes "urn:x#m", and a
// lone quote is kept.
QString unquotedAction(const QByteArray &soapAction)
{
    QString action = QString::fromUtf8(soapAction).trimmed();
    if (action.size() >= 2 && action.startsWith(u'"') && action.endsWith(u'"'))
        action = action.mid(1, action.size() - 2);
    return action;
}

} // namespace

SoapService *SoapEndpoint::serviceFor(const QString &path, const QByteArray &soapAction) const
{
    // The action names the interface; what follows "#" (the method) does not matter here.
    const QString action = unquotedAction(soapAction).section(u'#', 0, 0);
    if (!action.isEmpty()) {
        // Services are tried in registration order, so when two match, the first one added wins.
        for (SoapService *service : m_services) {
            if (action == service->soapAction() || action == service->namespaceUri())
                return service;
        }
    }
    // The fallback compares the path's last segment case-insensitively; a path ending in "/" gives
    // an empty segment.
    const QString interfaceName = path.section(u'/', -1);
    for (SoapService *service : m_services) {
        if (interfaceName.compare(service->interfaceName(), Qt::CaseInsensitive) == 0)
            return service;
    }
    return nullptr;
}

SoapResult SoapEndpoint::dispatch(const QString &path, const QByteArray &soapAction, const QByteArray &body)
{
    try {
        SoapService *service = serviceFor(path, soapAction);
        if (!service)
            throw ClientFault(u"Нет интерфейса для действия SOAP «%1» по адресу %2"_s.arg(QString::fromUtf8(soapAction), path));
        soap::SoapResponse request;
        try {
            request = soap::readEnvelope(body);
        } catch (const platform::UserError &e) {
            // An unreadable body is the caller's error, so it is answered as a client fault.
            throw ClientFault(e.message());
        }
        // The call keeps the whole unquoted action, method part included, for checkStrictCall to
        // compare.
        const SoapCall call(std::move(request), unquotedAction(soapAction));
        qCDebug(lcSimSoap) << service->interfaceName() << call.method();
        const SoapAnswer answer = service->invoke(call);

        soap::SoapRequest response;
        response.namespaceUri = service->namespaceUri();
        response.method = call.method() + u"Response"_s;
        response.parameters = answer.parts();
        return {false, soap::writeEnvelope(response, answer.multiRefs())};
    } catch (const ClientFault &e) {
        qCDebug(lcSimSoap) << "client fault:" << e.message();
        return {true, faultEnvelope(u"SOAP-ENV:Client"_s, e.message())};
    } catch (const platform::UserError &e) {
        qCDebug(lcSimSoap) << "server fault:" << e.message();
        return {true, faultEnvelope(u"SOAP-ENV:Server"_s, e.message())};
    } catch (const std::exception &e) {
        // A bug of the simulator still answers, so that the client under test shows it.
        qCWarning(lcSimSoap) << "internal error:" << e.what();
        return {true, faultEnvelope(u"SOAP-ENV:Server"_s, u"Внутренняя ошибка сервера приложений: %1"_s.arg(QString::fromUtf8(e.what())))};
    }
}

} // namespace sim
