#pragma once

#include <QByteArray>
#include <QString>

namespace login {

// Overwrites a password or PIN held in `secret` and empties it. A buffer shared with another
// string is left to that string's owner (overwriting it would change their text): callers take
// their own copy with privateCopy() first.
void wipeSecret(QString &secret);
void wipeSecret(QByteArray &secret);

// A copy of `text` in a buffer of its own, so that wiping it touches nobody else's string.
QString privateCopy(const QString &text);

} // namespace login
