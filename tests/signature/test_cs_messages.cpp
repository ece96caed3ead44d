// The crypto service's messages: the requests as built byte for byte, the answers as read,
// the time texts and the base64 helper.
#include "cs_answers.h"
#include "signature/ctcBase64Converter.h"
#include "signature/ctcRequestsCreator.h"
#include "signature/ctcResponseManager.h"
#include "signature/ctcTimeManager.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace signature;
using csanswers::answer;

namespace {

// Builds the expected times in UTC, with the time parts defaulting to zero. For example, at(2025,
// 1, 9) is midnight at the start of that day. This matches what the readers return for a date-only
// text such as NotAfter 2025-01-09.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// "Root[Type=x] | Child=text | Child[Encoding=Base64]=text", read back from the document,
// so that names, order, attributes and values all show in one comparison.
QString describeDocument(const QByteArray &xml)
{
    // The reader works on the raw bytes, so the document's own declaration decides how it is
    // decoded. An unreadable or unclosed document ends in an error instead of a partial list.
    QXmlStreamReader reader(xml);
    QStringList parts;
    // depth counts the open elements: 0 before the root, 1 inside the root, and 2 inside a direct
    // child of the root. The description is built only from the root and its direct children.
    int depth = 0;
    QString current;
    // This flag makes '=' go only before the first piece of a child's text. If the reader splits
    // one text into several Characters events, the later pieces join the value with nothing
    // between them.
    bool hasText = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // current is restarted at every start tag. For the root it is written out at once. For
            // a child it is carried until the end tag, so that the text can be added to it first.
            current = reader.qualifiedName().toString();
            QStringList attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes << attribute.qualifiedName().toString() + u'=' + attribute.value().toString();
            // Attributes keep their document order and are joined with commas inside brackets. For
            // example, Subscriber with Encoding="Base64" becomes "Subscriber[Encoding=Base64]".
            if (!attributes.isEmpty())
                current += u'[' + attributes.join(u',') + u']';
            // The root goes in at its start tag because its own text is never wanted. Resetting
            // hasText makes the next child's first text start with '='.
            if (depth == 0)
                parts << current;
            hasText = false;
            ++depth;
            break;
        }
        case QXmlStreamReader::Characters:
            // Only text directly inside a child counts. Whitespace between children, at depth 1,
            // is dropped. A child with no text shows as its bare name, without '='.
            if (depth == 2) {
                current += (hasText ? QString() : u"="_s) + reader.text().toString();
                hasText = true;
            }
            break;
        case QXmlStreamReader::EndElement:
            // A child is written out at its close, so all of its text is included. For example,
            // <Content>YWJj</Content> becomes "Content=YWJj".
            if (depth == 2)
                parts << current;
            --depth;
            break;
        default:
            break;
        }
    }
    // A parse error replaces the whole result. A malformed request then shows the reader's error
    // in the failed comparison instead of a partial description.
    if (reader.hasError())
        return u"malformed: "_s + reader.errorString();
    return parts.join(u" | "_s);
}

using Reader = std::function<bool(const QByteArray &, QString &)>;

// Every reader of the response manager, each given a fresh set of objects to fill.
QList<QPair<QString, Reader>> allReaders()
{
    // One manager is captured by copy into every lambda, and each call declares new output
    // objects, so no row sees what an earlier read left behind. The order of this list matters:
    // unexpectedFailuresGiveTheReadersText matches its texts to the readers by position.
    const TResponseManager manager;
    return {
        {u"list"_s,
         [manager](const QByteArray &xml, QString &error) {
             TArrayCertificateInfo list;
             // The length passed is the whole array. onlyTheGivenSizeIsRead shows that this
             // argument, not the array's size, limits what gets parsed.
             return manager.XmlBufWithCertificatesToCertificateList(xml, int(xml.size()), list, error);
         }},
        {u"sign"_s,
         [manager](const QByteArray &xml, QString &error) {
             QByteArray signature;
             TCertificateInfo certificate;
             return manager.GetSignatureAndCertificateInfoFromXmlBuff(xml, int(xml.size()), signature, certificate,
                                                                      error);
         }},
        {u"verify"_s,
         [manager](const QByteArray &xml, QString &error) {
             TVerifyInfo verdict;
             TCertificateInfo certificate;
             return manager.GetVerifyInfoAndCertificateInfoFromXmlBuff(xml, int(xml.size()), verdict, certificate,
                                                                       error);
         }},
        {u"soap"_s,
         [manager](const QByteArray &xml, QString &error) {
             QByteArray soap;
             // The SOAP output is passed by pointer. payloadWithoutStream shows that a null
             // pointer here fails with "Внутренняя ошибка" even when the answer is good.
             return manager.GetSoapFromXmlBuff(xml, int(xml.size()), &soap, error);
         }},
        {u"iap"_s,
         [manager](const QByteArray &xml, QString &error) {
             QByteArray iap, signKey, crptKey;
             return manager.GetIapFromXmlBuff(xml, int(xml.size()), &iap, signKey, crptKey, error);
         }},
    };
}

// Wraps one certificate in a sign answer with the placeholder signature "S", because the sign
// reader fails on an empty signature. A failed read only logs a warning and returns whatever was
// filled, so the field comparisons that follow show the failure.
TCertificateInfo readOneCertificate(const QString &certificateXml)
{
    const QByteArray xml = answer(u"sign"_s, certificateXml + u"<Signature>S</Signature>"_s);
    QByteArray signature;
    TCertificateInfo info;
    QString error;
    if (!TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(xml, int(xml.size()), signature, info, error))
        qWarning("certificate not read: %s", qPrintable(error));
    return info;
}

// Gives a certificate with nothing but extensions, so each extensionFallbacks row differs from the
// others only in the extension markup.
QString certificateWithExtensions(const QString &extensions)
{
    return u"<Certificate><Extensions>"_s + extensions + u"</Extensions></Certificate>"_s;
}

} // namespace

// Qt Test runs these private slots in order. Each slot with a _data partner runs once per row of
// that table, reading the row's columns by name with QFETCH.
class TestCsMessages : public QObject
{
    Q_OBJECT

private slots:
    // ---- requests ----

