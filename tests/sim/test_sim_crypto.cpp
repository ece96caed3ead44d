// exchange-sim's local services of a trader's computer, spoken to as the client does: the
// crypto service in raw frames over TCP (list, sign, verify, envelop, certificate request,
// error reports, garbage), the identity-card service in raw HTTP, and the login service
// taking the signatures both make.
#include "local_service_calls.h"
#include "sim_calls.h"

#include "sim/database.h"
#include "sim/login_service.h"
#include "soap/soap_client.h"
#include "support/cert_factory.h"
#include "support/sim_process.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace signature::cms;
using soap::SoapValue;

using namespace simcrypto;

// Runs one simulator process, started in initTestCase and shared by every test; only the card
// status rows start their own. m_ids is filled there from the full certificate list, so tests name
// holders by common name while requests carry certificate ids.
class TestSimCrypto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void listsTheHolders_data();
    void listsTheHolders();
    void signsWithTheHoldersKey_data();
    void signsWithTheHoldersKey();
    void readsRequestsHoweverSerialised_data();
    void readsRequestsHoweverSerialised();
    void refusesWithAnErrorReport_data();
    void refusesWithAnErrorReport();
    void survivesGarbage_data();
    void survivesGarbage();
    void verifiesSignatures_data();
    void verifiesSignatures();
    void envelopsForTheAuthority();
    void makesACertificateRequest();

    void cardSignsWithItsKey();
    void cardAnswersTheStatusAsked_data();
    void cardAnswersTheStatusAsked();

    void loginTakesLocalServiceSignatures_data();
    void loginTakesLocalServiceSignatures();

private:
    // Type 97 privateKeysEnumeration request that asks for the certificates as XML.
    Answer list(const QString &mask, const QString &restrictions);
    // Type 98 sign request. The holder's name is looked up in m_ids, and a name not found there is
    // sent unchanged, so rows can pass unknown ids. Content goes as Base64, and the default
    // signing time is written without leading zeros.
    Answer sign(const QString &name, const QString &password, const QByteArray &content,
                const QString &signingTime = u"2024-3-5T9:7:3Z"_s);

    testsupport::SimProcess m_sim;
    // The exchange authority's certificate from ca.pem in the simulator's data directory; every
    // signature check is made against it.
    X509Ptr m_authority;
    // Filled once in initTestCase and only read afterwards.
    QHash<QString, QString> m_ids; // holder's name → certificate id
};

void TestSimCrypto::initTestCase()
{
    // Every later test talks to the crypto and identity-card ports, so a port of zero fails here
    // rather than in each test.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(m_sim.cryptoPort() != 0 && m_sim.idCardPort() != 0);
    QFile ca(QDir(m_sim.dataDir()).absoluteFilePath(u"ca.pem"_s));
    QVERIFY(ca.open(QIODevice::ReadOnly));
    m_authority = readPemCertificate(ca.readAll());
    QVERIFY(m_authority);

    // Mask 0xFF with restrictions "all" lists expired holders too, so m_ids also covers the holder
    // that the valid-only lists leave out.
    const Answer all = list(u"0xFF"_s, u"all"_s);
    QVERIFY2(all.problem.isEmpty(), qPrintable(all.problem));
    for (QDomElement certificate = all.root.firstChildElement().firstChildElement(u"Certificate"_s);
         !certificate.isNull(); certificate = certificate.nextSiblingElement(u"Certificate"_s)) {
        m_ids.insert(oidValue(certificate.firstChildElement(u"Subject"_s), u"2.5.4.3"_s),
                     oidValue(certificate.firstChildElement(u"Extensions"_s), u"2.5.29.14"_s));
    }
    // The data rows below rely on exactly these three holders.
    QCOMPARE(m_ids.size(), 3);
}

Answer TestSimCrypto::list(const QString &mask, const QString &restrictions)
{
    return exchange(m_sim.cryptoPort(), 97,
                    requestXml(u"privateKeysEnumeration"_s, {{u"KeyUsageMask"_s, mask},
                                                            {u"Restrictions"_s, restrictions},
                                                            {u"ReturnCertType"_s, u"xml"_s}}));
}

Answer TestSimCrypto::sign(const QString &name, const QString &password, const QByteArray &content,
                           const QString &signingTime)
{
    return exchange(m_sim.cryptoPort(), 98,
                    requestXml(u"sign"_s, {{u"CertificateId"_s, m_ids.value(name, name)},
                                           {u"Password"_s, password},
                                           {u"SigningTime"_s, signingTime},
                                           {u"Content"_s, base64(content)},
                                           {u"ReturnCertType"_s, u"xml"_s}}));
}

