// Bid files: what is written reads back the same, what is damaged or foreign is refused with
// its message, and the values of a file are checked by the editor's own rules.
#include "bid_editing/bid_editor.h"
#include "bid_editing/bid_file_check.h"
#include "bid_editing/lot_snapshot.h"
#include "bid_editing/payment_terms.h"
#include "bid_editing/template_fixture.h"
#include "drafts/bid_file.h"
#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"
#include "support/scripted_http_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace drafts;
using bid_editing::BidFileProblem;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// Registers BidFile as a metatype so a QTest data column can carry whole files through
// addColumn<BidFile> and QFETCH.
Q_DECLARE_METATYPE(drafts::BidFile)

namespace {

// Builds a file for goods group 28, market type 1, with four columns given as name and caption
// pairs and a single lot holding the given cells; roundTrip and validFileBytes start from it.
BidFile oneLotFile(CellMap cells)
{
    BidFile file;
    file.goodsGroup = 28;
    file.goodsGroupName = u"Металлопрокат"_s;
    file.typeMarket = 1;
    file.snapshot.columns = {{u"NAME_GOOD"_s, u"Товар"_s}, {u"CODE_GOOD"_s, u"CODE_GOOD"_s},
                             {u"STANDART"_s, u"Стандарт"_s}, {u"NOTE"_s, u"Примечание"_s}};
    LotSnapshot lot;
    lot.cells = std::move(cells);
    file.snapshot.lots = {lot};
    return file;
}

// Every kind of value a payment-terms record holds, typed nulls among them.
QVariantMap everyTermType()
{
    // Typed nulls (a null QString, a null QDate) stand apart from the invalid QVariant under
    // "none". The timestamps carry a +3 h offset and UTC, so the time spec must survive too. The
    // blob is built with an explicit length of 10, which keeps its embedded zero and 0xff bytes.
    // 0.1 has no exact binary form, so it shows whether doubles are written at full precision.
    return {
        {u"deliveries"_s, 2},
        {u"prepayment"_s, u"30"_s},
        {u"prepayment_term"_s, QVariant(QMetaType::fromType<QString>())},
        {u"prepayment_moment"_s, qint64(9007199254740993)}, // past what a double holds exactly
        {u"deferred_1"_s, 0.1},
        {u"deferred_2"_s, 70.0},
        {u"enabled"_s, true},
        {u"prepayment_date"_s, QDate(2025, 3, 5)},
        {u"deferred_date"_s, QVariant(QMetaType::fromType<QDate>())},
        {u"moment_time"_s, QTime(23, 59, 58, 7)},
        {u"changed_at"_s, QDateTime(QDate(2025, 3, 5), QTime(8, 30, 1, 250), Qt::OffsetFromUTC, 3 * 3600)},
        {u"changed_utc"_s, QDateTime(QDate(2024, 12, 31), QTime(23, 0), Qt::UTC)},
        {u"blob"_s, QByteArray("\x00\xff\x01 bytes", 10)},
        {u"none"_s, QVariant()},
    };
}

// Gives the smallest file that reads, built by the writer itself, so the damaged-file rows follow
// the real layout. Its one dated payment term gives lots/0/paymentTerms/prepayment_date/value and
// /type a place to damage.
QByteArray validFileBytes()
{
    BidFile file = oneLotFile({{u"NAME_GOOD"_s, u"Арматура"_s}});
    file.snapshot.lots[0].paymentTerms = {{u"prepayment_date"_s, QDate(2025, 3, 5)}};
    return writeBidFile(file);
}

// Parses the valid bytes, which always succeeds, hands the root object to change, and writes the
// result back with QJsonDocument's indented form.
QByteArray edited(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject root = QJsonDocument::fromJson(validFileBytes()).object();
    change(root);
    return QJsonDocument(root).toJson();
}

// Sets root[path...] = value along objects and arrays.
void setAt(QJsonValueRef at, QStringList path, const QJsonValue &value)
{
    // An empty path means this reference is the target itself.
    if (path.isEmpty()) {
        at = value;
        return;
    }
    // A step that parses as an integer is an array index; any other step is an object key. So
    // "lots/0/cells/NAME_GOOD" goes object, array, object, object, and a key spelled as a number
    // cannot be reached this way.
    const QString step = path.takeFirst();
    bool index = false;
    const int i = step.toInt(&index);
    if (index) {
        // QJsonArray and QJsonObject are values. The copy is changed in the recursion and then
        // assigned back through the reference, or the edit would be lost.
        QJsonArray array = at.toArray();
        setAt(array[i], path, value);
        at = array;
    } else {
        QJsonObject object = at.toObject();
        // QJsonObject::operator[] inserts a missing key, so a path to a key the file lacks, such
        // as lots/0/cells/PASSWORD, adds it.
        setAt(object[step], path, value);
        at = object;
    }
}

QByteArray withValue(const QString &path, const QJsonValue &value)
{
    // The first step is taken here because root is an object, not a reference. For "version" no
    // steps remain and root["version"] is replaced outright.
    return edited([&](QJsonObject &root) {
        QStringList steps = path.split(u'/');
        const QString first = steps.takeFirst();
        setAt(root[first], steps, value);
    });
}

// Returns the UserError message. When reading succeeds it returns a marker text instead, so a
// damaged-file row that wrongly reads fails its comparison visibly. Other exception types are not
// caught.
QString readError(const QByteArray &bytes)
{
    try {
        readBidFile(bytes);
    } catch (const platform::UserError &error) {
        return error.message();
    }
    return u"(прочитан)"_s;
}

// ---- the editor side: a layout with chained lists, a mask, a length limit, an amount, a date

enum Col { NameGood, CodeGood, Standart, StandartCode, Okrb, Note, Price, DeliveryDate, IdGood, Remark };

// Enum Col gives each column's index in the order of the names passed to plainRows, e.g. Okrb is
// 4, ID_OKRB. NAME_GOOD draws list 71 and STANDART draws list 73, the numbers referenceLists
// answers. ID_OKRB takes a four-digit mask, NOTE a 10-character limit, PRICE_QUOTA the amount
// rules, DELIVERY_DATE_BEGIN the date rules, and REMARK a 5-character limit. These are the rules
// valuesAreCheckedByTheEditorsRules_data exercises.
bid_editing::BidColumns checkLayout()
{
    QList<testfixture::TemplateRow> rows = testfixture::plainRows(
        {u"NAME_GOOD"_s, u"CODE_GOOD"_s, u"STANDART"_s, u"STAT_CODE_STANDART"_s, u"ID_OKRB"_s, u"NOTE"_s,
         u"PRICE_QUOTA"_s, u"DELIVERY_DATE_BEGIN"_s, u"id_good"_s, u"REMARK"_s});
    rows[NameGood].header = u"Товар"_s;
    rows[NameGood].editorType = 1;
    rows[NameGood].dictNumber = 71;
    rows[Standart].header = u"Стандарт"_s;
    rows[Standart].editorType = 1;
    rows[Standart].fieldDeps = 2; // keyed by the goods code
    rows[Standart].dictNumber = 73;
    rows[Standart].notCopy = 0;
    rows[Okrb].header = u"Код ОКРБ"_s;
    rows[Okrb].editorType = 3;
    rows[Okrb].editMask = u"\\d{4}"_s;
    rows[Okrb].notCopy = 2;
    rows[Note].header = u"Примечание"_s;
    rows[Note].txtEditLength = 10;
    rows[Note].notCopy = 2;
    rows[Price].header = u"Котировка"_s;
    rows[Price].editorType = 7;
    rows[Price].notCopy = 2;
    rows[DeliveryDate].header = u"Начало поставки"_s;
    rows[DeliveryDate].editorType = 9;
    rows[DeliveryDate].notCopy = 2;
    rows[Remark].header = u"Марка"_s;
    rows[Remark].editorType = 1;
    rows[Remark].readOnly = 1; // a list that may be typed over
    rows[Remark].txtEditLength = 5;
    rows[Remark].notCopy = 2;
    server::DataSet data = testfixture::templateDataSet(rows);
    return bid_editing::BuildColumns(data, 28);
}

// Wraps items as the string array "return" of a GetNsiData2Response, with an empty sRezult.
// Callers pass names and codes in turns, e.g. "Арматура", "11", and the code is the start id by
// which the standards list of those goods is asked for.
QByteArray listAnswer(const QStringList &items)
{
    return soap::writeEnvelope({server::Imarl_Loader::Namespace, u"GetNsiData2Response"_s, QString(),
                                {soap::SoapValue::stringArray(u"return"_s, items),
                                 soap::SoapValue::string(u"sRezult"_s, QString())}});
}

// The exchange's lists: goods by the goods group, standards by the goods code.
ScriptedResponse referenceLists(const RecordedRequest &request)
{
    // WriteLot calls are answered as accepted with an empty error text, so PrepareBid in submitAll
    // can report the lot as sent.
    const soap::SoapResponse call = soap::readEnvelope(request.body);
    if (call.element == u"WriteLot") {
        return ScriptedResponse::xml(soap::writeEnvelope({server::Imarl_Loader::Namespace, u"WriteLotResponse"_s,
                                                          QString(),
                                                          {soap::SoapValue::boolean(u"return"_s, true),
                                                           soap::SoapValue::string(u"ErrorMes"_s, QString())}}));
    }
    const QString list = call.requiredPart(u"sParam").toString();
    const int startId = call.requiredPart(u"iStartId").toInt();
    // Goods list 71 exists only for goods group 28. Standards list 73 depends on the goods code:
    // 11 gives two standards and 12 gives one.
    if (list == u"71" && startId == 28)
        return ScriptedResponse::xml(listAnswer({u"Арматура"_s, u"11"_s, u"Швеллер"_s, u"12"_s}));
    if (list == u"73" && startId == 11)
        return ScriptedResponse::xml(listAnswer({u"СТБ 1704"_s, u"1"_s, u"ГОСТ 5781"_s, u"2"_s}));
    if (list == u"73" && startId == 12)
        return ScriptedResponse::xml(listAnswer({u"ГОСТ 8240"_s, u"3"_s}));
    // Any other request gets an empty list. Goods code 99 therefore has no standards, and no goods
    // list exists for another group.
    return ScriptedResponse::xml(listAnswer({}));
}

// Members are destroyed in reverse order, so the editor goes before the context, the data module
// and the server it was built on.
struct EditorFixture
{
    EditorFixture()
    {
        context.goodsGroup = 28;
        // qFatal stops the whole run, since no test here can work without the server.
        if (!server.listen())
            qFatal("no loopback server");
        server.setHandler(referenceLists);
        // Points the data module at the loopback server's URL with its last character dropped.
        data.setApplicationServer(server.url(QString()).toString().chopped(1));
        editor = std::make_unique<bid_editing::BidEditor>(checkLayout(), 28, context, data.loader());
        // The first hook adds a payment-terms record for each new lot id. submitAll's
        // locateContent needs that record, and setTerms in savedLotsGoOutAsTheOriginals writes
        // into the newest one. The other three hooks are empty.
        editor->setLotRecordHooks({[this](int id) { terms().addRecord(id); }, {}, {}, {}});
    }
    // Each call wraps the same usl_opl_db_CDS dataset, so the record made current by one wrapper's
    // locateContent is the one the next wrapper's createWStrArray reads.
    bid_editing::PaymentTermsRecords terms() { return bid_editing::PaymentTermsRecords(data.usl_opl_db_CDS); }
    // Sends every lot as "Отправить" does, its payment terms current; returns the requests.
    QList<QByteArray> submitAll()
    {
        // Only requests made after this point are returned, so list fetches and earlier
        // submissions are left out.
        const qsizetype before = server.requests().size();
        bid_editing::LotTreeModel &model = editor->model();
        for (int l = 0; l < model.lotCount(); ++l) {
            const QModelIndex lot = model.index(l, 0);
            if (!terms().locateContent(model.text(lot, IdGood).toInt()))
                qFatal("a lot without payment terms");
            // PrepareBid must return BidSentMessage for each lot; any other answer ends the run.
            if (editor->PrepareBid(lot, terms().createWStrArray(true)) != bid_editing::BidEditor::BidSentMessage)
                qFatal("the lot was not sent");
        }
        QList<QByteArray> bodies;
        // Keeps the WriteLot bodies in the order they were sent, which is lot order, so two runs
        // can be compared body by body.
        for (const RecordedRequest &request : server.requests().mid(before)) {
            if (soap::readEnvelope(request.body).element == u"WriteLot")
                bodies.append(request.body);
        }
        return bodies;
    }
    // Counts every recorded request whose sParam equals list; the bool comparison adds 1 or 0.
    int listRequests(const QString &list) const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += soap::readEnvelope(request.body).requiredPart(u"sParam").toString() == list;
        return count;
    }

