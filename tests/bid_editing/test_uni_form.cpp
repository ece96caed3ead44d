// The lot editor window built from exchange-sim's template: editors of every kind, the
// chained lists, the prices that follow, and a screenshot of a filled lot.
#include "bid_editing/delivery_period_frame.h"
#include "bid_editing/payment_terms_frame.h"
#include "bid_editing/uni_form.h"
#include "bid_editing/uni_form_editors.h"

#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "editor_driver.h"
#include "support/list_choice.h"
#include "support/sim_process.h"

#include <QAbstractItemView>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;
using namespace bid_editing;


// Drives the lot editor window of TUniForm through Qt Test against a simulator process that stands
// in for the application server. initTestCase starts the simulator once, points the data module at
// it and fills the workspace context that every form is built with. init builds a fresh 1400×420
// form before each test and cleanup destroys it, so no lot carries over between tests. The small
// helpers wrap the form in a testfixture::EditorDriver to find cells, read their text, open
// editors, pick list items and type values. Qt Test runs the slots in declaration order, and the
// last one stops the simulator for good.
class TestUniForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void columnsFollowTheTemplate();
    void fillALotThroughItsEditors();
    void textEditorsKeepToTheirLimits();
    void dateEditor();
    void checkBoxStartsSubLots();
    void refusedCellOpensNoEditor();
    // Rows for directionDecidesAnalogues: the bid type the form is built with, whether the
    // IS_TRADE_ANALOGUES column is visible, and the text the cell should hold after "покупка" is
    // chosen.
    void directionDecidesAnalogues_data();
    void directionDecidesAnalogues();
    void lotsAreNumberedAndRollUp();
    void amountCellsShowAndEditInTheirFormats();
    void readOnlyPopUpCellsDropNothingDown();
    void rowsAndListsCanBeResized();
    void rowHeightFollowsItsOwnText();
    // Qt Test runs private slots in declaration order, and nothing restarts m_sim after this slot
    // stops it, so any slot that needs the server must be declared above it.
    void sendingTakesTheFocusedLotOnly(); // stops the simulator: keep it last

private:
    // Each helper builds a new testfixture::EditorDriver over *m_form per call, so it always acts
    // on whatever form m_form holds at that moment, including one rebuilt inside a test.
    QModelIndex cellIndex(const QModelIndex &row, QStringView name) const;
    QWidget *openEditor(const QModelIndex &index);
    void choose(const QModelIndex &index, const QString &item);
    void type(const QModelIndex &index, const QString &text);
    QString text(const QModelIndex &row, QStringView name) const;
    void screenshot(const QString &name);

    // Started once in initTestCase and stopped only by sendingTakesTheFocusedLotOnly; every form
    // talks to it through m_data.
    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
    // Shared by every form the tests build; tests that change goodsGroup or key put the old value
    // back right after use.
    FixedWorkspaceContext m_context;
    // Rebuilt by init and destroyed by cleanup; directionDecidesAnalogues and
    // readOnlyPopUpCellsDropNothingDown replace it with their own construction.
    std::unique_ptr<TUniForm> m_form;
    // Filled by the message handler that every form gets; most tests end by requiring it to be
    // empty, so any unexpected message from the form fails them.
    QStringList m_messages;
};

