// The client of the identity-card signing service against a scripted loopback service:
// what is sent, how each answer is read, and what the user reads when there is no answer.
#include "signature/uIdCardPostRequestManager.h"
#include "signature/uIdCardStringSignIMPL.h"
#include "signature/uIdCardStringSignINTF.h"
#include "signature/zlmSSVCore.h"
#include "support/scripted_http_server.h"
#include "support/user_error_text.h"

#include "platform/user_error.h"

#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

namespace {

// This is the path the client posts to. URLs are built from it on whatever port the scripted
// server takes.
const QString ServicePath = u"/sign_kta_cms"_s;
// This failure text appears whenever no usable signature comes back: the body is unreadable, the
// signature is missing or empty, or the status is not one whose body is read.
const QString NoSignature = u"Не удалось получить выработанную подпись"_s;

// Wraps a body as a JSON answer with the given HTTP status, which is 200 unless stated.
ScriptedResponse jsonAnswer(const QByteArray &body, int status = 200)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    response.body = body;
    return response;
}

// An address on which nothing listens: a port just given back by a listener.
QUrl deadAddress()
{
    // The probe closes before the URL is built, so nothing listens on the port it names. An empty
    // QUrl stands for a failed listen, and the caller checks it with isValid.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return QUrl();
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(ServicePath));
}

} // namespace

