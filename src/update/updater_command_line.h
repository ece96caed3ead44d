#pragma once

#include <QString>
#include <QStringList>

namespace update {

// Everything the updater program is told, in the order of its parameter line.
struct UpdaterParameters
{
    QString ModuleName;
    QString CurVersion;
    QString ActVersion;
    QString ProxyServer; // "host:port", or empty
    QString ProxyUser;
    QString ProxyPass;
    QString InitialDir;  // the installation folder, ending with its separator
    QString DownloadURL;
    QString Language;    // "ru" or "en"
};

// "host:port" split at its first colon; the port reads as 0 when it is not a number. Without
// a colon the host is empty and the whole text is read as the port.
struct ProxyParts
{
    QString host;
    int port = 0;
};
ProxyParts splitProxyServer(const QString &proxyServer);

// Stands for an empty proxy host, user or password, so that the items keep their places.
inline const QString QuotedBlank = QStringLiteral("\" \"");
// Stands in the password's place when there is one: the password itself is handed to the
// updater on its standard input, one line of UTF-8, never on its command line.
inline const QString PasswordOnStandardInput = QStringLiteral("-");

// The updater's parameter line: module, versions, proxy host and port, proxy user and the
// password's placeholder, then the installation folder and the download link in double
// quotes, then the language, separated by single blanks.
QString updaterParameterLine(const UpdaterParameters &parameters);

// Whether the version the service names can stand unquoted in the parameter line: a blank or
// a quote in it would move the items after it.
bool isPlainVersion(const QString &version);

// Splits a parameter line into arguments the way Windows programs read their command line:
// blanks and tabs separate outside double quotes; 2n backslashes before a quote give n and
// the quote opens or closes a quoted part; 2n+1 give n and a literal quote; other
// backslashes are literal; "" inside a quoted part is a literal quote.
QStringList splitWindowsCommandLine(const QString &line);

} // namespace update
