#pragma once

#include "platform/user_error.h"
#include "soap/soap_value.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace soap {

// The answer of one RPC call: the response element's parts (the result first, then the
// var and out parameters), each with its multi-reference values resolved.
struct SoapResponse
{
    QString namespaceUri;
    QString element;
    QList<SoapValue> parts;

    // A part by name, ignoring letter case; nullptr if the server did not send it.
    const SoapValue *part(QStringView name) const;
    // The function result: the part named "return" or "result". Throws when missing.
    const SoapValue &result() const;
    // A part that must be there; throws a clear error when it is not.
    const SoapValue &requiredPart(QStringView name) const;
};

// A SOAP fault sent by the server; its message is the fault string.
class SoapFault : public platform::UserError
{
public:
    SoapFault(QString faultCode, QString faultString, QString detail)
        : platform::UserError(faultString),
          m_faultCode(std::move(faultCode)),
          m_detail(std::move(detail))
    {
    }

    const QString &faultCode() const { return m_faultCode; }
    const QString &detail() const { return m_detail; }

private:
    QString m_faultCode;
    QString m_detail;
};

// Reads a SOAP 1.1 response envelope, namespace-aware and lenient in what it accepts.
// Throws SoapFault for a fault and platform::UserError for anything that is not a
// well-formed SOAP response. Documents with a DTD are refused.
SoapResponse readEnvelope(const QByteArray &xml);

// True when the body is a SOAP envelope whose body holds a fault (used to tell a fault
// in an HTTP 500 answer from an error page).
bool looksLikeFault(const QByteArray &xml);

} // namespace soap
