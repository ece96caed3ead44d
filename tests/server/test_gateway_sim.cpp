// Every request of the data module and every call of the bid-loader interface, against a
// running exchange-sim, which binds each parameter list as the real providers do.
#include "server/data_Unit.h"
#include "server/view_params.h"

#include "support/sim_process.h"

#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace server;

Q_DECLARE_METATYPE(std::function<void(Tdata_Mod &)>)

class TestGatewaySim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void datasetsCarryTheFieldsCallersRead_data();
    void datasetsCarryTheFieldsCallersRead();
    void sessionsSplitCurrentAndArchived();
    void firmRequestBySetPosition();
    void viewPagesAndCounts();
    void lotDetailsAndDeletionRefusal();
    void currencyConversion();
    void loaderLists();
    void writeLotRefusalCarriesServerText();
    void compressedAndXmlAnswersReadTheSame_data();
    void compressedAndXmlAnswersReadTheSame();
    void everyProviderOfTheServerWasDriven();

private:
    // Builds the view parameter string for session 512, trader 17 and the given view, which
    // defaults to the all-bids view; the formatting itself is done by viewParamString and checked
    // in test_view_params.
    QString allBidsParams(const QString &view = u"Все заявки"_s) const;
    // Reads every field of every record of sessions_CDS after a fresh sessions request, by record
    // and field index, so two data modules can be compared value by value rather than only on
    // named fields.
    QList<QList<QVariant>> sessionRows(Tdata_Mod &data);

    // Providers a request above reached without a fault.
    void driven(const ClientDataSet &dataSet) { m_driven.insert(dataSet.providerName()); }

    // Started once in initTestCase and shared by the slots; the compression test starts its own
    // second sim instead of reconfiguring this one.
    testsupport::SimProcess m_sim;
    // Created only after the sim is up, because the module needs the sim's base URL before any
    // request.
    std::unique_ptr<Tdata_Mod> m_data;
    // Collects provider names across all slots; everyProviderOfTheServerWasDriven compares it with
    // the server's own list, so that slot must stay last, as QTest runs slots in declaration
    // order.
    QSet<QString> m_driven;
};

using Request = std::function<void(Tdata_Mod &)>;

void TestGatewaySim::initTestCase()
{
    // A sim that fails to start fails the whole test case with its error text, so no slot runs
    // against a missing server.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_data = std::make_unique<Tdata_Mod>();
    // Points the module's data sets at the sim; every request in the slots depends on this having
    // run first.
    m_data->setApplicationServer(m_sim.baseUrl().toString());
}

QString TestGatewaySim::allBidsParams(const QString &view) const
{
    ViewQuery query;
    query.session = 512;
    query.view = view;
    query.traderId = 17;
    return viewParamString(query);
}

