// Typed answers as a production database server gives them — fixed-point amounts,
// timestamps, Unicode names, memos — shown by the number and date conventions in the views,
// the deposit window, the session data, the reference lists and the lot editor.
#include "views/deposit_form.h"
#include "views/uni_view.h"
#include "views/view_details.h"

#include "../bid_editing/editor_driver.h"
#include "bid_editing/uni_form.h"
#include "server/data_Unit.h"
#include "shell/application_setup.h"
#include "sim_lots_fixture.h"
#include "support/sim_process.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using namespace views;

namespace {

// Trader 17's own accepted purchase in session 512, without sub-lots.
constexpr qint64 OwnLot = 118;
// The ids of the simulator's session, trader and firm that own OwnLot.
constexpr int Session = 512;
constexpr int Trader = 17;
constexpr int Firm = 1001;

// A number written with a decimal point (a date or a classifier code is no number).
bool hasDecimalPoint(const QString &text)
{
    // Matches a number that uses a point as its decimal mark, such as "1 234.50". "12,75" fails
    // for lack of a point, and a text with two points such as "1.2.3" fails because only digits
    // may follow the one point.
    static const QRegularExpression number(u"^-?\\d[\\d\u00A0]*\\.\\d+$"_s);
    return number.match(text.trimmed()).hasMatch();
}

// Any Cyrillic letter. Checks using it show that a Russian name came through as Unicode rather
// than as garbled bytes.
const QRegularExpression Cyrillic(u"\\p{Cyrillic}"_s);

server::DataSet oneRecord(const QList<server::FieldDef> &fields, const QVariantList &values)
{
    server::DataSet data;
    data.setFields(fields);
    data.appendRecord();
    // Values are set by position, so they must follow the field order given.
    for (int i = 0; i < values.size(); ++i)
        data.setValue(0, i, values.at(i));
    data.first();
    return data;
}

server::FieldDef fieldOf(const QString &name, server::FieldType type)
{
    server::FieldDef def;
    def.name = name;
    def.type = type;
    // Fixed-point fields get 18 digits with 4 decimals; other types keep size and decimals at 0.
    def.size = type == server::FieldType::Bcd ? 18 : 0;
    def.decimals = type == server::FieldType::Bcd ? 4 : 0;
    return def;
}

} // namespace

// initTestCase edits the simulator's database before anything is read from it, so every later test
// sees a comma quantity and a payment that does not come out even. m_lotGroup holds OwnLot's
// statistics group, which the editor test needs.
class TestTypedValuesSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void detailsPanelShowsNumbersOfAnyTypeWithComma_data();
    void detailsPanelShowsNumbersOfAnyTypeWithComma();
    void sessionTimestampsReadAsDates();
    void referenceListsInUnicode();
    void viewGridAndDetailsShowFixedPointAmounts();
    void depositWindowShowsFixedPointAmounts();
    void editorTakesBackALotWithCommaAmounts();

private:
    testsupport::SimProcess m_sim;
    std::unique_ptr<server::Tdata_Mod> m_data;
    int m_lotGroup = 0;
};

void TestTypedValuesSim::initTestCase()
{
    shell::setUpApplication(*qApp);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The database connection is opened only for these edits and closes when the object goes out
    // of scope.
    views_fixture::SimDatabase db(m_sim.dataDir());
    // A quantity with a fraction, as the trader typed it, and money that does not come out even.
    db.exec(u"UPDATE lot_value SET value = '12,75' WHERE id_good = ? AND upper(name) = 'LOT_VALUE'"_s, {OwnLot});
    // The payment of 1500.25 that the deposit test later splits into locked and free parts.
    db.exec(u"UPDATE deposit_account SET paid = 1500.25 WHERE id_firm = ? AND id_session = ?"_s, {Firm, Session});
    m_lotGroup = db.scalar(u"SELECT id_stat_group FROM lot WHERE id_good = ?"_s, {OwnLot}).toInt();
    QVERIFY(m_lotGroup > 0);
    m_data = std::make_unique<server::Tdata_Mod>();
    m_data->setApplicationServer(m_sim.baseUrl().toString());
}

void TestTypedValuesSim::detailsPanelShowsNumbersOfAnyTypeWithComma_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("float") << int(server::FieldType::Float) << QVariant(12.75) << u"12,75"_s;
    // Each type shows the field's own text with a comma. -0.5 keeps a single decimal, the
    // fixed-point "3.10" keeps its trailing zero, and a whole 7 gets no decimals.
    QTest::newRow("currency") << int(server::FieldType::Currency) << QVariant(-0.5) << u"-0,5"_s;
    QTest::newRow("fixed-point") << int(server::FieldType::Bcd) << QVariant(u"3.10"_s) << u"3,10"_s;
    QTest::newRow("whole") << int(server::FieldType::Bcd) << QVariant(7) << u"7"_s;
}

