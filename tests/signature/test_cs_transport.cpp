// The crypto service's client over real TCP: a double of the service on loopback reads the
// frames the client sends and answers with frames, whole, in pieces, broken or not at all.
#include "crypto_service_double.h"
#include "cs_answers.h"
#include "signature/crypto_service_client.h"
#include "signature/ctcCryptoINTF.h"
#include "signature/ctcWinsockNetworkManager.h"
#include "signature/zlmSSVCore.h"

#include <QDir>
#include <QTcpServer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace signature;
using cstest::CryptoServiceDouble;
using cstest::ServiceReply;
using cstest::ServiceRequest;

namespace {

// The client functions take the service's address as text, and every call here aims them at the
// double on loopback.
const QString Loopback = u"127.0.0.1"_s;
// These serve as the send and receive time-outs of most calls. Tests that are about waiting pass
// their own values instead.
constexpr int SendTimeOut = 30;
constexpr int ReceiveTimeOut = 30;
// These are the exact texts the client puts into its error string. Tests compare them whole, so
// any change to the client's wording must be repeated here.
const QString ConnectFailure = u"Winsock НЕ удалось установить связь с CryptoServise"_s;
const QString ReceiveFailure = u"НЕ удалось получить пакет от CryptoServise"_s;

// Builds the service's answer to a listing. The list is read as pairs of id and holder, one
// certificate per pair, and a trailing odd item is skipped because the loop needs i + 1 in range.
// For {"A", "Иванов"} the loop runs once, with i = 0. ValidAmount is written as given and is not
// checked against the number of pairs.
QByteArray certificateList(const QStringList &idsAndHolders, int validAmount)
{
    QString body = u"<Certificates ValidAmount=\"%1\">"_s.arg(validAmount);
    for (qsizetype i = 0; i + 1 < idsAndHolders.size(); i += 2)
        body += csanswers::certificate(idsAndHolders[i], idsAndHolders[i + 1]);
    return csanswers::answer(u"privateKeysEnumeration"_s, body + u"</Certificates>"_s);
}

QByteArray signAnswer(const QString &signature)
{
    // The certificate is always ID-7. That is the id the sign calls ask for and the one
    // signRequestCarriesTheData expects back.
    return csanswers::answer(u"sign"_s, csanswers::certificate(u"ID-7"_s, u"Козлов К. К."_s) + u"<Signature>"_s
                                            + signature + u"</Signature>"_s);
}

// The text of the request's element, read back from what the double received.
QString requestValue(const QByteArray &xml, const QString &name)
{
    // Yields the text of the first element with that name anywhere in the document. It yields an
    // empty string when there is none or when the reader stops at an error.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText();
    }
    return {};
}

// A port on which nothing listens (a moment ago something did).
quint16 closedPort()
{
    // The server is destroyed on return, which closes the listener and leaves the port free. A
    // result of 0 stands for a failed listen, and the caller checks for it.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

SignatureSettings settingsIn(const QString &folder)
{
    // Each folder sits under the caller's temporary directory and is created here, so the signer
    // finds all three in place.
    SignatureSettings settings;
    settings.containersFolder = folder + u"/containers"_s;
    settings.storeFolder = folder + u"/store"_s;
    settings.trustFolder = folder + u"/trust"_s;
    settings.avestLibraryPath.clear();
    for (const QString &sub : {settings.containersFolder, settings.storeFolder, settings.trustFolder})
        QDir().mkpath(sub);
    return settings;
}

// One operation of the client, run against the service at the port.
struct Operation
{
    // This is the frame type the double must record for this operation's request.
    // errorReportAnswersAnyRequest compares it.
    int typeCode = 0;
    // Runs the operation against the port and gives back the client's own result. The client's
    // error text is left in error.
    std::function<bool(quint16 port, QString &error)> run;
};

// Any name other than list, sign or verify gets the IAP operation, which is how the "iap" data row
// reaches it.
Operation operationNamed(const QString &name)
{
    if (name == u"list"_s)
        return {97, [](quint16 port, QString &error) {
                    TArrayCertificateInfo list;
                    return CryptoServiceGetCertificateList(list, error, Loopback, port, SendTimeOut, ReceiveTimeOut);
                }};
    if (name == u"sign"_s)
        return {98, [](quint16 port, QString &error) {
                    QByteArray signature;
                    TCertificateInfo certificate;
                    return CryptoServiceSignStream(u"ID-7"_s, "pw", "data", QDateTime(), signature, certificate, error,
                                                   Loopback, port, SendTimeOut, ReceiveTimeOut);
                }};
    if (name == u"verify"_s)
        return {99, [](quint16 port, QString &error) {
                    TVerifyInfo verdict;
                    TCertificateInfo certificate;
                    return CryptoServiceVerifySignature("data", "MIIB", verdict, certificate, error, Loopback, port,
                                                        SendTimeOut, ReceiveTimeOut);
                }};
    return {101, [](quint16 port, QString &error) {
                QByteArray request, signKey, crptKey;
                return CryptoServiceCreateIAPFromStream("<soap/>", request, signKey, crptKey, error, Loopback, port,
                                                        SendTimeOut, ReceiveTimeOut);
            }};
}

} // namespace

