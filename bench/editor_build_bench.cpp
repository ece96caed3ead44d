// The lot editor's window: building it from a 60-column template against a plain tree view
// of 60 columns, and opening a drop-down of 200,000 items against fetching the same list and
// showing it in a bare list view.
#include "bench.h"

#include "bid_editing/template_fixture.h"
#include "bid_editing/uni_form.h"
#include "bid_editing/uni_form_editors.h"
#include "server/data_Unit.h"
#include "support/sim_process.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr int Columns = 60;
constexpr int ListPairs = 200'000;

// Every editor kind in turn, about a third hidden, widths given or left open.
server::DataSet wideTemplate()
{
    QStringList names;
    for (int i = 1; i <= Columns; ++i)
        names << u"FIELD_%1"_s.arg(i);
    names[0] = u"NAME_GOOD"_s;
    names[1] = u"CODE_GOOD"_s;
    QList<testfixture::TemplateRow> rows = testfixture::plainRows(names);
    for (int i = 0; i < Columns; ++i) {
        testfixture::TemplateRow &row = rows[i];
        row.header = u"Заголовок поля номер %1 с переносом"_s.arg(i + 1);
        row.editorType = i % 12;
        row.visibility = i % 3 == 2 ? 0 : 1;
        if (i % 2 == 0)
            row.width = 80 + i;
        if (row.editorType == 3)
            row.editMask = u"(19|20)\\d\\d"_s;
        row.fieldDeps = i > 2 && i % 4 == 0 ? 2 : 0;
    }
    rows[0].editorType = 1;
    rows[0].dictNumber = 71;
    return testfixture::templateDataSet(rows);
}

// A goods group of ListPairs goods added to the simulator's database, so that the goods
// list of the first column runs to that many pairs.
constexpr int BenchGroup = 99;

void addLargeGoodsGroup(const QString &dataDir)
{
    const QString connection = u"bench-seed"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(dataDir + u"/exchange-sim.sqlite"_s);
        if (!db.open())
            qFatal("cannot open the simulator's database");
        db.transaction();
        QSqlQuery query(db);
        query.exec(u"INSERT INTO goods_group (code, name, sort) VALUES (%1, 'Сортовой прокат', 99)"_s.arg(BenchGroup));
        query.prepare(u"INSERT INTO goods (code, group_code, name, okrb_code, unit, unit_code, sort) "
                      "VALUES (?, ?, ?, '24.10.62.120', 'т', '168', ?)"_s);
        for (int i = 0; i < ListPairs; ++i) {
            query.addBindValue(900'000 + i);
            query.addBindValue(BenchGroup);
            query.addBindValue(u"Прокат листовой горячекатаный, марка стали %1"_s.arg(i));
            query.addBindValue(i);
            if (!query.exec())
                qFatal("cannot add goods: %s", qPrintable(query.lastError().text()));
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

void editorBuild()
{
    server::Tdata_Mod data;
    bid_editing::FixedWorkspaceContext context;
    context.goodsGroup = 28;
    server::DataSet templ = wideTemplate();
    constexpr int Runs = 15;

    const double ours = medianSeconds(Runs, [&] {
        bid_editing::TUniForm form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28));
        form.resize(1200, 500);
        form.show();
        QApplication::processEvents();
        keep(form.cxTreeList1->header()->length());
    });
    const double base = medianSeconds(Runs, [&] {
        QStandardItemModel model(0, Columns);
        for (int i = 0; i < Columns; ++i)
            model.setHeaderData(i, Qt::Horizontal, u"Заголовок поля номер %1 с переносом"_s.arg(i + 1));
        QTreeView view;
        view.setModel(&model);
        for (int i = 0; i < Columns; ++i) {
            view.setColumnWidth(i, 80 + i);
            view.setColumnHidden(i, i % 3 == 2);
        }
        view.resize(1200, 500);
        view.show();
        QApplication::processEvents();
        keep(view.header()->length());
    });
    printFigure("editor-build", "editor", ours * 1000, "ms");
    printRatio("editor-build", ours / base, 2);
}

void dropdownOpen()
{
    testsupport::SimProcess sim;
    if (!sim.start())
        qFatal("exchange-sim did not start: %s", qPrintable(sim.errorString()));
    addLargeGoodsGroup(sim.dataDir());
    server::Tdata_Mod data;
    data.setApplicationServer(sim.baseUrl().toString());
    bid_editing::FixedWorkspaceContext context;
    context.goodsGroup = BenchGroup;
    server::DataSet templ = wideTemplate();
    bid_editing::TUniForm form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28));
    form.resize(1200, 500);
    form.show();
    const QModelIndex lot = form.addNode();
    QTreeView *tree = form.cxTreeList1;
    constexpr int Runs = 5;

    // From activating the cell to the list on screen; closing it is not counted, since
    // choosing a goods name goes on to load the lists that depend on it.
    std::vector<double> opens;
    for (int run = 0; run < Runs; ++run) {
        tree->setCurrentIndex(lot.siblingAtColumn(2));
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        tree->setCurrentIndex(lot);
        tree->edit(lot);
        auto *combo = qobject_cast<bid_editing::DropDownEditor *>(tree->indexWidget(lot));
        if (!combo || combo->count() != ListPairs)
            qFatal("the drop-down did not open with its list");
        while (!combo->view()->isVisible())
            QApplication::processEvents();
        QApplication::processEvents(); // and painted
        opens.push_back(double(clock.nsecsElapsed()) / 1e9);
        QSignalBlocker block(combo);
        combo->hidePopup();
        emit tree->itemDelegate()->closeEditor(combo, QAbstractItemDelegate::RevertModelCache);
        QApplication::processEvents();
    }
    std::sort(opens.begin(), opens.end());
    const double ours = opens[opens.size() / 2];
    // The least any drop-down does: the same request, its texts taken out, and a plain list
    // view of them on the screen.
    const double base = medianSeconds(Runs, [&] {
        QString rezult;
        const QStringList list = data.loader()->GetNsiData2(28, 0, 1, BenchGroup, u"71"_s, 2 * Columns,
                                                            QStringList(2 * Columns), rezult);
        if (list.size() != 2 * ListPairs)
            qFatal("the list has %lld strings", qlonglong(list.size()));
        QStringList texts;
        texts.reserve(ListPairs);
        for (qsizetype k = 0; k < list.size(); k += 2)
            texts.append(list.at(k));
        QStringListModel model(texts);
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(220, 300);
        view.show();
        while (!view.isVisible())
            QApplication::processEvents();
        QApplication::processEvents();
        keep(view.visualRect(model.index(0)));
    });
    printFigure("dropdown-open", "open", ours * 1000, "ms");
    printFigure("dropdown-open", "bare-list", base * 1000, "ms");
    printRatio("dropdown-open", ours / base, 1.5);
}

} // namespace bench
