#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace updater {

// What the client hands the updater, item by item: module, installed and new version, proxy
// host, port, user and password placeholder, the installation's bin folder, the download
// link and the language. The proxy password itself never travels on the command line:
// `passwordOnStdin` says it follows as one line on standard input.
struct UpdaterArguments
{
    QString moduleName;
    QString curVersion;
    QString actVersion;
    QString proxyHost; // empty: no proxy
    quint16 proxyPort = 0;
    QString proxyUser;
    bool passwordOnStdin = false;
    QString initialDir; // absolute, ending with "/"
    QUrl downloadUrl;   // http or https
    QString language;   // "ru" or "en"
};

enum class UpdaterCommand { Update, Rollback, Help };

struct UpdaterInvocation
{
    UpdaterCommand command = UpdaterCommand::Help;
    // false with --no-window: no window and no boxes, messages go to standard error.
    bool window = true;
    UpdaterArguments arguments; // filled for Update only
};

// The number of items of the client's parameter list.
constexpr int ParameterCount = 10;

// Reads the program's arguments (without the program's own name). Options come first:
// "--no-window", then "--help" or "--rollback" alone, or the ten items. Throws
// platform::UserError with the Russian reason for a list that is not exactly right.
UpdaterInvocation parseUpdaterArguments(const QStringList &arguments);

// A version the service named, usable as a folder name: letters, digits, ".", "-", "+", "_",
// starting with a letter or digit, no "..", at most 64 characters.
bool isSafeVersion(const QString &version);

// The usage text of --help.
QString updaterUsage();

} // namespace updater
