#pragma once

#include "soap/soap_value.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace soap {

// One RPC call: the method element in its namespace, the unqualified parameters in
// declaration order, and the SOAPAction header text (sent in quotes).
struct SoapRequest
{
    QString namespaceUri;
    QString method;
    QString soapAction;
    QList<SoapValue> parameters;

    // The usual action of an invokable interface: namespace, "#", method.
    static QString defaultAction(const QString &namespaceUri, const QString &method)
    {
        return namespaceUri + u'#' + method;
    }
};

// The UTF-8 envelope of a request, with the SOAP-ENV, xsd, xsi and SOAP-ENC prefixes on
// the envelope and the encoding style on the body, as the servers expect it. A server
// writes its answers the same way, with the response element as the "method" and its
// multi-reference values (elements with an id, referred to by href="#id") after it.
QByteArray writeEnvelope(const SoapRequest &request, const QList<SoapValue> &multiRefs = {});

// The text as an envelope carries it: a character XML cannot hold (a control character
// other than tab, line feed and CR, a lone surrogate, U+FFFE or U+FFFF) becomes U+FFFD,
// since written as it stands it would make the whole envelope unreadable.
QString xmlSafeText(QStringView text);

} // namespace soap