// Rows the panel does not re-format show the field's own text, whatever its type.
void TestTypedValuesSim::detailsPanelShowsNumbersOfAnyTypeWithComma()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    const auto fieldType = server::FieldType(type);

    server::DataSet bid = oneRecord({fieldOf(u"name"_s, server::FieldType::String),
                                     fieldOf(u"name_header"_s, server::FieldType::WideString),
                                     fieldOf(u"field_data"_s, fieldType)},
                                    {u"DENSITY"_s, u"Плотность"_s, value});
    // Only the field_data value becomes a row, and it has to read as expected.
    const QList<DetailRow> bidRows = bidDetailRows(bid, 2);
    QCOMPARE(bidRows.size(), 1);
    QCOMPARE(bidRows.first().value, shown);

    server::DataSet participant = oneRecord({fieldOf(u"FIRM_NAME"_s, server::FieldType::WideString),
                                             fieldOf(u"SHARE"_s, fieldType)},
                                            {u"ОАО «Металлург»"_s, value});
    const QList<DetailRow> participantRows = participantDetailRows(participant);
    // Row 1 is the SHARE field; row 0 is the firm name.
    QCOMPARE(participantRows.at(1).value, shown);
}

void TestTypedValuesSim::sessionTimestampsReadAsDates()
{
    // The simulator's session list is loaded into sessions_CDS, and the rest of the test reads it
    // from there.
    m_data->GetSessionsData(u"VARNOLEN"_s);
    server::ClientDataSet &sessions = m_data->sessions_CDS;
    QCOMPARE(sessions.fields().at(sessions.fieldIndex(u"cur_date")).type, server::FieldType::DateTime);
    QVERIFY(sessions.locate(u"id_session", Session));
    // A timestamp field shows as dd.MM.yyyy. cur_date carries no time part, while time_begin, a
    // week later, shows 10:00:00.
    QCOMPARE(sessions.asString(u"cur_date"), QDate::currentDate().toString(u"dd.MM.yyyy"));
    QCOMPARE(sessions.asString(u"time_begin"), QDate::currentDate().addDays(7).toString(u"dd.MM.yyyy") + u" 10:00:00"_s);
    QVERIFY(sessions.asString(u"name_session").contains(Cyrillic));
}

void TestTypedValuesSim::referenceListsInUnicode()
{
    // The term list arrives as wide strings and the payment-moment list as a memo field; both have
    // to keep their Cyrillic text.
    m_data->GetTermData(3);
    QCOMPARE(m_data->term_CDS.fields().at(m_data->term_CDS.fieldIndex(u"term")).type, server::FieldType::WideString);
    QVERIFY(m_data->term_CDS.asString(u"term").contains(Cyrillic));

    m_data->GetUslOplMoment(28, u"1"_s, 0, u"1"_s);
    QCOMPARE(m_data->usl_opl_moment_CDS.fields().at(m_data->usl_opl_moment_CDS.fieldIndex(u"moment")).type,
             server::FieldType::Memo);
    QVERIFY(m_data->usl_opl_moment_CDS.asString(u"moment").contains(Cyrillic));
}

void TestTypedValuesSim::viewGridAndDetailsShowFixedPointAmounts()
{
    FixedViewContext context;
    context.session = Session;
    context.sessionType = 12;
    context.trader = Trader;
    context.firm = Firm;
    context.key = u"sim-session-key"_s;
    TUniView view(*m_data, context, 3, {});
    // Any message the view raises fails the test, because a conversion error would show up as such
    // a message.
    view.setMessageHandler([](const QString &text) { QFAIL(qPrintable(text)); });
    view.resize(1400, 700);
    view.show();
    // These two combo texts choose purchases and the trader's own bids, which include OwnLot.
    view.cbxNaprav->setEditText(u"покупка"_s);
    view.cbxView->setEditText(u"Мои заявки"_s);
    view.GetFirstPage(Session, Trader);

    const ViewTreeModel &model = view.model();
    const QModelIndex lot = model.indexOfIdGood(OwnLot);
    QVERIFY(lot.isValid());
    const auto shown = [&](QStringView column) { return lot.siblingAtColumn(model.columnOf(column)).data().toString(); };
    QCOMPARE(shown(u"LOT_VALUE"), u"12,75"_s);
    // Each price column must show a value, and none of them may use a point as its decimal mark.
    for (QStringView column : {u"START_PRICE", u"SUM_NDS", u"PRICE_WITH_NDS", u"PRICE_QUOTA"})
        QVERIFY2(!hasDecimalPoint(shown(column)) && !shown(column).isEmpty(), qPrintable(shown(column)));
    QVERIFY(shown(u"NAME_GOOD").contains(Cyrillic));

    // Selecting the lot and pressing the info button opens the details panel. The bid list there
    // has to follow the same comma rule, and its quantity row reads "12,75".
    view.cxDBTreeList1->setCurrentIndex(lot);
    QTest::mouseClick(view.btnInfo, Qt::LeftButton);
    QVERIFY(view.pnlDetails->isVisible());
    QTreeWidget *bid = view.cxTreeList3;
    QVERIFY(bid->topLevelItemCount() > 10);
    for (int i = 0; i < bid->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = bid->topLevelItem(i);
        QVERIFY2(!hasDecimalPoint(row->text(1)), qPrintable(row->text(0) + u": "_s + row->text(1)));
        if (row->text(0) == u"Количество")
            QCOMPARE(row->text(1), u"12,75"_s);
    }
    QVERIFY(view.cxTreeList2->topLevelItem(0)->text(1).contains(Cyrillic));
}

