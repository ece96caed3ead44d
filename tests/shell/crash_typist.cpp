// A trader at the real main window, as a process a test can kill: logs in to the exchange-sim
// on --port, opens the metal goods group and types a lot as a trader does (cells, payment
// terms, delivery period, a sub-lot). It prints "TYPED <json>" and "LAST-KEY" and then keeps
// running until it is killed. With --restore it logs in again, opens the same group, answers
// "Да" on the restore question's own message box and prints "RESTORED <json>" of what the
// window shows, then ends.
//
// It runs as a Qt Test executable so that every step can fail loudly: a failure ends the
// process before "LAST-KEY" or "RESTORED".
#include "bid_editing/delivery_period_frame.h"
#include "bid_editing/editor_driver.h"
#include "bid_editing/payment_terms_frame.h"
#include "bid_editing/uni_form.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "shell/main.h"
#include "support/connect_driver.h"
#include "support/list_choice.h"
#include "views/session_lookup.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString MetalSession = u"Торги металлопрокатом с формульным ценообразованием"_s;
const QString MetalGroup = u"Металлопрокат и металлоизделия"_s;
const QRegularExpression RestoreQuestion(u"^Восстановить (\\d+) неотправленных лотов, сохранённых "
                                         u"\\d\\d\\.\\d\\d\\.\\d{4} в \\d\\d:\\d\\d\\?$"_s);

// What is typed, in the order a trader types it: drop-downs, a number, a masked year, a text.
struct TypedCell
{
    QString column;
    QString value;
    bool choice = false;
};
const QList<TypedCell> LotCells = {
    {u"NAME_GOOD"_s, u"Арматура стальная А500С"_s, true},
    {u"ID_NAPRAV"_s, u"продажа"_s, true},
    {u"LOT_VALUE"_s, u"10"_s},
    {u"YEAR_PRODUCTION"_s, u"2025"_s},
    {u"BASE_GOOD"_s, u"Прокат сортовой, партия №7"_s},
    {u"PRICE_QUOTA"_s, u"500"_s},
    {u"START_RATE_BONUS_DISCOUNT"_s, u"2,5"_s},
    {u"VAL_NAME_ENG"_s, u"USD"_s, true},
    {u"ACT"_s, u"20%"_s, true},
};
const QString PrepaymentDays = u"5"_s;
const QString DeliveryBegin = u"с даты регистрации биржевой сделки"_s;
const QString DeliveryTerm = u"в течение 30 календарных дней"_s;
const QString SubLotValue = u"4"_s;

int portArgument = 0;
bool restoreMode = false;

void printLine(const QString &tag, const QJsonObject &object = {})
{
    QByteArray line = tag.toUtf8();
    if (!object.isEmpty())
        line += ' ' + QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Key by key, Cyrillic included: each character is a key press carrying its text, as a
// keyboard layout delivers it.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        const Qt::Key key = ch.unicode() < 0x80 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(ch), Qt::NoModifier);
    }
}

// Opens the cell's editor, replaces its text key by key and commits with Return.
void typeIntoCell(const testfixture::EditorDriver &cells, const QModelIndex &index, const QString &text)
{
    auto *edit = qobject_cast<QLineEdit *>(cells.openEditor(index));
    QVERIFY(edit);
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    typeText(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(cells.editorClosed(index));
}

QJsonValue jsonOf(const std::optional<QString> &cell)
{
    return cell ? QJsonValue(*cell) : QJsonValue();
}

QJsonValue jsonOf(const QVariant &value)
{
    return value.isNull() ? QJsonValue() : QJsonValue(value.toString());
}
} // namespace

class CrashTypist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typeLot();
    void restoreLot();

private:
    void openMetalEditor();
    bid_editing::TUniForm *editor() const { return m_window->getUniFormObj(); }
    // Every cell of a row as the tree shows it, by column name.
    QJsonObject rowCells(const QModelIndex &row) const;
    // The lot's payment-terms record and delivery-period fields as the editor keeps them.
    void addRecords(QJsonObject &out) const;
    void answerRestoreQuestion();

    std::unique_ptr<testsupport::ClientFolder> m_client;
    std::unique_ptr<server::Tdata_Mod> m_data;
    std::unique_ptr<shell::Tmain_Form> m_window;
    QStringList m_messages;
    QStringList m_questions;
    QTimer m_questionWatch;
    QString m_yesText;
};