void TestGatewaySim::datasetsCarryTheFieldsCallersRead_data()
{
    // Each row pairs a request, the name of the data set that request should open, and the fields
    // callers read from that data set.
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("sessions") << Request([](Tdata_Mod &d) { d.GetSessionsData(u"VARNOLEN"_s); }) << u"sessions_CDS"_s
                              << QStringList{u"ID_SESSION"_s, u"NAME_SESSION"_s, u"TIME_BEGIN"_s, u"id_session"_s,
                                             u"id_type_market"_s, u"id_session_stage"_s, u"time_begin"_s,
                                             u"name_session_stage"_s, u"cur_date"_s, u"name_session"_s,
                                             u"id_session_type"_s};
    QTest::newRow("archived sessions") << Request([](Tdata_Mod &d) { d.GetArchSessionsData(u"VARNOLENYES"_s); })
                                       << u"arch_sess_CDS"_s << QStringList{u"id_session"_s, u"time_begin"_s};
    QTest::newRow("broker clients") << Request([](Tdata_Mod &d) { d.GetGetClientPowerData(25, 1002); })
                                    << u"client_power_CDS"_s
                                    << QStringList{u"CLIENT_NAME_SHORT"_s, u"CLIENT_REGNUM"_s, u"ID_CLIENT"_s};
    QTest::newRow("branches") << Request([](Tdata_Mod &d) { d.GetFirmBranchData(17, 1001, 1001); }) << u"firm_branch_CDS"_s
                              << QStringList{u"NAME_SHORT"_s, u"id_firm_branch"_s};
    // The agreements data set takes a client's registration number, read from the current record
    // of client_power_CDS, so the broker-clients request runs first inside the same row;
    // parameters are then set by position while the set is closed, and open() sends them.
    QTest::newRow("agreements") << Request([](Tdata_Mod &d) {
        auto &agreements = d.cdsGetClientToBrokerAgreements;
        agreements.close();
        d.GetGetClientPowerData(25, 1002);
        agreements.params().at(0).value = d.client_power_CDS.asString(u"CLIENT_REGNUM");
        agreements.params().at(1).value = 1002;
        agreements.open();
    }) << u"cdsGetClientToBrokerAgreements"_s << QStringList{u"id_docum_inventory"_s};
    QTest::newRow("bid template") << Request([](Tdata_Mod &d) { d.GetBidTemplateParams(28, 1); }) << u"cdsUniTemplate"_s
                                  << QStringList{u"name"_s};
    QTest::newRow("view template") << Request([](Tdata_Mod &d) {
        d.cdsUniViewTemplate.close();
        d.cdsUniViewTemplate.params().at(0).value = 3;
        d.cdsUniViewTemplate.open();
    }) << u"cdsUniViewTemplate"_s
        << QStringList{u"column_position"_s, u"name_header"_s, u"name"_s, u"visibility"_s, u"FIELD_WIDTH"_s,
                       u"NAME_CORRESPOND_FIELD"_s, u"client_grid_number"_s};
    QTest::newRow("prepayment moments") << Request([](Tdata_Mod &d) { d.GetUslOplMoment(28, u"1"_s, 0, u"1"_s); })
                                        << u"usl_opl_moment_CDS"_s << QStringList{u"id_moment"_s, u"moment"_s};
    // The deferral request takes the id_moment of the current record of usl_opl_moment_CDS, so it
    // depends on the moments request just before it leaving that set positioned on a record.
    QTest::newRow("deferral moments") << Request([](Tdata_Mod &d) {
        d.GetUslOplMoment(28, u"2"_s, 0, u"1"_s);
        d.GetUslOplDelayMoment(28, u"2"_s, d.usl_opl_moment_CDS.asInteger(u"id_moment"), u"1"_s);
    }) << u"usl_opl_delay_moment_CDS"_s << QStringList{u"id_moment"_s, u"moment"_s};
    // This data set is opened with no parameters set here.
    QTest::newRow("payment volumes") << Request([](Tdata_Mod &d) { d.usl_opl_volms_CDS.open(); })
                                     << u"usl_opl_volms_CDS"_s << QStringList{u"id_volume"_s, u"volume_desc"_s};
    QTest::newRow("delivery bases") << Request([](Tdata_Mod &d) { d.GetDelivMethodData(); }) << u"GetDelivMethod_CDS"_s
                                    << QStringList{u"id_deliv_method"_s, u"name_deliv_method"_s};
    QTest::newRow("delivery periods") << Request([](Tdata_Mod &d) { d.GetTermData(3); }) << u"term_CDS"_s
                                      << QStringList{u"id_term"_s, u"term"_s};
}

void TestGatewaySim::datasetsCarryTheFieldsCallersRead()
{
    QFETCH(Request, request);
    QFETCH(QString, dataSet);
    QFETCH(QStringList, fields);
    // The module is shared by all rows, so data sets opened by earlier rows stay open; each row's
    // request reopens only its own.
    request(*m_data);
    // Maps the row's data-set name to the member; a name missing from this table makes value()
    // return a null pointer, which the next check rejects.
    const QHash<QString, ClientDataSet *> byName {
        {u"sessions_CDS"_s, &m_data->sessions_CDS},
        {u"arch_sess_CDS"_s, &m_data->arch_sess_CDS},
        {u"client_power_CDS"_s, &m_data->client_power_CDS},
        {u"firm_branch_CDS"_s, &m_data->firm_branch_CDS},
        {u"cdsGetClientToBrokerAgreements"_s, &m_data->cdsGetClientToBrokerAgreements},
        {u"cdsUniTemplate"_s, &m_data->cdsUniTemplate},
        {u"cdsUniViewTemplate"_s, &m_data->cdsUniViewTemplate},
        {u"usl_opl_moment_CDS"_s, &m_data->usl_opl_moment_CDS},
        {u"usl_opl_delay_moment_CDS"_s, &m_data->usl_opl_delay_moment_CDS},
        {u"usl_opl_volms_CDS"_s, &m_data->usl_opl_volms_CDS},
        {u"GetDelivMethod_CDS"_s, &m_data->GetDelivMethod_CDS},
        {u"term_CDS"_s, &m_data->term_CDS},
    };
    ClientDataSet *opened = byName.value(dataSet);
    QVERIFY(opened);
    QVERIFY(opened->isActive());
    // Counted as driven only after isActive passed, so a set that failed to open never counts
    // toward provider coverage.
    driven(*opened);
    // The sim has to answer with rows; the data-set name goes into the failure message to tell the
    // rows apart.
    QVERIFY2(opened->recordCount() > 0, qPrintable(dataSet));
    // After open the cursor must sit on the first record, since callers read fields straight away
    // without calling first().
    QCOMPARE(opened->recNo(), 0);
    for (const QString &field : fields)
        QVERIFY2(opened->fieldIndex(field) >= 0, qPrintable(dataSet + u": "_s + field));
}

