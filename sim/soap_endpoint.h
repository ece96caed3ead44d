#pragma once

#include "platform/user_error.h"
#include "soap/envelope_reader.h"
#include "soap/soap_value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace sim {

// A fault the caller caused (a malformed request, a missing parameter): sent with the
// fault code SOAP-ENV:Client. Any other platform::UserError becomes SOAP-ENV:Server.
class ClientFault : public platform::UserError
{
public:
    using platform::UserError::UserError;
};

// The parameters of one call, by name ignoring letter case.
class SoapCall
{
public:
    explicit SoapCall(soap::SoapResponse request, QString soapAction = {})
        : m_request(std::move(request)), m_soapAction(std::move(soapAction))
    {
    }

    const QString &method() const { return m_request.element; }
    // The namespace of the method element and the SOAPAction header without its quotes,
    // for services that check them.
    const QString &namespaceUri() const { return m_request.namespaceUri; }
    const QString &soapAction() const { return m_soapAction; }
    // Every parameter as sent, in order.
    const QList<soap::SoapValue> &parameters() const { return m_request.parts; }
    const soap::SoapValue *find(QStringView name) const { return m_request.part(name); }
    // These throw ClientFault when the parameter is missing or is not of the type.
    const soap::SoapValue &required(QStringView name) const;
    int integer(QStringView name) const;
    QString string(QStringView name) const;
    QStringList stringList(QStringView name) const;

private:
    soap::SoapResponse m_request;
    QString m_soapAction;
};

// The parts of an answer: the result first, then the var and out parameters, with the
// multi-reference values they point to.
class SoapAnswer
{
public:
    void add(soap::SoapValue part) { m_parts.append(std::move(part)); }
    // A string array sent the way a Delphi server sends it: the part refers to a
    // SOAP-ENC:Array after the response element.
    void addStringArray(const QString &name, const QStringList &items);
    // A record (a remotable class) sent the same way: the part refers to the record after the
    // response element, and every record or array inside it to one of its own.
    void addRecord(const QString &name, const soap::SoapValue &record);

    const QList<soap::SoapValue> &parts() const { return m_parts; }
    const QList<soap::SoapValue> &multiRefs() const { return m_multiRefs; }

private:
    soap::SoapValue referTo(const QString &name, soap::SoapValue value);

    QList<soap::SoapValue> m_parts;
    QList<soap::SoapValue> m_multiRefs;
};

// Checks a call as strictly as generated server code does: the method element in the
// interface's namespace, a method of `methods` (name → its parameters in declared order),
// the SOAPAction exactly namespace#method, and exactly the declared parameters in their
// order, names compared with letter case. Throws ClientFault otherwise.
void checkStrictCall(const SoapCall &call, const QString &interfaceName, const QString &namespaceUri,
                     const QList<std::pair<QString, QStringList>> &methods);

// One invokable interface of the application server.
class SoapService
{
public:
    virtual ~SoapService() = default;

    virtual QString interfaceName() const = 0;
    virtual QString namespaceUri() const = 0;
    // The SOAPAction callers send, without any "#method" part.
    virtual QString soapAction() const = 0;
    // Throws ClientFault for an unknown method.
    virtual SoapAnswer invoke(const SoapCall &call) = 0;
};

struct SoapResult
{
    bool fault = false;
    QByteArray body;
};

// Routes a SOAP request to its interface by SOAPAction, falling back to the last segment
// of the URL path, and writes the answer or the fault envelope.
class SoapEndpoint
{
public:
    void addService(SoapService *service) { m_services.append(service); }
    SoapResult dispatch(const QString &path, const QByteArray &soapAction, const QByteArray &body);

private:
    SoapService *serviceFor(const QString &path, const QByteArray &soapAction) const;

    QList<SoapService *> m_services;
};

QByteArray faultEnvelope(const QString &faultCode, const QString &faultString);

} // namespace sim