    testsupport::ScriptedHttpServer server;
    server::Tdata_Mod data;
    bid_editing::FixedWorkspaceContext context;
    std::unique_ptr<bid_editing::BidEditor> editor;
};

// Takes the columns from the editor's own layout, so cell names match editor columns. The group is
// 28, as in the editor, and the goods group name is left empty.
BidFile fileFor(const bid_editing::BidEditor &editor, const QList<LotSnapshot> &lots)
{
    BidFile file;
    file.goodsGroup = 28;
    file.typeMarket = 1;
    for (const bid_editing::ColumnSpec &spec : editor.columns().columns)
        file.snapshot.columns.append({spec.name, spec.caption});
    file.snapshot.lots = lots;
    return file;
}

// Cells in more are inserted after the goods cells and so replace a name or code given twice.
LotSnapshot goodsLot(const QString &goods, const QString &code, const CellMap &more = {})
{
    LotSnapshot lot;
    lot.cells = {{u"NAME_GOOD"_s, goods}, {u"CODE_GOOD"_s, code}};
    lot.cells.insert(more);
    return lot;
}

} // namespace

class TestBidFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void roundTrip_data();
    void roundTrip();
    void documentedExampleReads();
    void badFiles_data();
    void badFiles();

    void valuesAreCheckedByTheEditorsRules_data();
    void valuesAreCheckedByTheEditorsRules();
    void validLotsAreToldApart();
    void foreignGoodsGroupIsNamed();
    void savedLotsGoOutAsTheOriginals();
};