void TestGatewaySim::sessionsSplitCurrentAndArchived()
{
    m_data->GetSessionsData(u"VARNOLEN"_s);
    // Session 512 must be in the current list and 498 must not; the archived request below must
    // give the reverse, so neither list may contain both.
    QVERIFY(m_data->sessions_CDS.locate(u"id_session", 512));
    // The sim reports 12 as the type of session 512.
    QCOMPARE(m_data->sessions_CDS.asInteger(u"id_session_type"), 12);
    QVERIFY(!m_data->sessions_CDS.locate(u"id_session", 498));

    m_data->GetArchSessionsData(u"VARNOLENYES"_s);
    QVERIFY(m_data->arch_sess_CDS.locate(u"id_session", 498));
    QVERIFY(!m_data->arch_sess_CDS.locate(u"id_session", 512));
}

void TestGatewaySim::firmRequestBySetPosition()
{
    ClientDataSet &firm = m_data->firm_name_CDS;
    firm.close();
    // Parameters are bound by position, not name: index 0 takes the firm id and index 1 the trader
    // id, as the wire test checks against the names id_firm and id_trader.
    firm.params().at(0).value = 1001;
    firm.params().at(1).value = 17;
    firm.open();
    driven(firm);
    // Firm 1001 with trader 17 must match exactly one record.
    QCOMPARE(firm.recordCount(), 1);
    for (const char *field : {"fio", "trader_reg_num", "name_sh", "reg_number", "id_firm_type"})
        QVERIFY2(firm.fieldIndex(QString::fromLatin1(field)) >= 0, field);
    QCOMPARE(firm.asString(u"name_sh"), u"ОАО «Металлург»"_s);
    QCOMPARE(firm.asInteger(u"id_firm_type"), 1);
}

void TestGatewaySim::viewPagesAndCounts()
{
    auto loader = m_data->loader();
    int count = 0;
    QString message;
    // count and message are out parameters filled from the server's answer.
    loader->GetViewBidCountN(allBidsParams(), QString(), count, message);
    // More than 20 bids, so the first page of 10 below can be full.
    QVERIFY(count > 20);

    auto view = m_data->createViewDataSet();
    Tdata_Mod::OpenViewPage(*view, allBidsParams(), QString(), 1, 10);
    driven(*view);
    QVERIFY(view->recordCount() >= 10);
    for (const char *field : {"ID_GOOD", "ADD_GOOD", "ID_STAT_GROUP"})
        QVERIFY2(view->fieldIndex(QString::fromLatin1(field)) >= 0, field);

    // A filter nothing matches: no bids, and a text to show instead.
    ViewQuery query;
    query.session = 512;
    query.view = u"Все заявки"_s;
    // One visible column at position 0 filtering NAME_GOOD with a text no good carries.
    query.visibleColumns = {{u"NAME_GOOD"_s, 0, u"нет такого товара"_s}};
    loader->GetViewBidCountN(viewParamString(query), QString(), count, message);
    QCOMPARE(count, 0);
    QVERIFY(!message.isEmpty());

    // The archive answers for archived sessions only.
    ViewQuery archive;
    archive.session = 498;
    archive.view = u"Все заявки"_s;
    archive.firmBidsAreOwn = false;
    // "YES" as the second argument sends the count to the archive, where session 498 has bids; the
    // current list would not have it.
    loader->GetViewBidCountN(viewParamString(archive), u"YES"_s, count, message);
    QVERIFY(count > 0);
}