class TestCsTransport : public QObject
{
    Q_OBJECT

private slots:
    // The frame cap is a process-wide default that brokenFrames and frameAtTheCapIsRead change, so
    // it is put back before every test function.
    void init() { TWinsockNetworkManager::setDefaultMaxFrameLength(TWinsockNetworkManager::StandardMaxFrameLength); }

    void nothingListening()
    {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        QString error;
        QVERIFY(!operationNamed(u"list"_s).run(port, error));
        QCOMPARE(error, ConnectFailure);

        // The container list goes on without the service's certificates and keeps the reason.
        QTemporaryDir dir;
        // With the client unable to connect, the signer's listing still returns, with no
        // containers, and it keeps the same connect text that the liveness check reports.
        TSimpleSignVerify signer(settingsIn(dir.path()));
        signer.setCryptoPort(port);
        ContainerList containers;
        signer.GetContainerList(containers, TSimpleSignVerify::coListAll);
        QCOMPARE(containers.count(), 0);
        QCOMPARE(signer.cryptoServiceListError(), ConnectFailure);
        bool live = true;
        QString message;
        signer.CheckIsCryptoServiceLive(live, message);
        QVERIFY(!live);
        QCOMPARE(message, ConnectFailure);
    }

    void errorReportAnswersAnyRequest_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *name : {"list", "sign", "verify", "iap"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void errorReportAnswersAnyRequest()
    {
        QFETCH(QString, operation);
        const Operation call = operationNamed(operation);
        CryptoServiceDouble service;
        // Whatever the request, the double answers with a frame of type 96 holding an error
        // report. The client must take the report's text as its error instead of reading the frame
        // as the answer it asked for.
        service.setHandler([](const ServiceRequest &) {
            return ServiceReply::frame(96, csanswers::errorReport(u"Сертификат не найден"_s));
        });
        QString error;
        QVERIFY(!call.run(service.port(), error));
        QCOMPARE(error, u"Сертификат не найден"_s);
        // Exactly one request reaches the service, so the client does not retry after a report.
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(int(service.requests().constFirst().type), call.typeCode);
    }

    void brokenFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("cap");

        // Each row gives the listing a reply that must fail: the type of another operation, a zero
        // length, no bytes at all, fewer than the five header bytes, ten bytes fewer than
        // announced, a body over the cap, and the largest length four header bytes can hold.
        const QByteArray list = certificateList({u"A"_s, u"Иванов"_s}, 1);
        const quint32 standard = TWinsockNetworkManager::StandardMaxFrameLength;
        QTest::newRow("another type") << cstest::framed(98, list) << standard;
        QTest::newRow("length 0") << QByteArray("a\0\0\0\0", 5) << standard;
        QTest::newRow("nothing at all") << QByteArray() << standard;
        QTest::newRow("header cut short") << QByteArray("a\x10\0", 3) << standard;
        QTest::newRow("body cut short") << cstest::framed(97, list).chopped(10) << standard;
        // A whole frame one byte longer than the cap.
        QTest::newRow("over the cap") << cstest::framed(97, list) << quint32(list.size() - 1);
        // Refused from the header: nothing is allocated for the 4 GiB it announces.
        QTest::newRow("the largest length") << QByteArray("a\xff\xff\xff\xff", 5) << standard;
    }