// Runs every test under the Russian locale, the locale under which the comma, point and
// group-space amounts and the dd.mm.yyyy dates below are expected to pass or fail.
void TestBidFile::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestBidFile::roundTrip_data()
{
    QTest::addColumn<BidFile>("file");

    // Fields in order: goods group 35, a null group name, market type 2, one column and no lots.
    QTest::newRow("no lots") << BidFile {35, QString(), 2, {{{u"NAME_GOOD"_s, u"Товар"_s}}, {}}};

    // Null and empty text are different cells; a column may be missing from a row.
    QTest::newRow("null apart from empty text") << oneLotFile(
        {{u"NAME_GOOD"_s, u"Арматура"_s}, {u"CODE_GOOD"_s, u""_s}, {u"STANDART"_s, std::nullopt}});

    // Quotes, a tab, CR LF, a backslash and non-ASCII characters must survive JSON escaping. The
    // note's leading and trailing spaces must not be trimmed.
    BidFile text = oneLotFile({{u"NAME_GOOD"_s, u"Швеллер \"16П\"\tгорячекатаный\r\nпартия №2 \\ 5 ✓"_s},
                               {u"NOTE"_s, u"  пробелы по краям  "_s}});
    QTest::newRow("quotes, controls, line breaks, spaces") << text;

    // Lot 0 is collapsed and has two sub-lots, the second holding only a null cell. Lot 1 copies
    // it, then is made expanded and loses its sub-lots.
    BidFile tree = oneLotFile({{u"NAME_GOOD"_s, u"Арматура"_s}});
    tree.snapshot.lots[0].collapsed = true;
    tree.snapshot.lots[0].subLots = {{{u"NAME_GOOD"_s, u"Арматура"_s}, {u"NOTE"_s, u"А500С"_s}},
                                     {{u"NOTE"_s, std::nullopt}}};
    tree.snapshot.lots.append(tree.snapshot.lots[0]);
    tree.snapshot.lots[1].collapsed = false;
    tree.snapshot.lots[1].subLots.clear();
    QTest::newRow("sub-lots, collapsed and not") << tree;

    BidFile terms = oneLotFile({{u"NAME_GOOD"_s, u"Арматура"_s}});
    terms.snapshot.lots[0].paymentTerms = everyTermType();
    terms.snapshot.lots[0].deliveryPeriod = {{u"basis"_s, u"FCA Минск"_s}, {u"date_begin"_s, u"01.04.2025"_s},
                                             {u"code"_s, std::nullopt}, {u"phrase"_s, u""_s}};
    QTest::newRow("payment terms of every type, delivery period") << terms;
}

