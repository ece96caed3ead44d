#pragma once

#include "signature/avest_api.h"

#include <QString>

namespace signature {

class TCertInfo;

// Merges the attributes of an Avest attribute certificate into the subject of `info`, when
// the certificate carries the trade-permission attribute `tradePermissionOid`: an address
// given there replaces the whole address, the kind of person is named, dates become day
// numbers, and each attribute replaces its line. Avest failures raise through
// CheckAvestResult.
void ReadAvestAttributeCertificate(AvCmHandle session, AvCmHandle certificate, TCertInfo &info,
                                   const QString &tradePermissionOid);

} // namespace signature
