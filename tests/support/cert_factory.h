#pragma once

// The tests make their certificates with the same code as exchange-sim's certification
// authority, under the names they have always used.
#include "sim/pki/cert_factory.h"

namespace testsupport {

using TestCertificate = pki::IssuedCertificate;
using pki::CertificateRequest;
using pki::KeyKind;
using pki::makeCa;
using pki::makeCertificate;
using pki::makeCrl;
using pki::NameAttribute;
using pki::RevokedEntry;

} // namespace testsupport
