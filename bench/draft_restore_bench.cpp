// draft-restore: bringing 2,000 saved lots back into an editor against building the same
// lots the way the editor builds them, each into a new shown editor until the window has
// caught up. Restoring does what building does plus reading the saved values, so anything
// it does per lot that grows with the lots shows here.
#include "bench.h"

#include "realistic_lots.h"

#include <QApplication>
#include <QLocale>

namespace bench {

namespace {

constexpr int Lots = 2'000;

// A new editor shown in its window, the clock not yet running.
struct ShownEditor
{
    explicit ShownEditor(server::DataSet &templ)
        : context(realisticContext()), form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28))
    {
        form.setMessageHandler([](const QString &text) { qFatal("message: %s", qPrintable(text)); });
        form.resize(1400, 700);
        form.show();
        QApplication::processEvents();
    }

    server::Tdata_Mod data;
    bid_editing::FixedWorkspaceContext context;
    bid_editing::TUniForm form;
};

} // namespace

void draftRestore()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    server::DataSet templ = realisticTemplate();
    drafts::DraftSnapshot saved;
    {
        ShownEditor source(templ);
        buildLots(source.form, source.data, Lots);
        saved = source.form.snapshot();
    }
    if (saved.lots.size() != Lots)
        qFatal("the snapshot holds %lld lots", qlonglong(saved.lots.size()));

    constexpr int Runs = 5;
    std::vector<double> restores;
    std::vector<double> builds;
    std::vector<double> ratios;
    for (int run = 0; run < Runs; ++run) {
        double restoreSeconds = 0;
        {
            ShownEditor target(templ);
            restoreSeconds = medianSeconds(1, [&] {
                const bid_editing::RestoreReport report = target.form.restore(saved);
                QApplication::processEvents();
                if (report.lots != Lots || !report.lostColumns.isEmpty())
                    qFatal("restored %d lots, %lld columns lost", report.lots, qlonglong(report.lostColumns.size()));
            });
        }
        double buildSeconds = 0;
        {
            ShownEditor target(templ);
            buildSeconds = medianSeconds(1, [&] {
                buildLots(target.form, target.data, Lots);
                QApplication::processEvents();
                keep(target.form.model().lotCount());
            });
        }
        restores.push_back(restoreSeconds);
        builds.push_back(buildSeconds);
        ratios.push_back(restoreSeconds / buildSeconds);
    }
    std::sort(restores.begin(), restores.end());
    std::sort(builds.begin(), builds.end());
    std::sort(ratios.begin(), ratios.end());
    printFigure("draft-restore", "restore", restores[Runs / 2] * 1000, "ms");
    printFigure("draft-restore", "build", builds[Runs / 2] * 1000, "ms");
    printRatio("draft-restore", ratios[Runs / 2], 1.2);
}

} // namespace bench
