#include "bid_editing/lot_tree_model.h"
#include "login/signer_task.h"
#include "platform/first_paint.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "soap/service_thread.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QThreadPool>

using namespace Qt::Literals::StringLiterals;

namespace {

// How long the program, its window closed, waits for its workers before it ends anyway.
constexpr int WorkerWaitAtExitMs = 3000;

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(deadline.remainingTime());
}

// Workers still running when the window closes are asked to stop and let end before the
// token modules are unloaded and the statics they use are destroyed: a certificate search
// waiting for a slow card reader or a silent crypto service, a service call being given up,
// the desktop's proxy detection.
void stopWorkers()
{
    const QDeadlineTimer deadline(WorkerWaitAtExitMs);
    login::SignerTask::stopAll();
    soap::ServiceThread::waitForAll(remainingMs(deadline));
    login::SignerTask::waitForAll(remainingMs(deadline));
    QThreadPool::globalInstance()->waitForDone(remainingMs(deadline));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    shell::setNumberAndDateSettings();
    bid_editing::setNodeCount(1);
    shell::setUpApplication(app);

    QCommandLineParser parser;
    // For the start-up benchmark: the program ends as soon as its main window has painted.
    QCommandLineOption quitWhenShown(u"quit-when-shown"_s, u"End once the main window is shown"_s);
    quitWhenShown.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitWhenShown);
    // For checks of an installed copy: "Подключить БД" is pressed as soon as the window is shown.
    QCommandLineOption connectWhenShown(u"connect"_s, u"Press \"Подключить БД\" once the main window is shown"_s);
    connectWhenShown.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(connectWhenShown);
    parser.addHelpOption();
    parser.process(app);

    server::Tdata_Mod data_Mod;
    shell::Tmain_Form main_Form(data_Mod);
    if (parser.isSet(quitWhenShown))
        platform::afterFirstPaint(main_Form, [] { QCoreApplication::quit(); });
    else if (parser.isSet(connectWhenShown))
        platform::afterFirstPaint(main_Form, [&main_Form] {
            if (auto *connect = main_Form.findChild<QAction *>(u"connectCommand"_s))
                connect->trigger();
        });
    main_Form.showWithSavedLayout();
    const int status = app.exec();
    stopWorkers();
    return status;
}