void TestSimCrypto::listsTheHolders_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("restrictions");
    QTest::addColumn<QStringList>("names");

    // With "valid" the expired holder is dropped; "all" brings it back in the middle, and the
    // expected order follows the order the service lists them in.
    QTest::newRow("signing, valid") << u"0x80"_s << u"valid"_s << QStringList {Ivanov, Sidorov};
    QTest::newRow("any use, valid") << u"0xFF"_s << u"valid"_s << QStringList {Ivanov, Sidorov};
    QTest::newRow("signing, expired too") << u"0x80"_s << u"all"_s << QStringList {Ivanov, Petrova, Sidorov};
    // The key-agreement mask matches no holder, giving an empty list and ValidAmount "0".
    QTest::newRow("key agreement") << u"0x08"_s << u"valid"_s << QStringList {};
}

void TestSimCrypto::listsTheHolders()
{
    QFETCH(QString, mask);
    QFETCH(QString, restrictions);
    QFETCH(QStringList, names);

    const Answer answer = list(mask, restrictions);
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QCOMPARE(answer.type, 97);
    QVERIFY(answer.closed);
    QCOMPARE(answer.root.attribute(u"Type"_s), u"privateKeysEnumeration"_s);
    const QDomElement certificates = answer.root.firstChildElement();
    QCOMPARE(certificates.tagName(), u"Certificates"_s);
    // ValidAmount must equal the number of expected names, including 0 for the empty list.
    QCOMPARE(certificates.attribute(u"ValidAmount"_s), QString::number(names.size()));

    QStringList listed;
    for (QDomElement certificate = certificates.firstChildElement(u"Certificate"_s); !certificate.isNull();
         certificate = certificate.nextSiblingElement(u"Certificate"_s)) {
        listed << oidValue(certificate.firstChildElement(u"Subject"_s), u"2.5.4.3"_s);
        QCOMPARE(oidValue(certificate.firstChildElement(u"Issuer"_s), u"2.5.4.3"_s),
                 u"Удостоверяющий центр ЗЕЛМ (exchange-sim)"_s);
        const QDateTime notAfter = QDateTime::fromString(
            certificate.firstChildElement(u"CertificateValidity"_s).firstChildElement(u"NotAfter"_s).text(),
            Qt::ISODate);
        QVERIFY(notAfter.isValid());
        // Only a valid-only listing promises a NotAfter in the future; with "all" the expired
        // holder's date lies in the past.
        if (restrictions == u"valid")
            QVERIFY(notAfter > QDateTime::currentDateTimeUtc());
        QVERIFY(!certificate.firstChildElement(u"SubjectPublicKeyInfo"_s).firstChildElement(u"PublicKey"_s)
                     .text()
                     .isEmpty());
    }
    // Compared as lists, so both the names and their order must match.
    QCOMPARE(listed, names);
}

void TestSimCrypto::signsWithTheHoldersKey_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("signingTime");

    QTest::newRow("Иванов") << Ivanov << u"ivanov-cs"_s << u"2024-3-5T9:7:3Z"_s;
    // The same instant written with leading zeros: both forms must come back as the same
    // signingTime below.
    QTest::newRow("Сидоров, time with leading zeros") << Sidorov << u"petrov-cs"_s << u"2024-03-05T09:07:03Z"_s;
}

void TestSimCrypto::signsWithTheHoldersKey()
{
    QFETCH(QString, holder);
    QFETCH(QString, password);
    QFETCH(QString, signingTime);

    // Bytes beyond ASCII, as a Windows-1251 text would bring.
    const QByteArray content = QByteArray::fromHex("EFE0F0EEEBFC00FF") + "0123456789ABCDEF";
    const Answer answer = sign(holder, password, content, signingTime);
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QCOMPARE(answer.type, 98);
    QCOMPARE(answer.root.attribute(u"Type"_s), u"sign"_s);
    const QDomElement certificate = answer.root.firstChildElement(u"Certificate"_s);
    QCOMPARE(oidValue(certificate.firstChildElement(u"Subject"_s), u"2.5.4.3"_s), holder);
    QCOMPARE(oidValue(certificate.firstChildElement(u"Extensions"_s), u"2.5.29.14"_s), m_ids.value(holder));

    // The Base64 Signature is checked against the authority with the original content passed
    // alongside.
    const Verified verified = verifyAgainst(m_authority.get(), fromBase64(answer.text(u"Signature"_s)), content);
    QVERIFY(verified.ok);
    QCOMPARE(verified.signer, holder);
    // Both time forms from the data rows must give the UTC instant 2024-03-05 09:07:03.
    QCOMPARE(verified.signingTime, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), Qt::UTC));
    // Not over other bytes.
    QVERIFY(!verifyAgainst(m_authority.get(), fromBase64(answer.text(u"Signature"_s)), content + '!').ok);
}