void TestUniForm::initTestCase()
{
    // The window font and Russian standard buttons, so the screenshots show what a trader sees.
    shell::setUpApplication(*qApp);
    // Every later step needs the server, so a failed start stops the whole run and reports the
    // process's own error text.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_data = std::make_unique<server::Tdata_Mod>();
    // The data module sends all its requests to the simulator's base URL from here on.
    m_data->setApplicationServer(m_sim.baseUrl().toString());
    m_context.goodsGroup = 28;
    m_context.goodsGroupName = u"Металлопрокат и металлоизделия"_s;
    m_context.trader = 17;
    m_context.traderFio = u"Трейдер"_s;
    m_context.firm = 1001;
    m_context.firmName = u"Металлург"_s;
    m_context.market = 1;
    m_context.sessionNumber = u"512"_s;
    m_context.sessionTime = u"15.01.2026 10:00"_s;
    m_context.brokerRegNumber = u"1001017"_s;
    m_context.key = u"sim-session-key"_s;
    // As the program sets it at start: amounts are stored with ",".
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Every form in the run is built the same way: the handler is set before the form is shown, and
// the form must be exposed before cells can be clicked or grabbed.
void TestUniForm::init()
{
    m_messages.clear();
    m_form = std::make_unique<TUniForm>(*m_data, m_context, 28, 1, 0);
    m_form->setMessageHandler([this](const QString &message) { m_messages.append(message); });
    m_form->resize(1400, 420);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestUniForm::cleanup()
{
    // Destroying the form also removes any open editor or drop-down frame, so the next init starts
    // with no lots.
    m_form.reset();
}

QModelIndex TestUniForm::cellIndex(const QModelIndex &row, QStringView name) const
{
    return testfixture::EditorDriver(*m_form).cell(row, name);
}

QString TestUniForm::text(const QModelIndex &row, QStringView name) const
{
    return testfixture::EditorDriver(*m_form).text(row, name);
}

QWidget *TestUniForm::openEditor(const QModelIndex &index)
{
    return testfixture::EditorDriver(*m_form).openEditor(index);
}

void TestUniForm::choose(const QModelIndex &index, const QString &item)
{
    testfixture::EditorDriver(*m_form).choose(index, item);
}

void TestUniForm::type(const QModelIndex &index, const QString &text)
{
    testfixture::EditorDriver(*m_form).type(index, text);
}

// Does nothing unless QUARREL_SCREENSHOT_DIR is set. Otherwise it creates the directory and saves
// a grab of the whole form as <name>.png, failing the test if the save fails.
void TestUniForm::screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(m_form->grab().save(dir + u'/' + name + u".png"_s));
}

void TestUniForm::columnsFollowTheTemplate()
{
    auto *tree = m_form->findChild<QTreeView *>(u"cxTreeList1"_s);
    QVERIFY(tree);
    const LotTreeModel &model = m_form->model();
    // The tree model has one column per template field, 58 for bid type 28.
    QCOMPARE(model.columnCount(), 58);
    QVERIFY(!tree->isColumnHidden(model.columnIndex(u"NAME_GOOD")));
    QVERIFY(tree->isColumnHidden(model.columnIndex(u"CODE_GOOD")));
    QVERIFY(!tree->isColumnHidden(model.columnIndex(u"IS_TRADE_ANALOGUES"))); // bid type 28
    QCOMPARE(tree->columnWidth(model.columnIndex(u"NAME_GOOD")), 220);
    // Column 0 holds NAME_GOOD and cannot be resized from the header; the fixed overlay view
    // checked later relies on its width.
    QCOMPARE(tree->header()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(model.headerData(model.columnIndex(u"PRICE_QUOTA"), Qt::Horizontal).toString(), u"Котировка (Рm)"_s);
    QVERIFY(m_messages.isEmpty());
}

void TestUniForm::fillALotThroughItsEditors()
{
    const QModelIndex lot = m_form->addNode();
    QVERIFY(lot.isValid());
    // A new lot already carries an id_good value before any cell is edited.
    QVERIFY(!text(lot, u"id_good").isEmpty());

    // Picking a goods name fills the dependent cells below (codes, standard, unit, quotation
    // currency) from the chosen entry.
    choose(cellIndex(lot, u"NAME_GOOD"), u"Арматура стальная А500С"_s);
    QCOMPARE(text(lot, u"CODE_GOOD"), u"2802"_s);
    QCOMPARE(text(lot, u"ID_OKRB"), u"24.10.62.120"_s);
    QCOMPARE(text(lot, u"STAT_CODE_53"), u"24.10.62.120"_s);
    QCOMPARE(text(lot, u"STANDART"), u"СТБ 1704-2012"_s);
    QCOMPARE(text(lot, u"NAME_UNIT"), u"т"_s);
    QCOMPARE(text(lot, u"CODE_VAL_QUOTA"), u"USD"_s);
    QCOMPARE(text(lot, u"STAT_CODE_55"), u"840"_s);

    // A drop-down with "readonly" 1 may be typed over; one with 0 keeps to its list.
    auto *okrb = qobject_cast<QComboBox *>(openEditor(cellIndex(lot, u"ID_OKRB")));
    QVERIFY(okrb && okrb->isEditable());
    QCOMPARE(okrb->lineEdit()->maxLength(), 60);
    // Escape closes the editor without committing, and QTRY_VERIFY waits until the view has
    // removed the index widget before the next editor is opened.
    QTest::keyClick(okrb, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->findChild<QTreeView *>(u"cxTreeList1"_s)->indexWidget(cellIndex(lot, u"ID_OKRB")));
    auto *unit = qobject_cast<QComboBox *>(openEditor(cellIndex(lot, u"NAME_UNIT")));
    QVERIFY(unit && !unit->isEditable());
    QTest::keyClick(unit, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->findChild<QTreeView *>(u"cxTreeList1"_s)->indexWidget(cellIndex(lot, u"NAME_UNIT")));

    choose(cellIndex(lot, u"ID_NAPRAV"), u"покупка"_s);
    // Choosing "покупка" as the direction sets IS_TRADE_ANALOGUES to "Да" for bid type 28.
    QCOMPARE(text(lot, u"IS_TRADE_ANALOGUES"), u"Да"_s);

    type(cellIndex(lot, u"LOT_VALUE"), u"10"_s);
    type(cellIndex(lot, u"PRICE_QUOTA"), u"500"_s);
    type(cellIndex(lot, u"START_RATE_BONUS_DISCOUNT"), u"-3,5"_s);
    choose(cellIndex(lot, u"VAL_NAME_ENG"), u"USD"_s);
    QCOMPARE(text(lot, u"STAT_CODE_13"), u"840"_s);
    QCOMPARE(text(lot, u"PRECISION"), u"2"_s);
    choose(cellIndex(lot, u"ACT"), u"20%"_s);
    // The expected prices follow from the values typed above: 500 × (1 − 3,5 / 100) = 482,5 per
    // unit; times the quantity 10 gives 4825 without VAT; plus 20% gives 5790.
    QCOMPARE(text(lot, u"START_PRICE"), u"482,5"_s);
    QCOMPARE(text(lot, u"price_without_nds"), u"4825"_s);
    QCOMPARE(text(lot, u"price_with_nds"), u"5790"_s);
    type(cellIndex(lot, u"YEAR_PRODUCTION"), u"2024"_s);
    QCOMPARE(text(lot, u"YEAR_PRODUCTION"), u"2024"_s);

    // A quotation in euro is converted by the server: 482,5 EUR at 3,5 / 3,2 to the dollar.
    choose(cellIndex(lot, u"CODE_VAL_QUOTA"), u"EUR"_s);
    QCOMPARE(text(lot, u"STAT_CODE_55"), u"978"_s);
    // 482,5 × 3,5 / 3,2 = 527,734…, kept as 527,73; times 10 gives 5277,3; 20% of that is 1055,46;
    // the sum is 6332,76.
    QCOMPARE(text(lot, u"START_PRICE"), u"527,73"_s);
    QCOMPARE(text(lot, u"price_without_nds"), u"5277,3"_s);
    QCOMPARE(text(lot, u"SUM_NDS"), u"1055,46"_s);
    QCOMPARE(text(lot, u"price_with_nds"), u"6332,76"_s);
    auto *delegate = qobject_cast<UniFormDelegate *>(m_form->cxTreeList1->itemDelegate());
    // The stored value has no group separator. The delegate's display groups thousands with a
    // non-breaking space in the Russian locale.
    QCOMPARE(delegate->cellText(cellIndex(lot, u"price_with_nds")), u"6\u00A0332,76"_s);

    m_form->model().setText(lot, m_form->model().columnIndex(u"ADD_INFORMATION"), u"Отгрузка партиями"_s);
    const QString info = delegate->cellText(cellIndex(lot, u"ADD_INFORMATION"));
    // For ADD_INFORMATION the displayed text is the price formula sentence followed by the stored
    // text, joined with a non-breaking space. The model itself holds only "Отгрузка партиями".
    QVERIFY2(info.startsWith(u"Формула расчета цены: \u0420 = \u0420m + k, где: \u0420 \u2013 цена"_s), qPrintable(info));
    QVERIFY(info.endsWith(u"котировки).\u00A0Отгрузка партиями"_s));

    // Payment terms are composed in the frame that drops down from their cell.
    QVERIFY(openEditor(cellIndex(lot, u"USL_OPL")));
    TUslOplIntrnlNew *terms = m_form->uslOpl;
    QTRY_VERIFY(terms->isVisible());
    // The frame opens with 100 in the prepayment percentage.
    QCOMPARE(terms->findChild<QLineEdit *>(u"cxMaskEditPrep"_s)->text(), u"100"_s);
    auto *prepaymentDays = terms->findChild<QLineEdit *>(u"cxMaskEditPrepDay"_s);
    prepaymentDays->setFocus();
    QTest::keyClicks(prepaymentDays, u"5"_s);
    // Saving hides the frame and writes its composed sentence to the memo. QTRY_COMPARE then waits
    // until the same sentence reaches the USL_OPL cell.
    QTest::mouseClick(terms->cxButtonSave, Qt::LeftButton);
    QTRY_VERIFY(!terms->isVisible());
    const QString sentence = terms->cxMemo1->toPlainText();
    QVERIFY2(sentence.startsWith(u"Предоплата 100% "_s) && sentence.contains(u" 5 банковских дней "_s),
             qPrintable(sentence));
    QTRY_COMPARE(text(lot, u"USL_OPL"), sentence);

    // So is the delivery period, which also keeps its codes in the row.
    QVERIFY(openEditor(cellIndex(lot, u"delivery_period")));
    TdeliveryPeriod *delivery = m_form->uslPost;
    QTRY_VERIFY(delivery->isVisible());
    testfixture::chooseFromList(delivery->findChild<QComboBox *>(u"begin_period_Combo"_s),
                                u"с даты регистрации биржевой сделки"_s);
    testfixture::chooseFromList(delivery->findChild<QComboBox *>(u"delivery_period_Combo"_s),
                                u"в течение 30 календарных дней"_s);
    QTest::mouseClick(delivery->Button1, Qt::LeftButton);
    QTRY_VERIFY(!delivery->isVisible());
    // The cell text puts the chosen period first and the start of the period after it.
    QTRY_COMPARE(text(lot, u"delivery_period"), u"в течение 30 календарных дней с даты регистрации биржевой сделки"_s);
    QCOMPARE(text(lot, u"stat_code_50"), u"1"_s);
    // The two list choices are also stored as codes in separate row cells; only their values are
    // checked here.
    QCOMPARE(text(lot, u"stat_code_49"), u"2"_s);

    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    // Makes the goods name the current cell so the screenshot shows a focused lot.
    m_form->findChild<QTreeView *>(u"cxTreeList1"_s)->setCurrentIndex(cellIndex(lot, u"NAME_GOOD"));
    screenshot(u"bid_editor_filled_lot"_s);

    // Scrolled to the right, the goods name stays at the left edge, level with its row.
    QTreeView *tree = m_form->cxTreeList1;
    tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
    QTreeView *fixed = m_form->findChild<QTreeView *>(u"cxTreeList1Fixed"_s);
    QVERIFY(fixed && fixed->isVisible());
    // cxTreeList1Fixed is a second view laid over the left edge of the main viewport, exactly one
    // column 0 wide. After a full scroll to the right, it must still show the lot's goods name at
    // the same top and height as the row in the main tree.
    QCOMPARE(fixed->geometry().left(), tree->viewport()->geometry().left());
    QCOMPARE(fixed->width(), tree->columnWidth(0));
    const QModelIndex name = cellIndex(lot, u"NAME_GOOD");
    QVERIFY(fixed->viewport()->rect().contains(fixed->visualRect(name)));
    QCOMPARE(fixed->visualRect(name).top(), tree->visualRect(name).top());
    QCOMPARE(fixed->visualRect(name).height(), tree->visualRect(cellIndex(lot, u"ADD_INFORMATION")).height());
    screenshot(u"bid_editor_scrolled"_s);

    // "Отправить": the lot goes to the exchange and stays in the editor.
    QStringList questions;
    // Records each confirmation as "caption: text" and answers yes, so SendBid goes ahead without
    // a dialog.
    m_form->setQuestionHandler([&](const QString &caption, const QString &text) {
        questions << caption + u": "_s + text;
        return true;
    });
    tree->setCurrentIndex(name);
    m_form->SendBid();
    // Exactly one confirmation is asked, counting the single selected lot.
    QCOMPARE(questions, QStringList {u"Подать заявки: Выбрано заявок: 1. Вы действительно хотите подать эту заявку в торговую сессию?"_s});
    QCOMPARE(m_messages, QStringList {u"Заявка передана! Проверьте ее наличие в торговой системе!"_s});
    // A sent lot is not removed from the editor.
    QCOMPARE(m_form->model().lotCount(), 1);
}

void TestUniForm::textEditorsKeepToTheirLimits()
{
    const QModelIndex lot = m_form->addNode();
    auto *base = qobject_cast<QLineEdit *>(openEditor(cellIndex(lot, u"BASE_GOOD")));
    QVERIFY(base);
    // BASE_GOOD edits in a plain line edit that limits input to 200 characters.
    QCOMPARE(base->maxLength(), 200);
    QTest::keyClick(base, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->findChild<QTreeView *>(u"cxTreeList1"_s)->indexWidget(cellIndex(lot, u"BASE_GOOD")));

    // The mask takes only a whole year of this or the last century.
    auto *year = qobject_cast<QLineEdit *>(openEditor(cellIndex(lot, u"YEAR_PRODUCTION")));
    QVERIFY(year && year->validator());
    QTest::keyClicks(year, u"18"_s);
    // The validator accepts only years starting 19 or 20. After "1" it refuses "8", so the text
    // stays "1".
    QCOMPARE(year->text(), u"1"_s);
    QTest::keyClicks(year, u"9905"_s);
    // "9", "9" and "0" are accepted, giving "1990". The fifth digit "5" is refused because the
    // year is already four digits long.
    QCOMPARE(year->text(), u"1990"_s);
    QTest::keyClick(year, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->findChild<QTreeView *>(u"cxTreeList1"_s)->indexWidget(cellIndex(lot, u"YEAR_PRODUCTION")));

    auto *memo = qobject_cast<QPlainTextEdit *>(openEditor(cellIndex(lot, u"ADD_INFORMATION")));
    QVERIFY(memo);
    memo->setPlainText(QString(4000, u'ж'));
    // The memo editor cuts any longer text down to 3900 characters.
    QCOMPARE(memo->toPlainText().size(), 3900);
}

void TestUniForm::dateEditor()
{
    // The template's date columns are read-only: the editor takes nothing.
    const QModelIndex lot = m_form->addNode();
    const QModelIndex index = cellIndex(lot, u"DELIVERY_DATE_BEGIN");
    auto *tree = m_form->findChild<QTreeView *>(u"cxTreeList1"_s);
    QStyleOptionViewItem option;
    // createEditor is called on the delegate directly, with a default style option, so no view
    // adopts the widget; the unique_ptr deletes it at the end of the test.
    std::unique_ptr<QWidget> widget(tree->itemDelegate()->createEditor(tree->viewport(), option, index));
    auto *readOnly = qobject_cast<DateEditor *>(widget.get());
    QVERIFY(readOnly);
    QVERIFY(readOnly->lineEdit()->isReadOnly());
    QVERIFY(!readOnly->findChild<QToolButton *>(u"dateToday"_s)->isEnabled());

    // A standalone DateEditor that is not read-only, used to check its buttons and how its value
    // is written back through the delegate.
    DateEditor date;
    date.show();
    auto *today = date.findChild<QToolButton *>(u"dateToday"_s);
    auto *clear = date.findChild<QToolButton *>(u"dateClear"_s);
    auto *error = date.findChild<QLabel *>(u"dateError"_s);
    QCOMPARE(today->text(), u"Сегодня"_s);
    QCOMPARE(clear->text(), u"Сброс"_s);
    QCOMPARE(error->text(), u"Неправильная дата"_s);

    // 31 February does not exist, so the error label is shown and the editor reports its value as
    // not acceptable.
    QTest::keyClicks(date.lineEdit(), u"31.02.2025"_s);
    QVERIFY(error->isVisible());
    QVERIFY(!date.isAcceptable());
    tree->itemDelegate()->setModelData(&date, &m_form->model(), index);
    QVERIFY(m_form->model().isNull(lot, index.column())); // not taken

    QSignalSpy committed(&date, &DateEditor::committed);
    QTest::mouseClick(today, Qt::LeftButton);
    // "Сегодня" emits committed once, and writing back afterwards stores today's date as
    // dd.MM.yyyy.
    QCOMPARE(committed.size(), 1);
    QVERIFY(!error->isVisible());
    tree->itemDelegate()->setModelData(&date, &m_form->model(), index);
    QCOMPARE(text(lot, u"DELIVERY_DATE_BEGIN"), QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    QTest::mouseClick(clear, Qt::LeftButton);
    // "Сброс" emits committed again, and writing back leaves the cell null.
    QCOMPARE(committed.size(), 2);
    tree->itemDelegate()->setModelData(&date, &m_form->model(), index);
    QVERIFY(m_form->model().isNull(lot, index.column()));
}

void TestUniForm::checkBoxStartsSubLots()
{
    const QModelIndex lot = m_form->addNode();
    // The direction is set straight in the model, without the editor, so that it can be checked
    // later as one of the values copied into the sub-lot.
    m_form->model().setText(lot, m_form->model().columnIndex(u"ID_NAPRAV"), u"продажа"_s);
    auto *tree = m_form->findChild<QTreeView *>(u"cxTreeList1"_s);
    const QModelIndex box = cellIndex(lot, u"IS_SUBLOTS");
    tree->scrollTo(box);
    tree->setCurrentIndex(box);
    // Space on the current IS_SUBLOTS cell stores "True", adds exactly one sub-lot under the lot
    // and expands it.
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(m_form->model().text(lot, box.column()), u"True"_s);
    QCOMPARE(m_form->model().rowCount(lot), 1);
    QVERIFY(tree->isExpanded(lot));
    const QModelIndex sub = m_form->model().index(0, 0, lot);
    QCOMPARE(text(sub, u"ID_NAPRAV"), u"продажа"_s); // shared values copied down
    // With sub-lots the box is closed.
    QTest::keyClick(tree, Qt::Key_Space);
    // A second Space leaves "True", because the lot now has a sub-lot.
    QCOMPARE(m_form->model().text(lot, box.column()), u"True"_s);
}

void TestUniForm::refusedCellOpensNoEditor()
{
    const QModelIndex lot = m_form->addNode();
    // Dependent on the goods code, which is still empty.
    QVERIFY(!openEditor(cellIndex(lot, u"STANDART")));
    m_form->model().setText(lot, m_form->model().columnIndex(u"ID_NAPRAV"), u"продажа"_s);
    // With the direction set to "продажа", the analogues cell refuses editing, while an unrelated
    // pop-up cell such as USL_OPL still opens.
    QVERIFY(!openEditor(cellIndex(lot, u"IS_TRADE_ANALOGUES")));
    QVERIFY(openEditor(cellIndex(lot, u"USL_OPL")));
}

void TestUniForm::directionDecidesAnalogues_data()
{
    QTest::addColumn<int>("bidType");
    QTest::addColumn<bool>("analoguesShown");
    QTest::addColumn<QString>("analogues");
    QTest::newRow("35") << 35 << true << u"Да"_s;
    QTest::newRow("10") << 10 << false << QString();
}

void TestUniForm::directionDecidesAnalogues()
{
    QFETCH(int, bidType);
    QFETCH(bool, analoguesShown);
    QFETCH(QString, analogues);
    // The group is switched only while the form is built and then set back to 28, so later tests
    // see the context from initTestCase.
    m_context.goodsGroup = bidType;
    // Assigning the new form destroys the one init built, so only this form is shown and checked.
    m_form = std::make_unique<TUniForm>(*m_data, m_context, bidType, 1, 0);
    m_context.goodsGroup = 28;
    m_form->setMessageHandler([this](const QString &message) { m_messages.append(message); });
    m_form->resize(1400, 420);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    const int column = m_form->model().columnIndex(u"IS_TRADE_ANALOGUES");
    // The bid type decides whether the column is visible: shown for 35, hidden for 10.
    QCOMPARE(!m_form->cxTreeList1->isColumnHidden(column), analoguesShown);
    const QModelIndex lot = m_form->addNode();
    choose(cellIndex(lot, u"ID_NAPRAV"), u"покупка"_s);
    QCOMPARE(text(lot, u"ID_NAPRAV"), u"покупка"_s);
    // For type 10 the analogues cell stays empty after "покупка"; for 35 it becomes "Да".
    QCOMPARE(text(lot, u"IS_TRADE_ANALOGUES"), analogues);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestUniForm::lotsAreNumberedAndRollUp()
{
    // lotCountChanged carries the current count as its first argument; only the last emission is
    // checked.
    QSignalSpy counter(m_form.get(), &TUniForm::lotCountChanged);
    LotTreeModel &model = m_form->model();
    const QPersistentModelIndex first = m_form->addNode();
    // The current row is cleared before the second addNode; the count of 2 checked below shows
    // that both additions are counted as lots.
    m_form->cxTreeList1->setCurrentIndex({});
    const QPersistentModelIndex second = m_form->addNode();
    // Only the first lot gets a lot number, and the indicator checks below expect it to be marked
    // green while the second is not.
    model.setText(first, model.columnIndex(u"num_lot"), u"7"_s);
    const int quantity = model.columnIndex(u"LOT_VALUE");
    model.setText(second, quantity, u"10"_s);
    const QModelIndex sub = model.addSubLot(second);
    model.setText(sub, quantity, u"5"_s);
    m_form->cxTreeList1->expand(second);

    QWidget *indicator = m_form->findChild<QWidget *>(u"cxTreeList1Indicator"_s);
    QVERIFY(indicator);
    // Grabs the indicator strip and reads the pixel 3 px in from the left and 3 px below the row's
    // top. The y offset comes from the tree's visualRect, so the strip and the tree must line up
    // row for row.
    const auto indicatorColour = [&](const QModelIndex &row) {
        const QImage image = indicator->grab().toImage();
        return QColor(image.pixel(3, m_form->cxTreeList1->visualRect(row).top() + 3));
    };
    QTRY_COMPARE(indicatorColour(first), QColor(0, 128, 0)); // submitted before
    // A lot without a number is painted in the palette's Button colour.
    QCOMPARE(indicatorColour(second), indicator->palette().color(QPalette::Button));
    QTRY_VERIFY(!counter.isEmpty());
    QCOMPARE(counter.last().at(0).toInt(), 2);

    m_form->cxTreeList1->collapse(second);
    // Collapsed, the lot shows its own quantity plus its sub-lot's: 10 + 5 = 15.
    QCOMPARE(text(second, u"LOT_VALUE"), u"15"_s);
    QVERIFY(!openEditor(cellIndex(second, u"LOT_VALUE"))); // totals are not edited
    screenshot(u"bid_editor_collapsed_lot"_s);
    m_form->cxTreeList1->expand(second);
    // Expanded again, the lot shows only its own 10.
    QCOMPARE(text(second, u"LOT_VALUE"), u"10"_s);

    m_form->cxTreeList1->setCurrentIndex(first);
    m_form->DelNode();
    // DelNode deletes the current lot, so the persistent index to it becomes invalid and the count
    // falls back to 1.
    QVERIFY(!first.isValid());
    QTRY_COMPARE(counter.last().at(0).toInt(), 1);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestUniForm::amountCellsShowAndEditInTheirFormats()
{
    const QModelIndex lot = m_form->addNode();
    LotTreeModel &model = m_form->model();
    const QModelIndex quantity = cellIndex(lot, u"LOT_VALUE"); // four decimals
    model.setText(lot, quantity.column(), u"1234,56789"_s);
    auto *delegate = qobject_cast<UniFormDelegate *>(m_form->cxTreeList1->itemDelegate());
    // LOT_VALUE is shown with four decimals: 1234,56789 is rounded to 1234,5679 and grouped with a
    // non-breaking space.
    QCOMPARE(delegate->cellText(quantity), u"1\u00A0234,5679"_s);

    // The editor starts from ",0.0000"; committed as it started, the value keeps its decimals.
    auto *edit = qobject_cast<QLineEdit *>(openEditor(quantity));
    QVERIFY(edit);
    QCOMPARE(edit->text(), u"1\u00A0234,5679"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!m_form->cxTreeList1->indexWidget(quantity));
    // Pressing Return without changing the text keeps the stored value at five decimals; the
    // rounding happens only on display.
    QCOMPARE(text(lot, u"LOT_VALUE"), u"1234,56789"_s);

    // Changed in its grouped form, it is stored without the groups.
    edit = qobject_cast<QLineEdit *>(openEditor(quantity));
    QVERIFY(edit);
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, u"1"_s);
    // End, then Backspace, removes the last "9", and the typed "1" takes its place.
    QCOMPARE(edit->text(), u"1\u00A0234,5671"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!m_form->cxTreeList1->indexWidget(quantity));
    // The edited value is stored with the group separator removed.
    QCOMPARE(text(lot, u"LOT_VALUE"), u"1234,5671"_s);

    // A two-decimal amount edits with ",0.00".
    const QModelIndex quota = cellIndex(lot, u"PRICE_QUOTA");
    model.setText(lot, quota.column(), u"1500,5"_s);
    edit = qobject_cast<QLineEdit *>(openEditor(quota));
    QVERIFY(edit);
    // PRICE_QUOTA has two decimals, so 1500,5 opens in the editor padded to 1 500,50.
    QCOMPARE(edit->text(), u"1\u00A0500,50"_s);
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestUniForm::readOnlyPopUpCellsDropNothingDown()
{
    m_data->GetBidTemplateParams(28, 1);
    // Builds the same column set the form would build for type 28, then marks the two pop-up
    // columns read-only before passing it to the form in place of the last argument that init
    // uses.
    BidColumns columns = BuildColumns(m_data->cdsUniTemplate, 28);
    for (const QString name : {u"USL_OPL"_s, u"delivery_period"_s})
        columns.columns[columns.indexOf(name)].readOnly = true;
    m_form = std::make_unique<TUniForm>(*m_data, m_context, 28, 1, std::move(columns));
    m_form->setMessageHandler([this](const QString &message) { m_messages.append(message); });
    m_form->resize(1400, 420);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    const QModelIndex lot = m_form->addNode();
    m_form->model().setText(lot, m_form->model().columnIndex(u"USL_OPL"), u"Предоплата 100%"_s);
    for (const QString name : {u"USL_OPL"_s, u"delivery_period"_s}) {
        auto *cell = qobject_cast<PopupCellEditor *>(openEditor(cellIndex(lot, name)));
        QVERIFY2(cell, qPrintable(name));
        // The pause gives a drop-down frame time to appear. Neither frame may become visible for
        // either of the two cells.
        QTest::qWait(50); // a frame would drop down on the next turn of the event loop
        QVERIFY(!m_form->uslOpl->isVisible());
        QVERIFY(!m_form->uslPost->isVisible());
        QTest::keyClick(cell, Qt::Key_Escape);
    }
    // Opening and closing the read-only cells leaves their text unchanged.
    QCOMPARE(text(lot, u"USL_OPL"), u"Предоплата 100%"_s);
}

void TestUniForm::rowsAndListsCanBeResized()
{
    // A row is made taller by dragging the lower edge of its indicator cell; the fixed first
    // column follows.
    const QModelIndex lot = m_form->addNode();
    QTreeView *tree = m_form->cxTreeList1;
    QWidget *indicator = m_form->findChild<QWidget *>(u"cxTreeList1Indicator"_s);
    const QRect before = tree->visualRect(cellIndex(lot, u"BASE_GOOD"));
    // The point 1 px below the row's bottom edge, in indicator coordinates, is where a drag grabs
    // the row border. This only works because the indicator and the tree viewport share row y
    // coordinates.
    const QPoint edge(10, before.bottom() + 1);
    QTest::mousePress(indicator, Qt::LeftButton, {}, edge);
    QTest::mouseMove(indicator, edge + QPoint(0, 40));
    QTest::mouseRelease(indicator, Qt::LeftButton, {}, edge + QPoint(0, 40));
    // Dragging 40 px down makes the row exactly 40 px taller. The fixed view catches up later,
    // which is why QTRY is used for it.
    QCOMPARE(tree->visualRect(cellIndex(lot, u"BASE_GOOD")).height(), before.height() + 40);
    QTreeView *fixed = m_form->findChild<QTreeView *>(u"cxTreeList1Fixed"_s);
    QTRY_COMPARE(fixed->visualRect(cellIndex(lot, u"NAME_GOOD")).height(), before.height() + 40);

    // An open list has a grip to resize it by.
    auto *combo = qobject_cast<DropDownEditor *>(openEditor(cellIndex(lot, u"NAME_GOOD")));
    QVERIFY(combo);
    QTRY_VERIFY(combo->view()->isVisible());
    // The list's parent is the pop-up container; the size grip is looked for inside it.
    QWidget *list = combo->view()->parentWidget();
    auto *grip = list->findChild<QSizeGrip *>();
    QVERIFY(grip && grip->isVisible());
    QVERIFY(grip->geometry().top() >= combo->view()->geometry().bottom()); // below the items
    const QSize listSize = list->size();
    const QPoint corner = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, corner);
    QTest::mouseMove(grip, corner + QPoint(60, 80));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, corner + QPoint(60, 80));
    // Dragging the grip by (60, 80) grows the pop-up container by exactly the same amount.
    QCOMPARE(list->size(), listSize + QSize(60, 80));
    combo->hidePopup();
}

void TestUniForm::rowHeightFollowsItsOwnText()
{
    // A long text wraps: its row grows in both views and shrinks back when the text goes;
    // the row above keeps its height throughout.
    const QModelIndex first = m_form->addNode();
    const QModelIndex second = m_form->addNode();
    QTreeView *tree = m_form->cxTreeList1;
    QTreeView *fixed = m_form->findChild<QTreeView *>(u"cxTreeList1Fixed"_s);
    const auto height = [](QTreeView *view, const QModelIndex &cell) { return view->visualRect(cell).height(); };
    const QModelIndex firstCell = cellIndex(first, u"BASE_GOOD");
    const QModelIndex secondCell = cellIndex(second, u"BASE_GOOD");
    // Waits until the second row is laid out before its starting height is taken.
    QTRY_VERIFY(height(tree, secondCell) > 0);
    const int firstHeight = height(tree, firstCell);
    const int secondHeight = height(tree, secondCell);

    LotTreeModel &model = m_form->model();
    // The text is repeated six times so that it wraps inside the BASE_GOOD column and the row has
    // to grow.
    model.setText(second, secondCell.column(), u"Арматура горячекатаная периодического профиля "_s.repeated(6));
    QTRY_VERIFY(height(tree, secondCell) > secondHeight);
    QTRY_COMPARE(height(fixed, cellIndex(second, u"NAME_GOOD")), height(tree, secondCell));
    // Only the row whose text changed is resized; the first row keeps its height.
    QCOMPARE(height(tree, firstCell), firstHeight);

    model.setText(second, secondCell.column(), u"А500С"_s);
    // With short text again, the row returns to its original height in both the main and the fixed
    // view.
    QTRY_COMPARE(height(tree, secondCell), secondHeight);
    QTRY_COMPARE(height(fixed, cellIndex(second, u"NAME_GOOD")), secondHeight);
    QCOMPARE(height(tree, firstCell), firstHeight);
}

void TestUniForm::sendingTakesTheFocusedLotOnly()
{
    LotTreeModel &model = m_form->model();
    const QModelIndex first = m_form->addNode();
    // The current row is cleared so the second addNode starts a new top-level lot; the sub-lot is
    // then added under it explicitly.
    m_form->cxTreeList1->setCurrentIndex({});
    const QModelIndex second = m_form->addNode();
    const QModelIndex sub = model.addSubLot(second);
    m_form->cxTreeList1->expand(second);
    QItemSelection rows;
    for (const QModelIndex &row : {first, second, sub})
        rows.select(row, row);
    // The current index is moved to the sub-lot without changing the selection, and then all three
    // rows are selected. The send should go by the current lot, not by the selection.
    m_form->cxTreeList1->selectionModel()->setCurrentIndex(sub, QItemSelectionModel::NoUpdate);
    m_form->cxTreeList1->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);

    QStringList questions;
    m_form->setQuestionHandler([&](const QString &, const QString &text) {
        questions << text;
        return true;
    });
    // A key the simulator does not accept is set only for this SendBid and then put back.
    m_context.key = u"ключ прошлого входа"_s;
    m_form->SendBid();
    m_context.key = u"sim-session-key"_s;
    // The confirmation counts every selected row, three here, even though fewer rows are sent.
    QVERIFY(questions.first().startsWith(u"Выбрано заявок: 3. "_s));
    // The exchange's own words come back as they are.
    QCOMPARE(m_messages, QStringList {u"Сеанс работы с торговой системой недействителен. Подключитесь к торговой "
                                      "системе заново."_s});
    // The sent strings come in pairs for each column of each row: 2 × 58 × 2 = 232 for the second
    // lot and its sub-lot. The value of a column sits at the odd position of its pair.
    const QStringList &sent = m_form->editor().wstr_arr();
    QCOMPARE(sent.size(), 2 * model.columnCount() * 2); // the second lot and its sub-lot
    const int idGood = model.columnIndex(u"id_good");
    QCOMPARE(sent.at(2 * idGood + 1), model.text(second, idGood));

    // With the exchange gone, the trader is told and the lots stay.
    m_messages.clear();
    // The simulator is not restarted after this, which is why this slot must stay last.
    m_sim.stop();
    m_form->SendBid();
    QCOMPARE(m_messages, QStringList {u"Не могу передать заявку серверу торговой системы !"_s});
    // A failed send reports its own message and keeps both lots in the editor.
    QCOMPARE(model.lotCount(), 2);

    // Answering No sends nothing.
    m_messages.clear();
    m_form->setQuestionHandler([](const QString &, const QString &) { return false; });
    m_form->SendBid();
    // The confirmation returns false, so no request is made and no message appears.
    QVERIFY(m_messages.isEmpty());
}

QTEST_MAIN(TestUniForm)
#include "test_uni_form.moc"
