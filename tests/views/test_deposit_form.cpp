// The deposit window: which records it shows and how their amounts read, its request,
// loading from exchange-sim, and what it tells the window that owns it.
#include "views/deposit_form.h"

#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "server/datapacket_writer.h"
#include "shell/application_setup.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"
#include "support/scripted_http_server.h"
#include "support/sim_process.h"

#include <QDir>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace views;
using server::FieldType;
using soap::SoapValue;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

namespace {

// The Russian locale puts this no-break space between digit groups, so every expected amount below
// is built with it rather than with a plain space.
constexpr QChar Nbsp = u'\u00A0';

// One record as the server sends it. The type defaults to 1 so that a row is shown unless a test
// picks another type. Amounts stay null until a test sets them, and precision starts at two
// decimals.
struct Deposit
{
    QString name;
    QString regNumber;
    QVariant type = 1;
    QVariant min;
    QVariant required;
    QVariant free;
    QVariant locked;
    QVariant precision = 2;
};

// Builds a row with only the name, registration number and type set; its amounts stay null, and
// null amounts show as a dash or as nothing.
Deposit deposit(const QString &name, const QString &regNumber, const QVariant &type = 1)
{
    Deposit row;
    row.name = name;
    row.regNumber = regNumber;
    row.type = type;
    return row;
}

server::FieldDef field(const QString &name, FieldType type)
{
    server::FieldDef def;
    def.name = name;
    def.type = type;
    // Only text fields get a size (200); numeric fields keep 0.
    def.size = type == FieldType::String ? 200 : 0;
    return def;
}

// Records in the shape the server sends them; amounts as numbers unless asked for as texts.
server::DataSet deposits(const QList<Deposit> &rows, FieldType amountType = FieldType::Float)
{
    // The field order fixes the indexes 0 to 9 used by setValue below, so a new field must go in
    // both places in the same position.
    server::DataSet data;
    data.setFields({field(u"num"_s, FieldType::Integer), field(u"name_sh"_s, FieldType::String),
                    field(u"name_client"_s, FieldType::String), field(u"min_deposit"_s, amountType),
                    field(u"requiredDeposit"_s, amountType), field(u"free_deposit"_s, amountType),
                    field(u"lock_deposit"_s, amountType), field(u"name_eng"_s, FieldType::String),
                    field(u"precision"_s, FieldType::Integer), field(u"deposit_type"_s, FieldType::Integer)});
    for (const Deposit &row : rows) {
        const qsizetype r = data.appendRecord();
        // The "num" column counts records from 1, so the first record reads 1 and the fourth reads
        // 4.
        data.setValue(r, 0, int(r + 1));
        data.setValue(r, 1, row.name);
        data.setValue(r, 2, row.regNumber);
        data.setValue(r, 3, row.min);
        data.setValue(r, 4, row.required);
        data.setValue(r, 5, row.free);
        data.setValue(r, 6, row.locked);
        data.setValue(r, 7, u"BYN"_s);
        data.setValue(r, 8, row.precision);
        data.setValue(r, 9, row.type);
    }
    // Leaves the set on its first record, as a freshly received set would be.
    data.first();
    return data;
}

QByteArray recordsAnswer(const server::DataSet &data)
{
    // Wraps the set's binary packet as the base64 "return" part, tagged with the VarArrayType
    // attribute the reader expects. RecsOut carries the record count, and both trailing parts are
    // sent as nil.
    SoapValue packet = SoapValue::base64(u"return"_s, server::writeBinaryPacket(data));
    packet.addAttribute(server::SoapConnection::Namespace, u"VarArrayType"_s, u"8209"_s);
    return soap::writeEnvelope({server::SoapConnection::Namespace, u"SAS_GetRecordsResponse"_s, QString(),
                                {packet, SoapValue::integer(u"RecsOut"_s, int(data.recordCount())),
                                 SoapValue::nil(u"Params"_s), SoapValue::nil(u"OwnerData"_s)}});
}

QString shown(const DepositModel &model, int row, int column)
{
    // The text the view would draw for this cell, under the default display role.
    return model.index(row, column).data().toString();
}

} // namespace

// QtTest runs these slots in declaration order after initTestCase. That slot starts one simulator
// and m_data points at it; the tests that load real data share both, while the wire tests build
// their own connection.
class TestDepositForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void amountRules_data();
    void amountRules();
    void onlyDepositTypeOneIsShown();
    void windowAndGrid();
    void loadsABrokerAndItsClientsFromExchangeSim();
    void movingTheFocusTellsTheOwner();
    void closingTellsTheOwner_data();
    void closingTellsTheOwner();
    void requestAndWholeAmountsThroughTheWire();
    void failingRequestThrowsAndEmptiesTheWindow();

