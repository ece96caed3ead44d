#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace testsupport {

// Receives what a window hands to the desktop to open (set as a QDesktopServices URL
// handler), instead of a real browser or viewer.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace testsupport
