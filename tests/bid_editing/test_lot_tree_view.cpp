// The lot tree of an editor holding hundreds of lots: lots added in a burst, without the event
// loop running between them, end up focused, scrolled into sight and with the fixed first
// column's rows lined up with the others, also after a change that makes a row taller.
#include "bid_editing/lot_tree_view.h"
#include "bid_editing/uni_form.h"

#include "server/data_Unit.h"
#include "template_fixture.h"

#include <QScrollBar>
#include <QTest>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;

class TestLotTreeView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void burstOfLotsEndsOnTheLastLot_data();
    void burstOfLotsEndsOnTheLastLot();
    void tallerRowMovesBothColumnsAlike();

private:
    void addLots(int count, int subLotEvery);
    // Every row in sight has the same top and height in the fixed column as in the others.
    void verifyRowsLineUp() const;
    QModelIndex cell(const QModelIndex &row, QStringView column) const;

    server::Tdata_Mod m_data;
    FixedWorkspaceContext m_context;
    std::unique_ptr<TUniForm> m_form;
    QStringList m_messages;
};

void TestLotTreeView::init()
{
    QList<testfixture::TemplateRow> rows =
        testfixture::plainRows({u"NAME_GOOD"_s, u"HAS_SUBLOTS"_s, u"NOTE"_s, u"LOT_VALUE"_s, u"id_good"_s});
    for (testfixture::TemplateRow &row : rows) {
        row.header = row.name;
        row.width = 90;
        row.notCopy = 2;
    }
    rows[1].editorType = 5;
    rows[4].visibility = 0;
    server::DataSet templ = testfixture::templateDataSet(rows);
    m_context.goodsGroup = 28;
    m_messages.clear();
    m_form = std::make_unique<TUniForm>(m_data, m_context, 28, 1, BuildColumns(templ, 28));
    m_form->setMessageHandler([this](const QString &text) { m_messages.append(text); });
    m_form->resize(900, 400);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestLotTreeView::cleanup()
{
    m_form.reset();
}

QModelIndex TestLotTreeView::cell(const QModelIndex &row, QStringView column) const
{
    const LotTreeModel &model = m_form->model();
    return model.index(row.row(), model.columnIndex(column), row.parent());
}

// As "Добавить" does, each lot after the focused one; some get sub-lots through the check box
// and some a text that wraps over several lines.
void TestLotTreeView::addLots(int count, int subLotEvery)
{
    LotTreeModel &model = m_form->model();
    for (int i = 0; i < count; ++i) {
        const QModelIndex lot = m_form->addNode();
        QVERIFY(lot.isValid());
        model.setText(lot, 0, u"Лот %1"_s.arg(i));
        if (i % 5 == 0)
            model.setText(lot, model.columnIndex(u"NOTE"), u"длинное примечание к лоту, которое не уместится в одну строку"_s);
        if (subLotEvery > 0 && i % subLotEvery == 0) {
            const QModelIndex check = cell(lot, u"HAS_SUBLOTS");
            model.setData(check, u"True"_s);
            m_form->CheckBoxChanged(check);
            QVERIFY(model.hasSubLots(lot));
        }
        m_form->cxTreeList1->setCurrentIndex(lot);
    }
}

void TestLotTreeView::verifyRowsLineUp() const
{
    auto *tree = qobject_cast<LotTreeView *>(m_form->cxTreeList1);
    QVERIFY(tree);
    QTreeView *frozen = tree->frozenView();
    int rowsSeen = 0;
    for (QModelIndex row = tree->indexAt(QPoint(0, 0)); row.isValid(); row = tree->indexBelow(row)) {
        const QRect cells = tree->visualRect(row);
        if (cells.top() > tree->viewport()->height())
            break;
        const QRect fixed = frozen->visualRect(row);
        QCOMPARE(fixed.top(), cells.top());
        QCOMPARE(fixed.height(), cells.height());
        ++rowsSeen;
    }
    QVERIFY(rowsSeen > 3);
}

void TestLotTreeView::burstOfLotsEndsOnTheLastLot_data()
{
    QTest::addColumn<int>("lots");
    QTest::addColumn<int>("subLotEvery");
    QTest::newRow("lots only") << 300 << 0;
    QTest::newRow("every third with a sub-lot") << 300 << 3;
}

void TestLotTreeView::burstOfLotsEndsOnTheLastLot()
{
    QFETCH(int, lots);
    QFETCH(int, subLotEvery);
    addLots(lots, subLotEvery);
    if (QTest::currentTestFailed())
        return;
    QTreeView *tree = m_form->cxTreeList1;
    const QModelIndex last = m_form->model().index(lots - 1, 0);
    QCOMPARE(tree->currentIndex(), last);
    QCOMPARE(m_form->model().lotCount(), lots);
    // Once the window has caught up, the new lot is in sight where the tree draws it.
    QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(last)));
    QVERIFY(tree->verticalScrollBar()->value() > 0);
    verifyRowsLineUp();
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestLotTreeView::tallerRowMovesBothColumnsAlike()
{
    addLots(200, 2);
    QTreeView *tree = m_form->cxTreeList1;
    QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())));
    verifyRowsLineUp();
    // A cell outside the fixed column takes more lines: every row below it moves down in
    // both views.
    const QModelIndex top = tree->indexAt(QPoint(0, 0));
    const QModelIndex below = tree->indexBelow(top);
    const int belowTop = tree->visualRect(below).top();
    m_form->model().setText(top, m_form->model().columnIndex(u"NOTE"),
                            u"примечание,\nкоторое\nзанимает\nпять\nстрок"_s);
    QApplication::processEvents();
    QVERIFY(tree->visualRect(below).top() > belowTop);
    verifyRowsLineUp();
}

QTEST_MAIN(TestLotTreeView)
#include "test_lot_tree_view.moc"