private:
    // Looks the grid up by object name; it yields null if the form has no child of that name,
    // which windowAndGrid checks.
    QTableView *grid(TdepositForm &form) const { return form.findChild<QTableView *>(u"depositGrid"_s); }
    void loadBroker(TdepositForm &form);

    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
};

void TestDepositForm::initTestCase()
{
    // The window font and Russian standard buttons, so the screenshots show what a trader sees.
    shell::setUpApplication(*qApp);
    // As the program sets it at start: "," for decimals, U+00A0 between digit groups.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Every later test that talks to the simulator depends on this start, so a failure stops the
    // run with the simulator's own error text.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_data = std::make_unique<server::Tdata_Mod>();
    m_data->setApplicationServer(m_sim.baseUrl().toString());
}

// Broker 1002 in session 512 (buying): itself and its two clients that have an agreement.
void TestDepositForm::loadBroker(TdepositForm &form)
{
    // The arguments are trader 25, firm 1002, session 512 and direction "1", in that order. The
    // wire test below confirms the order by reading the same call back as viIdSession, viIdTrader,
    // viIdFirm, vsIdNaprav.
    form.GetDepositInfoData(25, 1002, 512, u"1"_s);
}

void TestDepositForm::amountRules_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("precision");
    QTest::addColumn<QString>("expected");

    // g is the group separator, written into each expected text where the locale puts it.
    const QString g(Nbsp);
    QTest::newRow("empty minimum shows a dash") << int(DepositModel::minDepositColumn) << QVariant() << QVariant(2) << u"-"_s;
    QTest::newRow("empty computed shows a dash") << int(DepositModel::requiredDepositColumn) << QVariant() << QVariant(2) << u"-"_s;
    // Empty free and locked amounts show nothing at all, while empty minimum and computed amounts
    // show a dash.
    QTest::newRow("empty free stays empty") << int(DepositModel::freeDepositColumn) << QVariant() << QVariant(2) << QString();
    QTest::newRow("empty locked stays empty") << int(DepositModel::lockedDepositColumn) << QVariant() << QVariant(2) << QString();
    QTest::newRow("1234,5 at two decimals") << int(DepositModel::requiredDepositColumn) << QVariant(1234.5) << QVariant(2)
                                            << u"1"_s + g + u"234,50"_s;
    // At precision 0, 1234.5 must read "1 234", not "1 235": the fraction is dropped rather than
    // rounded.
    QTest::newRow("1234,5 whole: cut, not rounded") << int(DepositModel::requiredDepositColumn) << QVariant(1234.5) << QVariant(0)
                                                    << u"1"_s + g + u"234"_s;
    QTest::newRow("millions whole") << int(DepositModel::minDepositColumn) << QVariant(1234567.89) << QVariant(0)
                                    << u"1"_s + g + u"234"_s + g + u"567"_s;
    QTest::newRow("free whole amount gets decimals") << int(DepositModel::freeDepositColumn) << QVariant(25000.0) << QVariant(2)
                                                     << u"25"_s + g + u"000,00"_s;
    QTest::newRow("free zero") << int(DepositModel::freeDepositColumn) << QVariant(0.0) << QVariant(2) << u"0,00"_s;
    // A null precision is treated as two decimals, so the result matches the first 1234.5 row.
    QTest::newRow("no precision counts as two") << int(DepositModel::requiredDepositColumn) << QVariant(1234.5) << QVariant()
                                                << u"1"_s + g + u"234,50"_s;
}

void TestDepositForm::amountRules()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QVariant, precision);
    QFETCH(QString, expected);

    // Maps the column under test to the matching field of the row; any column other than the first
    // three falls through to the locked amount.
    const auto cell = [column](Deposit &row) -> QVariant & {
        return column == DepositModel::minDepositColumn        ? row.min
               : column == DepositModel::requiredDepositColumn ? row.required
               : column == DepositModel::freeDepositColumn     ? row.free
                                                               : row.locked;
    };
    Deposit row = deposit(u"ОАО «Металлург»"_s, u"1001044"_s);
    row.precision = precision;
    cell(row) = value;
    // Amounts come as numbers from exchange-sim; a server may send them as texts too.
    Deposit textRow = row;
    // The same amount as text, in shortest form with a decimal comma and no group separators. For
    // example, 1234.5 becomes "1 234,5" and then "1234,5", and 1234567.89 becomes "1234567,89". A
    // null value stays null, so both sets exercise the empty case.
    cell(textRow) = value.isNull() ? QVariant() : QVariant(QLocale().toString(value.toDouble(), 'f', QLocale::FloatingPointShortest).remove(Nbsp));
    const server::DataSet asNumbers = deposits({row});
    const server::DataSet asTexts = deposits({textRow}, FieldType::String);

    // Each form of the amount goes through a fresh model, so the display rule has to hold whether
    // the server sends numbers or texts.
    for (const server::DataSet *data : {&asNumbers, &asTexts}) {
        DepositModel model;
        model.setDataSet(data);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(shown(model, 0, column), expected);
    }
}

