// typing-latency: how long a trader waits from a keystroke in a cell to the tree showing it,
// in editors of 500 and 2,000 lots, with the workspace's autosave following the editor
// against autosave switched off. Keys come at a fast typist's pace, digits and then Return
// to commit the cell, so that any work autosave does on the GUI thread after a commit (and
// the writing thread's share of the two cores) delays the keys that follow it.
#include "bench.h"

#include "realistic_lots.h"
#include "shell/draft_keeper.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr std::chrono::milliseconds KeyInterval {50};
constexpr int CellsPerSession = 8;
constexpr int Rounds = 6;

// Types into cells on a fixed schedule: each cell is opened, then gets three digits and
// Return, one step every KeyInterval; every step is queued behind the ones before it. A key's latency runs from the moment it was due (a
// GUI thread busy elsewhere delivers it late, which the trader feels) to the first paint
// of the tree's viewport after the cell editor received it.
class TypingSession : public QObject
{
public:
    TypingSession(bid_editing::TUniForm &form, QList<QModelIndex> cells)
        : m_form(form), m_cells(std::move(cells))
    {
        m_form.cxTreeList1->viewport()->installEventFilter(this);
    }
    ~TypingSession() override { m_form.cxTreeList1->viewport()->removeEventFilter(this); }

    // Latencies in milliseconds, one per key.
    std::vector<double> type(int firstDigit)
    {
        m_latencies.clear();
        m_awaitingPaint.clear();
        m_firstDigit = firstDigit;
        m_step = 0;
        m_clock.start();
        QEventLoop loop;
        m_done = [&] { loop.quit(); };
        QTimer::singleShot(0, Qt::PreciseTimer, this, [this] { runStep(); });
        loop.exec();
        // The last Return's paint.
        QElapsedTimer wait;
        wait.start();
        while (!m_awaitingPaint.empty() && wait.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!m_awaitingPaint.empty())
            qFatal("a keystroke was never painted");
        return m_latencies;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == m_form.cxTreeList1->viewport()) {
            const qint64 now = m_clock.nsecsElapsed();
            for (const qint64 due : m_awaitingPaint)
                m_latencies.push_back(double(now - due) / 1e6);
            m_awaitingPaint.clear();
        }
        return false;
    }

private:
    static constexpr int StepsPerCell = 5; // open, three digits, Return

    void runStep()
    {
        const int cell = m_step / StepsPerCell;
        const int within = m_step % StepsPerCell;
        if (cell >= m_cells.size()) {
            // After the keys still queued.
            QMetaObject::invokeMethod(this, [this] { m_done(); }, Qt::QueuedConnection);
            return;
        }
        if (within == 0) {
            // A click on the next cell: it waits behind the keys still queued for the last one.
            QMetaObject::invokeMethod(this, [this, index = m_cells.at(cell)] { open(index); }, Qt::QueuedConnection);
        }
        else if (within < StepsPerCell - 1)
            press(Qt::Key(Qt::Key_0 + (m_firstDigit + cell + within) % 10));
        else
            press(Qt::Key_Return);
        ++m_step;
        const qint64 due = qint64(m_step) * std::chrono::nanoseconds(KeyInterval).count();
        const qint64 wait = std::max<qint64>(0, (due - m_clock.nsecsElapsed()) / 1'000'000);
        QTimer::singleShot(int(wait), Qt::PreciseTimer, this, [this] { runStep(); });
    }

    void open(const QModelIndex &cell)
    {
        QTreeView *tree = m_form.cxTreeList1;
        tree->scrollTo(cell, QAbstractItemView::PositionAtCenter);
        tree->setCurrentIndex(cell);
        tree->edit(cell);
        m_editor = qobject_cast<QLineEdit *>(tree->indexWidget(cell));
        if (!m_editor)
            qFatal("the cell opened no line editor");
    }

    // Posted, as the window system posts a key: it waits its turn behind what the GUI thread
    // is doing, then goes to the cell editor that has the focus by then.
    void press(Qt::Key key)
    {
        const qint64 due = qint64(m_step) * std::chrono::nanoseconds(KeyInterval).count();
        QMetaObject::invokeMethod(
            this,
            [this, key, due] {
                if (!m_editor)
                    qFatal("no cell editor to type into");
                const QString text = key == Qt::Key_Return ? u"\r"_s : QString(QChar(u'0' + (key - Qt::Key_0)));
                m_awaitingPaint.push_back(due);
                QKeyEvent pressed(QEvent::KeyPress, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(m_editor, &pressed);
                QKeyEvent released(QEvent::KeyRelease, key, Qt::NoModifier, text);
                if (m_editor)
                    QCoreApplication::sendEvent(m_editor, &released);
            },
            Qt::QueuedConnection);
    }

    bid_editing::TUniForm &m_form;
    QList<QModelIndex> m_cells;
    QPointer<QLineEdit> m_editor;
    QElapsedTimer m_clock;
    std::function<void()> m_done;
    int m_step = 0;
    int m_firstDigit = 0;
    std::vector<qint64> m_awaitingPaint;
    std::vector<double> m_latencies;
};

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t at = size_t(std::ceil(share * double(values.size()))) - 1;
    return values.at(std::min(at, values.size() - 1));
}