void TestTypedValuesSim::depositWindowShowsFixedPointAmounts()
{
    TdepositForm form(*m_data);
    // Trader 17 of firm 1001 in session 512, buying, has exactly one deposit record.
    form.GetDepositInfoData(Trader, Firm, Session, u"1"_s);
    QCOMPARE(form.recordCount(), 1);
    const DepositModel &model = form.model();
    const auto shown = [&](int column) { return model.data(model.index(0, column)).toString(); };
    const QRegularExpression amount(u"^\\d{1,3}(\u00A0\\d{3})*,\\d\\d$"_s);
    for (int column : {DepositModel::minDepositColumn, DepositModel::requiredDepositColumn,
                       DepositModel::freeDepositColumn, DepositModel::lockedDepositColumn})
        QVERIFY2(amount.match(shown(column)).hasMatch(), qPrintable(shown(column)));
    // What is paid is split into the locked and the free part, to the kopeck.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    bool lockedOk = false;
    bool freeOk = false;
    const double locked = russian.toDouble(shown(DepositModel::lockedDepositColumn), &lockedOk);
    const double free = russian.toDouble(shown(DepositModel::freeDepositColumn), &freeOk);
    QVERIFY(lockedOk && freeOk);
    // Locked plus free must come to 1500.25. Rounding the sum in kopecks to 150025 absorbs
    // floating-point error from parsing the two texts.
    QCOMPARE(qRound64((locked + free) * 100), qint64(150025));
    QVERIFY(shown(DepositModel::firmNameColumn).contains(Cyrillic));
}

void TestTypedValuesSim::editorTakesBackALotWithCommaAmounts()
{
    bid_editing::FixedWorkspaceContext context;
    context.goodsGroup = m_lotGroup;
    context.trader = Trader;
    context.firm = Firm;
    context.market = 1;
    context.sessionNumber = QString::number(Session);
    context.sessionTime = QDate::currentDate().toString(u"dd.MM.yyyy") + u" 10:00:00"_s;
    context.brokerRegNumber = u"1001017"_s;
    context.key = u"sim-session-key"_s;
    // The editor opens in OwnLot's statistics group with the session's date at 10:00:00 as its
    // time.
    bid_editing::TUniForm form(*m_data, context, m_lotGroup, 1, 0);
    form.setMessageHandler([](const QString &text) { QFAIL(qPrintable(text)); });
    form.resize(1400, 420);
    form.show();

    // OwnLot is loaded for editing. Its quantity must come back as "12,75", and its price must
    // have no decimal point.
    form.GetDBEditLot(QString::number(OwnLot), QString(), u"1"_s, QString());
    QCOMPARE(form.model().rowCount(), 1);
    const QModelIndex lot = form.model().index(0, 0);
    const testfixture::EditorDriver editor(form);
    QCOMPARE(editor.text(lot, u"LOT_VALUE"), u"12,75"_s);
    QVERIFY(!hasDecimalPoint(editor.text(lot, u"START_PRICE")));
    QVERIFY(editor.text(lot, u"NAME_GOOD").contains(Cyrillic));
    const int quantity = form.model().columnIndex(u"LOT_VALUE");
    // The quantity column's caption is Russian as well, so the field names come through as Unicode
    // too.
    QVERIFY(form.model().headerData(quantity, Qt::Horizontal).toString().contains(Cyrillic));
}

QTEST_MAIN(TestTypedValuesSim)
#include "test_typed_values_sim.moc"