void TestSimCrypto::readsRequestsHoweverSerialised_data()
{
    QTest::addColumn<QByteArray>("xml");

    const QByteArray body = "<OperationRequest Type=\"privateKeysEnumeration\"><KeyUsageMask>0x80</KeyUsageMask>"
                            "<Restrictions>valid</Restrictions><ReturnCertType>xml</ReturnCertType></OperationRequest>";
    // Three serialisations of one enumeration request: a UTF-8 byte-order mark before the
    // declaration, no declaration at all, and single-quoted attributes with CR LF line ends and
    // indentation.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body;
    QTest::newRow("no declaration") << body;
    QTest::newRow("indented, CR LF, single quotes")
        << QByteArray("<?xml version='1.0' encoding='UTF-8'?>\r\n<OperationRequest Type='privateKeysEnumeration'>\r\n"
                      "  <KeyUsageMask>0x80</KeyUsageMask>\r\n  <Restrictions>valid</Restrictions>\r\n"
                      "  <ReturnCertType>xml</ReturnCertType>\r\n</OperationRequest>\r\n");
}

void TestSimCrypto::readsRequestsHoweverSerialised()
{
    QFETCH(QByteArray, xml);
    // Sent as given rather than through requestXml, so the bytes reach the service exactly as
    // written.
    const Answer answer = exchange(m_sim.cryptoPort(), 97, xml);
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QVERIFY2(answer.type == 97, qPrintable(answer.firstChildText()));
    // Mask 0x80 with "valid" matches the first listsTheHolders row, so two holders are expected.
    QCOMPARE(answer.root.firstChildElement().attribute(u"ValidAmount"_s), u"2"_s);
}