    void requests_data()
    {
        // package is the framed bytes from the builder, typeCode the expected first byte, and
        // document the describeDocument text of the XML inside the package.
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<QString>("document");

        // Runs a single builder call on a new creator and returns its framed package, so every row
        // starts from an empty builder.
        auto built = [](const std::function<void(TRequestsCreatorForCS &)> &step) {
            TRequestsCreatorForCS creator;
            step(creator);
            return creator.BufferForPackage();
        };
        // The three list requests differ only in KeyUsageMask, which arg fills in. For example,
        // list.arg("0x80") gives "KeyUsageMask=0x80".
        const QString list = u"OperationRequest[Type=privateKeysEnumeration] | KeyUsageMask=%1 | "
                             "Restrictions=valid | ReturnCertType=xml"_s;
        // Every list request carries type code 97. Sign, verify, envelop subscriber and create IAP
        // use 98, 99, 100 and 101.
        QTest::newRow("signing certificates")
            << built([](auto &c) { c.CreateBufForSignCertificateList(); }) << 97 << list.arg(u"0x80"_s);
        QTest::newRow("all certificates")
            << built([](auto &c) { c.CreateBufForAllCertificateList(); }) << 97 << list.arg(u"0xFF"_s);
        QTest::newRow("encryption certificates")
            << built([](auto &c) { c.CreateBufForCryptCertificateList(); }) << 97 << list.arg(u"0x08"_s);
        // The password arrives as Windows-1251 bytes and travels as text.
        QTest::newRow("sign")
            << built([](auto &c) {
                   // The time 09:07:03 on 5 March 2024 is written without padding, as
                   // 2024-3-5T9:7:3Z, the same text serviceTimeTexts expects from
                   // FormattedTimeForCS. The password bytes appear in the document as the Unicode
                   // text shown in the expected row.
                   c.CreateBufForSignString(u"ID-1"_s, QByteArray("\xef\xe0\xf0\xee\xeb\xfc 1"), at(2024, 3, 5, 9, 7, 3),
                                            u"YWJj"_s);
               })
            << 98
            << u"OperationRequest[Type=sign] | CertificateId=ID-1 | Password=пароль 1 | "
               "SigningTime=2024-3-5T9:7:3Z | Content=YWJj | ReturnCertType=xml"_s;
        // An invalid QDateTime is sent as 2000-1-1T0:0:0Z, the lower bound that serviceTimeTexts
        // also expects for zero and pre-2000 times.
        QTest::newRow("sign at time 0")
            << built([](auto &c) { c.CreateBufForSignString(u"ID-1"_s, "p", QDateTime(), u"YQ=="_s); }) << 98
            << u"OperationRequest[Type=sign] | CertificateId=ID-1 | Password=p | SigningTime=2000-1-1T0:0:0Z | "
               "Content=YQ== | ReturnCertType=xml"_s;
        // The signature bytes come through as text unchanged, including '+', '/' and '='. The
        // verify request has no CertificateId or Password.
        QTest::newRow("verify")
            << built([](auto &c) { c.CreateBufForVerifySignature(u"YWJj"_s, "MIIB+/=="); }) << 99
            << u"OperationRequest[Type=verify] | Content=YWJj | Signature=MIIB+/== | ReturnCertType=xml"_s;
        // Unlike sign, the content goes into a Subscriber element with an Encoding=Base64
        // attribute, and ReturnCertType is not added.
        QTest::newRow("envelop subscriber")
            << built([](auto &c) {
                   c.CreateBufForEnvelopSubscriberString(u"ID-2"_s, "pw", at(2030, 12, 31, 23, 59, 59), u"PGE+"_s);
               })
            << 100
            << u"OperationRequest[Type=envelopSubscriber] | CertificateId=ID-2 | Password=pw | "
               "SigningTime=2030-12-31T23:59:59Z | Subscriber[Encoding=Base64]=PGE+"_s;
        // The create IAP request holds only the SOAP payload, marked Encoding=Base64.
        QTest::newRow("create IAP") << built([](auto &c) { c.CreateBufForCreateIapString(u"PHM+"_s); }) << 101
                                    << u"OperationRequest[Type=createIAP] | SOAP[Encoding=Base64]=PHM+"_s;
        // Markup in a value is escaped, never taken for elements.
        QTest::newRow("markup in a value")
            << built([](auto &c) { c.CreateBufForSignString(u"<a>&"_s, "x</Password>", QDateTime(), u"YQ=="_s); })
            << 98
            << u"OperationRequest[Type=sign] | CertificateId=<a>& | Password=x</Password> | "
               "SigningTime=2000-1-1T0:0:0Z | Content=YQ== | ReturnCertType=xml"_s;
    }

    void requests()
    {
        QFETCH(QByteArray, package);
        QFETCH(int, typeCode);
        QFETCH(QString, document);

        // The package layout is: byte 0 is the type code, bytes 1 to 4 hold the XML length as a
        // little-endian integer, and the XML starts at byte 5. The size check comes before any of
        // these reads.
        QVERIFY(package.size() > 5);
        // The cast through quint8 stops a code above 127 from becoming negative through a signed
        // char.
        QCOMPARE(int(quint8(package[0])), typeCode);
        const QByteArray xml = package.mid(5);
        // The length must equal the exact byte count after the five-byte header. For example, a
        // 200-byte document carries the bytes C8 00 00 00.
        QCOMPARE(qFromLittleEndian<quint32>(package.constData() + 1), quint32(xml.size()));
        // On failure, the XML itself is printed, so a wrong or missing declaration can be seen
        // directly.
        QVERIFY2(xml.startsWith(csanswers::declaration()), xml.constData());
        QCOMPARE(describeDocument(xml), document);
    }

    // Once sent, the password is overwritten where the builder put it: in the framed
    // request, and so in every copy still sharing its buffer; the other values are kept out
    // of it.
    void secretsAreWipedAfterSending_data()
    {
        // Chooses which of the two requests that carry a password gets built.
        QTest::addColumn<bool>("envelop");
        QTest::newRow("sign") << false;
        QTest::newRow("envelop subscriber") << true;
    }

