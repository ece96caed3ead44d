#include "sim/soap_endpoint.h"

#include "soap/envelope_writer.h"
#include "soap/soap_namespaces.h"

#include <QLoggingCategory>
#include <QXmlStreamWriter>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcSimSoap, "quarrel.sim.soap", QtWarningMsg)

namespace sim {

const soap::SoapValue &SoapCall::required(QStringView name) const
{
    const soap::SoapValue *value = find(name);
    if (!value)
        throw ClientFault(u"Не передан параметр %1 метода %2"_s.arg(name, method()));
    return *value;
}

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

QByteArray faultEnvelope(const QString &faultCode, const QString &faultString)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeNamespace(soap::ns::Envelope, u"SOAP-ENV"_s);
    writer.writeStartElement(soap::ns::Envelope, u"Envelope"_s);
    writer.writeStartElement(soap::ns::Envelope, u"Body"_s);
    writer.writeStartElement(soap::ns::Envelope, u"Fault"_s);
    writer.writeTextElement(u"faultcode"_s, faultCode);
    writer.writeTextElement(u"faultstring"_s, faultString);
    writer.writeEmptyElement(u"faultactor"_s);
    writer.writeEndDocument();
    return xml;
}

namespace {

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
        for (SoapService *service : m_services) {
            if (action == service->soapAction() || action == service->namespaceUri())
                return service;
        }
    }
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
            throw ClientFault(e.message());
        }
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
