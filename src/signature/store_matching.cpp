/*
 * Derives the values a store certificate is matched to containers by, and ranks how surely one
 * certificate belongs to one container. storeCertificateKeys parses the DER once and is meant to
 * be computed once per certificate; storeMatch then compares those keys against each container's
 * info in a fixed order: public key, then local key id, then file base name.
 */
#include "signature/store_matching.h"

#include "signature/openssl_util.h"

#include <QCryptographicHash>

#include <openssl/x509v3.h>

namespace signature {

StoreCertificateKeys storeCertificateKeys(const QByteArray &der)
{
    StoreCertificateKeys keys;
    const X509Handle certificate = certificateFromDer(der);
    // DER that does not parse leaves all three keys empty; the lister skips a certificate whose
    // publicKeyInfo is empty.
    if (!certificate)
        return keys;
    keys.publicKeyInfo = certificatePublicKeyInfo(certificate.get());
    keys.sha1 = QCryptographicHash::hash(der, QCryptographicHash::Sha1);
    if (const ASN1_OCTET_STRING *id = X509_get0_subject_key_id(certificate.get()))
        keys.subjectKeyId = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(id)), ASN1_STRING_length(id));
    return keys;
}

StoreMatch storeMatch(const StoreCertificate &stored, const StoreCertificateKeys &keys, const TContainerInfo &info)
{
    // A container that knows its public key is decided by that alone: a mismatch gives None even
    // when the key id or file name would agree.
    if (!info.publicKeyInfo().isEmpty())
        return info.publicKeyInfo() == keys.publicKeyInfo ? StoreMatch::ByPublicKey : StoreMatch::None;
    const QByteArray &id = info.localKeyId();
    if (!id.isEmpty()
        && (id == keys.sha1 || id.compare(keys.sha1.toHex(), Qt::CaseInsensitive) == 0
            || (!keys.subjectKeyId.isEmpty() && id == keys.subjectKeyId)))
        return StoreMatch::ByLocalKeyId;
    // An empty base name never matches, so two nameless entries are not paired.
    return !info.fileBaseName().isEmpty() && info.fileBaseName() == stored.fileBaseName ? StoreMatch::ByFileName
                                                                                          : StoreMatch::None;
}

} // namespace signature
