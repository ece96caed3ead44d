#pragma once

#include "discovery/zlmPathLoader.h"
#include "login/zlmClientLogin.h"
#include "noticeboard/zlmMessageBoard.h"
#include "update/TCUpdate.h"

#include <QString>

namespace shell {

// The four service components the connect sequence chains: server discovery, update check,
// login and notices, each set up as the program ships them. They live beside the data
// module rather than in it, so that the data module's library (which the simulator links as
// well) stays free of dialogs.
struct ServiceComponents
{
    // `caption` is the main window's caption, which discovery and login show as theirs.
    explicit ServiceComponents(const QString &caption);

    discovery::TPathLoader PathLoader1;
    update::TUpdateComp UpdateComp1;
    login::TClientLogin ClientLogin1;
    noticeboard::TMessageBoard MessageBoard1;
};

} // namespace shell
