/*
 * Builds the updater's parameter line and splits such a line back the way Windows programs do.
 * updaterParameterLine splits the proxy with splitProxyServer and percent-escapes quotes and
 * backslashes in the link. It then joins ten items with single blanks, using a quoted blank for an
 * empty proxy host or user and a placeholder for a set password. isPlainVersion tells which
 * version texts may stand unquoted between those items.
 */
#include "update/updater_command_line.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace update {

namespace {

QString orQuotedBlank(const QString &text)
{
    return text.isEmpty() ? QuotedBlank : text;
}

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

ProxyParts splitProxyServer(const QString &proxyServer)
{
    ProxyParts parts;
    // Without a colon the whole text is the port: "8080" gives host "" and port 8080, "proxy"
    // gives host "" and port 0, "h:3128" gives "h" and 3128.
    QString portText = proxyServer;
    if (const qsizetype colon = proxyServer.indexOf(u':'); colon >= 0) {
        parts.host = proxyServer.left(colon);
        portText = proxyServer.mid(colon + 1);
    }
    bool isNumber = false;
    parts.port = portText.toInt(&isNumber);
    if (!isNumber)
        parts.port = 0;
    return parts;
}

QString updaterParameterLine(const UpdaterParameters &parameters)
{
    const ProxyParts proxy = splitProxyServer(parameters.ProxyServer);

    // Neither a quote nor a backslash is a character of a valid link; escaped, they cannot
    // end the quoted item and hand the updater arguments of the server's making.
    QString link = parameters.DownloadURL;
    // For example a link holding a\b"c becomes a%5Cb%22c, so the closing quote added below is the
    // only one in the item.
    link.replace(u'"', u"%22"_s).replace(u'\\', u"%5C"_s);

    return QStringList{parameters.ModuleName,
                       parameters.CurVersion,
                       parameters.ActVersion,
                       orQuotedBlank(proxy.host),
                       QString::number(proxy.port),
                       orQuotedBlank(parameters.ProxyUser),
                       parameters.ProxyPass.isEmpty() ? QuotedBlank : PasswordOnStandardInput,
                       u'"' + parameters.InitialDir + u'"',
                       u'"' + link + u'"',
                       parameters.Language}
        .join(u' ');
}

bool isPlainVersion(const QString &version)
{
    return !version.isEmpty()
        && std::none_of(version.cbegin(), version.cend(), [](QChar c) { return c.isSpace() || c == u'"'; });
}

QStringList splitWindowsCommandLine(const QString &line)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line.at(i);
        // Runs of blanks outside quotes yield no empty arguments, but a quoted item such as ""
        // sets inArgument first and so yields one, and QuotedBlank yields a single blank.
        if (isSeparator(c) && !quoted) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == u'\\') {
            qsizetype count = 0;
            while (i < line.size() && line.at(i) == u'\\') {
                ++count;
                ++i;
            }
            if (i < line.size() && line.at(i) == u'"') {
                // Three backslashes before a quote give one backslash and a literal quote; four
                // give two backslashes and leave the quote to toggle quoting.
                current += QString(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++i;
                }
                // An even count leaves the quote to the next round, where it opens or closes.
            } else {
                current += QString(count, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            if (quoted && i + 1 < line.size() && line.at(i + 1) == u'"') {
                current += u'"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

} // namespace update
