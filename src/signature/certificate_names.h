#pragma once

#include <QByteArray>
#include <QString>

namespace signature {

// The display name of a DER certificate as the container list shows it; empty for bytes
// that are not a certificate.
QString certificateDisplayName(const QByteArray &der);

// The subject as the store's certificate list shows it: the attribute values in encoded
// order separated by ", ", those of one multi-valued RDN joined by " + ", a value quoted
// (inner quotes doubled) when it holds a separator or starts or ends with a blank.
QString simpleSubjectName(const QByteArray &der);

} // namespace signature
