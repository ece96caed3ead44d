#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/crypto.h>

#include <cstddef>

namespace signature {

// Overwrites a secret's bytes where they lie and empties the value. Copies of a Qt value
// share its buffer until one is changed, so the buffer is wiped in place (through
// constData, without detaching): every copy that still shares it is wiped with it. Static
// data (a literal) is read-only and no secret; it is only let go.
inline void wipeSecret(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.data_ptr().isMutable())
        OPENSSL_cleanse(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()));
    bytes.clear();
}

inline void wipeSecret(QString &text)
{
    if (!text.isEmpty() && text.data_ptr().isMutable())
        OPENSSL_cleanse(const_cast<QChar *>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

// Wipes a secret when the scope ends, however it ends.
class SecretWipedOnExit
{
public:
    explicit SecretWipedOnExit(QByteArray &secret) : m_secret(secret) {}
    ~SecretWipedOnExit() { wipeSecret(m_secret); }
    SecretWipedOnExit(const SecretWipedOnExit &) = delete;
    SecretWipedOnExit &operator=(const SecretWipedOnExit &) = delete;

private:
    QByteArray &m_secret;
};

} // namespace signature