void TestSimCrypto::refusesWithAnErrorReport_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");

    // Builds sign requests the way sign() does but returns only the XML, so each row can choose
    // its frame type.
    auto signRequest = [this](const QString &holder, const QString &password, const QString &time,
                              const QString &content) {
        return requestXml(u"sign"_s, {{u"CertificateId"_s, m_ids.value(holder, holder)},
                                      {u"Password"_s, password},
                                      {u"SigningTime"_s, time},
                                      {u"Content"_s, content},
                                      {u"ReturnCertType"_s, u"xml"_s}});
    };
    const QString time = u"2024-3-5T9:7:3Z"_s;
    const QString content = base64("data");
    // Refusal cases: a wrong or empty password, an id that is not in m_ids and so is sent as is,
    // the expired holder with its own password, empty or non-Base64 Content, and a date in another
    // form.
    QTest::newRow("wrong password") << 98 << signRequest(Ivanov, u"petrov-cs"_s, time, content)
                                    << u"Неверный пароль к ключу сертификата"_s;
    QTest::newRow("empty password") << 98 << signRequest(Ivanov, QString(), time, content)
                                    << u"Неверный пароль к ключу сертификата"_s;
    QTest::newRow("unknown certificate") << 98 << signRequest(u"00FF"_s, u"ivanov-cs"_s, time, content)
                                         << u"Сертификат с идентификатором «00FF» не найден в крипто-сервисе"_s;
    QTest::newRow("expired holder") << 98 << signRequest(Petrova, u"petrova-cs"_s, time, content)
                                    << u"Срок действия сертификата истёк"_s;
    QTest::newRow("nothing to sign") << 98 << signRequest(Ivanov, u"ivanov-cs"_s, time, QString())
                                     << u"Нет данных для подписи"_s;
    QTest::newRow("content not base64") << 98 << signRequest(Ivanov, u"ivanov-cs"_s, time, u"не base64"_s)
                                        << u"Некорректный запрос: Элемент Content не в кодировке Base64"_s;
    QTest::newRow("signing time of another form") << 98 << signRequest(Ivanov, u"ivanov-cs"_s, u"05.03.2024"_s, content)
                                                  << u"Некорректный запрос: Время подписи"_s;
    // Written out in full because signRequest always includes a Password.
    QTest::newRow("no password") << 98
                                 << requestXml(u"sign"_s, {{u"CertificateId"_s, m_ids.value(Ivanov)},
                                                           {u"SigningTime"_s, time},
                                                           {u"Content"_s, content},
                                                           {u"ReturnCertType"_s, u"xml"_s}})
                                 << u"Некорректный запрос: В запросе sign нет элемента Password"_s;
    // A valid sign request in a type 97 frame; the operation must match the type of the frame that
    // carries it.
    QTest::newRow("operation of another type") << 97 << signRequest(Ivanov, u"ivanov-cs"_s, time, content)
                                               << u"Некорректный запрос: операция «sign» в сообщении типа 97"_s;
    QTest::newRow("unknown operation") << 98 << requestXml(u"decrypt"_s, {}) << u"Некорректный запрос: операция «decrypt»"_s;
    QTest::newRow("certificates other than xml")
        << 97
        << requestXml(u"privateKeysEnumeration"_s,
                      {{u"KeyUsageMask"_s, u"0x80"_s}, {u"Restrictions"_s, u"valid"_s}, {u"ReturnCertType"_s, u"der"_s}})
        << u"Некорректный запрос: Поддерживается только ReturnCertType = xml"_s;
    // A plain Subscriber element is refused; envelopsForTheAuthority sends the accepted form by
    // naming the element Subscriber@Base64.
    QTest::newRow("envelop without Base64 encoding")
        << 100
        << requestXml(u"envelopSubscriber"_s, {{u"CertificateId"_s, m_ids.value(Ivanov)},
                                               {u"Password"_s, u"ivanov-cs"_s},
                                               {u"SigningTime"_s, time},
                                               {u"Subscriber"_s, content}})
        << u"Некорректный запрос: Элемент Subscriber должен иметь атрибут Encoding = Base64"_s;
    // A verify request with empty Content is refused even though a signature is supplied.
    QTest::newRow("attached signature, no content")
        << 99
        << requestXml(u"verify"_s, {{u"Content"_s, QString()},
                                    {u"Signature"_s, foreignSignature("temp key")},
                                    {u"ReturnCertType"_s, u"xml"_s}})
        << u"Нет данных для проверки подписи"_s;
    // Malformed input: plain text, a root other than OperationRequest, an element nested inside a
    // value, and a DOCTYPE with entity declarations. The expected texts are prefixes only.
    QTest::newRow("not XML") << 97 << QByteArray("KeyUsageMask=0x80") << u"Некорректный запрос: Запрос не является"_s;
    QTest::newRow("another root") << 97 << QByteArray("<?xml version=\"1.0\"?><Request Type=\"sign\"/>")
                                  << u"Некорректный запрос: Корневой элемент"_s;
    QTest::newRow("nested value") << 97
                                  << QByteArray("<OperationRequest Type=\"privateKeysEnumeration\"><KeyUsageMask>"
                                                "<b>0x80</b></KeyUsageMask></OperationRequest>")
                                  << u"Некорректный запрос: Запрос не является"_s;
    QTest::newRow("entity declarations") << 97
                                         << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]>"
                                                       "<OperationRequest Type=\"privateKeysEnumeration\"/>")
                                         << u"Некорректный запрос: Объявление типа документа"_s;
}

void TestSimCrypto::refusesWithAnErrorReport()
{
    QFETCH(int, type);
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);

    // Each refusal must arrive as an errorReport in a type 96 frame, after which the connection is
    // closed.
    const Answer answer = exchange(m_sim.cryptoPort(), quint8(type), xml);
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QCOMPARE(answer.type, 96);
    QVERIFY(answer.closed);
    QCOMPARE(answer.root.attribute(u"Type"_s), u"errorReport"_s);
    // startsWith lets a row give only the fixed start of a report that goes on with details.
    QVERIFY2(answer.firstChildText().startsWith(error), qPrintable(answer.firstChildText()));
}