void TestGatewaySim::lotDetailsAndDeletionRefusal()
{
    auto view = m_data->createViewDataSet();
    Tdata_Mod::OpenViewPage(*view, allBidsParams(), QString(), 1, 20);
    // A lot of another trader.
    bool found = false;
    // Looks on the first page of 20 for a row with ADD_GOOD equal to -1 whose trader is not 17,
    // breaking so the cursor stays on it.
    for (view->first(); !view->eof(); view->next()) {
        if (view->asInteger(u"ADD_GOOD") == -1 && view->asInteger(u"ID_TRADER") != 17) {
            found = true;
            break;
        }
    }
    QVERIFY(found);
    // Read after the loop; valid only because found proved the loop broke on the match rather than
    // running to eof.
    const int idGood = int(view->asInteger(u"ID_GOOD"));
    const int group = int(view->asInteger(u"ID_STAT_GROUP"));

    // Each of these requests opens its own data set for the chosen good in session 512.
    m_data->GetVgDataTemplate(idGood, 512, QString());
    for (const char *field : {"name", "name_header", "field_data"})
        QVERIFY2(m_data->cdsGetVgDataTemplate.fieldIndex(QString::fromLatin1(field)) >= 0, field);
    QVERIFY(m_data->cdsGetVgDataTemplate.recordCount() > 0);

    m_data->GetVgFirmData(idGood, 512, QString());
    QVERIFY(m_data->cdsGetVgFirmData.fieldCount() >= 6);

    m_data->GetNameOkrb(idGood, QString());
    QVERIFY(m_data->cdsGetNameOkrb.fieldIndex(u"name_okrb") >= 0);

    m_data->GetDBEditLot(QString::number(idGood), u"-1"_s, u"0"_s, QString());
    QVERIFY(m_data->cdsGetDBEditLot.fieldIndex(u"field_number") >= 0);
    QVERIFY(m_data->cdsGetDBEditLot.fieldIndex(u"field_data") >= 0);
    QVERIFY(m_data->cdsGetDBEditLot.recordCount() > 0);

    m_data->GetUslOplFromDB(idGood, 0);
    QVERIFY(m_data->get_usl_opl_db_CDS.isActive());

    // Somebody else's lot is not ours to delete.
    QString message;
    // The fourth argument is derived from trader 17 and the good id; a nonzero code together with
    // a server text is the refusal the test expects.
    const int code = m_data->DelLot(idGood, group, 0, QString::number((17 + idGood) * 7919), u"sim-session-key"_s, message);
    QVERIFY(code != 0);
    QVERIFY(!message.isEmpty());
    // cdsDelLot counts as driven although the server refused, since the request reached its
    // provider; a failed check above returns before this loop, leaving these providers out of
    // m_driven.
    for (const ClientDataSet *dataSet : {&m_data->cdsGetVgDataTemplate, &m_data->cdsGetVgFirmData, &m_data->cdsGetNameOkrb,
                                         &m_data->cdsGetDBEditLot, &m_data->get_usl_opl_db_CDS, &m_data->cdsDelLot})
        driven(*dataSet);
}

void TestGatewaySim::currencyConversion()
{
    double result = 0;
    // Same currency on both sides, so the amount comes back unchanged; the input uses a decimal
    // comma, "100,5" read as 100.5.
    m_data->GetConvertCurrencyData(840, 840, result, u"100,5"_s);
    QCOMPARE(result, 100.5);
    m_data->GetConvertCurrencyData(840, 974, result, u"1"_s);
    QVERIFY(result > 1);
    driven(m_data->cdsConvertCurrency);
}

