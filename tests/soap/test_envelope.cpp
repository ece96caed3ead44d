// Writing requests and reading answers of SOAP 1.1 RPC/encoded calls, without a network.
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"
#include "soap/soap_namespaces.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;
using namespace soap;

// Declared before the fixtures: moc stops reading at multi-line raw strings.
class TestEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void writesRpcEncodedRequest();
    void writesVariantArrayAttributesInMethodNamespace();
    // QTest runs each _data function first to build named rows, then runs the matching test once
    // per row, with QFETCH reading that row's columns.
    void writtenTextReadsBackAsItStands_data();
    void writtenTextReadsBackAsItStands();
    void readsMultiRefStringArray();
    void readsInlineArrayAndInOutParts();
    void readsNilAndNull_data();
    void readsNilAndNull();
    void readsScalars_data();
    void readsScalars();
    void faultBecomesException();
    void rejectsBadDocuments_data();
    void rejectsBadDocuments();
    void answerSizeBoundsWhatIsBuilt_data();
    void answerSizeBoundsWhatIsBuilt();
};

namespace {

// Wraps a body fragment in a SOAP 1.1 envelope that declares the SOAP-ENV, xsd, xsi and SOAP-ENC
// prefixes and sets encodingStyle on Body, so that fixtures can use those prefixes without
// declaring them.
QByteArray envelope(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"
 xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
 xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">
<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)"
        + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

} // namespace


void TestEnvelope::writesRpcEncodedRequest()
{
    SoapRequest request;
    request.namespaceUri = u"urn:marl_LoaderIntf-Imarl_Loader"_s;
    request.method = u"GetNsiData2"_s;
    request.parameters = {SoapValue::integer(u"iBidType"_s, 28), SoapValue::string(u"sParam"_s, u"Цена & <код>"_s),
                          SoapValue::stringArray(u"DataArr"_s, {u"1"_s, u"Пшеница"_s}),
                          SoapValue::string(u"sRezult"_s, QString())};
    // The parameters cover an integer, a string needing escapes, a string array and an empty
    // string, so that one document checks typing, escaping, array attributes and order.
    const QByteArray xml = writeEnvelope(request);
    QVERIFY(xml.startsWith("<?xml"));

    // Read back with a plain namespace-aware reader: method element in the interface
    // namespace, parameters unqualified and in order, each with its xsi:type.
    QXmlStreamReader reader(xml);
    QStringList parameterNames;
    QString arrayType;
    QStringList items;
    QString methodNamespace;
    QString sParam;
    // Envelope is depth 1, Body is depth 2, the method element is depth 3, parameters are depth 4
    // and array items are depth 5.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 3) {
                methodNamespace = reader.namespaceUri().toString();
                QCOMPARE(reader.name(), u"GetNsiData2");
            } else if (depth == 4) {
                QVERIFY2(reader.namespaceUri().isEmpty(), "parameters must be unqualified");
                parameterNames << reader.name().toString();
                QVERIFY(!reader.attributes().value(ns::Xsi, u"type"_s).isEmpty());
                if (reader.name() == u"DataArr")
                    arrayType = reader.attributes().value(ns::Encoding, u"arrayType"_s).toString();
                if (reader.name() == u"sParam")
                    sParam = reader.readElementText(), --depth;
            } else if (depth == 5) {
                // Same reason as for sParam: the item's end tag is consumed by readElementText, so
                // depth is lowered here.
                items << reader.readElementText();
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // Any reader error means the written bytes are not well-formed XML, whatever the comparisons
    // below would say.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(methodNamespace, u"urn:marl_LoaderIntf-Imarl_Loader"_s);
    QCOMPARE(parameterNames, QStringList({u"iBidType"_s, u"sParam"_s, u"DataArr"_s, u"sRezult"_s}));
    // The ampersand and angle brackets must come back unchanged, so the writer escaped them and
    // the reader restored them.
    QCOMPARE(sParam, u"Цена & <код>"_s);
    // Two items give the count 2 in the arrayType, after the element type.
    QCOMPARE(arrayType, u"xsd:string[2]"_s);
    QCOMPARE(items, QStringList({u"1"_s, u"Пшеница"_s}));
    // The conventional prefixes are the ones older servers look for.
    for (const char *prefix : {"xmlns:SOAP-ENV=", "xmlns:xsd=", "xmlns:xsi=", "xmlns:SOAP-ENC=", "SOAP-ENV:encodingStyle="})
        QVERIFY2(xml.contains(prefix), prefix);
}