void TestSimCrypto::survivesGarbage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    // The service reads the first byte, 'G' (71), as the message type.
    QTest::newRow("an HTTP request") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                     << u"Некорректный запрос: неизвестный тип сообщения 71"_s;
    // Type 96 is the service's own error-report type and is refused when it comes in as a request.
    QTest::newRow("an answer's type") << frame(96, "<x/>") << u"Некорректный запрос: неизвестный тип сообщения 96"_s;
    // A frame whose length field is zero.
    QTest::newRow("length 0") << QByteArray::fromHex("6100000000") << u"Некорректный запрос: длина сообщения 0 байт"_s;
    // The length field holds 2147483647, followed by 64 KiB of filler; the report must name that
    // length.
    QTest::newRow("length past the limit") << QByteArray::fromHex("61FFFFFF7F") + QByteArray(64 * 1024, 'x')
                                           << u"Некорректный запрос: длина сообщения 2147483647 байт"_s;
    // Bytes in the Type attribute that the expected report calls not UTF-8, inside an otherwise
    // well-formed request.
    QTest::newRow("not UTF-8") << frame(97, "<?xml version=\"1.0\"?><OperationRequest Type=\"\xEF\xE0\"/>")
                               << u"Некорректный запрос: Запрос не в кодировке UTF-8"_s;
}

void TestSimCrypto::survivesGarbage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    // exchange is called without a type because the rows already hold whole frames, or no frame at
    // all.
    const Answer answer = exchange(m_sim.cryptoPort(), bytes);
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QCOMPARE(answer.type, 96);
    QVERIFY(answer.closed);
    QVERIFY2(answer.firstChildText().startsWith(error), qPrintable(answer.firstChildText()));

    // The service goes on serving.
    const Answer after = list(u"0x80"_s, u"valid"_s);
    QVERIFY2(after.problem.isEmpty(), qPrintable(after.problem));
    QCOMPARE(after.type, 97);
}

void TestSimCrypto::verifiesSignatures_data()
{
    QTest::addColumn<QString>("signer"); // a holder, or "foreign" for a certificate of another authority
    QTest::addColumn<QByteArray>("signedBytes");
    QTest::addColumn<QByteArray>("checked");
    QTest::addColumn<QString>("certificateValid");
    QTest::addColumn<QString>("certificateDescription");
    QTest::addColumn<QString>("signatureValid");

    // "other bytes" checks content that differs in its last byte from what was signed, so the
    // certificate stays valid while the signature does not.
    QTest::newRow("good") << Ivanov << QByteArray("temp key") << QByteArray("temp key") << u"yes"_s
                          << u"Сертификат действителен"_s << u"yes"_s;
    QTest::newRow("other bytes") << Sidorov << QByteArray("temp key") << QByteArray("temp kex") << u"yes"_s
                                 << u"Сертификат действителен"_s << u"no"_s;
    // A certificate from another authority fails the certificate check, yet the signature over the
    // same bytes still holds.
    QTest::newRow("another authority") << u"foreign"_s << QByteArray("temp key") << QByteArray("temp key") << u"no"_s
                                       << u"Сертификат выдан не удостоверяющим центром биржи"_s << u"yes"_s;
    // An attached signature vouches for the bytes it carries, and those only.
    QTest::newRow("attached, the content asked about") << u"attached"_s << QByteArray("temp key")
                                                       << QByteArray("temp key") << u"no"_s
                                                       << u"Сертификат выдан не удостоверяющим центром биржи"_s << u"yes"_s;
    QTest::newRow("attached, other content") << u"attached"_s << QByteArray("temp key") << QByteArray("temp kex")
                                             << u"no"_s << u"Сертификат выдан не удостоверяющим центром биржи"_s
                                             << u"no"_s;
}

void TestSimCrypto::verifiesSignatures()
{
    QFETCH(QString, signer);
    QFETCH(QByteArray, signedBytes);
    QFETCH(QByteArray, checked);
    QFETCH(QString, certificateValid);
    QFETCH(QString, certificateDescription);
    QFETCH(QString, signatureValid);

    // Both "foreign" and "attached" signatures come from foreignSignature, and only "foreign" asks
    // for a detached one.
    const bool foreign = signer == u"foreign" || signer == u"attached";
    QString signatureText;
    if (foreign) {
        signatureText = foreignSignature(signedBytes, signer == u"foreign" ? CMS_DETACHED : 0);
        QVERIFY(!signatureText.isEmpty());
    } else {
        // The same holder passwords as in signsWithTheHoldersKey's data rows.
        const QString password = signer == Ivanov ? u"ivanov-cs"_s : u"petrov-cs"_s;
        // Uses sign()'s default signing time, which is checked at the end.
        const Answer signedAnswer = sign(signer, password, signedBytes);
        QVERIFY2(signedAnswer.problem.isEmpty(), qPrintable(signedAnswer.problem));
        signatureText = signedAnswer.text(u"Signature"_s);
    }

    const Answer answer = exchange(m_sim.cryptoPort(), 99,
                                   requestXml(u"verify"_s, {{u"Content"_s, base64(checked)},
                                                            {u"Signature"_s, signatureText},
                                                            {u"ReturnCertType"_s, u"xml"_s}}));
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QCOMPARE(answer.type, 99);
    QCOMPARE(answer.root.attribute(u"Type"_s), u"verify"_s);
    // The foreign certificate's subject carries the same holder name as the "good" row, so both
    // foreign rows expect that name.
    QCOMPARE(oidValue(answer.root.firstChildElement(u"Certificate"_s).firstChildElement(u"Subject"_s), u"2.5.4.3"_s),
             foreign ? Ivanov : signer);
    QCOMPARE(answer.text(u"CertificateValid"_s), certificateValid);
    QCOMPARE(answer.text(u"CertificateValidDescription"_s), certificateDescription);
    QCOMPARE(answer.text(u"SignatureValid"_s), signatureValid);
    // Only the service's own signatures have a time to check; the default from sign() comes back
    // with leading zeros.
    if (!foreign)
        QCOMPARE(answer.text(u"SigningTime"_s), u"2024-03-05T09:07:03Z"_s);
}

