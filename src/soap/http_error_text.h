#pragma once

#include <QList>
#include <QSslError>
#include <QString>
#include <QUrl>

namespace soap {

// The service threads translate HTTP failures with one table; they differ only in a few rows.
enum class HttpErrorVariant {
    Discovery,     // the whole table
    LoginNotices,  // no "connection reset" row
    Update,        // no "connection reset" row; 400 and 502 in the updater's words
};

// The Russian text for an HTTP failure: the status's own text, or for other statuses the
// transport's message with the known connection failures translated.
QString HttpErrorText(int status, const QString &transportMessage,
                      HttpErrorVariant variant = HttpErrorVariant::Discovery);

// The Russian text for a TLS handshake that failed: the server's address and what was wrong
// with its certificate, each problem once; `otherwise` (the network library's words) when the
// certificate was not the trouble.
QString tlsFailureText(const QList<QSslError> &errors, const QUrl &server, const QString &otherwise);

} // namespace soap
