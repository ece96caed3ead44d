// The baseline of the start-up and idle-memory scenarios: the smallest Qt Widgets program
// with a main window. Without arguments it ends right after its first paint, the way the
// benchmark ends the client; with --print-rss it settles as long as the idle client does,
// prints its resident memory ("VmRSS <kB>") and ends.
#include "resident_memory.h"

#include "platform/first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const bool printResident = argc > 1 && std::strcmp(argv[1], "--print-rss") == 0;
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Quarrel"), &window));
    platform::afterFirstPaint(window, [printResident] {
        if (!printResident) {
            QCoreApplication::quit();
            return;
        }
        QTimer::singleShot(1500, [] {
            std::printf("VmRSS %lld\n", bench::residentKilobytes());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    window.showMaximized();
    return app.exec();
}