void CrashTypist::initTestCase()
{
    QVERIFY2(portArgument > 0, "--port is missing");
    shell::setUpApplication(*qApp);
    m_client = std::make_unique<testsupport::ClientFolder>(quint16(portArgument));
    QVERIFY(m_client->isValid());
    m_data = std::make_unique<server::Tdata_Mod>();
    m_window = std::make_unique<shell::Tmain_Form>(*m_data);
    m_window->setExecutablePath(m_client->executablePath());
    m_window->setTerminateHandler([] { QFAIL("the connect sequence ended the program"); });
    m_window->setMessageHandler([this](const QString &text, platform::MessageIcon) { m_messages.append(text); });
    m_window->resize(1280, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    testsupport::ConnectDriver driver(testsupport::LoginAnswer::byPassword(u"ivanov"_s, u"demo"_s));
    m_window->connectCommand->trigger();
    QCOMPARE(m_window->id_trader, 17);
}

void CrashTypist::cleanupTestCase()
{
    m_window.reset();
    m_data.reset();
}

void CrashTypist::openMetalEditor()
{
    testfixture::chooseFromList(m_window->name_session_LookCombo, MetalSession);
    QTRY_COMPARE(m_window->NameSessionLookComboChanged, 0);
    QTest::mouseClick(m_window->cxPageControl1->tabBar(), Qt::LeftButton, {},
                      m_window->cxPageControl1->tabBar()->tabRect(shell::Tmain_Form::EditingPage).center());
    QTRY_COMPARE(m_window->cxPageControl1->currentIndex(), int(shell::Tmain_Form::EditingPage));
    testfixture::chooseFromList(m_window->cbGoodsGroup, MetalGroup);
    QTRY_COMPARE(m_window->goodsGroupNameLabel->text(), MetalGroup);
    QVERIFY(editor());
}

QJsonObject CrashTypist::rowCells(const QModelIndex &row) const
{
    QJsonObject cells;
    const bid_editing::LotTreeModel &model = editor()->model();
    for (const drafts::ColumnCaption &column : editor()->snapshot().columns)
        cells.insert(column.name, model.text(row, model.columnIndex(column.name)));
    return cells;
}

void CrashTypist::addRecords(QJsonObject &out) const
{
    const drafts::DraftSnapshot snapshot = editor()->snapshot();
    QVERIFY(!snapshot.lots.isEmpty());
    const drafts::LotSnapshot &lot = snapshot.lots.first();
    QJsonObject terms;
    for (auto it = lot.paymentTerms.cbegin(); it != lot.paymentTerms.cend(); ++it)
        terms.insert(it.key(), jsonOf(*it));
    QJsonObject delivery;
    for (auto it = lot.deliveryPeriod.cbegin(); it != lot.deliveryPeriod.cend(); ++it)
        delivery.insert(it.key(), jsonOf(*it));
    out.insert(u"paymentTerms"_s, terms);
    out.insert(u"deliveryPeriod"_s, delivery);
}

// The keys a trader presses, from the first cell to the sub-lot's value.
void CrashTypist::typeLot()
{
    if (restoreMode)
        QSKIP("restoring");
    openMetalEditor();
    QTest::mouseClick(m_window->tool_add_TB, Qt::LeftButton);
    QTRY_COMPARE(editor()->model().lotCount(), 1);
    const QModelIndex lot = editor()->model().index(0, 0);
    const testfixture::EditorDriver cells(*editor());

    QJsonObject typedLot;
    for (const TypedCell &cell : LotCells) {
        if (cell.choice)
            cells.choose(cells.cell(lot, cell.column), cell.value);
        else
            typeIntoCell(cells, cells.cell(lot, cell.column), cell.value);
        if (QTest::currentTestFailed())
            return;
        typedLot.insert(cell.column, cell.value);
    }

    // Payment terms: the prepayment period typed into its field of the drop-down frame.
    bid_editing::TUniForm &form = *editor();
    QVERIFY(cells.openEditor(cells.cell(lot, u"USL_OPL")));
    QTRY_VERIFY(form.uslOpl->isVisible());
    QLineEdit *days = form.uslOpl->cxMaskEditPrepDay;
    QTest::mouseClick(days, Qt::LeftButton);
    QTRY_VERIFY(days->hasFocus());
    typeText(days, PrepaymentDays);
    QCOMPARE(days->text().trimmed(), PrepaymentDays);
    QTest::mouseClick(form.uslOpl->cxButtonSave, Qt::LeftButton);
    QTRY_VERIFY(!form.uslOpl->isVisible());
    QTRY_VERIFY(!cells.text(lot, u"USL_OPL").isEmpty());

    // Delivery period: its two lists, then "Сохранить".
    QVERIFY(cells.openEditor(cells.cell(lot, u"delivery_period")));
    QTRY_VERIFY(form.uslPost->isVisible());
    testfixture::chooseFromList(form.uslPost->begin_period_Combo, DeliveryBegin);
    testfixture::chooseFromList(form.uslPost->delivery_period_Combo, DeliveryTerm);
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(form.uslPost->Button1, Qt::LeftButton);
    QTRY_VERIFY(!form.uslPost->isVisible());
    QTRY_VERIFY(!cells.text(lot, u"delivery_period").isEmpty());
    typedLot.insert(u"USL_OPL"_s, cells.text(lot, u"USL_OPL"));
    typedLot.insert(u"delivery_period"_s, cells.text(lot, u"delivery_period"));

    // A sub-lot of its own quantity: the check box toggled with the space bar, its value typed.
    QTreeView *tree = form.cxTreeList1;
    tree->setCurrentIndex(cells.cell(lot, u"IS_SUBLOTS"));
    QTest::keyClick(tree, Qt::Key_Space);
    QTRY_COMPARE(editor()->model().rowCount(lot), 1);
    const QModelIndex sub = editor()->model().index(0, 0, lot);
    typeIntoCell(cells, cells.cell(sub, u"LOT_VALUE"), SubLotValue);
    if (QTest::currentTestFailed())
        return;

    QJsonObject typed;
    typed.insert(u"lot"_s, typedLot);
    typed.insert(u"subLot"_s, QJsonObject{{u"LOT_VALUE"_s, SubLotValue}});
    typed.insert(u"paymentTermsFrame"_s, QJsonObject{{u"cxMaskEditPrepDay"_s, PrepaymentDays}});
    typed.insert(u"deliveryFrame"_s, QJsonObject{{u"begin_period_Combo"_s, DeliveryBegin},
                                                 {u"delivery_period_Combo"_s, DeliveryTerm}});
    addRecords(typed);
    if (QTest::currentTestFailed())
        return;
    printLine(u"TYPED"_s, typed);
    printLine(u"LAST-KEY"_s);
    QEventLoop().exec(); // until killed; the autosave runs meanwhile
}

// Clicks "Да" on the restore question's message box once it is shown.
void CrashTypist::answerRestoreQuestion()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    m_questions.append(box->text());
    QAbstractButton *yes = box->button(QMessageBox::Yes);
    if (yes && RestoreQuestion.match(box->text()).hasMatch()) {
        m_yesText = yes->text();
        QTest::mouseClick(yes, Qt::LeftButton);
    } else {
        box->reject();
    }
}