    void secretsAreWipedAfterSending()
    {
        QFETCH(bool, envelop);
        const QByteArray password("\xef\xe0\xf0\xee\xeb\xfc-secret"); // "пароль-secret" in Windows-1251
        TRequestsCreatorForCS creator;
        if (envelop)
            creator.CreateBufForEnvelopSubscriberString(u"ID-1"_s, password, QDateTime(), u"YWJj"_s);
        else
            creator.CreateBufForSignString(u"ID-1"_s, password, QDateTime(), u"YWJj"_s);
        // The test expects this copy to see the wipe. size records its length before the wipe for
        // the comparison below.
        const QByteArray sent = creator.BufferForPackage();
        // The search uses UTF-8 because the request document holds the password as converted text,
        // not as the Windows-1251 bytes it was given as.
        const QByteArray secretUtf8 = u"пароль-secret"_s.toUtf8();
        QVERIFY(sent.contains(secretUtf8));
        const qsizetype size = sent.size();

        // After WipeSecrets, BufferForPackage returns an empty array.
        creator.WipeSecrets();
        QVERIFY(creator.BufferForPackage().isEmpty());
        // The copy keeps its length, so the wipe overwrites bytes in place instead of cutting the
        // buffer short.
        QCOMPARE(sent.size(), size);
        QVERIFY(!sent.contains(secretUtf8));
        // Both the whole password and its ASCII tail are searched for, so a partial overwrite that
        // leaves "secret" fails. The certificate id must be gone as well.
        QVERIFY(!sent.contains("secret"));
        QVERIFY(!sent.contains("ID-1"));
    }

    // ---- what every answer is checked for ----

    void commonChecks_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("error");

