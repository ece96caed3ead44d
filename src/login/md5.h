#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace login {

// The RFC 1321 digest of the bytes (16 bytes).
QByteArray md5(QByteArrayView bytes);
// A 16-byte digest as 32 upper-case hex digits, two per byte in byte order.
QString md5DigestToHex(QByteArrayView digest);

// What the password login sends for a password: the digest of its Windows-1251 bytes, in
// upper-case hex. The server compares it with the digest it keeps.
QString passwordDigest(const QString &password);

} // namespace login
