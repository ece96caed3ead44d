#pragma once

#include <QString>
#include <QStringList>

namespace discovery {

// One connection the discovery service offers: its name in the menu and its service base
// URLs in the service's order (application server, update, login, notices).
struct Connection
{
    QString caption;
    QStringList urls;
};

// The menu answer's lines: LF or CR LF separated, as the choice dialog lists them.
QStringList menuLines(const QString &menu);

// The URLs of connection `index`: that line of the Paths answer, split at TAB. Empty when
// the answer has no such line.
QStringList connectionPaths(const QString &paths, int index);

// Every connection of a true answer, the menu line and the Paths line of the same index
// taken together; a menu line without a Paths line has no URLs.
QList<Connection> parseConnections(const QString &menu, const QString &paths);

} // namespace discovery