void TestBidFile::roundTrip()
{
    // QCOMPARE uses BidFile's operator== for the whole structure first.
    QFETCH(BidFile, file);
    const BidFile read = readBidFile(writeBidFile(file));
    QCOMPARE(read, file);
    // QVariant compares 1 and 1.0 equal; the record must get its types back exactly.
    for (qsizetype l = 0; l < file.snapshot.lots.size(); ++l) {
        const QVariantMap &written = file.snapshot.lots.at(l).paymentTerms;
        const QVariantMap &back = read.snapshot.lots.at(l).paymentTerms;
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            const QVariant &value = back.value(it.key());
            // typeId catches a qint64 that comes back as a double or an int. isNull catches a
            // typed null that comes back as an empty value.
            QVERIFY2(value.typeId() == it.value().typeId(), qPrintable(it.key()));
            QVERIFY2(value.isNull() == it.value().isNull(), qPrintable(it.key()));
        }
    }
    // Written twice, the same bytes: a file under version control shows only real changes.
    QCOMPARE(writeBidFile(read), writeBidFile(file));
}

// The example of the format's description is a file the program opens.
void TestBidFile::documentedExampleReads()
{
    // QUARREL_SOURCE_DIR is pasted next to a string literal, so the build must define it as a
    // quoted path.
    QFile doc(QStringLiteral(QUARREL_SOURCE_DIR "/docs/bid-file.md"));
    QVERIFY(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    // The non-greedy .*? with DotMatchesEverythingOption takes only the first json-fenced block.
    // The \n after json expects LF line ends in the document.
    const QRegularExpressionMatch example =
        QRegularExpression(u"```json\\n(.*?)```"_s, QRegularExpression::DotMatchesEverythingOption).match(text);
    QVERIFY(example.hasMatch());
    const BidFile file = readBidFile(example.captured(1).toUtf8());
    // The example must be group 28 and show each part, a sub-lot, payment terms and a delivery
    // period, so the documentation covers all of them.
    QCOMPARE(file.goodsGroup, 28);
    QVERIFY(!file.snapshot.lots.isEmpty());
    const LotSnapshot &lot = file.snapshot.lots.first();
    QVERIFY(!lot.subLots.isEmpty());
    QVERIFY(!lot.paymentTerms.isEmpty());
    QVERIFY(!lot.deliveryPeriod.isEmpty());
}

void TestBidFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Rows whose message is "…" are checked only for the parser-error prefix in badFiles.
    const QString notOurs = u"Файл не является файлом заявок."_s;

    QTest::newRow("not JSON") << QByteArray("Лот;Цена\r\nАрматура;100\r\n")
                              << notOurs + u" Текст JSON нарушен в строке 1."_s;
    // Cut just before the "lots" key, the JSON ends unclosed. The line the parser reports depends
    // on the writer's layout, hence "…". Both calls give the same bytes, since the writer is
    // deterministic, as roundTrip checks.
    QTest::newRow("cut short") << validFileBytes().left(validFileBytes().indexOf("\"lots\"")) << u"…"_s;
    // Lots is first set to an empty array; then the bytes 0xff 0xfe are put inside the key's name,
    // making the text invalid UTF-8.
    QTest::newRow("not UTF-8") << withValue(u"lots"_s, QJsonArray()).replace("\"lots\"", "\"l\xff\xfets\"")
                               << u"…"_s;
    // Valid JSON that lacks the format's marks gets only the plain refusal, with no parser line.
    QTest::newRow("JSON of something else") << QByteArray(R"({"name": "Арматура", "price": 100})") << notOurs;
    QTest::newRow("a list") << QByteArray("[1, 2]") << notOurs;
    QTest::newRow("another format name") << withValue(u"format"_s, u"bid-list"_s) << notOurs;
    QTest::newRow("another version")
        << withValue(u"version"_s, 2)
        << u"Файл заявок записан в версии формата 2, а программа читает только версию 1."_s;
    QTest::newRow("version as text") << withValue(u"version"_s, u"1"_s)
                                     << u"Файл заявок повреждён: версия: ожидается целое число, а записано текст."_s;
    // Lots are numbered from 1 in messages, so lots/0 is "лот 1".
    QTest::newRow("number where text is due")
        << withValue(u"lots/0/cells/NAME_GOOD"_s, 100)
        << u"Файл заявок повреждён: лот 1, ячейка «NAME_GOOD»: ожидается текст, а записано число."_s;
    // goodsGroup is an object in the file; its key must be a whole number, and 28.5 is named in
    // the message.
    QTest::newRow("goods group key not whole")
        << withValue(u"goodsGroup/key"_s, 28.5)
        << u"Файл заявок повреждён: код товарной группы: число 28.5 не является допустимым целым."_s;
    QTest::newRow("damaged date in payment terms")
        << withValue(u"lots/0/paymentTerms/prepayment_date/value"_s, u"2025-13-45"_s)
        << u"Файл заявок повреждён: лот 1, условие оплаты «prepayment_date», значение: «2025-13-45» не является "
           "датой ГГГГ-ММ-ДД."_s;
    QTest::newRow("unknown value type")
        << withValue(u"lots/0/paymentTerms/prepayment_date/type"_s, u"money"_s)
        << u"Файл заявок повреждён: лот 1, условие оплаты «prepayment_date»: неизвестный тип «money»."_s;
    QTest::newRow("cell of no column")
        << withValue(u"lots/0/cells/PASSWORD"_s, u"x"_s)
        << u"Файл заявок повреждён: лот 1: ячейка «PASSWORD» не относится ни к одному столбцу файла."_s;
    // columns/1 (CODE_GOOD) is renamed to name_good, which clashes with NAME_GOOD, so column names
    // compare without case. Columns are numbered from 1 in the message.
    QTest::newRow("column named twice")
        << withValue(u"columns/1/name"_s, u"name_good"_s)
        << u"Файл заявок повреждён: столбец 2: столбец «name_good» указан дважды."_s;
    QTest::newRow("sub-lots not a list")
        << withValue(u"lots/0/subLots"_s, QJsonObject())
        << u"Файл заявок повреждён: лот 1, подлоты: ожидается список, а записано объект."_s;
    // 100000 nested brackets must give the depth message, not a parser line or a crash.
    QTest::newRow("nested too deep") << QByteArray(100000, '[') << notOurs + u" Данные вложены слишком глубоко."_s;
    // Trailing spaces keep the JSON valid while pushing the size past MaxBidFileSize, so only the
    // size check can refuse it. The message names 64 MB.
    QByteArray huge = validFileBytes();
    huge.append(QByteArray(MaxBidFileSize, ' '));
    QTest::newRow("too large") << huge << u"Файл слишком велик для файла заявок: больше 64 МБ."_s;
}

