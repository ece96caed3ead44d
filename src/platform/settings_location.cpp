#include "platform/settings_location.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace platform {

QString SettingsLocation::userFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(u"quarrel"_s);
}

QString SettingsLocation::fileToRead(const QString &executableFolder, const QString &fileName)
{
    const QString beside = QDir(executableFolder).filePath(fileName);
    if (QFileInfo(beside).isFile())
        return beside;
    return QDir(userFolder()).filePath(fileName);
}

} // namespace platform
