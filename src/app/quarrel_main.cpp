#include "bid_editing/lot_tree_model.h"
#include "platform/first_paint.h"
#include "server/data_Unit.h"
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

    // --server-url, --trader and --firm point "Подключить БД" at a known application server
    // (the simulator that ./run starts) and the trader to act as; the session key comes from
    // QUARREL_SESSION_KEY so that it does not show in the process list.
    QCommandLineParser parser;
    const QCommandLineOption serverUrl(u"server-url"_s, u"Application server base URL"_s, u"url"_s);
    const QCommandLineOption trader(u"trader"_s, u"Trader id to connect as"_s, u"id"_s);
    const QCommandLineOption firm(u"firm"_s, u"The trader's firm id"_s, u"id"_s);
    // For the start-up benchmark: the program ends as soon as its main window has painted.
    QCommandLineOption quitWhenShown(u"quit-when-shown"_s, u"End once the main window is shown"_s);
    quitWhenShown.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({serverUrl, trader, firm, quitWhenShown});
    parser.addHelpOption();
    parser.process(app);

    server::Tdata_Mod data_Mod;
    shell::Tmain_Form main_Form(data_Mod);
    if (parser.isSet(serverUrl)) {
        bool traderOk = false;
        bool firmOk = false;
        const int traderId = parser.value(trader).toInt(&traderOk);
        const int firmId = parser.value(firm).toInt(&firmOk);
        if (!traderOk || !firmOk) {
            qCritical("--server-url needs --trader and --firm with numeric ids");
            return 2;
        }
        main_Form.setDirectConnection({parser.value(serverUrl), traderId, firmId,
                                       qEnvironmentVariable("QUARREL_SESSION_KEY")});
    }
    if (parser.isSet(quitWhenShown))
        platform::afterFirstPaint(main_Form, [] { QCoreApplication::quit(); });
    main_Form.showMaximized();
    return app.exec();
}
