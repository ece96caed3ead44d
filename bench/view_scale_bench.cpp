// view-scale: the submitted-bids view over a session of 100,000 bids. Moving to page 2,500
// (the last) against moving to page 1, each through the page scroll bar as a trader does; and
// what the client asks the server on the way, seen through a relay that records each
// request: the bids are counted once, and a jump of pages loads that one page only.
#include "bench.h"

#include "server/data_Unit.h"
#include "support/forwarding_proxy.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"
#include "views/sim_lots_fixture.h"
#include "views/uni_view.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr int Bids = 100'000;
constexpr int PageSize = 40;
constexpr int LastPage = 2'500;
constexpr int Session = 512;

// Copies of one lot of the session without sub-lots, added in one transaction; returns the
// direction the copies carry, for the view's direction box.
QString seedBids(const QString &dataDir)
{
    views_fixture::SimDatabase db(dataDir);
    const QVariant source = db.scalar(
        u"SELECT l.id_good FROM lot l WHERE l.id_session = ? AND l.add_good = -1 AND l.status = 1 "
        "AND NOT EXISTS (SELECT 1 FROM lot c WHERE c.add_good = l.id_good) ORDER BY l.id_good LIMIT 1"_s,
        {Session});
    if (source.isNull())
        qFatal("the session has no lot without sub-lots to copy");
    const QString direction =
        db.scalar(u"SELECT value FROM lot_value WHERE id_good = ? AND upper(name) = 'ID_NAPRAV'"_s, {source}).toString();
    const qint64 lastBefore = db.scalar(u"SELECT max(id_good) FROM lot"_s).toLongLong();
    QSqlDatabase connection = db.db();
    connection.transaction();
    db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO lot (add_good, id_session, id_trader, id_firm, id_client_firm, id_firm_branch, "
            "id_stat_group, id_type_market, num_lot, status, reason_rejection, submitted) "
            "SELECT -1, id_session, id_trader, id_firm, id_client_firm, id_firm_branch, id_stat_group, "
            "id_type_market, num_lot || '-' || n.i, status, reason_rejection, submitted FROM lot, n WHERE id_good = ?"_s,
            {Bids, source});
    db.exec(u"INSERT INTO lot_value (id_good, field_number, name, value) "
            "SELECT l.id_good, v.field_number, v.name, v.value FROM lot l JOIN lot_value v ON v.id_good = ? "
            "WHERE l.id_good > ?"_s,
            {source, lastBefore});
    connection.commit();
    return direction;
}

// The view as the main window makes it, showing all bids of the direction, 40 to a page.
struct ViewUnderTest
{
    ViewUnderTest(const QString &server, const QString &direction)
    {
        data.setApplicationServer(server);
        context.session = Session;
        context.trader = 17;
        context.firm = 1001;
        view = std::make_unique<views::TUniView>(data, context, 3);
        view->setMessageHandler([](const QString &text, platform::MessageIcon) { qFatal("message: %s", qPrintable(text)); });
        view->resize(1600, 900);
        view->show();
        view->cbxNaprav->setEditText(direction);
        view->cbxView->setEditText(u"Все заявки"_s);
        view->cbxPageSize->setCurrentText(QString::number(PageSize));
    }

    void firstPage()
    {
        view->GetFirstPage(Session, 17);
        QApplication::processEvents();
        if (view->pnlAllLot->text().toInt() < Bids)
            qFatal("the view counts %s bids", qPrintable(view->pnlAllLot->text()));
    }

    // Through the scroll bar; true when the page came with rows.
    bool movePageTo(int page)
    {
        view->cxScrollBar1->setValue(page);
        QApplication::processEvents();
        return view->lblCurList->text() == QString::number(page) && view->model().rowCount() > 0;
    }

    server::Tdata_Mod data;
    views::FixedViewContext context;
    std::unique_ptr<views::TUniView> view;
};

// Requests the relay passed on whose body names `what`.
int requestsNaming(const testsupport::ScriptedHttpServer &relay, QByteArrayView what)
{
    int count = 0;
    for (const testsupport::RecordedRequest &request : relay.requests())
        count += request.body.contains(what) ? 1 : 0;
    return count;
}

} // namespace

void viewScale()
{
    testsupport::SimProcess sim;
    if (!sim.start())
        qFatal("exchange-sim did not start: %s", qPrintable(sim.errorString()));
    QElapsedTimer seeding;
    seeding.start();
    const QString direction = seedBids(sim.dataDir());
    printFigure("view-scale", "seed", double(seeding.nsecsElapsed()) / 1e9, "s");

    // What goes to the server: the relay takes the client's requests (sent to it as to the
    // server) and passes each on to the simulator.
    testsupport::ScriptedHttpServer relay;
    if (!relay.listen())
        qFatal("the relay does not listen");
    const testsupport::RequestHandler forward = testsupport::forwardTo(sim.port());
    const QByteArray simOrigin = sim.baseUrl().toString().toLatin1();
    relay.setHandler([&](const testsupport::RecordedRequest &request) {
        testsupport::RecordedRequest onward = request;
        onward.target = simOrigin + request.target;
        return forward(onward);
    });
    {
        ViewUnderTest counted(u"http://127.0.0.1:%1"_s.arg(relay.port()), direction);
        counted.firstPage();
        const int counts = requestsNaming(relay, "GetViewBidCountN");
        const int pagesBefore = requestsNaming(relay, "odpViewN");
        if (!counted.movePageTo(LastPage))
            qFatal("page %d did not come", LastPage);
        const int pagesForJump = requestsNaming(relay, "odpViewN") - pagesBefore;
        printFigure("view-scale", "count-requests", counts, "");
        printFigure("view-scale", "page-requests-for-jump", pagesForJump, "");
        if (counts != 1)
            printFailure("view-scale/count", "the bids were not counted in a single request");
        if (pagesForJump != 1)
            printFailure("view-scale/jump", "moving to a far page loaded more than that page");
    }

    ViewUnderTest timed(sim.baseUrl().toString(), direction);
    QElapsedTimer firstLoad;
    firstLoad.start();
    timed.firstPage();
    printFigure("view-scale", "first-load", double(firstLoad.nsecsElapsed()) / 1e6, "ms");
    // The two pages alternate, so that a busy moment of the machine weighs on both alike.
    constexpr int Runs = 7;
    std::vector<double> firstTimes;
    std::vector<double> lastTimes;
    for (int run = 0; run < Runs; ++run) {
        lastTimes.push_back(medianSeconds(1, [&] {
            if (!timed.movePageTo(LastPage))
                qFatal("page %d did not come", LastPage);
        }));
        firstTimes.push_back(medianSeconds(1, [&] {
            if (!timed.movePageTo(1))
                qFatal("page 1 did not come");
        }));
    }
    std::sort(firstTimes.begin(), firstTimes.end());
    std::sort(lastTimes.begin(), lastTimes.end());
    const double first = firstTimes[Runs / 2];
    const double last = lastTimes[Runs / 2];
    printFigure("view-scale", "page-1", first * 1000, "ms");
    printFigure("view-scale", "page-2500", last * 1000, "ms");
    printRatio("view-scale", last / first, 1.5);
}

} // namespace bench
