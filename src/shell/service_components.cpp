#include "shell/service_components.h"

#include "platform/software_id.h"

using namespace Qt::Literals::StringLiterals;

namespace shell {

ServiceComponents::ServiceComponents(const QString &caption)
{
    PathLoader1.setCaption(caption);
    PathLoader1.setConnectionDelay(3);
    PathLoader1.setAllowSetProxy(true);
    PathLoader1.setSoftwareID(platform::SoftwareID);
    // The shipped list: the public host by name, then one public address. The settings file
    // usually replaces it before discovery.
    PathLoader1.setPathLoaderURLType(discovery::TPathLoader::TPathLoaderURLType::plCustom);
    PathLoader1.setPathLoaderURL(discovery::builtInDefaultPathLoaderURL().mid(0, 2));
    PathLoader1.setLanguage(discovery::TPathLoader::TPathLoaderLanguage::plRussian);

    UpdateComp1.SoftwareID = platform::SoftwareID;
    UpdateComp1.Language = update::TUpdateComp::ru;

    ClientLogin1.setCaption(caption);
    ClientLogin1.setSoftwareID(platform::SoftwareID);

    MessageBoard1.setCaption(u"Доска объявлений ЗЕЛМ"_s);
    MessageBoard1.setSoftwareID(platform::SoftwareID);
}

} // namespace shell