void TestEnvelope::writesVariantArrayAttributesInMethodNamespace()
{
    const QString borland = u"http://www.borland.com/namespaces/Types"_s;
    // Params holds one V, which holds two V children: a string and a nil, both carrying the
    // VarArrayType attribute at their container level.
    SoapValue params(u"Params"_s);
    params.addAttribute(borland, u"VarArrayType"_s, u"8204"_s);
    SoapValue param(u"V"_s);
    param.addAttribute(borland, u"VarArrayType"_s, u"8204"_s);
    param.append(SoapValue::string(u"V"_s, u"vFromOff"_s));
    param.append(SoapValue::nil(u"V"_s));
    params.append(param);

    // Aggregate fields in order: namespace, method, a string built from the namespace, and the
    // parameter list.
    SoapRequest request{borland, u"SAS_GetRecords"_s, borland + u"-IAppServerSOAP"_s, {params}};
    const QByteArray xml = writeEnvelope(request);
    // One prefix for the namespace: the attribute reuses the method's.
    QCOMPARE(xml.count("xmlns:NS1=\"http://www.borland.com/namespaces/Types\""), 1);
    QVERIFY(xml.contains("<Params NS1:VarArrayType=\"8204\">"));
    // Either the explicit or the self-closing form is accepted, since both mean an empty nil
    // element.
    QVERIFY(xml.contains("<V xsi:nil=\"true\"></V>") || xml.contains("<V xsi:nil=\"true\"/>"));
}

void TestEnvelope::writtenTextReadsBackAsItStands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    // Adds a row whose expected read-back equals the text written.
    const auto same = [](const char *row, const QString &text) { QTest::newRow(row) << text << text; };
    same("CR LF", u"first line\r\nsecond line"_s);
    same("lone CR", u"a\rb"_s);
    same("CR at both ends", u"\r middle \r"_s);
    same("LF and TAB", u"a\tb\nc"_s);
    same("markup", u"<a href=\"x\">&amp;</a> 'q'"_s);
    same("surrogate pair", u"a\U0001F600b"_s);
    // What XML cannot carry at all becomes U+FFFD; written as it stands it broke the envelope.
    QTest::newRow("control character") << u"a\u0001b"_s << u"a\uFFFDb"_s;
    QTest::newRow("lone surrogate") << (u"a"_s + QChar(0xD800) + u"b"_s) << u"a\uFFFDb"_s;
    QTest::newRow("U+FFFF") << (u"a"_s + QChar(0xFFFF)) << u"a\uFFFD"_s;
}

// Values go out and come back (a var parameter, a lot's memo): the text must not change on
// the way, line ends included, and the envelope stays readable whatever the text holds.
void TestEnvelope::writtenTextReadsBackAsItStands()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    // A request is written, then parsed as if it were an answer, so the same text passes through
    // both writer and reader, both as a scalar and as array items.
    const QByteArray xml = writeEnvelope({u"urn:test"_s, u"EchoResponse"_s, QString(),
                                          {SoapValue::string(u"value"_s, text),
                                           SoapValue::stringArray(u"items"_s, {text, text})}});
    const SoapResponse response = readEnvelope(xml);
    QCOMPARE(response.requiredPart(u"value").toString(), readBack);
    QCOMPARE(response.requiredPart(u"items").toStringList(), QStringList({readBack, readBack}));
}

void TestEnvelope::readsMultiRefStringArray()
{
    // The array comes as a separate multi-reference element after the response element,
    // as servers written with the older SOAP runtime send it.
    const QByteArray xml = envelope(R"(
<NS1:GetNsiData1Response xmlns:NS1="urn:marl_LoaderIntf-Imarl_Loader">
  <return href="#1"/>
  <iRezult xsi:type="xsd:int">0</iRezult>
</NS1:GetNsiData1Response>
<SOAP-ENC:Array id="1" SOAP-ENC:root="0" SOAP-ENC:arrayType="xsd:string[4]">
  <item xsi:type="xsd:string">Зерновые</item><item xsi:type="xsd:string">70</item>
  <item xsi:type="xsd:string">Масличные &amp; прочие</item><item href="#2"/>
</SOAP-ENC:Array>
<item id="2" SOAP-ENC:root="0" xsi:type="xsd:string">71</item>)");
    const SoapResponse response = readEnvelope(xml);
    QCOMPARE(response.element, u"GetNsiData1Response"_s);
    QCOMPARE(response.namespaceUri, u"urn:marl_LoaderIntf-Imarl_Loader"_s);
    // Four items in array order, the fourth taken from the separate element with id 2 at the
    // position of its href; the entity is decoded.
    QCOMPARE(response.result().toStringList(),
             QStringList({u"Зерновые"_s, u"70"_s, u"Масличные & прочие"_s, u"71"_s}));
    // attribute() finds arrayType by its local name alone, without the SOAP-ENC namespace.
    QCOMPARE(response.result().attribute(u"arrayType"), u"xsd:string[4]"_s);
    // The lookup is written in capitals while the element is iRezult, so parts must be matched
    // without regard to case.
    QCOMPARE(response.requiredPart(u"IREZULT").toInt(), 0);
}