void TestSimCrypto::envelopsForTheAuthority()
{
    // A UTF-8 subscriber record with non-ASCII text, which the service signs and then envelops for
    // the authority.
    const QByteArray subscriber = u"<Subscriber><Name>ОАО «Металлург»</Name></Subscriber>"_s.toUtf8();
    const Answer answer = exchange(m_sim.cryptoPort(), 100,
                                   requestXml(u"envelopSubscriber"_s, {{u"CertificateId"_s, m_ids.value(Ivanov)},
                                                                       {u"Password"_s, u"ivanov-cs"_s},
                                                                       {u"SigningTime"_s, u"2025-12-31T23:59:59Z"_s},
                                                                       {u"Subscriber@Base64"_s, base64(subscriber)}}));
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QCOMPARE(answer.type, 100);
    const QDomElement soap = answer.root.firstChildElement(u"SOAP"_s);
    QCOMPARE(soap.attribute(u"Encoding"_s), u"Base64"_s);

    // Only the authority opens it: its key stays in the simulator's state.
    sim::Database db(m_sim.dataDir(), false);
    // sim_ca holds the authority's certificate and key as PEM, and the first row is used.
    QSqlQuery stored = db.exec(u"SELECT certificate_pem, key_pem FROM sim_ca"_s);
    QVERIFY(stored.next());
    const pki::IssuedCertificate authority =
        pki::IssuedCertificate::fromPem(stored.value(0).toByteArray(), stored.value(1).toByteArray());
    QVERIFY(!authority.isNull());
    const QByteArray envelopedDer = fromBase64(soap.text());
    const BioPtr in = readOnlyBio(envelopedDer);
    // The SOAP element's text is Base64 of a DER-encoded CMS structure, which must be of the
    // enveloped-data type.
    const CmsPtr enveloped(d2i_CMS_bio(in.get(), nullptr));
    QVERIFY(enveloped);
    QCOMPARE(OBJ_obj2nid(CMS_get0_type(enveloped.get())), NID_pkcs7_enveloped);
    const BioPtr opened(BIO_new(BIO_s_mem()));
    // Decrypted with the authority's key and certificate into a memory BIO; CMS_BINARY keeps the
    // bytes untranslated.
    QVERIFY(CMS_decrypt(enveloped.get(), authority.key(), authority.x509(), nullptr, opened.get(), CMS_BINARY) == 1);
    char *bytes = nullptr;
    // BIO_get_mem_data points bytes at the BIO's own buffer, which lives as long as opened, and
    // returns its length; the QByteArray below copies it.
    const long size = BIO_get_mem_data(opened.get(), &bytes);

    // The decrypted bytes are themselves a signature that carries the subscriber record, so no
    // content is passed and inner.content must equal the record.
    const Verified inner = verifyAgainst(m_authority.get(), QByteArray(bytes, size), {});
    QVERIFY(inner.ok);
    QCOMPARE(inner.signer, Ivanov);
    QCOMPARE(inner.content, subscriber);
    // The signing time is the one sent in the request, 2025-12-31T23:59:59Z.
    QCOMPARE(inner.signingTime, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC));
}