void TestDepositForm::onlyDepositTypeOneIsShown()
{
    // Only records of type 1 are shown. Records of type 2, of no type and of type 0 are all left
    // out.
    const server::DataSet data = deposits({
        deposit(u"Итого"_s, QString(), 2),
        deposit(u"Металлург"_s, u"1001044"_s, 1),
        deposit(u"Без типа"_s, u"9"_s, QVariant()),
        deposit(u"Лесторг"_s, u"2001112"_s, 1),
        deposit(u"Нулевой"_s, u"0"_s, 0),
    });
    DepositModel model;
    model.setDataSet(&data);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(shown(model, 0, DepositModel::regNumColumn), u"1001044"_s);
    QCOMPARE(shown(model, 1, DepositModel::regNumColumn), u"2001112"_s);
    // Shown row 1 maps back to record 3: Лесторг is at index 3, counting from zero, in the
    // five-record set.
    QCOMPARE(model.recordAt(1), 3);

    // Taking the set away empties the model rather than keeping the old rows.
    model.setDataSet(nullptr);
    QCOMPARE(model.rowCount(), 0);

    // Records the filter cannot be applied to are an error, not an empty window.
    server::DataSet untyped;
    // This set has no deposit_type field, so the filter has nothing to test against.
    untyped.setFields({field(u"name_client"_s, FieldType::String)});
    untyped.appendRecord();
    QVERIFY_THROWS_EXCEPTION(platform::UserError, model.setDataSet(&untyped));
}

void TestDepositForm::windowAndGrid()
{
    TdepositForm form(*m_data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), u"Задаток"_s);
    // A fixed 745×170 window with only the system menu: no minimize, maximize or help buttons.
    QCOMPARE(form.size(), QSize(745, 170));
    QVERIFY(form.windowFlags() & Qt::WindowSystemMenuHint);
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));
    // Before any load the form is not open, and record number 0 means no record is in focus.
    QVERIFY(!form.isOpen());
    QCOMPARE(form.currentRecordNumber(), 0);

    QTableView *table = grid(form);
    QVERIFY(table);
    // The grid is read-only, unsortable and has a fixed column order, so each row keeps the order
    // of the server's records.
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!table->isSortingEnabled());
    QVERIFY(!table->horizontalHeader()->sectionsMovable());
    // Collects the captions of the visible columns. The locked amount is absent from this list but
    // still exists in the model, as the role check below shows.
    QStringList visible;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        if (!table->isColumnHidden(c))
            visible << table->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(visible, QStringList({u"№ п/п"_s, u"Наименование участника/клиента брокера"_s, u"Рег. № участника/клиента брокер"_s,
                                   u"Минимальная сумма задатка"_s, u"Расчетная сумма задатка"_s, u"Свободный задаток"_s,
                                   u"Валюта"_s}));
    QCOMPARE(table->model()->headerData(DepositModel::lockedDepositColumn, Qt::Horizontal, DepositModel::ColumnNameRole).toString(),
             u"lockedDepositColumn"_s);

    // Captions wrap in narrow columns, and the header is as tall as the tallest of them.
    QHeaderView *header = table->horizontalHeader();
    // Header heights are measured in text lines. At the default widths some caption wraps onto a
    // second line. At 400 px per column nothing wraps. Narrowing the minimum column to 45 px
    // pushes its caption to three lines. QTRY polls because the header resizes through the event
    // loop.
    const int line = header->fontMetrics().lineSpacing();
    QVERIFY(header->height() >= 2 * line);
    for (int c = 0; c < DepositModel::ColumnCount; ++c)
        table->setColumnWidth(c, 400);
    QTRY_VERIFY(header->height() < 2 * line);
    table->setColumnWidth(DepositModel::minDepositColumn, 45);
    QTRY_VERIFY(header->height() >= 3 * line);
}