void TestBidFile::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString error = readError(bytes);
    // "…" marks a case whose line is the parser's to say; the text before it is ours.
    if (message == u"…")
        QVERIFY2(error.startsWith(u"Файл не является файлом заявок. Текст JSON нарушен в строке "_s), qPrintable(error));
    else
        QCOMPARE(error, message);
}

// Each row builds one lot of the given goods and code plus one cell of the given column. An empty
// reason means the lot is accepted; otherwise exactly that problem is expected.
void TestBidFile::valuesAreCheckedByTheEditorsRules_data()
{
    QTest::addColumn<QString>("goods");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason"); // empty: taken

    const QString notInList = u"нет в списке выбора"_s;
    QTest::newRow("goods of the list") << u"Швеллер"_s << u"12"_s << int(NameGood) << u"Швеллер"_s << QString();
    QTest::newRow("goods not in the list") << u"Бетон"_s << u"99"_s << int(NameGood) << u"Бетон"_s << notInList;
    // Goods names compare with case, so "арматура" is not the listed "Арматура".
    QTest::newRow("goods differing in case") << u"арматура"_s << u"11"_s << int(NameGood) << u"арматура"_s << notInList;
    // A dependent list is the one of the row's own goods.
    QTest::newRow("standard of the row's goods") << u"Швеллер"_s << u"12"_s << int(Standart) << u"ГОСТ 8240"_s
                                                 << QString();
    // ГОСТ 8240 is on the list for goods code 12 only, so under code 11 it is refused.
    QTest::newRow("standard of other goods") << u"Арматура"_s << u"11"_s << int(Standart) << u"ГОСТ 8240"_s
                                             << notInList;
    // REMARK accepts free text up to 5 characters. "А500СП" has 6, one past the limit.
    QTest::newRow("typed-over list takes free text") << u"Арматура"_s << u"11"_s << int(Remark) << u"А500"_s
                                                     << QString();
    QTest::newRow("typed-over list, too long") << u"Арматура"_s << u"11"_s << int(Remark) << u"А500СП"_s
                                               << u"длиннее 5 символов"_s;
    // "24100" has five digits, so the mask must match the whole value, not a part of it.
    QTest::newRow("mask met") << u"Арматура"_s << u"11"_s << int(Okrb) << u"2410"_s << QString();
    QTest::newRow("mask not met") << u"Арматура"_s << u"11"_s << int(Okrb) << u"24100"_s
                                  << u"не соответствует маске ввода"_s;
    // "0123456789" is exactly 10 characters and passes; the 11-character row fails, so the limit
    // is inclusive.
    QTest::newRow("text at its limit") << u"Арматура"_s << u"11"_s << int(Note) << u"0123456789"_s << QString();
    QTest::newRow("text past its limit") << u"Арматура"_s << u"11"_s << int(Note) << u"0123456789A"_s
                                         << u"длиннее 10 символов"_s;
    QTest::newRow("amount with a comma") << u"Арматура"_s << u"11"_s << int(Price) << u"1234,5"_s << QString();
    QTest::newRow("amount with a point and groups") << u"Арматура"_s << u"11"_s << int(Price) << u"1 234.5"_s
                                                    << QString();
    // Two separators make "12,5,0" no number; a word is refused the same way.
    QTest::newRow("damaged amount") << u"Арматура"_s << u"11"_s << int(Price) << u"12,5,0"_s
                                    << u"не является числом"_s;
    QTest::newRow("amount as a word") << u"Арматура"_s << u"11"_s << int(Price) << u"сто"_s
                                      << u"не является числом"_s;
    QTest::newRow("date") << u"Арматура"_s << u"11"_s << int(DeliveryDate) << u"05.03.2025"_s << QString();
    // 30.02.2025 has the right shape but no such day. An ISO date is refused for its shape.
    QTest::newRow("no such day") << u"Арматура"_s << u"11"_s << int(DeliveryDate) << u"30.02.2025"_s
                                 << u"не является датой в виде дд.мм.гггг"_s;
    QTest::newRow("date written the other way") << u"Арматура"_s << u"11"_s << int(DeliveryDate) << u"2025-03-05"_s
                                                << u"не является датой в виде дд.мм.гггг"_s;
}

