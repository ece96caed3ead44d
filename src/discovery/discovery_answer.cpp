#include "discovery/discovery_answer.h"

namespace discovery {

namespace {

// Lines of a text as a string list takes them: CR LF, LF or a lone CR ends a line, a break
// at the very end adds no empty line, empty lines in between are kept.
QStringList textLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        lines.append(text.sliced(start, i - start).toString());
        i += (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size())
        lines.append(text.sliced(start).toString());
    return lines;
}

// The URLs of one Paths line: TAB separates them the way a line break separates lines.
QStringList lineUrls(QString line)
{
    return textLines(line.replace(u'\t', u'\n'));
}

} // namespace

QStringList menuLines(const QString &menu)
{
    return textLines(menu);
}

QStringList connectionPaths(const QString &paths, int index)
{
    const QStringList lines = textLines(paths);
    if (index < 0 || index >= lines.size())
        return {};
    return lineUrls(lines.at(index));
}

QList<Connection> parseConnections(const QString &menu, const QString &paths)
{
    const QStringList captions = textLines(menu);
    const QStringList pathLines = textLines(paths);
    QList<Connection> connections;
    connections.reserve(captions.size());
    for (qsizetype i = 0; i < captions.size(); ++i)
        connections.append({captions.at(i), i < pathLines.size() ? lineUrls(pathLines.at(i)) : QStringList()});
    return connections;
}

} // namespace discovery
