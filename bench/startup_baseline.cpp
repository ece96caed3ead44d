// The start-up baseline: the smallest Qt Widgets program with a main window, started and
// ended the way the benchmark starts and ends the client.
#include "platform/first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Quarrel"), &window));
    platform::afterFirstPaint(window, [] { QCoreApplication::quit(); });
    window.showMaximized();
    return app.exec();
}