void TestBidFile::valuesAreCheckedByTheEditorsRules()
{
    QFETCH(QString, goods);
    QFETCH(QString, code);
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    EditorFixture f;
    // The enum value indexes the editor's columns, which follow checkLayout's order.
    const QString name = f.editor->columns().columns.at(column).name;
    const BidFile file = fileFor(*f.editor, {goodsLot(goods, code, {{name, value}})});

    const bid_editing::BidFileCheck check = bid_editing::checkBidFile(*f.editor, file);
    QList<BidFileProblem> expected;
    if (!reason.isEmpty())
        expected.append({1, 0, f.editor->columns().columns.at(column).caption, value, reason});
    QCOMPARE(check.problems, expected);
    QCOMPARE(check.validLots, reason.isEmpty() ? QList<int> {0} : QList<int> {});
}

void TestBidFile::validLotsAreToldApart()
{
    EditorFixture f;
    // A lot already typed, focused, stays as it was.
    f.editor->setFocus({}, 0);
    const QModelIndex typed = f.editor->addRow();
    f.editor->model().setText(typed, NameGood, u"Швеллер"_s);
    f.editor->setFocus(typed, Note);

    LotSnapshot second = goodsLot(u"Арматура"_s, u"11"_s);
    // The second sub-lot's note has 14 characters, past 10. Its empty ID_OKRB raises no problem,
    // so an empty value is not held to the mask.
    second.subLots = {{{u"NOTE"_s, u"А500С"_s}}, {{u"NOTE"_s, u"длинная строка"_s}, {u"ID_OKRB"_s, u""_s}}};
    LotSnapshot third = goodsLot(u"Арматура"_s, u"11"_s,
                                 {{u"DELIVERY_DATE_BEGIN"_s, u"31.04.2025"_s}, {u"STANDART"_s, u"ГОСТ 5781"_s}});
    BidFile file = fileFor(*f.editor, {goodsLot(u"Арматура"_s, u"11"_s, {{u"STANDART"_s, u"СТБ 1704"_s}}), second, third,
                                       goodsLot(u"Швеллер"_s, u"12"_s, {{u"STANDART"_s, u"ГОСТ 8240"_s}})});
    // A column the layout lacks goes to lostColumns by caption and does not make any lot invalid.
    file.snapshot.columns.append({u"OLD_FIELD"_s, u"Старое поле"_s});

    const bid_editing::BidFileCheck check = bid_editing::checkBidFile(*f.editor, file);
    QCOMPARE(check.validLots, (QList<int> {0, 3}));
    QCOMPARE(check.problems,
             (QList<BidFileProblem> {{2, 2, u"Примечание"_s, u"длинная строка"_s, u"длиннее 10 символов"_s},
                                     {3, 0, u"Начало поставки"_s, u"31.04.2025"_s,
                                      u"не является датой в виде дд.мм.гггг"_s}}));
    QCOMPARE(check.lostColumns, QStringList {u"Старое поле"_s});
    // Four lots of two goods: the goods list once, the standards once per goods code.
    QCOMPARE(f.listRequests(u"71"_s), 1);
    QCOMPARE(f.listRequests(u"73"_s), 2);

    // Checking leaves the editor's model and focus as they were.
    QCOMPARE(f.editor->model().lotCount(), 1);
    QCOMPARE(f.editor->focusedRow(), typed);
    QCOMPARE(f.editor->focusedColumn(), int(Note));

    // selectLots keeps all columns, including the lost one, and takes lots 0 and 3 in order.
    const DraftSnapshot valid = bid_editing::selectLots(file.snapshot, check.validLots);
    QCOMPARE(valid.columns, file.snapshot.columns);
    QCOMPARE(valid.lots, (QList<LotSnapshot> {file.snapshot.lots.at(0), file.snapshot.lots.at(3)}));
}

