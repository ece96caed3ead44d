#pragma once

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QObject>
#include <QString>
#include <QWidget>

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

// Saves the widget's own rendering as NAME.png in $QUARREL_SCREENSHOT_DIR, when it is set.
inline void saveScreenshot(QWidget &widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace testsupport