class TestIdCard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the program sets it: the decimal comma shows in the time-out text.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void answers_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("failure");

        // The success status is accepted both as a number and as text. On success the sig member
        // becomes the signature and no error is raised.
        QTest::newRow("status as number") << 200 << QByteArray(R"({"error": 36864, "sig": "X"})") << u"X"_s << QString();
        QTest::newRow("status as text") << 200 << QByteArray(R"({"error": "36864", "sig": "X"})") << u"X"_s << QString();
        QTest::newRow("no card") << 200 << QByteArray(R"({"error": 1})") << QString() << u"Нет карты"_s;
        QTest::newRow("text with a no-break space")
            << 200 << QByteArray(R"({"error": "903"})") << QString() << u"ЭЦП вычислена позже, чем 300\u00A0с"_s;
        QTest::newRow("undocumented status")
            << 200 << QByteArray(R"({"error": 9999})") << QString() << u"Неизвестная ошибка, код 9999"_s;
        // A status that is missing or null is reported as code -99, even when a signature is
        // present.
        QTest::newRow("no status") << 200 << QByteArray("{}") << QString() << u"Неизвестная ошибка, код -99"_s;
        QTest::newRow("null status")
            << 200 << QByteArray(R"({"error": null, "sig": "X"})") << QString() << u"Неизвестная ошибка, код -99"_s;
        // Text that does not parse as an integer gives the conversion message instead of the
        // unknown-code text.
        QTest::newRow("status not a number")
            << 200 << QByteArray(R"({"error": "9000h"})") << QString() << u"«9000h» не является допустимым целым числом"_s;
        // A success status alone is not enough: the signature must be present and not empty.
        QTest::newRow("success without signature") << 200 << QByteArray(R"({"error": 36864})") << QString() << NoSignature;
        QTest::newRow("success with empty signature")
            << 200 << QByteArray(R"({"error": 36864, "sig": ""})") << QString() << NoSignature;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>OK</html>") << QString() << NoSignature;
        QTest::newRow("empty body") << 200 << QByteArray() << QString() << NoSignature;
        // The service refuses with 400 and says why in the body ...
        QTest::newRow("400 keeps its body") << 400 << QByteArray(R"({"error": 804})") << QString() << u"Отменен ввод пароля"_s;
        // ... but any other failing status is not read, whatever it carries.
        QTest::newRow("500 says nothing") << 500 << QByteArray(R"({"error": 804})") << QString() << NoSignature;
        QTest::newRow("redirect not followed")
            << 302 << QByteArray(R"({"error": 36864, "sig": "X"})") << QString() << NoSignature;
    }

    void answers()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, signature);
        QFETCH(QString, failure);

        ScriptedHttpServer service;
        QVERIFY(service.listen());
        ScriptedResponse response = jsonAnswer(body, httpStatus);
        // The Location points back at the same server. The single recorded request shows that the
        // client did not follow it.
        if (httpStatus == 302)
            response.headers.append({"Location", service.url(u"/elsewhere"_s).toEncoded()});
        service.enqueue(response);

        QString signatureText;
        // userErrorText runs the call and returns the user-facing error it raised, or an empty
        // string when there was none, so success rows expect an empty failure.
        QCOMPARE(testsupport::userErrorText([&] { signature::IdCardSignString(u"QUJD"_s, service.url(ServicePath).toString(), signatureText); }),
                 failure);
        QCOMPARE(signatureText, signature);
        // There is exactly one request per signing, whatever the answer, so nothing is retried.
        QCOMPARE(service.requests().size(), 1);
    }

    // The edges of the ranges that share a text, and the codes outside the usual run.
    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");

        const QString chainDefaults =
            u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"_s;
        // 212 and 213 share one text, as do 919 and 926. The neighbours 217, 918, 927, 943 and 944
        // show where the texts change.
        QTest::newRow("212") << 212 << chainDefaults;
        QTest::newRow("213") << 213 << chainDefaults;
        QTest::newRow("217") << 217
                             << u"Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой signedData\u00A0CMS"_s;
        QTest::newRow("918") << 918 << u"Отменено подтверждение списка запрашиваемых разрешений"_s;
        QTest::newRow("919") << 919 << u"Не удалось загрузить CRL"_s;
        QTest::newRow("926") << 926 << u"Не удалось загрузить CRL"_s;
        QTest::newRow("927") << 927 << u"Отменено подтверждение отсутствия роли в СОК"_s;
        QTest::newRow("943") << 943 << u"Не удалось найти роль в СОК"_s;
        QTest::newRow("944") << 944 << u"Не удалось получить СОК при шифровании"_s;
        QTest::newRow("963") << 963 << u"Не удалось хэшировать байт данных в контекст ЭЦП"_s;
        // 964 lies just past 963 and gets the unknown-code text, as 0 does.
        QTest::newRow("964") << 964 << u"Неизвестная ошибка, код 964"_s;
        // Codes far outside the usual run still have texts of their own.
        QTest::newRow("25538") << 25538 << u"Неверный PIN 1"_s;
        QTest::newRow("-1") << -1 << u"Неверный PIN 2"_s;
        QTest::newRow("0") << 0 << u"Неизвестная ошибка, код 0"_s;
    }

    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(signature::IdCardStatusText(status), text);
    }

    void requestCarriesTheDataWhole()
    {
        ScriptedHttpServer service;
        QVERIFY(service.listen());
        service.enqueue(jsonAnswer(R"({"error": 36864, "sig": "S"})"));

        // Only the colon after the member's name separates; the value keeps its own, and
        // text beyond ASCII travels as UTF-8.
        signature::TIdCardPostRequestManager manager(service.url(ServicePath).toString());
        QString answer;
        // The part before the first colon names the JSON member. Everything after it, further
        // colons and the equals sign included, becomes the member's value.
        manager.SendRequestAndReceiveResponse(u"data:a:b::c=Ключ"_s, answer);
        QCOMPARE(answer, uR"({"error": 36864, "sig": "S"})"_s);

        QCOMPARE(service.requests().size(), 1);
        const testsupport::RecordedRequest request = service.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, ServicePath.toUtf8());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        const QByteArray expected = u"{\"data\":\"a:b::c=Ключ\"}"_s.toUtf8();
        QCOMPARE(request.body, expected);
        // Content-Length counts UTF-8 bytes, and the Cyrillic text makes that count larger than
        // its number of characters.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(expected.size()));
        // requestJson gives back the body just sent, as text.
        QCOMPARE(manager.requestJson(), QString::fromUtf8(expected));
    }

    void noAnswer_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("reason");

        // Each scenario fails below HTTP with its own reason, wrapped in the same message frame.
        QTest::newRow("nothing listening") << u"dead"_s << u"служба не запущена или не принимает соединения"_s;
        QTest::newRow("connection dropped") << u"drop"_s << u"служба закрыла соединение, не ответив"_s;
        QTest::newRow("no answer in time") << u"slow"_s << u"служба не ответила за 0,3 с"_s;
        QTest::newRow("answer too large") << u"large"_s << u"ответ службы больше 1024 КБ"_s;
    }

    // Failures below HTTP name the address, so that the user can see which service to start.
    void noAnswer()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, reason);

        ScriptedHttpServer service;
        QVERIFY(service.listen());
        QUrl url = service.url(ServicePath);
        if (scenario == u"dead") {
            url = deadAddress();
            QVERIFY(url.isValid());
        } else if (scenario == u"drop") {
            // The default response applies to every request, so the connection is dropped without
            // an answer.
            service.setDefaultResponse(ScriptedResponse::drop());
        } else if (scenario == u"slow") {
            ScriptedResponse late = jsonAnswer(R"({"error": 36864, "sig": "X"})");
            // The answer is delayed by ten seconds, against the 300 ms time-out set below.
            late.delayMs = 10'000;
            service.enqueue(late);
        } else if (scenario == u"large") {
            // kMaxAnswerBytes spaces inside the JSON make the answer larger than that count by the
            // length of the JSON around them.
            const QByteArray padding(signature::TIdCardPostRequestManager::kMaxAnswerBytes, ' ');
            service.enqueue(jsonAnswer(R"({"error": 36864, "sig": "X")" + padding + '}'));
        }

        signature::TIdCardPostRequestManager manager(url.toString());
        // Short only where the time-out is the point: a loaded machine may be slow elsewhere.
        if (scenario == u"slow")
            manager.setTimeoutMs(300);
        QString answer;
        // The message names the URL exactly as the manager was given it, followed by the row's
        // reason.
        QCOMPARE(testsupport::userErrorText([&] { manager.SendRequestAndReceiveResponse(u"data:QUJD"_s, answer); }),
                 u"Не удалось обратиться к службе подписи идентификационной картой по адресу %1: %2"_s.arg(url.toString(),
                                                                                                         reason));
        // A failure leaves no partial answer behind.
        QVERIFY(answer.isEmpty());
    }

    void unusableAddressIsNamed_data()
    {
        QTest::addColumn<QString>("address");
        // The rows cover a scheme other than HTTP, an http URL with no host, and text that is not
        // a URL. Each one is quoted back exactly as given.
        QTest::newRow("other scheme") << u"file:///tmp/sign_kta_cms"_s;
        QTest::newRow("no host") << u"http:///sign_kta_cms"_s;
        QTest::newRow("not an address") << u"127.0.0.1 8084"_s;
    }

    void unusableAddressIsNamed()
    {
        QFETCH(QString, address);
        QString signatureText;
        QCOMPARE(testsupport::userErrorText([&] { signature::IdCardSignString(u"QUJD"_s, address, signatureText); }),
                 u"Неверный адрес службы подписи идентификационной картой: «%1»"_s.arg(address));
    }

    // The login signs on its worker thread, where no network object of the GUI thread may
    // be used.
    void signsOnAWorkerThread()
    {
        ScriptedHttpServer service;
        QVERIFY(service.listen());
        service.enqueue(jsonAnswer(R"({"error": 36864, "sig": "W"})"));
        const QString url = service.url(ServicePath).toString();

        QString signatureText;
        QString failure;
        // failure and signatureText are written by reference on the worker and read only after
        // finished has fired.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            failure = testsupport::userErrorText([&] { signature::IdCardSignString(u"QUJD"_s, url, signatureText); });
        }));
        QSignalSpy finished(worker.get(), &QThread::finished);
        worker->start();
        // QSignalSpy::wait runs the test thread's event loop until the worker finishes.
        QVERIFY(finished.wait(60'000));
        QCOMPARE(failure, QString());
        QCOMPARE(signatureText, u"W"_s);
    }

    // A stopped login worker does not wait for the user to finish at the card reader.
    void interruptedWorkerStopsWaiting()
    {
        ScriptedHttpServer service;
        QVERIFY(service.listen());
        ScriptedResponse late = jsonAnswer(R"({"error": 36864, "sig": "W"})");
        // The delay is long, so the worker can end only through the interruption and not by
        // getting the answer.
        late.delayMs = 20'000;
        service.enqueue(late);
        const QString url = service.url(ServicePath).toString();

        QString signatureText;
        QString failure;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            failure = testsupport::userErrorText([&] { signature::IdCardSignString(u"QUJD"_s, url, signatureText); });
        }));
        QSignalSpy received(&service, &ScriptedHttpServer::requestReceived);
        QSignalSpy finished(worker.get(), &QThread::finished);
        worker->start();
        // Waiting for the request makes the interruption land while the client waits for the
        // answer, not before it connects.
        QVERIFY(received.wait(60'000));
        worker->requestInterruption();
        QVERIFY(finished.wait(60'000));
        // The interrupted call raises this error and leaves no signature.
        QCOMPARE(failure, u"Операция прервана"_s);
        QVERIFY(signatureText.isEmpty());
    }

    void signerStampsTheCardType()
    {
        QTemporaryDir dir;
        signature::SignatureSettings settings;
        settings.containersFolder = dir.filePath(u"containers"_s);
        settings.storeFolder = dir.filePath(u"store"_s);
        settings.trustFolder = dir.filePath(u"trust"_s);
        settings.avestLibraryPath.clear();
        for (const QString &folder : {settings.containersFolder, settings.storeFolder, settings.trustFolder})
            QDir().mkpath(folder);

        ScriptedHttpServer service;
        QVERIFY(service.listen());
        service.enqueue(jsonAnswer(R"({"error": "36864", "sig": "MIIBsignature=="})"));

        signature::TSimpleSignVerify signer(settings);
        signer.setIdCardReaderURL(service.url(ServicePath).toString());
        const QByteArray key = QByteArrayLiteral("temporary key");
        QString encoded;
        int providerType = 0;
        // The signer sends the key Base64-encoded as the data member, returns the sig text as the
        // encoded signature, and sets providerType.
        signer.SignByIDCard(key, encoded, providerType, QDateTime::currentDateTime());
        QCOMPARE(providerType, 424);
        QCOMPARE(encoded, u"MIIBsignature=="_s);
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(service.requests().first().body, "{\"data\":\"" + key.toBase64() + "\"}");
    }
};

QTEST_GUILESS_MAIN(TestIdCard)
#include "test_idcard.moc"
