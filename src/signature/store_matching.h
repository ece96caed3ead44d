#pragma once

#include "signature/certificate_store.h"
#include "signature/container_info.h"

#include <QByteArray>

namespace signature {

// What a store certificate is matched to containers by.
struct StoreCertificateKeys
{
    QByteArray publicKeyInfo;
    QByteArray sha1;
    QByteArray subjectKeyId;
};

StoreCertificateKeys storeCertificateKeys(const QByteArray &der);

// How surely a store certificate belongs to a container: by its public key; or, for a key
// file whose key cannot be read without the password, by the file's local key id (the SHA-1
// of the certificate as the standard tools write it, its hex text, or the certificate's
// subject key id byte for byte), else by the certificate file's base name equal to the key
// file's.
enum class StoreMatch { None = 0, ByFileName = 1, ByLocalKeyId = 2, ByPublicKey = 3 };

StoreMatch storeMatch(const StoreCertificate &stored, const StoreCertificateKeys &keys, const TContainerInfo &info);

} // namespace signature
