#pragma once

#include "signature/cert_info.h"
#include "signature/ctcCryptoClassesZELM.h"

namespace signature {

// Describes a certificate the local crypto service handed back in the signer's own form
// (provider type 99999), so that its description reads like one made from the certificate
// itself. `tradePermissionOid` names the exchange's trade-permission attribute; when
// `verify` is given, its signing date becomes the signing time.
void CertificateInfoFromCryptoService(TCertInfo &info, const TCertificateInfo &cs, const TVerifyInfo *verify,
                                      const QString &tradePermissionOid);

} // namespace signature
