#pragma once

#include <QFile>
#include <QFontDatabase>
#include <QObject>
#include <QString>

namespace testsupport {

// The named child of a dialog; a missing one ends the test program, naming it.
template<typename T>
T *child(QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// The dialogs ask for Tahoma; Wine's copy stands in when it is installed.
inline void loadTahoma()
{
    for (const QString &tahoma : {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
                                  QStringLiteral("/usr/share/fonts/truetype/wine/tahoma.ttf")}) {
        if (QFile::exists(tahoma)) {
            QFontDatabase::addApplicationFont(tahoma);
            return;
        }
    }
}

} // namespace testsupport