void TestGatewaySim::loaderLists()
{
    auto loader = m_data->loader();
    int rezult = 0;
    // GetNsiData1 returns a flat list alternating text and code; toPairs splits it, so "28" must
    // appear as a code, not as a text.
    const QList<TextCode> groups = toPairs(loader->GetNsiData1(0, 1, 512, u"70"_s, rezult));
    QVERIFY(!groups.isEmpty());
    const bool has28 = std::any_of(groups.cbegin(), groups.cend(), [](const TextCode &g) { return g.code == u"28"; });
    QVERIFY(has28);

    QString sRezult;
    // Group 28 found above is passed on as the group of the goods list.
    const QList<TextCode> goods = toPairs(loader->GetNsiData2(28, 0, 1, 28, u"71"_s, 0, {}, sRezult));
    QVERIFY(!goods.isEmpty());
    QVERIFY(!goods.first().text.isEmpty());
}

void TestGatewaySim::writeLotRefusalCarriesServerText()
{
    // The lot array holds two entries per template record, the id then an empty value, so its
    // length is 2 * columns, the size passed to WriteLot.
    m_data->GetBidTemplateParams(28, 1);
    const int columns = int(m_data->cdsUniTemplate.recordCount());
    QStringList lot;
    ClientDataSet &tpl = m_data->cdsUniTemplate;
    for (tpl.first(); !tpl.eof(); tpl.next())
        lot << tpl.asString(u"id") << QString();

    auto loader = m_data->loader();
    QString error;
    // WriteLot returns true when the server processed the lot even though it refused it; the
    // reason comes back in error.
    QVERIFY(loader->WriteLot(28, 1, 2 * columns, 1, lot, QStringList(13, u"0"_s), u"wrong-key"_s, error));
    QVERIFY2(!error.isEmpty(), "a refusal must say why");

    // An array of the wrong size is not processed at all.
    error.clear();
    // Declared size and array agree at 2, but both are shorter than the template's 2 * columns, so
    // the call returns false.
    QVERIFY(!loader->WriteLot(28, 1, 2, 1, {u"1"_s, u"x"_s}, QStringList(13, u"0"_s), u"sim-session-key"_s, error));
}

QList<QList<QVariant>> TestGatewaySim::sessionRows(Tdata_Mod &data)
{
    data.GetSessionsData(u"VARNOLEN"_s);
    QList<QList<QVariant>> rows;
    // Walks by index rather than by cursor, so the comparison covers every column, including those
    // no caller names.
    for (qsizetype r = 0; r < data.sessions_CDS.recordCount(); ++r) {
        QList<QVariant> row;
        for (int f = 0; f < data.sessions_CDS.fieldCount(); ++f)
            row << data.sessions_CDS.value(r, f);
        rows << row;
    }
    return rows;
}

void TestGatewaySim::compressedAndXmlAnswersReadTheSame_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("xml");
    QTest::newRow("compressed binary") << true << false;
    QTest::newRow("plain xml") << false << true;
    QTest::newRow("compressed xml") << true << true;
}

void TestGatewaySim::compressedAndXmlAnswersReadTheSame()
{
    QFETCH(bool, compress);
    QFETCH(bool, xml);
    testsupport::SimProcess other;
    // The row's compress flag starts this second sim with --compress; the shared sim keeps its
    // default answers as the reference.
    QVERIFY2(other.start(compress ? QStringList{u"--compress"_s} : QStringList()), qPrintable(other.errorString()));
    Tdata_Mod data;
    data.setApplicationServer(other.baseUrl().toString());
    // XML data packets are switched on for this module only, so each row compares one transport
    // and packet format against the shared module's reading.
    data.SoapConnection1.setXmlPackets(xml);
    QCOMPARE(sessionRows(data), sessionRows(*m_data));
}

void TestGatewaySim::everyProviderOfTheServerWasDriven()
{
    // Asks the server itself for its provider names through the raw SOAP client; no data set is
    // opened, so this call adds nothing to m_driven.
    const soap::SoapResponse response = m_data->SoapConnection1.client().call(
        {SoapConnection::Namespace, u"SAS_GetProviderNames"_s, SoapConnection::Action, {}});
    QSet<QString> providers;
    for (const QString &name : response.result().toStringList())
        providers.insert(name);
    // The deposit window builds its own request; its test drives it against exchange-sim.
    providers.remove(u"opGetDepositInfo"_s);
    // Set equality fails both on a server provider no slot reached and on a driven name the server
    // does not list.
    QCOMPARE(m_driven, providers);
}

QTEST_GUILESS_MAIN(TestGatewaySim)
#include "test_gateway_sim.moc"