void TestSimCrypto::makesACertificateRequest()
{
    // createIAP carries the subscriber record as Base64; the answer's IAP element holds a DER
    // certificate request, also Base64.
    const Answer answer = exchange(m_sim.cryptoPort(), 101,
                                   requestXml(u"createIAP"_s, {{u"SOAP@Base64"_s, base64("<Subscriber/>")}}));
    QVERIFY2(answer.problem.isEmpty(), qPrintable(answer.problem));
    QCOMPARE(answer.type, 101);
    QCOMPARE(answer.root.firstChildElement(u"IAP"_s).attribute(u"Encoding"_s), u"Base64"_s);

    const QByteArray der = fromBase64(answer.text(u"IAP"_s));
    // d2i_X509_REQ moves p past what it reads; the request is owned by the unique_ptr and freed
    // with X509_REQ_free.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    const std::unique_ptr<X509_REQ, signature::OpenSslDeleter<X509_REQ_free>> request(
        d2i_X509_REQ(nullptr, &p, long(der.size())));
    QVERIFY(request);
    EVP_PKEY *key = X509_REQ_get0_pubkey(request.get());
    QVERIFY(key);
    // X509_REQ_verify returns 1 only when the request's self-signature matches its own public key.
    QCOMPARE(X509_REQ_verify(request.get(), key), 1);
    // The request is for the signing key; the encryption key is another one.
    QCOMPARE(answer.text(u"SignPublicKey"_s), QString::fromLatin1(signature::publicKeyInfoDer(key).toHex().toUpper()));
    QVERIFY(!answer.text(u"CrptPublicKey"_s).isEmpty());
    // The two keys must differ, so the encryption key cannot be a second copy of the signing key.
    QVERIFY(answer.text(u"CrptPublicKey"_s) != answer.text(u"SignPublicKey"_s));
}

void TestSimCrypto::cardSignsWithItsKey()
{
    // 32 ASCII bytes posted as JSON to the card's HTTP endpoint.
    const QByteArray data = "0123456789ABCDEF0123456789ABCDEF";
    // Local time taken before the call; the stamp is compared with it below.
    const QDateTime before = QDateTime::currentDateTime();
    const HttpAnswer answer = post(m_sim.idCardUrl(), dataJson(data));
    QCOMPARE(answer.status, 200);
    // The status value expected on success, the same value the login test requires of the card.
    QCOMPARE(answer.json.value(u"error"_s).toInt(), 36864);

    const Verified verified = verifyAgainst(m_authority.get(), fromBase64(answer.json.value(u"sig"_s).toString()), data);
    QVERIFY(verified.ok);
    QCOMPARE(verified.signer, Petrova);
    // The reader's wall clock, written as UTC the way the client's own signatures are.
    const QDateTime stamped = QDateTime(verified.signingTime.date(), verified.signingTime.time());
    // One second of slack on either side allows for the stamp's rounding to whole seconds.
    QVERIFY2(stamped >= before.addSecs(-1) && stamped <= QDateTime::currentDateTime().addSecs(1),
             qPrintable(verified.signingTime.toString(Qt::ISODate)));
}

void TestSimCrypto::cardAnswersTheStatusAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("status");

    // A missing data member, data that is not Base64, or a body that is not JSON each give HTTP
    // 400 with status 904.
    QTest::newRow("no data") << QStringList() << QByteArray("{\"date\":\"AAAA\"}") << 400 << 904;
    QTest::newRow("data not base64") << QStringList() << QByteArray("{\"data\":\"не base64\"}") << 400 << 904;
    QTest::newRow("not JSON") << QStringList() << QByteArray("data:AAAA") << 400 << 904;
    // These rows start their own simulator with options that set the status, and in the last row
    // the HTTP status as well.
    QTest::newRow("no card") << QStringList {u"--idcard-status"_s, u"1"_s} << dataJson("x") << 200 << 1;
    QTest::newRow("entry cancelled, HTTP 400") << QStringList {u"--idcard-status"_s, u"804"_s,
                                                               u"--idcard-http-status"_s, u"400"_s}
                                               << dataJson("x") << 400 << 804;
}

void TestSimCrypto::cardAnswersTheStatusAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, body);
    QFETCH(int, httpStatus);
    QFETCH(int, status);

    testsupport::SimProcess own;
    // Rows without options use the shared simulator; own is started only when options are given
    // and is otherwise left unused.
    if (!options.isEmpty())
        QVERIFY2(own.start(options), qPrintable(own.errorString()));
    const HttpAnswer answer = post((options.isEmpty() ? m_sim : own).idCardUrl(), body);
    QCOMPARE(answer.status, httpStatus);
    // toInt(-99) makes a missing or non-integer error field fail the comparison instead of reading
    // as 0.
    QCOMPARE(answer.json.value(u"error"_s).toInt(-99), status);
    // No answer in these rows may carry a signature.
    QVERIFY(!answer.json.contains(u"sig"_s));
}

