#pragma once

#include <QString>

namespace platform {

// Where the program finds a settings file of its own. A file beside the executable wins when
// it is there: a copy run from its build folder, or an installation its administrator set up
// that way. Otherwise the file is the user's, in the "quarrel" folder of the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), since an installed executable's
// folder is neither the user's nor writable.
class SettingsLocation
{
public:
    // The folder of the user's settings; it may not exist yet.
    static QString userFolder();
    // The path of `fileName` to read: beside the executable when it exists there, otherwise
    // in the user's folder (whether or not it exists: a missing file reads as defaults).
    static QString fileToRead(const QString &executableFolder, const QString &fileName);
};

} // namespace platform