void TestDepositForm::loadsABrokerAndItsClientsFromExchangeSim()
{
    TdepositForm form(*m_data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    loadBroker(form);

    // Loading opens the form whether or not records come back; the session 513 case below shows
    // that.
    QVERIFY(form.isOpen());
    // The broker and clients 2001 and 2002; the server's total line of another type stays out.
    QCOMPARE(form.recordCount(), 3);
    // Focus lands on the first record, counted from 1. Its name_client carries the broker's
    // registration number, as the records put it there.
    QCOMPARE(form.currentRecordNumber(), 1);
    QCOMPARE(form.currentNameClient(), u"1002045"_s);

    const DepositModel &model = form.model();
    // A grouped amount with two decimals: one to three leading digits, further groups of three
    // each after a no-break space, then a comma and two digits.
    const QRegularExpression amount(u"^\\d{1,3}(\u00A0\\d{3})*,\\d\\d$"_s);
    QStringList regNumbers;
    for (int row = 0; row < model.rowCount(); ++row) {
        regNumbers << shown(model, row, DepositModel::regNumColumn);
        QVERIFY(amount.match(shown(model, row, DepositModel::requiredDepositColumn)).hasMatch());
        QVERIFY(amount.match(shown(model, row, DepositModel::freeDepositColumn)).hasMatch());
        QCOMPARE(shown(model, row, DepositModel::currencyColumn), u"BYN"_s);
        QVERIFY(shown(model, row, DepositModel::firmNameColumn) != u"Итого"_s);
    }
    // The registration numbers are sorted before the comparison, so the assertion covers which
    // rows are present, not their order.
    regNumbers.sort();
    QCOMPARE(regNumbers, QStringList({u"1002045"_s, u"2001112"_s, u"2002113"_s}));
    // The session's minimum applies to the broker itself; its clients have none.
    QCOMPARE(shown(model, 0, DepositModel::minDepositColumn), u"1"_s + Nbsp + u"000,00"_s);
    QCOMPARE(shown(model, 1, DepositModel::minDepositColumn), u"-"_s);

    // A screenshot is saved only when this environment variable names a folder.
    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(form.grab().save(dir + u"/deposit_form.png"_s));
    }

    // A session without a deposit: nothing to show and no record in focus.
    QSignalSpy focus(&form, &TdepositForm::currentRecordChanged);
    // Session 513 has no deposit, so the same broker gets an open form with no rows.
    form.GetDepositInfoData(25, 1002, 513, u"1"_s);
    QVERIFY(form.isOpen());
    QCOMPARE(form.recordCount(), 0);
    QCOMPARE(form.currentRecordNumber(), 0);
    QCOMPARE(form.currentNameClient(), QString());
    // The owner hears that the focus went away, so it can drop whatever it drew from the old
    // record.
    QVERIFY(focus.count() >= 1);
}

void TestDepositForm::movingTheFocusTellsTheOwner()
{
    TdepositForm form(*m_data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    loadBroker(form);
    QTableView *table = grid(form);
    table->setFocus();

    QSignalSpy focus(&form, &TdepositForm::currentRecordChanged);
    // One step down moves to record 2 and emits exactly once. The name it reports is the
    // name_client of model row 1.
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(focus.count(), 1);
    QCOMPARE(form.currentRecordNumber(), 2);
    QCOMPARE(form.currentNameClient(), form.model().fieldText(1, u"name_client"));

    // Another cell of the same record is no new record.
    QTest::keyClick(table, Qt::Key_Right);
    QCOMPARE(focus.count(), 1);

    // A mouse click on the third row moves the focus the same way a key press does. The row has to
    // be laid out first, so its rectangle must be valid.
    const QRect third = table->visualRect(form.model().index(2, DepositModel::firmNameColumn));
    QVERIFY(third.isValid());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(focus.count(), 2);
    QCOMPARE(form.currentRecordNumber(), 3);
    QCOMPARE(form.currentNameClient(), form.model().fieldText(2, u"name_client"));
}

void TestDepositForm::closingTellsTheOwner_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    // Closing by the close box or by Escape tells the owner. Hiding the form, as the owner's own
    // toggle does, emits nothing, so the owner is not told about a change it made itself.
    QTest::newRow("close box") << u"close"_s << 1;
    QTest::newRow("Escape") << u"escape"_s << 1;
    QTest::newRow("hidden by the owner's toggle") << u"hide"_s << 0;
}