void TestSimCrypto::loginTakesLocalServiceSignatures_data()
{
    QTest::addColumn<QString>("holder"); // a crypto-service holder, or "card"
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("asTheClientEncodes");
    QTest::addColumn<int>("providerType");
    QTest::addColumn<int>("trader"); // 0: refused

    // Each accepted row names the trader id the login must return; the provider type is sent as
    // the signature's prefix and must come back unchanged.
    QTest::newRow("crypto service, Иванов") << Ivanov << u"ivanov-cs"_s << true << 99999 << 17;
    QTest::newRow("crypto service, Сидоров") << Sidorov << u"petrov-cs"_s << true << 99999 << 25;
    QTest::newRow("identity card, Петрова") << u"card"_s << QString() << true << 424 << 18;
    // The client encodes the service's text form once more; the bare form is no signature of it.
    QTest::newRow("crypto service text not encoded again") << Ivanov << u"ivanov-cs"_s << false << 99999 << 0;
}

void TestSimCrypto::loginTakesLocalServiceSignatures()
{
    QFETCH(QString, holder);
    QFETCH(QString, password);
    QFETCH(bool, asTheClientEncodes);
    QFETCH(int, providerType);
    QFETCH(int, trader);

    soap::SoapClient client;
    // A separate SOAP client aimed at the login service's path on the simulator's base URL.
    QUrl url = m_sim.baseUrl();
    url.setPath(u"/scripts/LoginSrv.dll/soap/ILoginSRV"_s);
    client.setUrl(url);
    const QString ns = sim::LoginService::Namespace;
    auto call = [&](const QString &method, const QList<SoapValue> &parameters) {
        return client.call({ns, method, soap::SoapRequest::defaultAction(ns, method), parameters});
    };
    // The temporary key is the content that both local services sign.
    const QString key = call(u"GetTempKey"_s, {SoapValue::string(u"TempKey"_s, {})}).requiredPart(u"TempKey").toString();
    QVERIFY(!key.isEmpty());

    QString signature;
    if (holder == u"card") {
        // The card signs the key's Latin-1 bytes and must report the success status before its
        // signature is used.
        const HttpAnswer card = post(m_sim.idCardUrl(), dataJson(key.toLatin1()));
        QCOMPARE(card.json.value(u"error"_s).toInt(), 36864);
        signature = card.json.value(u"sig"_s).toString();
    } else {
        // Signed now, as the client does with the server's time: the chain is judged then.
        const Answer signedKey = sign(holder, password, key.toLatin1(),
                                      QDateTime::currentDateTimeUtc().toString(u"yyyy-M-d'T'H:m:s'Z'"_s));
        QVERIFY2(signedKey.problem.isEmpty() && signedKey.type == 98, qPrintable(signedKey.problem));
        const QString textForm = signedKey.text(u"Signature"_s);
        // The client Base64-encodes the service's Signature text once more; the last data row
        // sends the text bare and expects a refusal.
        signature = asTheClientEncodes ? base64(textForm.toLatin1()) : textForm;
    }
    // The login signature is the provider type, then "!!!", then the signature, for example
    // "424!!!" followed by the card's signature.
    signature = QString::number(providerType) + u"!!!"_s + signature;

    soap::SoapResponse answer;
    QString refusal;
    // A refusal arrives as a SoapFault. Its message is kept so that refused rows can compare it
    // and accepted rows can print it.
    try {
        answer = call(u"LoginByElectronicSignature"_s, signatureLoginParameters(key, signature));
    } catch (const soap::SoapFault &fault) {
        refusal = fault.message();
    }
    if (trader == 0) {
        // BadSignature is the refusal text expected when the bare form is sent.
        QCOMPARE(refusal, BadSignature);
        return;
    }
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    // The trader id comes from the AuthorizedUserData part and must match the row's expected
    // trader.
    QCOMPARE(answer.requiredPart(u"AuthorizedUserData").child(u"IDTrader")->toInt(), trader);
    QVERIFY(!answer.requiredPart(u"AuthorizedUserData").child(u"SessionKey")->toString().isEmpty());
    QCOMPARE(answer.requiredPart(u"SignerCertificateData").child(u"ProviderType")->toInt(), providerType);
}

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(TestSimCrypto)
#include "test_sim_crypto.moc"