        const QByteArray declaration = csanswers::declaration();
        // Without the declaration, every reader reports that it could not get the root. The
        // message ends after the colon with nothing added to it.
        QTest::newRow("no declaration, so no root")
            << QByteArray("<OperationResponse Type=\"sign\"/>") << u"НЕ удалось получить корневой элемент из xml: "_s;
        QTest::newRow("another root") << declaration + "<Response Type=\"sign\"/>"
                                      << u"НЕ удалось найти тэг: OperationResponse"_s;
        // A comment ahead of the root gets the same answer as a wrong root name. The first node
        // after the declaration is taken as the root, and comments are not skipped over.
        QTest::newRow("a comment before the root") << declaration + "<!-- x --><OperationResponse Type=\"sign\"/>"
                                                   << u"НЕ удалось найти тэг: OperationResponse"_s;
        QTest::newRow("no type") << declaration + "<OperationResponse/>"
                                 << u"НЕ удалось определить тип ответа от CryptoService"_s;
        // For errorReport, the message is the text of the first child element, whatever its name,
        // with the tab and newline around it removed. Later Error elements are ignored.
        QTest::newRow("error report, any first element")
            << answer(u"errorReport"_s, u"<Whatever>\tНеверный пароль\n</Whatever><Error>другая</Error>"_s)
            << u"Неверный пароль"_s;
        // An errorReport with no child gets a fixed message of its own.
        QTest::newRow("error report without a child")
            << answer(u"errorReport"_s, QString()) << u"НЕ удалось прочесть ошибку от CryptoService"_s;
        // An empty first child still fails the read, but it leaves the message empty.
        QTest::newRow("error report with an empty child")
            << answer(u"errorReport"_s, u"<Error/>"_s) << QString();
    }

    void commonChecks()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        // The same answer goes through all five readers, since each one runs these checks before
        // its own content. The "left over" preset shows that the message is overwritten, even with
        // an empty one.
        for (const auto &[name, read] : allReaders()) {
            QString message = u"left over"_s;
            QVERIFY2(!read(xml, message), qPrintable(name));
            QCOMPARE(message, error);
        }
    }

    void unexpectedFailuresGiveTheReadersText_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // The root is never closed.
        QTest::newRow("not well-formed") << QByteArray("<?xml version=\"1.0\"?><OperationResponse Type=\"x\">");
        // A byte of 0xff cannot occur in UTF-8, so decoding fails inside the attribute.
        QTest::newRow("not UTF-8") << csanswers::declaration() + "<OperationResponse Type=\"\xff\"/>";
        // An empty buffer has neither a declaration nor a root.
        QTest::newRow("empty") << QByteArray();
    }

    void unexpectedFailuresGiveTheReadersText()
    {
        QFETCH(QByteArray, xml);
        // The texts follow the order of allReaders: list, sign, verify, soap, iap. Sign and verify
        // share one text, and the list text ends with ". ".
        const QStringList texts = {u"Ошибка при получении списка сертификатов из xml-буфера. "_s,
                                   u"Ошибка при получении подписи и информации о сертификате из xml-буфера"_s,
                                   u"Ошибка при получении подписи и информации о сертификате из xml-буфера"_s,
                                   u"Ошибка при получении Soap из xml-буфера"_s, u"Ошибка при получении Iap из xml-буфера"_s};
        const auto readers = allReaders();
        for (int i = 0; i < readers.size(); ++i) {
            QString message;
            QVERIFY(!readers[i].second(xml, message));
            QCOMPARE(message, texts[i]);
        }
    }

    // Bytes past the given size are never looked at, so trailing garbage is harmless. A size one
    // byte short cuts off the final '>', and the read then fails.
    void onlyTheGivenSizeIsRead()
    {
        const QByteArray xml = answer(u"privateKeysEnumeration"_s,
                                      u"<Certificates ValidAmount=\"1\">"_s + csanswers::certificate(u"A"_s, u"Иванов"_s)
                                          + u"</Certificates>"_s);
        TArrayCertificateInfo list;
        QString error;
        QVERIFY(TResponseManager().XmlBufWithCertificatesToCertificateList(xml + "garbage", int(xml.size()), list, error));
        QCOMPARE(list.size(), 1);
        QVERIFY(!TResponseManager().XmlBufWithCertificatesToCertificateList(xml, int(xml.size()) - 1, list, error));
    }

    // ---- certificate lists ----

    void certificateList_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("error");

        // The helper's first argument reaches IDCertificate and the second reaches
        // SubjectCommonName, as certificateList and verifyAnswer check. An optional third argument
        // supplies a date text.
        const QString a = csanswers::certificate(u"A"_s, u"Иванов"_s);
        const QString b = csanswers::certificate(u"B"_s, u"Петров"_s);
        // ValidAmount is an upper bound: with fewer certificates than announced, all of them are
        // read without error.
        QTest::newRow("fewer certificates than announced")
            << u"<Certificates ValidAmount=\"3\">"_s + a + b + u"</Certificates>"_s << QStringList{u"A"_s, u"B"_s}
            << QString();
        // Certificates past the announced count are dropped. Here only A is kept out of A and B.
        QTest::newRow("no more than announced")
            << u"<Certificates ValidAmount=\"1\">"_s + a + b + u"</Certificates>"_s << QStringList{u"A"_s} << QString();
        // Only Certificate elements that are direct children count. Note is skipped, and the
        // Certificate nested inside Other is not read.
        QTest::newRow("other children passed over")
            << u"<Certificates ValidAmount=\"2\"><Note/>"_s + a + u"<Other><Certificate/></Other>"_s + b
                   + u"</Certificates>"_s
            << QStringList{u"A"_s, u"B"_s} << QString();
        // The first element of the answer is taken as the container whatever its name. The later
        // Certificates with a count of 0 is never consulted.
        QTest::newRow("the first element holds them, whatever its name")
            << u"<List ValidAmount=\"1\">"_s + a + u"</List><Certificates ValidAmount=\"0\"/>"_s << QStringList{u"A"_s}
            << QString();
        QTest::newRow("no certificates element") << QString() << QStringList()
                                                 << u"НЕ удалось найти тэг: Certificates"_s;
        QTest::newRow("no count") << u"<Certificates>"_s + a + u"</Certificates>"_s << QStringList()
                                  << u"НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates"_s;
        // A count that is not a number does not get its own message. It gets the reader's general
        // failure text.
        QTest::newRow("count not a number") << u"<Certificates ValidAmount=\"три\">"_s + a + u"</Certificates>"_s
                                            << QStringList()
                                            << u"Ошибка при получении списка сертификатов из xml-буфера. "_s;
        // One unreadable date fails the whole read, and the list comes back empty even though
        // certificate A had read correctly.
        QTest::newRow("a date that does not read empties the list")
            << u"<Certificates ValidAmount=\"2\">"_s + a + csanswers::certificate(u"B"_s, u"Петров"_s, u"2024-13-01"_s)
                   + u"</Certificates>"_s
            << QStringList() << u"Ошибка при заполнении списка сертификатов"_s;
    }

    void certificateList()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, error);

        const QByteArray xml = answer(u"privateKeysEnumeration"_s, body);
        // The list starts with one default entry. Every row then proves that the reader replaces
        // the contents, whether it succeeds or fails, instead of appending to them.
        TArrayCertificateInfo list{TCertificateInfo()};
        QString message;
        QCOMPARE(TResponseManager().XmlBufWithCertificatesToCertificateList(xml, int(xml.size()), list, message),
                 error.isEmpty());
        QCOMPARE(message, error);
        QStringList got;
        for (const TCertificateInfo &certificate : list)
            got << certificate.IDCertificate;
        QCOMPARE(got, ids);
    }

    // ---- the certificate element ----

    void certificateFields()
    {
        const TCertificateInfo info = readOneCertificate(
            u"<Certificate>"
            "<CertificateValidity><NotBefore>2024-01-10T08:00:00Z</NotBefore><NotAfter>2025-01-09</NotAfter>"
            "</CertificateValidity>"
            "<Subject>"
            // The OID attribute's name in any case, on an element of any name.
            "<RDN OID=\"2.5.4.3\">\t&#13; Иванов Иван \n</RDN><RDN oid=\"2.5.4.10\">ООО «Зерно»</RDN>"
            "<RDN Oid=\"2.5.4.6\">BY</RDN><RDN Oid=\"2.5.4.7\">Минск</RDN><RDN Oid=\"2.5.4.8\">обл.</RDN>"
            "<RDN Oid=\"1.3.6.1.4.1.12156.2.2.5\">р-н</RDN><RDN Oid=\"2.5.4.9\">ул. 1</RDN>"
            "<RDN Oid=\"2.5.4.17\">220000</RDN><RDN Oid=\"2.5.4.12\">директор</RDN><RDN Oid=\"2.5.4.11\">отдел</RDN>"
            "<RDN Oid=\"2.5.4.4\">Иванов</RDN><RDN Oid=\"2.5.4.41\">Иван Иванович</RDN>"
            "<RDN Oid=\"1.3.6.1.4.1.12156.2.2.17\">паспорт</RDN>"
            // Only the first element with the OID counts, and the value must match exactly.
            "<RDN Oid=\"2.5.4.3 \">не то</RDN><RDN Oid=\"2.5.4.3\">второй</RDN>"
            "</Subject>"
            "<Issuer><A Oid=\"2.5.4.3\">УЦ</A><A Oid=\"2.5.4.10\">Биржа</A><A Oid=\"2.5.4.6\">BY</A>"
            "<A Oid=\"2.5.4.7\">Минск</A><A Oid=\"2.5.4.8\">г.</A><A Oid=\"2.5.4.9\">пр. 7</A>"
            "<A Oid=\"1.2.840.113549.1.9.1\">ca@x.by</A></Issuer>"
            "<Extensions><E Oid=\"2.5.29.14\">0A0B</E><E Oid=\"2.5.29.35\">0C0D</E><E Oid=\"2.5.29.15\">c0</E>"
            "<E Oid=\"2.5.29.19\">End Entity</E><E Oid=\"2.5.29.37\">1.3.6.1.5.5.7.3.4</E>"
            "<E Oid=\"1.2.112.1.2.1.1.1.1.1\">MP1</E><E Oid=\"1.2.643.6.3.1.2.1\">ЮЛ</E>"
            "<E Oid=\"1.3.6.1.4.1.12656.104.3\">190</E><E Oid=\"1.2.112.1.3.1.1.1.4.1\">191</E>"
            "<ZELM-TradePermissions><ZELM-VisitorPermission/></ZELM-TradePermissions></Extensions>"
            "<SubjectPublicKeyInfo><PublicKey/><SignPublicKey>04FF</SignPublicKey></SubjectPublicKeyInfo>"
            "</Certificate>"_s);

        // A full timestamp with Z and a plain date both read as UTC. The plain date reads as
        // midnight.
        QCOMPARE(info.ValidFrom, at(2024, 1, 10, 8));
        QCOMPARE(info.ValidTo, at(2025, 1, 9));
        // The literal tab and newline are removed, but the carriage return from the character
        // reference and the spaces around the name are kept.
        QCOMPARE(info.SubjectCommonName, u"\r Иванов Иван "_s);
        QCOMPARE(info.SubjectOrganizationName, u"ООО «Зерно»"_s);
        // These fields are listed in the same order as their RDN elements above, so a mismatch
        // shows which OID maps to the wrong field.
        const QStringList subject = {info.SubjectCountryName, info.SubjectCity, info.SubjectRegion, info.SubjectDistrict,
                                     info.SubjectStreet, info.SubjectZip, info.SubjectTitle,
                                     info.SubjectOrganizationUnit, info.SubjectSurName, info.SubjectSubjectName,
                                     info.PassportInfo};
        QCOMPARE(subject, (QStringList{u"BY"_s, u"Минск"_s, u"обл."_s, u"р-н"_s, u"ул. 1"_s, u"220000"_s, u"директор"_s,
                                       u"отдел"_s, u"Иванов"_s, u"Иван Иванович"_s, u"паспорт"_s}));
        const QStringList issuer = {info.IssuerCommonName, info.IssuerOrganizationName, info.IssuerCountryName,
                                    info.IssuerCity, info.IssuerRegion, info.IssuerStreet, info.IssuerMail};
        QCOMPARE(issuer, (QStringList{u"УЦ"_s, u"Биржа"_s, u"BY"_s, u"Минск"_s, u"г."_s, u"пр. 7"_s, u"ca@x.by"_s}));
        // IDCertificate and Keyldentifier both come from the same extension, the one whose value
        // is 0A0B.
        QCOMPARE(info.IDCertificate, u"0A0B"_s);
        QCOMPARE(info.Keyldentifier, u"0A0B"_s);
        QCOMPARE(info.IssuerKeyldentifier, u"0C0D"_s);
        QCOMPARE(info.KeyUsage, u"c0"_s);
        QCOMPARE(info.SubjectType, u"End Entity"_s);
        QCOMPARE(info.ExtendedKeyUsage, u"1.3.6.1.5.5.7.3.4"_s);
        QCOMPARE(info.PassportSerial, u"MP1"_s);
        QCOMPARE(info.IncorporationForm, u"ЮЛ"_s);
        QCOMPARE(info.UNP, u"190"_s);
        // This is true because ZELM-VisitorPermission sits inside ZELM-TradePermissions. The row
        // "no visitor without the permission" shows that a sibling element does not count.
        QVERIFY(info.IsCanBeVisitor);
        // PublicKey is taken from SignPublicKey. The empty PublicKey element next to it gives
        // nothing.
        QCOMPARE(info.PublicKey, u"04FF"_s);
        // The text is the common name, the organisation in parentheses, the validity period as
        // dd.MM.yyyy, then the issuer's common name. The double space comes from the name's own
        // trailing space plus the separator.
        QCOMPARE(info.CertSubjectName(), u"\r Иванов Иван  (ООО «Зерно») на период с 10.01.2024 по 09.01.2025 УЦ"_s);
    }

    void extensionFallbacks_data()
    {
        QTest::addColumn<QString>("extensions");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");

        // The expected A comes from the second element. The OID 1.3.6.1.4.1.12656.5.3 wins even
        // though it appears later, so the priority goes by OID, not by order in the document.
        QTest::newRow("passport serial, first OID wins")
            << u"<E Oid=\"1.2.112.1.2.1.1.1.1.1\">B</E><E Oid=\"1.3.6.1.4.1.12656.5.3\">A</E>"_s << u"PassportSerial"_s
            << u"A"_s;
        // C, from the second element, is preferred over D, from the first. The empty element with
        // the third OID does not replace it with an empty value.
        QTest::newRow("UNP, first of four")
            << u"<E Oid=\"1.2.112.1.2.1.1.1.1.2\">D</E><E Oid=\"1.2.112.1.3.1.1.1.4.1\">C</E>"
               "<E Oid=\"1.3.6.1.4.1.12156.2.2.18\"></E>"_s
            << u"UNP"_s << u"C"_s;
        // The expected ЮЛ is the Description of ArtificalPerson, not of PrivatePerson. LegalStatus
        // is used ahead of ExtKeyUsage.
        QTest::newRow("legal form by status")
            << u"<LegalStatus><PrivatePerson Description=\"ФЛ\"/><ArtificalPerson Description=\"ЮЛ\"/></LegalStatus>"
               "<ExtKeyUsage><SmallUndertaker Description=\"ИП\"/></ExtKeyUsage>"_s
            << u"IncorporationForm"_s << u"ЮЛ"_s;
        QTest::newRow("legal form by key usage when no status")
            << u"<ExtKeyUsage><SmallUndertaker Description=\"ИП\"/></ExtKeyUsage>"_s << u"IncorporationForm"_s
            << u"ИП"_s;
        // Once LegalStatus is present, even empty, ExtKeyUsage is not consulted, and the form
        // stays empty.
        QTest::newRow("an empty status hides the key usage")
            << u"<LegalStatus/><ExtKeyUsage><SmallUndertaker Description=\"ИП\"/></ExtKeyUsage>"_s
            << u"IncorporationForm"_s << QString();
        QTest::newRow("no visitor without the permission")
            << u"<ZELM-TradePermissions/><ZELM-VisitorPermission/>"_s << u"IsCanBeVisitor"_s << u"false"_s;
        // The top-level extension wins over an element with the same OID inside
        // contact-Procuration.
        QTest::newRow("credential from the extensions")
            << u"<E Oid=\"1.3.6.1.4.1.12156.2.2.2.1\">доверенность</E>"
               "<contact-Procuration><E Oid=\"1.3.6.1.4.1.12156.2.2.2.1\">устав</E></contact-Procuration>"_s
            << u"SubjectCredentialDocum"_s << u"доверенность"_s;
        // For the number, contact-Procuration wins over Procuration's ProcurationNumber.
        QTest::newRow("credential from contact-Procuration")
            << u"<Procuration><ProcurationNumber>3</ProcurationNumber></Procuration>"
               "<contact-Procuration><E Oid=\"1.3.6.1.4.1.12156.2.2.2.2\">2</E></contact-Procuration>"_s
            << u"SubjectCredentialNum"_s << u"2"_s;
        // Procuration supplies the document name only when neither the extensions nor
        // contact-Procuration hold one.
        QTest::newRow("credential from Procuration")
            << u"<Procuration><ProcurationType>приказ</ProcurationType></Procuration>"_s << u"SubjectCredentialDocum"_s
            << u"приказ"_s;
        // The extension's day-first text 05-03-2024 reads as 5 March 2024 and wins over
        // Procuration's date.
        QTest::newRow("credential date from the extensions")
            << u"<E Oid=\"1.3.6.1.4.1.12156.2.2.2.3\">05-03-2024</E>"
               "<Procuration><ProcurationIssueDate>2024-03-07</ProcurationIssueDate></Procuration>"_s
            << u"SubjectCredentialDate"_s << u"2024-03-05"_s;
        // 30-12-1899 counts as no date, the same value ConvertWithoutColon gives for an invalid
        // time. Because of that, contact-Procuration's 06-03-2024 is used.
        QTest::newRow("a zero date gives way to contact-Procuration")
            << u"<E Oid=\"1.3.6.1.4.1.12156.2.2.2.4\">30-12-1899</E>"
               "<contact-Procuration><E Oid=\"1.3.6.1.4.1.12156.2.2.2.4\">06-03-2024</E></contact-Procuration>"
               "<Procuration><PrivilegesStartTime>2024-03-07</PrivilegesStartTime></Procuration>"_s
            << u"SubjectCredentialDateBegin"_s << u"2024-03-06"_s;
        // With a zero date in the extension and an empty element in contact-Procuration, the date
        // falls through to Procuration's PrivilegesEndTime.
        QTest::newRow("Procuration dates only when the others give none")
            << u"<E Oid=\"1.3.6.1.4.1.12156.2.2.2.5\">30-12-1899</E>"
               "<contact-Procuration><E Oid=\"1.3.6.1.4.1.12156.2.2.2.5\"/></contact-Procuration>"
               "<Procuration><PrivilegesEndTime>2024-03-07</PrivilegesEndTime></Procuration>"_s
            << u"SubjectCredentialDateEnd"_s << u"2024-03-07"_s;
    }

    void extensionFallbacks()
    {
        QFETCH(QString, extensions);
        QFETCH(QString, field);
        QFETCH(QString, value);

        const TCertificateInfo info = readOneCertificate(certificateWithExtensions(extensions));
        // An invalid date becomes an empty string, so a missing date compares equal to an expected
        // empty value.
        auto date = [](const QDateTime &when) { return when.isValid() ? when.toString(u"yyyy-MM-dd"_s) : QString(); };
        const QHash<QString, QString> fields = {
            {u"PassportSerial"_s, info.PassportSerial},
            {u"UNP"_s, info.UNP},
            {u"IncorporationForm"_s, info.IncorporationForm},
            {u"IsCanBeVisitor"_s, info.IsCanBeVisitor ? u"true"_s : u"false"_s},
            {u"SubjectCredentialDocum"_s, info.SubjectCredentialDocum},
            {u"SubjectCredentialNum"_s, info.SubjectCredentialNum},
            {u"SubjectCredentialDate"_s, date(info.SubjectCredentialDate)},
            {u"SubjectCredentialDateBegin"_s, date(info.SubjectCredentialDateBegin)},
            {u"SubjectCredentialDateEnd"_s, date(info.SubjectCredentialDateEnd)},
        };
        // This check catches a misspelled field name in a row. Without it, value() would return an
        // empty string, and a row expecting empty would pass without testing anything.
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), value);
    }

    // ---- sign and verify answers ----

    void signAnswer_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QString>("error");

        const QString certificate = csanswers::certificate(u"A"_s, u"Иванов"_s);
        // The signature has its surrounding whitespace removed and is returned as the base64 text
        // bytes, not decoded.
        QTest::newRow("signature kept as text") << certificate + u"<Signature>\n\tMIIB+/==\n</Signature>"_s
                                                << QByteArray("MIIB+/==") << QString();
        QTest::newRow("no certificate") << u"<Signature>MIIB</Signature>"_s << QByteArray()
                                        << u"НЕ удалось найти тэг: Certificate"_s;
        // A signature made only of whitespace counts as empty.
        QTest::newRow("empty signature") << certificate + u"<Signature>\n</Signature>"_s << QByteArray()
                                         << u"НЕ удалось извлечь подпись из ответа CryptoService "_s;
        // A validity date with dots does not read, and the general sign-reader text is returned.
        QTest::newRow("a date that does not read")
            << csanswers::certificate(u"A"_s, u"Иванов"_s, u"10.01.2024"_s) + u"<Signature>MIIB</Signature>"_s
            << QByteArray() << u"Ошибка при получении подписи и информации о сертификате из xml-буфера"_s;
    }

    void signAnswer()
    {
        QFETCH(QString, body);
        QFETCH(QByteArray, signature);
        QFETCH(QString, error);

        const QByteArray xml = answer(u"sign"_s, body);
        QByteArray got;
        TCertificateInfo certificate;
        QString message;
        QCOMPARE(TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(xml, int(xml.size()), got, certificate,
                                                                              message),
                 error.isEmpty());
        QCOMPARE(message, error);
        QCOMPARE(got, signature);
        // The certificate is checked only when the read succeeds.
        if (error.isEmpty())
            QCOMPARE(certificate.IDCertificate, u"A"_s);
    }

    void verifyAnswer_data()
    {
        QTest::addColumn<QString>("certificateValid");
        QTest::addColumn<QString>("signatureValid");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("certificateIsValid");
        QTest::addColumn<bool>("signatureIsValid");

        QTest::newRow("both no") << u"no"_s << u"no"_s << QString() << false << false;
        QTest::newRow("yes") << u"yes"_s << u"yes"_s << QString() << true << true;
        // Only the exact lowercase "no" marks a verdict invalid. Any other spelling counts as
        // valid.
        QTest::newRow("only the exact no") << u"No"_s << u"NO"_s << QString() << true << true;
        // A leading space makes the certificate verdict valid, while the tab and newline around
        // the signature's "no" still leave it invalid.
        QTest::newRow("blanks around no") << u" no"_s << u"\tno\n"_s << QString() << true << false;
        QTest::newRow("no certificate verdict")
            << QString() << u"no"_s << u"НЕ удалось извлечь валидность сертификата из ответа CryptoService "_s << false
            << false;
        QTest::newRow("no signature verdict")
            << u"no"_s << QString() << u"НЕ удалось извлечь валидность подписи из ответа CryptoService "_s << false
            << false;
    }

    void verifyAnswer()
    {
        QFETCH(QString, certificateValid);
        QFETCH(QString, signatureValid);
        QFETCH(QString, error);
        QFETCH(bool, certificateIsValid);
        QFETCH(bool, signatureIsValid);

        // An empty text leaves the element out, which produces the two rows where a verdict is
        // missing.
        auto element = [](const QString &name, const QString &text) {
            return text.isEmpty() ? QString() : u"<%1>%2</%1>"_s.arg(name, text);
        };
        const QByteArray xml =
            answer(u"verify"_s, csanswers::certificate(u"A"_s, u"Иванов"_s) + element(u"CertificateValid"_s, certificateValid)
                                    + u"<CertificateValidDescription>отозван</CertificateValidDescription>"_s
                                    + element(u"SignatureValid"_s, signatureValid)
                                    + u"<SignatureValidDescription>искажена</SignatureValidDescription>"_s
                                    + u"<SigningTime>2024-03-05T10:11:12Z</SigningTime>"_s);
        TVerifyInfo verdict;
        TCertificateInfo certificate;
        QString message;
        QCOMPARE(TResponseManager().GetVerifyInfoAndCertificateInfoFromXmlBuff(xml, int(xml.size()), verdict,
                                                                               certificate, message),
                 error.isEmpty());
        QCOMPARE(message, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(verdict.CertificateValid, certificateIsValid);
        // Each description is filled only when its verdict is invalid, even though the answer
        // always carries both descriptions.
        QCOMPARE(verdict.CertificateValidDescription, certificateIsValid ? QString() : u"отозван"_s);
        QCOMPARE(verdict.SignatureValid, signatureIsValid);
        QCOMPARE(verdict.SignatureValidDescription, signatureIsValid ? QString() : u"искажена"_s);
        // The signing time is read as UTC.
        QCOMPARE(verdict.SigningDate, at(2024, 3, 5, 10, 11, 12));
        QCOMPARE(certificate.SubjectCommonName, u"Иванов"_s);
    }

    // ---- envelop and certificate-request answers ----

    void encodedPayloads_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("iap");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("signKey");
        QTest::addColumn<QByteArray>("crptKey");
        QTest::addColumn<QString>("error");

        const QString missingSoap = u"НЕ удалось извлечь soap из ответа CryptoService "_s;
        const QString missingIap = u"НЕ удалось извлечь iap из ответа CryptoService "_s;
        // The payload has its surrounding newlines removed and is returned as base64 text. The
        // element name SOAP must match exactly, since Soap is reported as missing.
        QTest::newRow("soap") << u"<SOAP Encoding=\"Base64\">\nPGE+\n</SOAP>"_s << false << QByteArray("PGE+")
                              << QByteArray() << QByteArray() << QString();
        QTest::newRow("no soap") << u"<Soap Encoding=\"Base64\">PGE+</Soap>"_s << false << QByteArray() << QByteArray()
                                 << QByteArray() << missingSoap;
        // The Encoding value is compared exactly: "base64" gets the unknown-encoding message, not
        // the missing-payload one.
        QTest::newRow("soap in another encoding") << u"<SOAP Encoding=\"base64\">PGE+</SOAP>"_s << false << QByteArray()
                                                  << QByteArray() << QByteArray()
                                                  << u"НЕизвестная кодировка контента"_s;
        // A SOAP element with no text counts as missing.
        QTest::newRow("empty soap") << u"<SOAP Encoding=\"Base64\"/>"_s << false << QByteArray() << QByteArray()
                                    << QByteArray() << missingSoap;
        // Without SignPublicKey, PublicKey serves as the signing key, and CrptPublicKey is then
        // not returned.
        QTest::newRow("iap with one key")
            << u"<IAP Encoding=\"Base64\">UkVR</IAP><PublicKey>04AA</PublicKey><CrptPublicKey>04BB</CrptPublicKey>"_s
            << true << QByteArray("UkVR") << QByteArray("04AA") << QByteArray() << QString();
        // With SignPublicKey present, both keys are returned.
        QTest::newRow("iap with two keys")
            << u"<IAP Encoding=\"Base64\">UkVR</IAP><SignPublicKey>04AA</SignPublicKey><CrptPublicKey>04BB</CrptPublicKey>"_s
            << true << QByteArray("UkVR") << QByteArray("04AA") << QByteArray("04BB") << QString();
        // The read fails, but the IAP payload has already been written out, so the output is not
        // left untouched on failure.
        QTest::newRow("iap without keys") << u"<IAP Encoding=\"Base64\">UkVR</IAP><CrptPublicKey>04BB</CrptPublicKey>"_s
                                          << true << QByteArray("UkVR") << QByteArray() << QByteArray()
                                          << u"НЕ удалось извлечь SignPublicKey из ответа CryptoService "_s;
        QTest::newRow("no iap") << u"<PublicKey>04AA</PublicKey>"_s << true << QByteArray() << QByteArray()
                                << QByteArray() << missingIap;
        // An IAP with no Encoding attribute gets the unknown-encoding message.
        QTest::newRow("iap in another encoding") << u"<IAP>UkVR</IAP>"_s << true << QByteArray() << QByteArray()
                                                 << QByteArray() << u"НЕизвестная кодировка контента"_s;
    }

    void encodedPayloads()
    {
        QFETCH(QString, body);
        QFETCH(bool, iap);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, signKey);
        QFETCH(QByteArray, crptKey);
        QFETCH(QString, error);

        const QByteArray xml = answer(iap ? u"createIAP"_s : u"envelopSubscriber"_s, body);
        QByteArray got, gotSignKey, gotCrptKey;
        QString message;
        const TResponseManager manager;
        // The row chooses the reader. Soap rows expect both key outputs to stay empty.
        const bool read = iap ? manager.GetIapFromXmlBuff(xml, int(xml.size()), &got, gotSignKey, gotCrptKey, message)
                              : manager.GetSoapFromXmlBuff(xml, int(xml.size()), &got, message);
        QCOMPARE(read, error.isEmpty());
        QCOMPARE(message, error);
        QCOMPARE(got, payload);
        QCOMPARE(gotSignKey, signKey);
        QCOMPARE(gotCrptKey, crptKey);
    }

    void payloadWithoutStream()
    {
        const QByteArray xml = answer(u"envelopSubscriber"_s, u"<SOAP Encoding=\"Base64\">PGE+</SOAP>"_s);
        QString message;
        // The answer is valid; only the null output pointer causes the failure.
        QVERIFY(!TResponseManager().GetSoapFromXmlBuff(xml, int(xml.size()), nullptr, message));
        QCOMPARE(message, u"Внутренняя ошибка"_s);
    }

    // ---- time texts ----

    void serviceTimeTexts_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("forService");
        QTest::addColumn<QString>("withoutColon");

        // Neither text is zero-padded. ConvertWithoutColon writes '_' where FormattedTimeForCS
        // writes ':'.
        QTest::newRow("no leading zeros") << at(2024, 3, 5, 9, 7, 3) << u"2024-3-5T9:7:3Z"_s << u"2024-3-5T9_7_3Z"_s;
        // For an invalid time, the service text uses the 2000 lower bound, while the colon-free
        // text gives 1899-12-30T0_0_0Z.
        QTest::newRow("zero") << QDateTime() << u"2000-1-1T0:0:0Z"_s << u"1899-12-30T0_0_0Z"_s;
        // FormattedTimeForCS clamps to the range from 2000-1-1T0:0:0 to 2127-12-31T23:59:59.
        // ConvertWithoutColon keeps the time unchanged on both sides of that range.
        QTest::newRow("before 2000") << at(1999, 12, 31, 23, 59, 59) << u"2000-1-1T0:0:0Z"_s
                                     << u"1999-12-31T23_59_59Z"_s;
        QTest::newRow("last year kept") << at(2127, 12, 31, 23, 59, 59) << u"2127-12-31T23:59:59Z"_s
                                        << u"2127-12-31T23_59_59Z"_s;
        QTest::newRow("after 2127") << at(2128, 1, 1) << u"2127-12-31T23:59:59Z"_s << u"2128-1-1T0_0_0Z"_s;
        // The wall clock as it is, not turned into UTC.
        QTest::newRow("local time") << QDateTime(QDate(2024, 7, 1), QTime(23, 30), Qt::OffsetFromUTC, 3 * 3600)
                                    << u"2024-7-1T23:30:0Z"_s << u"2024-7-1T23_30_0Z"_s;
    }

    void serviceTimeTexts()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, forService);
        QFETCH(QString, withoutColon);
        QCOMPARE(TTimeManager::FormattedTimeForCS(time), forService);
        QCOMPARE(TTimeManager::ConvertWithoutColon(time), withoutColon);
    }

    void readingServiceTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<bool>("reads");

        // An empty text reads as an invalid QDateTime without throwing.
        QTest::newRow("empty") << QString() << u"yyyy-mm-dd"_s << QDateTime() << true;
        QTest::newRow("date") << u"2024-03-05"_s << u"yyyy-mm-dd"_s << at(2024, 3, 5) << true;
        // The format gives only the order of the date parts. A time after 'T', with a single
        // trailing Z, is also accepted.
        QTest::newRow("date and time") << u"2024-03-05T10:11:12Z"_s << u"yyyy-mm-dd"_s << at(2024, 3, 5, 10, 11, 12)
                                       << true;
        // Unpadded parts, a space instead of 'T' and missing seconds all read.
        QTest::newRow("without zeros") << u"2024-3-5T9:7:3Z"_s << u"yyyy-mm-dd"_s << at(2024, 3, 5, 9, 7, 3) << true;
        QTest::newRow("without seconds") << u"2024-03-05 10:11"_s << u"yyyy-mm-dd"_s << at(2024, 3, 5, 10, 11) << true;
        QTest::newRow("day first") << u"05-03-2024"_s << u"dd-mm-yyyy"_s << at(2024, 3, 5) << true;
        // Every failure is reported by throwing EConvertError, never by returning an invalid time.
        QTest::newRow("no such month") << u"2024-13-05"_s << u"yyyy-mm-dd"_s << QDateTime() << false;
        // A day-first text does not read under the year-first format.
        QTest::newRow("other order") << u"05-03-2024"_s << u"yyyy-mm-dd"_s << QDateTime() << false;
        // Dots are not accepted as separators in place of '-'.
        QTest::newRow("dots") << u"05.03.2024"_s << u"dd-mm-yyyy"_s << QDateTime() << false;
        QTest::newRow("bad time") << u"2024-03-05T25:00:00Z"_s << u"yyyy-mm-dd"_s << QDateTime() << false;
        QTest::newRow("two Z") << u"2024-03-05T10:11:12ZZ"_s << u"yyyy-mm-dd"_s << QDateTime() << false;
    }

    void readingServiceTimes()
    {
        QFETCH(QString, text);
        QFETCH(QString, format);
        QFETCH(QDateTime, time);
        QFETCH(bool, reads);
        // A row that reads must reach the comparison. A row that should fail must end in the
        // catch, since a missing throw makes QVERIFY(reads) fail.
        try {
            const QDateTime got = TTimeManager::ConvertDateTimeStringToTDateTime(text, format);
            QVERIFY(reads);
            QCOMPARE(got, time);
        } catch (const EConvertError &) {
            QVERIFY(!reads);
        }
    }

    // ---- base64 ----

    void base64()
    {
        QString text;
        QString error;
        // Three bytes give four characters with no padding: "ab\xff" encodes as YWL/.
        QVERIFY(TBase64Converter::EncodePointerToBase64("ab\xff", 3, text, error));
        QCOMPARE(text, u"YWL/"_s);
        // An empty array fails with the stream-reading message instead of encoding to an empty
        // text.
        QVERIFY(!TBase64Converter::EncodeMemoryStreamToBase64(QByteArray(), text, error));
        QCOMPARE(error, u"Ошибка при считывании потока"_s);

        // The directory and everything in it is removed when dir goes out of scope. The Cyrillic
        // file name is never created.
        QTemporaryDir dir;
        const QString missing = dir.filePath(u"нет.bin"_s);
        QVERIFY(!TBase64Converter::EncodeFileToBase64(missing, text, error));
        // The message carries the full path it was given.
        QCOMPARE(error, u"Файл "_s + missing + u" не найден"_s);
        QFile file(dir.filePath(u"data.bin"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abcd");
        file.close();
        // Four bytes give eight characters, two of them padding, so "abcd" encodes as YWJjZA==.
        QVERIFY(TBase64Converter::EncodeFileToBase64(file.fileName(), text, error));
        QCOMPARE(text, u"YWJjZA=="_s);
        // The error left by the failed call above is cleared on success.
        QVERIFY(error.isEmpty());

        QByteArray bytes;
        // The CR LF inside the input is skipped while decoding.
        QVERIFY(TBase64Converter::DecodeMemoryStreamFromBase64("YWJj\r\nZA==", bytes, error));
        QCOMPARE(bytes, QByteArray("abcd"));
        // The '*' cannot appear in base64, so decoding fails, and the message starts with a fixed
        // prefix followed by details.
        QVERIFY(!TBase64Converter::DecodeMemoryStreamFromBase64("YW*j", bytes, error));
        QVERIFY2(error.startsWith(u"Тип ошибки "_s), qPrintable(error));
    }
};

// Runs the tests under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCsMessages)
#include "test_cs_messages.moc"
