// Any bytes the crypto service sends are read by every answer reader without a crash: each
// either succeeds with no error text or fails with one.
#include "signature/ctcResponseManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok, const QString &error)
{
    if (ok != error.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const int length = int(xml.size());
    const signature::TResponseManager manager;
    QString error;

    signature::TArrayCertificateInfo list;
    check(manager.XmlBufWithCertificatesToCertificateList(xml, length, list, error), error);
    for (const signature::TCertificateInfo &certificate : list)
        (void)certificate.CertSubjectName();

    QByteArray signature;
    signature::TCertificateInfo certificate;
    check(manager.GetSignatureAndCertificateInfoFromXmlBuff(xml, length, signature, certificate, error), error);

    signature::TVerifyInfo verdict;
    check(manager.GetVerifyInfoAndCertificateInfoFromXmlBuff(xml, length, verdict, certificate, error), error);

    QByteArray payload, signKey, crptKey;
    check(manager.GetSoapFromXmlBuff(xml, length, &payload, error), error);
    check(manager.GetIapFromXmlBuff(xml, length, &payload, signKey, crptKey, error), error);
    return 0;
}