void TestEnvelope::readsInlineArrayAndInOutParts()
{
    const QByteArray xml = envelope(R"(
<NS1:GetViewBidCountNResponse xmlns:NS1="urn:marl_LoaderIntf-Imarl_Loader">
  <iCount xsi:type="xsd:int">17</iCount>
  <vsRetStr xsi:type="xsd:string">  нет заявок  </vsRetStr>
  <list xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[0]"/>
</NS1:GetViewBidCountNResponse>)");
    const SoapResponse response = readEnvelope(xml);
    QCOMPARE(response.requiredPart(u"iCount").toInt(), 17);
    // Leading and trailing spaces of string text are kept, not trimmed.
    QCOMPARE(response.requiredPart(u"vsRetStr").toString(), u"  нет заявок  "_s);
    QVERIFY(response.requiredPart(u"list").toStringList().isEmpty());
    QVERIFY(response.part(u"absent") == nullptr);
    // This answer has no return element, and result() must throw rather than return an empty
    // value.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, response.result());
}

void TestEnvelope::readsNilAndNull_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<bool>("nil");
    QTest::newRow("xsi:nil true") << QByteArray(R"(xsi:nil="true")") << true;
    QTest::newRow("xsi:nil 1") << QByteArray(R"(xsi:nil="1")") << true;
    // The older xsi:NULL attribute with a capitalised value also counts as nil.
    QTest::newRow("xsi:NULL True") << QByteArray(R"(xsi:NULL="True")") << true;
    QTest::newRow("xsi:nil false") << QByteArray(R"(xsi:nil="false")") << false;
    // An empty attribute leaves a plain empty return element.
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestEnvelope::readsNilAndNull()
{
    QFETCH(QByteArray, attribute);
    QFETCH(bool, nil);
    const SoapResponse response = readEnvelope(envelope("<NS1:R xmlns:NS1=\"urn:x\"><return " + attribute + "/></NS1:R>"));
    QCOMPARE(response.result().isNil(), nil);
    // Nil and empty both read as an empty string; only isNil tells them apart.
    QCOMPARE(response.result().toString(), QString());
}

void TestEnvelope::readsScalars_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("true") << QByteArray("true") << QVariant(true);
    QTest::newRow("TRUE") << QByteArray("TRUE") << QVariant(true);
    QTest::newRow("1") << QByteArray("1") << QVariant(true);
    QTest::newRow("false") << QByteArray("false") << QVariant(false);
    QTest::newRow("0") << QByteArray("0") << QVariant(false);
    QTest::newRow("double dot") << QByteArray("1234.5") << QVariant(1234.5);
    // A comma decimal separator is read like a dot: 1234,5 gives 1234.5.
    QTest::newRow("double comma") << QByteArray("1234,5") << QVariant(1234.5);
    // Surrounding spaces are ignored for integers; the qint64 row falls to the switch's default
    // branch.
    QTest::newRow("negative int") << QByteArray(" -42 ") << QVariant(qint64(-42));
}

void TestEnvelope::readsScalars()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariant, expected);
    const SoapValue value = readEnvelope(envelope("<NS1:R xmlns:NS1=\"urn:x\"><return>" + text + "</return></NS1:R>")).result();
    // Dispatches on the expected QVariant's type, so each row is read with the matching
    // conversion.
    switch (expected.typeId()) {
    case QMetaType::Bool:
        QCOMPARE(value.toBool(), expected.toBool());
        break;
    case QMetaType::Double:
        QCOMPARE(value.toDouble(), expected.toDouble());
        break;
    default:
        QCOMPARE(value.toInteger(), expected.toLongLong());
    }
}

void TestEnvelope::faultBecomesException()
{
    const QByteArray xml = envelope(R"(<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>
<faultstring>Сессия не найдена</faultstring><faultactor/></SOAP-ENV:Fault>)");
    try {
        readEnvelope(xml);
        // Reached only if readEnvelope returned normally instead of throwing.
        QFAIL("a fault must raise");
    } catch (const SoapFault &fault) {
        // The fault message is the faultstring text and faultCode is the faultcode text, with the
        // prefix kept as written.
        QCOMPARE(fault.message(), u"Сессия не найдена"_s);
        QCOMPARE(fault.faultCode(), u"SOAP-ENV:Server"_s);
    }
    // looksLikeFault accepts the fault envelope but neither an ordinary response nor an HTML error
    // page.
    QVERIFY(looksLikeFault(xml));
    QVERIFY(!looksLikeFault(envelope("<NS1:R xmlns:NS1=\"urn:x\"/>")));
    QVERIFY(!looksLikeFault("<html><body>Internal error</body></html>"));
}