void measure(int lots)
{
    server::DataSet templ = realisticTemplate();
    server::Tdata_Mod data;
    const bid_editing::FixedWorkspaceContext context = realisticContext();
    bid_editing::TUniForm form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28));
    form.setMessageHandler([](const QString &text) { qFatal("message: %s", qPrintable(text)); });
    form.resize(1400, 700);
    form.show();
    buildLots(form, data, lots);
    // The workspace follows a form from its creation, so its autosave has captured every lot
    // as it was typed; here the lots came in at once.
    keep(form.snapshot());
    QApplication::processEvents();

    // Quantities and prices of lots without sub-lots near the top, all on screen.
    QList<QModelIndex> cells;
    const bid_editing::LotTreeModel &model = form.model();
    for (int i = 1; cells.size() < CellsPerSession; ++i) {
        if (hasSubLots(i))
            continue;
        const QStringView column = cells.size() % 2 == 0 ? u"LOT_VALUE" : u"PRICE_QUOTA";
        cells.append(model.index(i, model.columnIndex(column)));
    }

    QTemporaryDir storeDir;
    const QString storePath = storeDir.filePath(u"drafts.sqlite"_s);
    std::vector<double> on;
    std::vector<double> off;
    TypingSession session(form, cells);
    for (int round = 0; round < Rounds; ++round) {
        // Each side goes first in every other round, so that a slow spell of the machine
        // falls on both alike.
        for (const bool autosave : {round % 2 == 0, round % 2 != 0}) {
            std::unique_ptr<shell::DraftKeeper> keeper;
            if (autosave) {
                keeper = std::make_unique<shell::DraftKeeper>(storePath, [round](int group) {
                    return drafts::DraftKey {u"http://127.0.0.1:1/"_s, 17, QString::number(512 + round), group};
                });
                keeper->setMessageHandler([](const QString &text) { qFatal("autosave: %s", qPrintable(text)); });
                keeper->attach(form, 28);
            }
            QApplication::processEvents();
            const std::vector<double> latencies = session.type(round * 3 + (autosave ? 1 : 0));
            (autosave ? on : off).insert((autosave ? on : off).end(), latencies.begin(), latencies.end());
            if (keeper && !keeper->flush())
                qFatal("autosave did not write the lots");
            // What autosave kept up with edit by edit is what a capture from scratch finds.
            if (form.snapshot() != bid_editing::captureLots(form.editor(), data.usl_opl_db_CDS))
                qFatal("the lots captured edit by edit differ from the editor's");
        }
    }
    if (on.size() != off.size() || on.empty())
        qFatal("%zu keys measured with autosave, %zu without", on.size(), off.size());

    const QByteArray name = "typing-latency/" + QByteArray::number(lots);
    const double onMedian = percentile(on, 0.5);
    const double offMedian = percentile(off, 0.5);
    const double onTail = percentile(on, 0.99);
    const double offTail = percentile(off, 0.99);
    printFigure(name.constData(), "median-autosave-off", offMedian, "ms");
    printFigure(name.constData(), "median-autosave-on", onMedian, "ms");
    printFigure(name.constData(), "p99-autosave-off", offTail, "ms");
    printFigure(name.constData(), "p99-autosave-on", onTail, "ms");
    printRatio((name + "/median").constData(), onMedian / offMedian, 1.1);
    printRatio((name + "/p99").constData(), onTail / offTail, 1.1);
}

} // namespace

void typingLatency()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    for (const int lots : {500, 2'000})
        measure(lots);
}

} // namespace bench