void TestBidFile::foreignGoodsGroupIsNamed()
{
    EditorFixture f;
    BidFile file = fileFor(*f.editor, {goodsLot(u"Бетон"_s, u"99"_s)});
    file.goodsGroup = 35;
    file.goodsGroupName = u"Стройматериалы"_s;
    // The file's group 35 differs from the editor's 28, so no lot is valid and not one request
    // reaches the server, not even a list fetch.
    bid_editing::BidFileCheck check = bid_editing::checkBidFile(*f.editor, file);
    QCOMPARE(check.foreignGroup, u"Файл заявок относится к товарной группе «Стройматериалы». Выберите эту товарную "
                                 "группу и откройте файл в ней."_s);
    QVERIFY(check.validLots.isEmpty());
    QVERIFY(f.server.requests().isEmpty());

    // Without a group name the message falls back to the group's code.
    file.goodsGroupName.clear();
    check = bid_editing::checkBidFile(*f.editor, file);
    QVERIFY2(check.foreignGroup.contains(u"товарной группе с кодом 35."_s), qPrintable(check.foreignGroup));
}

// Lots saved to a file and opened by the next start of the program go to the exchange as the
// same bytes as the lots typed: values, sub-lots and payment terms all survive the file.
void TestBidFile::savedLotsGoOutAsTheOriginals()
{
    // Both editors begin from the same node count, so anything numbered from it matches between
    // the two runs.
    bid_editing::setNodeCount(1); // the program starts
    QByteArray saved;
    QList<QByteArray> originals;
    {
        // The typing fixture, with its own server and data module, is destroyed at the end of this
        // block. Only the saved bytes reach the second start.
        EditorFixture typing;
        // Both runs use the same key, so the bodies can match byte for byte.
        typing.context.key = u"KEY-17"_s;
        bid_editing::LotTreeModel &model = typing.editor->model();
        const auto type = [&](const QModelIndex &row, const QList<std::pair<int, QString>> &cells) {
            for (const auto &[column, text] : cells)
                model.setText(row, column, text);
        };
        // Writes into the last payment-terms record, the one the hook added for the newest lot.
        // Each setTerms must therefore follow that lot's addRow.
        const auto setTerms = [&](const QVariantMap &values) {
            server::DataSet &records = typing.data.usl_opl_db_CDS;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                records.setValue(records.recordCount() - 1, records.requireField(it.key()), *it);
        };

        typing.editor->setFocus({}, 0);
        const QModelIndex first = typing.editor->addRow();
        type(first, {{NameGood, u"Арматура"_s}, {CodeGood, u"11"_s}, {Standart, u"СТБ 1704"_s}, {StandartCode, u"1"_s},
                     {Okrb, u"2410"_s}, {Note, u"А500С"_s}, {Price, u"540,25"_s}, {DeliveryDate, u"01.04.2025"_s}});
        setTerms({{u"deliveries"_s, 1}, {u"prepayment"_s, 30}, {u"prepayment_term"_s, 5}, {u"prepayment_moment"_s, 2},
                  {u"prepayment_day"_s, 1}, {u"deferred_1"_s, 70}, {u"deferred_term_1"_s, 10},
                  {u"deferred_moment"_s, 4}, {u"deferred_day"_s, 2}, {u"deferred_date"_s, u"15.05.2025"_s}});
        // Two sub-lots: one with a note and an amount, one with a null note and a code.
        type(model.addSubLot(first), {{Note, u"Ø12"_s}, {Price, u"1234,5"_s}});
        type(model.addSubLot(first), {{Note, QString()}, {Okrb, u"2411"_s}});
        typing.editor->SetNodeValues(first);

        // Focus is cleared again so the second addRow makes a new lot, not a sub-lot of the first.
        typing.editor->setFocus({}, 0);
        const QModelIndex second = typing.editor->addRow();
        type(second, {{NameGood, u"Швеллер"_s}, {CodeGood, u"12"_s}, {Remark, u"16П"_s}, {Price, u"0,5"_s}});
        setTerms({{u"deliveries"_s, 2}, {u"prepayment"_s, 100}, {u"prepayment_date"_s, u"20.03.2025"_s}});

        originals = typing.submitAll();
        QCOMPARE(originals.size(), 2);
        // captureLots reads the editor's lots together with the payment-terms dataset, so the
        // terms go into the file with the lots.
        saved = drafts::writeBidFile(
            {28, u"Металлопрокат"_s, 1, bid_editing::captureLots(*typing.editor, typing.data.usl_opl_db_CDS)});
    }

    bid_editing::setNodeCount(1); // the program starts again
    EditorFixture opening;
    opening.context.key = u"KEY-17"_s;
    const BidFile file = drafts::readBidFile(saved);
    const bid_editing::BidFileCheck check = bid_editing::checkBidFile(*opening.editor, file);
    QCOMPARE(check.problems, QList<BidFileProblem>());
    QCOMPARE(check.validLots, (QList<int> {0, 1}));
    // The lots are restored into the new editor and its own payment-terms dataset, the path a
    // reopened file takes.
    const bid_editing::RestoreReport report = bid_editing::restoreLots(
        *opening.editor, opening.data.usl_opl_db_CDS, bid_editing::selectLots(file.snapshot, check.validLots));
    QCOMPARE(report.lots, 2);
    QVERIFY(report.lostColumns.isEmpty());

    // Byte-equal WriteLot bodies mean nothing typed was lost or changed by the file.
    const QList<QByteArray> reopened = opening.submitAll();
    QCOMPARE(reopened.size(), originals.size());
    for (qsizetype i = 0; i < originals.size(); ++i)
        QCOMPARE(reopened.at(i), originals.at(i));
    // The comparison sees the values: the sub-lots and the terms went out.
    const soap::SoapResponse firstLot = soap::readEnvelope(originals.first());
    // 3 counts the lot and its two sub-lots.
    QCOMPARE(firstLot.requiredPart(u"iGoodsNumber").toInt(), 3);
    // The 30 typed as the first lot's prepayment stands at position 1 of the array, so the terms
    // are part of the body.
    QCOMPARE(firstLot.requiredPart(u"usl_post_arr").toStringList().at(1), u"30"_s);
}

// Runs the tests under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestBidFile)
#include "test_bid_file.moc"
