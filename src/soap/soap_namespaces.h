/*
 * The standard namespace URIs of the SOAP 1.1 envelope and encoding, and of XML Schema and its
 * instance attributes, kept as named constants.
 */
#pragma once

#include <QString>

namespace soap::ns {

inline const QString Envelope = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString Encoding = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
inline const QString Xsd = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString Xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

} // namespace soap::ns
