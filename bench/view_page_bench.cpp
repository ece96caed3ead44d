// The submitted-bids view: loading and showing a page of 60 lots with two sub-lots each in
// 40 columns, against the bare "odpViewN" request of the same page.
#include "bench.h"

#include "server/data_Unit.h"
#include "support/sim_process.h"
#include "views/uni_view.h"
#include "views/sim_lots_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr int Lots = 60;
constexpr int ViewColumns = 40;
constexpr int Session = 512;
constexpr qint64 LotWithSubLots = 104; // a purchase of session 512 with two sub-lots

// Session 512 holds only the copies afterwards, and the bids view shows 40 columns: the
// seed's plus fields of the bid template it does not show yet.
void prepareSimulator(const QString &dataDir)
{
    views_fixture::SimDatabase db(dataDir);
    const qint64 firstCopy = db.copyLot(LotWithSubLots, Lots);
    db.exec(u"UPDATE lot SET id_session = 513 WHERE id_session = ? AND id_good < ?"_s, {Session, firstCopy});
    const int shown = db.scalar(u"SELECT count(*) FROM view_template WHERE id_view_template = 3"_s).toInt();
    db.exec(u"INSERT INTO view_template (id_view_template, column_position, name_header, name, visibility, "
            "field_width, name_correspond_field, client_grid_number) "
            "SELECT 3, ? + row_number() OVER (ORDER BY field_number), name_header, name, 1, 80, '', 4 "
            "FROM bid_template WHERE id_bid_type = 28 AND upper(name) NOT IN "
            "(SELECT upper(name) FROM view_template WHERE id_view_template = 3) ORDER BY field_number LIMIT ?"_s,
            {shown, ViewColumns - shown});
}

class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void viewPage()
{
    testsupport::SimProcess sim;
    if (!sim.start())
        qFatal("exchange-sim did not start: %s", qPrintable(sim.errorString()));
    prepareSimulator(sim.dataDir());
    server::Tdata_Mod data;
    data.setApplicationServer(sim.baseUrl().toString());
    views::FixedViewContext context;
    context.session = Session;
    context.trader = 17;
    context.firm = 1001;

    views::TUniView view(data, context, 3);
    view.setMessageHandler([](const QString &text, platform::MessageIcon) { qFatal("message: %s", qPrintable(text)); });
    view.resize(1600, 900);
    view.show();
    view.cbxNaprav->setEditText(u"покупка"_s);
    view.cbxView->setEditText(u"Все заявки"_s);
    view.cbxPageSize->setCurrentText(QString::number(Lots));
    // The first load also counts the bids and finds no text laid out yet.
    QElapsedTimer firstLoad;
    firstLoad.start();
    view.GetFirstPage(Session, 17);
    QApplication::processEvents();
    printFigure("view-page", "first-load", double(firstLoad.nsecsElapsed()) / 1e6, "ms");
    if (view.model().rowCount() != Lots || view.model().columnCount() != ViewColumns)
        qFatal("the page has %d lots in %d columns", view.model().rowCount(), view.model().columnCount());
    const QString params = view.viewParams();
    constexpr int Runs = 21;

    // Showing is the event loop's paint of the rows; a run that painted nothing would not count.
    PaintCounter painted;
    view.cxDBTreeList1->viewport()->installEventFilter(&painted);
    auto page = data.createViewDataSet();
    // The two alternate run by run, so that a busy moment of the machine weighs on both alike.
    std::vector<double> viewTimes;
    std::vector<double> requestTimes;
    for (int run = 0; run < Runs; ++run) {
        viewTimes.push_back(medianSeconds(1, [&] {
            const int before = painted.paints;
            view.LoadPage();
            QApplication::processEvents();
            if (painted.paints == before)
                qFatal("the page was not painted");
            keep(view.model().rowCount());
        }));
        requestTimes.push_back(medianSeconds(1, [&] {
            page->close();
            server::Tdata_Mod::OpenViewPage(*page, params, QString(), 0, Lots);
            if (page->recordCount() != Lots * 3)
                qFatal("the page has %lld records", qlonglong(page->recordCount()));
            keep(page->recordCount());
        }));
    }
    std::sort(viewTimes.begin(), viewTimes.end());
    std::sort(requestTimes.begin(), requestTimes.end());
    const double ours = viewTimes[viewTimes.size() / 2];
    const double base = requestTimes[requestTimes.size() / 2];
    printFigure("view-page", "view", ours * 1000, "ms");
    printFigure("view-page", "request", base * 1000, "ms");
    printRatio("view-page", ours / base, 1.2);
}

} // namespace bench
