// What a hostile answer can make the client allocate, measured as the growth of this
// process's peak resident size; it runs alone in its own process so that the peak
// belongs to the one call under test.
#include "soap/soap_client.h"

#include "support/scripted_http_server.h"

#include <QTest>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;
using namespace soap;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedResponse;

class TestEnvelopeMemory : public QObject
{
    Q_OBJECT

private slots:
    void answerOfEmptyElementsIsRefusedWithinBound();
};

namespace {

const QString LoaderNs = u"urn:marl_LoaderIntf-Imarl_Loader"_s;

qint64 peakResidentKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray answerWith(const QByteArray &items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
           R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><SOAP-ENV:Body>)"
           R"(<NS1:GetNsiData1Response xmlns:NS1="urn:marl_LoaderIntf-Imarl_Loader"><return>)"
        + items + "</return></NS1:GetNsiData1Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

SoapRequest nsiRequest()
{
    return {LoaderNs, u"GetNsiData1"_s, SoapRequest::defaultAction(LoaderNs, u"GetNsiData1"_s), {}};
}

} // namespace

void TestEnvelopeMemory::answerOfEmptyElementsIsRefusedWithinBound()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    SoapClient client;
    client.setUrl(server.url(u"/soap/Imarl_Loader"_s));
    client.setResponseHook(inflatingResponseHook());

    // A small call first, so that the network stack's own start-up is not counted.
    server.enqueue(ScriptedResponse::xml(answerWith("<item>70</item>")));
    QCOMPARE(client.call(nsiRequest()).result().toStringList(), QStringList({u"70"_s}));

    constexpr qint64 AnswerBytes = 8 * 1024 * 1024;
    server.enqueue(ScriptedResponse::xml(answerWith(QByteArray("<a/>").repeated(AnswerBytes / 4))));
    const qint64 before = peakResidentKb();
    try {
        client.call(nsiRequest());
        QFAIL("an answer of millions of empty elements must be refused");
    } catch (const platform::UserError &error) {
        QVERIFY2(error.message().contains(u"слишком много элементов"_s), qPrintable(error.message()));
    }
    const qint64 grownMb = (peakResidentKb() - before) / 1024;
    qInfo("peak resident size grew by %lld MB", grownMb);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks in quarantine and pads every block, so the resident
    // size says nothing about what the reader itself holds; the refusal above still counts.
    QSKIP("the resident size is not measured under AddressSanitizer");
#endif
    QVERIFY2(grownMb <= 64, qPrintable(u"grew by %1 MB"_s.arg(grownMb)));
}

QTEST_GUILESS_MAIN(TestEnvelopeMemory)
#include "test_envelope_memory.moc"