    void brokenFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, cap);
        // The row's cap is set before the client runs, and init restores it for the next row.
        TWinsockNetworkManager::setDefaultMaxFrameLength(cap);
        CryptoServiceDouble service;
        // The rows carry their own headers, built with framed or written by hand, so the reply
        // goes out as raw bytes.
        service.setHandler([bytes](const ServiceRequest &) { return ServiceReply::raw(bytes); });
        QString error;
        QVERIFY(!operationNamed(u"list"_s).run(service.port(), error));
        // Every broken reply ends in the same receive text, so the error does not tell the causes
        // apart.
        QCOMPARE(error, ReceiveFailure);
    }

    void frameAtTheCapIsRead()
    {
        const QByteArray list = certificateList({u"A"_s, u"Иванов"_s}, 1);
        // A cap equal to the body's length must still pass. Together with the "over the cap" row,
        // this pins the limit to the body: an N-byte body is read under cap N and refused under
        // cap N - 1.
        TWinsockNetworkManager::setDefaultMaxFrameLength(quint32(list.size()));
        CryptoServiceDouble service;
        service.setHandler([list](const ServiceRequest &) { return ServiceReply::frame(97, list); });
        QString error;
        QVERIFY2(operationNamed(u"list"_s).run(service.port(), error), qPrintable(error));
    }

    void frameInManyPiecesIsReadWhole()
    {
        CryptoServiceDouble service;
        const QByteArray frame =
            cstest::framed(97, certificateList({u"A-1"_s, u"Иванов И. И."_s, u"B-2"_s, u"Петров П. П."_s}, 3));
        // Three bytes a piece: the header itself arrives in two reads.
        service.setHandler([frame](const ServiceRequest &) { return ServiceReply::inPieces(frame, 3, 1); });
        TArrayCertificateInfo list;
        QString error;
        QVERIFY2(CryptoServiceGetCertificateList(list, error, Loopback, service.port(), SendTimeOut, ReceiveTimeOut),
                 qPrintable(error));
        // On success the client leaves error empty.
        QVERIFY(error.isEmpty());
        // Two certificates arrive although ValidAmount says 3, so the count follows the elements
        // and not the attribute.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].IDCertificate, u"A-1"_s);
        QCOMPARE(list[1].SubjectCommonName, u"Петров П. П."_s);
        // The request: signing certificates, valid only.
        const ServiceRequest request = service.requests().constFirst();
        QCOMPARE(requestValue(request.xml, u"KeyUsageMask"_s), u"0x80"_s);
        QCOMPARE(requestValue(request.xml, u"Restrictions"_s), u"valid"_s);
    }

    void silentServiceTimesOut()
    {
        CryptoServiceDouble service;
        service.setHandler([](const ServiceRequest &) {
            ServiceReply reply;
            reply.silent = true;
            return reply;
        });
        TArrayCertificateInfo list;
        QString error;
        // With a receive time-out of 1 and a double that never answers, the call ends with the
        // receive text instead of hanging.
        QVERIFY(!CryptoServiceGetCertificateList(list, error, Loopback, service.port(), SendTimeOut, 1));
        QCOMPARE(error, ReceiveFailure);
    }

    // A worker asked to stop while the service keeps silent must not sit out its receive
    // time-out (ten minutes in the signer): at program end it would outlive the application.
    void stopRequestEndsASilentExchange()
    {
        // The call would otherwise wait out this time-out. The test passes only if the stop ends
        // it well within 500 ms.
        constexpr int LongReceiveTimeOut = 30;
        CryptoServiceDouble service;
        service.setHandler([](const ServiceRequest &) {
            ServiceReply reply;
            reply.silent = true;
            return reply;
        });
        bool listed = true;
        QString error;
        // The lambda writes listed and error by reference. The scope guard below joins the thread
        // before those locals leave scope.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            TArrayCertificateInfo list;
            listed = CryptoServiceGetCertificateList(list, error, Loopback, service.port(), SendTimeOut,
                                                     LongReceiveTimeOut);
        }));
        worker->start();
        // The guard is declared after worker, so it runs first on exit, including when a QVERIFY
        // returns early. The QThread is therefore never destroyed while it still runs.
        const auto joined = qScopeGuard([&worker] { worker->wait(); });
        // The request is in: the client now waits for the answer.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, 10'000);
        // The request arriving does not prove the client has entered its receive wait. The pause
        // lets it get there, so the stop hits the wait itself.
        QTest::qWait(150);
        QVERIFY(worker->isRunning());

        QElapsedTimer clock;
        clock.start();
        // requestInterruption only sets the thread's flag. Ending within the bound shows that the
        // client's wait checks that flag.
        worker->requestInterruption();
        const bool ended = worker->wait(QDeadlineTimer(5'000));
        const qint64 took = clock.elapsed();
        QVERIFY2(ended, "the exchange did not end when asked to stop");
        QVERIFY2(took < 500, qPrintable(u"took %1 ms to stop"_s.arg(took)));
        // An interrupted exchange reports failure with the same text as any failed receive.
        QVERIFY(!listed);
        QCOMPARE(error, ReceiveFailure);
    }

    void signRequestCarriesTheData()
    {
        CryptoServiceDouble service;
        service.setHandler([](const ServiceRequest &) { return ServiceReply::frame(98, signAnswer(u"MIIBsig"_s)); });
        QByteArray signature;
        TCertificateInfo certificate;
        QString error;
        // "пароль" in Windows-1251.
        QVERIFY2(CryptoServiceSignStream(u"ID-7"_s, "\xef\xe0\xf0\xee\xeb\xfc", "abc",
                                         QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), Qt::UTC), signature, certificate,
                                         error, Loopback, service.port(), SendTimeOut, ReceiveTimeOut),
                 qPrintable(error));
        QCOMPARE(signature, QByteArray("MIIBsig"));
        QCOMPARE(certificate.IDCertificate, u"ID-7"_s);

        const ServiceRequest request = service.requests().constFirst();
        QCOMPARE(int(request.type), 98);
        QCOMPARE(requestValue(request.xml, u"CertificateId"_s), u"ID-7"_s);
        // The password bytes arrive in the request as text, so the client converts them from that
        // encoding before writing the XML.
        QCOMPARE(requestValue(request.xml, u"Password"_s), u"пароль"_s);
        // The signing time is written in UTC, without zero padding of its fields.
        QCOMPARE(requestValue(request.xml, u"SigningTime"_s), u"2024-3-5T9:7:3Z"_s);
        // The data travels Base64-encoded: "abc" becomes "YWJj".
        QCOMPARE(requestValue(request.xml, u"Content"_s), u"YWJj"_s);
    }

    void certificateRequestIsDecoded()
    {
        CryptoServiceDouble service;
        service.setHandler([](const ServiceRequest &) {
            // The IAP element declares Base64 content, and the client hands back the decoded
            // bytes. The two keys come back as the raw text of their elements.
            return ServiceReply::frame(101, csanswers::answer(u"createIAP"_s,
                                                              u"<IAP Encoding=\"Base64\">UkVRVUVTVA==</IAP>"
                                                              "<SignPublicKey>04AA</SignPublicKey>"
                                                              "<CrptPublicKey>04BB</CrptPublicKey>"_s));
        });
        QByteArray request, signKey, crptKey;
        QString error;
        QVERIFY2(CryptoServiceCreateIAPFromStream("<soap/>", request, signKey, crptKey, error, Loopback, service.port(),
                                                  SendTimeOut, ReceiveTimeOut),
                 qPrintable(error));
        QCOMPARE(request, QByteArray("REQUEST"));
        QCOMPARE(signKey, QByteArray("04AA"));
        QCOMPARE(crptKey, QByteArray("04BB"));
        // The SOAP input is sent Base64-encoded, just as the Content of a sign request is.
        QCOMPARE(requestValue(service.requests().constFirst().xml, u"SOAP"_s), u"PHNvYXAvPg=="_s);
    }

    // ---- the signer over the real client ----

    void signerListsTheServiceCertificates()
    {
        CryptoServiceDouble service;
        service.setHandler([](const ServiceRequest &) {
            // Two certificates in one listing answer, each of which must become one container.
            return ServiceReply::frame(97, certificateList({u"ID-7"_s, u"Козлов К. К."_s, u"ID-8"_s, u"Орлов О. О."_s}, 2));
        });
        QTemporaryDir dir;
        TSimpleSignVerify signer(settingsIn(dir.path()));
        signer.setCryptoPort(service.port());
        ContainerList containers;
        signer.GetContainerList(containers, TSimpleSignVerify::coListWithCert);
        QCOMPARE(containers.count(), 2);
        // The container's text joins the holder with details from the certificate that csanswers
        // builds, and the container name equals that text.
        QCOMPARE(containers.text(0), u"Козлов К. К. на период с 10.01.2024 по 09.01.2025 УЦ Биржи"_s);
        const TContainerInfo *first = containers.info(0);
        QCOMPARE(first->ContainerName(), containers.text(0));
        QCOMPARE(first->FQCN(), u"ID-7"_s);
        // Containers from the service get this provider type and name.
        // batchOfThreeSignedByTheService sets the same pair on its container by hand.
        QCOMPARE(first->ProviderType(), 99999u);
        QCOMPARE(first->ProviderName(), u"Contact"_s);
        QCOMPARE(containers.info(1)->FQCN(), u"ID-8"_s);
        QVERIFY(signer.cryptoServiceListError().isEmpty());

        bool live = false;
        QString message = u"left over"_s;
        // The check must overwrite the message. A successful check leaves it empty instead of
        // keeping the caller's text.
        signer.CheckIsCryptoServiceLive(live, message);
        QVERIFY(live);
        QVERIFY(message.isEmpty());
    }

    // A silent service holds a signer's listing for the signer's own receive time-out; only
    // the login dialog's listing gives up after the listing time-out. Both tell the trader.
    void listingWaitsTheSignersTimeOutOutsideTheDialog_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("signer's listing") << false;
        QTest::newRow("login dialog's listing") << true;
    }

    void listingWaitsTheSignersTimeOutOutsideTheDialog()
    {
        QFETCH(bool, dialog);
        CryptoServiceDouble service;
        service.setHandler([](const ServiceRequest &) {
            ServiceReply reply;
            reply.silent = true;
            return reply;
        });
        // The listing time-out is process-wide, so the guard restores the standard value even if a
        // check fails.
        setCertificateListTimeOut(1);
        const auto restore = qScopeGuard([] { setCertificateListTimeOut(StandardCertificateListTimeOut); });
        QTemporaryDir dir;
        TSimpleSignVerify signer(settingsIn(dir.path()));
        signer.setCryptoPort(service.port());
        // The receive time-out is 3 and the listing time-out is 1. The 2500 ms bound between them
        // tells which of the two ended the wait.
        signer.setCryptoReciveTimeOut(3);
        if (dialog)
            signer.setCryptoServiceLister(listCryptoServiceCertificatesForDialog);
        QElapsedTimer clock;
        clock.start();
        ContainerList containers;
        signer.GetContainerList(containers, TSimpleSignVerify::coListWithCert);
        const qint64 waited = clock.elapsed();
        QCOMPARE(containers.count(), 0);
        // Either way, the listing keeps the same silent-service text as its error.
        QCOMPARE(signer.cryptoServiceListError(), cryptoServiceSilentText());
        if (dialog)
            QVERIFY2(waited < 2500, qPrintable(QString::number(waited)));
        else
            QVERIFY2(waited >= 2500, qPrintable(QString::number(waited)));
    }

    void batchOfThreeSignedByTheService()
    {
        CryptoServiceDouble service;
        // Each signature names the content it was made over.
        service.setHandler([](const ServiceRequest &request) {
            // The handler echoes the request's Content into the signature, so each signature in
            // the result can be traced back to its item.
            return ServiceReply::frame(98, signAnswer(u"SIG-"_s + requestValue(request.xml, u"Content"_s)));
        });
        QTemporaryDir dir;
        TSimpleSignVerify signer(settingsIn(dir.path()));
        signer.setCryptoPort(service.port());
        TContainerInfo container;
        // The container is marked with the service's provider type and name, and the three
        // requests the double receives show that the signer sent the signing there.
        container.setProviderType(TSimpleSignVerify::kCryptoServiceProviderType);
        container.setProviderName(u"Contact"_s);
        container.setFQCN(u"ID-7"_s);
        QString signatures;
        // Items are separated by "@!@!@!". Each item goes out as its own request, and the results
        // are joined with the same separator.
        signer.SignStringArrayByCont(&container, u"пароль"_s, u"первый@!@!@!второй@!@!@!третий"_s, signatures, nullptr,
                                     QDateTime(), false);

        QStringList expected;
        // Each expected item follows the data's path: its bytes are Base64-encoded as the Content,
        // prefixed with "SIG-" by the handler, encoded again, and prefixed with "99999!!!".
        for (const char *item : {"\xef\xe5\xf0\xe2\xfb\xe9", "\xe2\xf2\xee\xf0\xee\xe9", "\xf2\xf0\xe5\xf2\xe8\xe9"})
            expected << u"99999!!!"_s + QString::fromLatin1(("SIG-" + QByteArray(item).toBase64()).toBase64());
        QCOMPARE(signatures, expected.join(u"@!@!@!"_s));
        QCOMPARE(service.requests().size(), 3);
        // The password goes with every request of the batch, not only with the first.
        for (const ServiceRequest &request : service.requests())
            QCOMPARE(requestValue(request.xml, u"Password"_s), u"пароль"_s);
    }
};

QTEST_GUILESS_MAIN(TestCsTransport)
#include "test_cs_transport.moc"
