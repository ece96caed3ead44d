#include "login/md5.h"

#include "platform/ansi_codec.h"

#include <openssl/evp.h>

namespace login {

QByteArray md5(QByteArrayView bytes)
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    // EVP_Digest fails only when the library itself cannot run; an empty digest then
    // matches no password on the server.
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(digest.data()), &size,
                   EVP_md5(), nullptr) != 1)
        return {};
    digest.resize(qsizetype(size));
    return digest;
}

QString md5DigestToHex(QByteArrayView digest)
{
    return QString::fromLatin1(digest.toByteArray().toHex().toUpper());
}

QString passwordDigest(const QString &password)
{
    return md5DigestToHex(md5(platform::toAnsi(password)));
}

} // namespace login
