#include "shell/application_setup.h"
#include "shell/main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    shell::setUpApplication(app);
    shell::Tmain_Form window;
    window.showMaximized();
    return app.exec();
}