void TestDepositForm::closingTellsTheOwner()
{
    QFETCH(QString, how);
    QFETCH(int, expected);

    TdepositForm form(*m_data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy closed(&form, &TdepositForm::closed);
    if (how == u"close")
        form.close();
    else if (how == u"escape")
        QTest::keyClick(grid(form), Qt::Key_Escape);
    else
        form.hide();
    QVERIFY(!form.isVisible());
    QCOMPARE(closed.count(), expected);
}

// The request as it goes out, and amounts of a currency without decimals coming back.
void TestDepositForm::requestAndWholeAmountsThroughTheWire()
{
    // A local scripted server stands in for the application server here. Its own Tdata_Mod is used
    // so that m_data stays pointed at the simulator.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server::Tdata_Mod data;
    data.setApplicationServer(server.url(u"/app"_s).toString());

    // Sixty words in the registration number force the text to wrap, so the row height cap can be
    // tested.
    Deposit whole = deposit(u"ООО «Лесторг»"_s, QStringList(60, u"длинный"_s).join(u' '));
    whole.required = 1234.5;
    whole.free = 99.0;
    whole.precision = 0;
    // This total line has type 2, so the filter leaves it out and only one record is shown.
    Deposit total = deposit(u"Итого"_s, QString(), 2);
    total.required = 1234.5;
    // Every request gets this same answer.
    server.setDefaultResponse(ScriptedResponse::xml(recordsAnswer(deposits({whole, total}))));

    TdepositForm form(data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.GetDepositInfoData(25, 1002, 514, u"2"_s);

    // The last request the server received is the form's call; the test reads it back as a SOAP
    // envelope.
    const soap::SoapResponse call = soap::readEnvelope(server.requests().constLast().body);
    QCOMPARE(call.requiredPart(u"ProviderName").toString(), u"opGetDepositInfo"_s);
    const server::Params sent = server::unpackParams(call.requiredPart(u"Params"));
    QStringList names;
    for (const server::Param &p : sent.list())
        names << p.name;
    // The parameters must go out in exactly this order. The direction is sent as a string, the
    // minimum deposit as an output parameter, and the records as a cursor.
    QCOMPARE(names, QStringList({u"viIdSession"_s, u"viIdTrader"_s, u"viIdFirm"_s, u"vsIdNaprav"_s, u"vsDepositSumMin"_s,
                                 u"vpCursor"_s}));
    QCOMPARE(sent.at(0).value.toInt(), 514);
    QCOMPARE(sent.at(1).value.toInt(), 25);
    QCOMPARE(sent.at(2).value.toInt(), 1002);
    QCOMPARE(sent.at(3).value.toString(), u"2"_s);
    QCOMPARE(sent.at(3).dataType, server::DataType::String);
    QCOMPARE(sent.at(4).paramType, server::ParamType::Output);
    QCOMPARE(sent.at(5).dataType, server::DataType::Cursor);

    QCOMPARE(form.recordCount(), 1);
    // At precision 0, 1234.5 reads "1 234" and 99.0 reads "99". The minimum is null, so it shows a
    // dash.
    QCOMPARE(shown(form.model(), 0, DepositModel::requiredDepositColumn), u"1"_s + Nbsp + u"234"_s);
    QCOMPARE(shown(form.model(), 0, DepositModel::freeDepositColumn), u"99"_s);
    QCOMPARE(shown(form.model(), 0, DepositModel::minDepositColumn), u"-"_s);

    // The long registration text wraps, but its row stops at five lines.
    QTableView *table = grid(form);
    const int line = table->fontMetrics().lineSpacing();
    // The row grows beyond two lines but stops at five lines plus 8 px of margin.
    QVERIFY2(table->rowHeight(0) > 2 * line, qPrintable(QString::number(table->rowHeight(0))));
    QVERIFY2(table->rowHeight(0) <= 5 * line + 8, qPrintable(QString::number(table->rowHeight(0))));
}

void TestDepositForm::failingRequestThrowsAndEmptiesTheWindow()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server::Tdata_Mod data;
    // The first load goes to the simulator, so the form starts with the broker's three records.
    data.setApplicationServer(m_sim.baseUrl().toString());

    TdepositForm form(data);
    loadBroker(form);
    QCOMPARE(form.recordCount(), 3);

    // The next request meets a server that answers 404.
    data.setApplicationServer(server.url(u"/app"_s).toString());
    // The spy starts only now, so it counts only signals from the failing load.
    QSignalSpy focus(&form, &TdepositForm::currentRecordChanged);
    QVERIFY_THROWS_EXCEPTION(platform::UserError, loadBroker(form));
    // After the failure the form is closed and empty with no record in focus, not left showing the
    // old rows.
    QVERIFY(!form.isOpen());
    QCOMPARE(form.recordCount(), 0);
    QCOMPARE(form.currentRecordNumber(), 0);
    QCOMPARE(form.currentNameClient(), QString());
    // The bids view draws from the focused record, so it hears that there is none now.
    QVERIFY(focus.count() >= 1);
}

QTEST_MAIN(TestDepositForm)
#include "test_deposit_form.moc"
