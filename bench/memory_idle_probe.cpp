// The client as a trader leaves it idle: the main window connected to exchange-sim through
// the dialogs of "Подключить БД", a session chosen with its submitted bids shown, and the
// editor of one goods group open. Once settled it prints its resident memory ("VmRSS <kB>")
// and ends; quarrel-bench compares that with the smallest Qt Widgets program's. A process of
// its own, so that nothing of the bench itself is counted.
#include "resident_memory.h"

#include "bid_editing/lot_tree_model.h"
#include "bid_editing/uni_form.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "support/connect_driver.h"
#include "support/sim_process.h"
#include "views/session_lookup.h"
#include "views/uni_view.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int WaitMs = 60'000;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "memory-idle: %s\n", qPrintable(why));
    std::exit(1);
}

// Picks an item of the box's list with the keyboard, as a trader does, so that the window's
// reactions to the choice run.
void choose(QComboBox *combo, const QString &item)
{
    combo->showPopup();
    if (!QTest::qWaitFor([combo] { return combo->view()->isVisible(); }, WaitMs))
        fail(u"the list of %1 did not open"_s.arg(combo->objectName()));
    const int row = combo->findText(item);
    if (row < 0)
        fail(u"no item «%1»"_s.arg(item));
    combo->view()->setCurrentIndex(combo->view()->model()->index(row, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    if (!QTest::qWaitFor([combo] { return !combo->view()->isVisible(); }, WaitMs))
        fail(u"the list of %1 did not close"_s.arg(combo->objectName()));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shell::setNumberAndDateSettings();
    bid_editing::setNodeCount(1);
    shell::setUpApplication(app);

    testsupport::SimProcess sim;
    if (!sim.start())
        fail(u"exchange-sim did not start: "_s + sim.errorString());
    testsupport::ClientFolder client(sim.port());
    QTemporaryDir dataHome;
    if (!client.isValid() || !dataHome.isValid())
        fail(u"no folder for the client"_s);
    // The update component's work folder goes here, not into the user's own.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());

    server::Tdata_Mod data;
    shell::Tmain_Form window(data);
    window.setExecutablePath(client.executablePath());
    window.setTerminateHandler([] { fail(u"the connect sequence ended the program"_s); });
    window.setMessageHandler([](const QString &text, platform::MessageIcon) { fail(u"message: "_s + text); });
    window.showMaximized();
    if (!QTest::qWaitForWindowExposed(&window, WaitMs))
        fail(u"the main window was not shown"_s);

    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    window.connectCommand->trigger();
    if (window.active_connect != 1)
        fail(u"not connected: "_s + driver.messagesShown.join(u"; "_s));

    choose(window.name_session_LookCombo, u"Торги металлопрокатом с формульным ценообразованием"_s);
    if (!QTest::qWaitFor([&window] { return window.NameSessionLookComboChanged == 0 && window.UniView; }, WaitMs))
        fail(u"the session's views were not built"_s);
    views::TUniView *view = window.UniView;
    view->cbxNaprav->setCurrentText(u"покупка"_s);
    view->cbxView->setCurrentText(u"Все заявки"_s);
    window.seekCommand->trigger();
    if (view->model().rowCount() == 0)
        fail(u"the view shows no bids"_s);

    window.cxPageControl1->setCurrentIndex(shell::Tmain_Form::EditingPage);
    const QString group = u"Металлопрокат и металлоизделия"_s;
    choose(window.cbGoodsGroup, group);
    if (!QTest::qWaitFor([&] { return window.goodsGroupNameLabel->text() == group && window.getUniFormObj(); }, WaitMs))
        fail(u"the editor was not opened"_s);
    window.addCommand->trigger();

    // Painting, lazily built resources and the connections' idle state take their memory
    // in the first moments; the figure is the one after that.
    QTest::qWait(1500);
    std::printf("VmRSS %lld\n", bench::residentKilobytes());
    std::fflush(stdout);
    return 0;
}