void CrashTypist::restoreLot()
{
    if (!restoreMode)
        QSKIP("typing");
    connect(&m_questionWatch, &QTimer::timeout, this, &CrashTypist::answerRestoreQuestion);
    m_questionWatch.start(50);
    openMetalEditor();
    if (QTest::currentTestFailed())
        return;
    m_questionWatch.stop();
    QCOMPARE(m_questions.size(), 1);
    const QRegularExpressionMatch asked = RestoreQuestion.match(m_questions.first());
    QVERIFY2(asked.hasMatch(), qPrintable(m_questions.first()));
    QCOMPARE(asked.captured(1), u"1"_s);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QTRY_COMPARE(editor()->model().lotCount(), 1);

    bid_editing::TUniForm &form = *editor();
    const testfixture::EditorDriver cells(form);
    const QModelIndex lot = form.model().index(0, 0);
    QCOMPARE(form.model().rowCount(lot), 1);
    QJsonObject restored;
    restored.insert(u"question"_s, m_questions.first());
    restored.insert(u"answer"_s, m_yesText);
    restored.insert(u"lot"_s, rowCells(lot));
    restored.insert(u"subLot"_s, rowCells(form.model().index(0, 0, lot)));
    addRecords(restored);

    // The frames as they drop down again from the restored lot's cells.
    QVERIFY(cells.openEditor(cells.cell(lot, u"USL_OPL")));
    QTRY_VERIFY(form.uslOpl->isVisible());
    restored.insert(u"paymentTermsFrame"_s,
                    QJsonObject{{u"cxMaskEditPrepDay"_s, form.uslOpl->cxMaskEditPrepDay->text().trimmed()}});
    QTest::mouseClick(form.uslOpl->cxButtonCancel, Qt::LeftButton);
    QTRY_VERIFY(!form.uslOpl->isVisible());

    QVERIFY(cells.openEditor(cells.cell(lot, u"delivery_period")));
    QTRY_VERIFY(form.uslPost->isVisible());
    restored.insert(u"deliveryFrame"_s,
                    QJsonObject{{u"begin_period_Combo"_s, form.uslPost->begin_period_Combo->currentText()},
                                {u"delivery_period_Combo"_s, form.uslPost->delivery_period_Combo->currentText()}});
    QTest::mouseClick(form.uslPost->Button2, Qt::LeftButton);
    QTRY_VERIFY(!form.uslPost->isVisible());
    printLine(u"RESTORED"_s, restored);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList testArgs{QString::fromLocal8Bit(argv[0])};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == u"--restore")
            restoreMode = true;
        else if (args.at(i) == u"--port" && i + 1 < args.size())
            portArgument = args.at(++i).toInt();
        else
            testArgs.append(args.at(i));
    }
    // The test log goes to stderr: stdout carries only the lines the parent reads.
    testArgs << u"-o"_s << u"/dev/stderr,txt"_s;
    CrashTypist typist;
    return QTest::qExec(&typist, testArgs);
}

#include "crash_typist.moc"
