#include "login/secret_text.h"

#include <openssl/crypto.h>

namespace login {

void wipeSecret(QString &secret)
{
    if (!secret.isEmpty() && secret.isDetached())
        OPENSSL_cleanse(secret.data(), std::size_t(secret.size()) * sizeof(QChar));
    // Keeps the (overwritten) buffer when it is ours, frees our share of it otherwise.
    if (secret.isDetached())
        secret.truncate(0);
    else
        secret = QString();
}

void wipeSecret(QByteArray &secret)
{
    if (!secret.isEmpty() && secret.isDetached())
        OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
    if (secret.isDetached())
        secret.truncate(0);
    else
        secret = QByteArray();
}

QString privateCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

} // namespace login