void TestEnvelope::rejectsBadDocuments_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("Service temporarily unavailable");
    QTest::newRow("html") << QByteArray("<html><body>502</body></html>");
    // Cut at 300 bytes so that the document ends before its elements are closed.
    QTest::newRow("truncated") << envelope("<NS1:R xmlns:NS1=\"urn:x\"><return>1</return></NS1:R>").left(300);
    QTest::newRow("empty body") << envelope("");
    // No element has id 9, so the reference cannot be resolved.
    QTest::newRow("dangling href") << envelope("<NS1:R xmlns:NS1=\"urn:x\"><return href=\"#9\"/></NS1:R>");
    // Element 1 refers to 2 and element 2 refers back to 1, so following the references would
    // never end.
    QTest::newRow("cyclic href") << envelope(R"(<NS1:R xmlns:NS1="urn:x"><return href="#1"/></NS1:R>
<a id="1" SOAP-ENC:root="0"><b href="#2"/></a><a id="2" SOAP-ENC:root="0"><b href="#1"/></a>)");
    // Only references starting with # point inside the document; this one does not.
    QTest::newRow("external href") << envelope("<NS1:R xmlns:NS1=\"urn:x\"><return href=\"http://x/y\"/></NS1:R>");
    QTest::newRow("dtd") << QByteArray(R"(<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "x">]>)")
                                + envelope("<NS1:R xmlns:NS1=\"urn:x\"><return>&e;</return></NS1:R>").mid(38);
    // 200 nested elements inside the response element must exceed the reader's depth bound.
    QTest::newRow("deep nesting") << envelope("<NS1:R xmlns:NS1=\"urn:x\">" + QByteArray("<a>").repeated(200)
                                              + QByteArray("</a>").repeated(200) + "</NS1:R>");
}

void TestEnvelope::rejectsBadDocuments()
{
    QFETCH(QByteArray, xml);
    try {
        readEnvelope(xml);
        QFAIL("the document must be refused");
    } catch (const SoapFault &) {
        QFAIL("not a fault");
    } catch (const platform::UserError &error) {
        // A refusal must be a UserError whose message starts with the reader's prefix for invalid
        // answers.
        QVERIFY(error.message().startsWith(u"Неверный ответ сервера"_s));
    }
}

void TestEnvelope::answerSizeBoundsWhatIsBuilt_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("itemsPerPattern");
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty elements") << QByteArray("<a/>") << 1 << true;
    // A type attribute does not change the outcome: each element still costs a value, so empty
    // typed items are refused too.
    QTest::newRow("empty items with a type") << QByteArray(R"(<item xsi:type="xsd:string"/>)") << 1 << true;
    QTest::newRow("pairs of a name and a code")
        << u"<item>Пшеница продовольственная 3 класса</item><item>1234</item>"_s.toUtf8() << 2 << false;
    QTest::newRow("typed items") << QByteArray(R"(<item xsi:type="xsd:string">Ячмень пивоваренный</item>)") << 1
                                 << false;
}

// Every element costs a value of its own whatever its text, so eight megabytes of empty
// elements would take hundreds of megabytes; real answers of the same size must still be read.
void TestEnvelope::answerSizeBoundsWhatIsBuilt()
{
    QFETCH(QByteArray, pattern);
    QFETCH(int, itemsPerPattern);
    QFETCH(bool, refused);
    // About 8 MiB of repeated pattern: for the 4-byte "<a/>", 8388608 / 4 gives 2097152 elements.
    const qsizetype repeats = 8 * 1024 * 1024 / pattern.size();
    const QByteArray xml = envelope("<NS1:R xmlns:NS1=\"urn:x\"><return>" + pattern.repeated(repeats) + "</return></NS1:R>");
    try {
        const SoapResponse response = readEnvelope(xml);
        QVERIFY2(!refused, "the answer must be refused");
        // Every item of every repeat must have become a child of the result.
        QCOMPARE(response.result().children().size(), repeats * itemsPerPattern);
    } catch (const platform::UserError &error) {
        QVERIFY2(refused, qPrintable(error.message()));
        // The refusal must name the element count, not some other failure.
        QVERIFY2(error.message().startsWith(u"Неверный ответ сервера: слишком много элементов"_s),
                 qPrintable(error.message()));
    }
}

// Builds a main without a GUI application that runs every private slot of TestEnvelope.
QTEST_GUILESS_MAIN(TestEnvelope)
#include "test_envelope.moc"
