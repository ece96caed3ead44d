/*
 * Reads the proxy password from a descriptor one byte at a time into a buffer that
 * SecretWipedOnExit wipes on exit. It stops at a newline or at the end of input, drops a trailing
 * carriage return, and decodes the bytes as UTF-8. It throws a UserError for a line that is too
 * long or not UTF-8.
 */
#include "updater/secret_line.h"

#include "platform/user_error.h"
#include "signature/secret_wipe.h"

#include <QStringDecoder>

#include <cerrno>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace updater {

QString readSecretLine(int fd, int maxBytes)
{
    QByteArray line(maxBytes + 1, '\0');
    signature::SecretWipedOnExit wiped(line);
    qsizetype length = 0;
    // Byte by byte: nothing past the line is taken from the pipe.
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        // The newline check runs before this test, so a line of exactly maxBytes bytes fits and
        // only one more non-newline byte throws; with maxBytes 4, "abcd\n" is accepted and "abcde"
        // throws.
        if (length == maxBytes)
            throw platform::UserError(u"Пароль прокси-сервера на стандартном вводе длиннее %1 байт"_s.arg(maxBytes));
        line[length++] = c;
    }
    if (length > 0 && line[length - 1] == '\r')
        --length;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString password = utf8.decode(QByteArrayView(line.constData(), length));
    if (utf8.hasError()) {
        // The decoded copy is wiped too, because the buffer guard only covers the raw bytes.
        signature::wipeSecret(password);
        throw platform::UserError(u"Пароль прокси-сервера на стандартном вводе не в кодировке UTF-8"_s);
    }
    return password;
}

} // namespace updater
