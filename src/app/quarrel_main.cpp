#include "server/data_Unit.h"
#include "bid_editing/lot_tree_model.h"
#include "shell/application_setup.h"
#include "shell/main.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    shell::setNumberAndDateSettings();
    bid_editing::setNodeCount(1);
    shell::setUpApplication(app);

    // --server-url points the application server at a known address (the simulator that
    // ./run starts) instead of the one discovery would give.
    QCommandLineParser parser;
    const QCommandLineOption serverUrl(u"server-url"_s, u"Application server base URL"_s, u"url"_s);
    parser.addOption(serverUrl);
    parser.addHelpOption();
    parser.process(app);

    server::Tdata_Mod data_Mod;
    if (parser.isSet(serverUrl))
        data_Mod.setApplicationServer(parser.value(serverUrl));

    shell::Tmain_Form main_Form(data_Mod);
    main_Form.showMaximized();
    return app.exec();
}
