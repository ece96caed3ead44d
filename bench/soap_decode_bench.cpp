// Decoding a large SOAP answer (a 100,000-item string array, about 20 MB), plain and
// zlib-compressed, against zlib inflate plus QXmlStreamReader tokenising alone.
#include "bench.h"

#include "soap/envelope_reader.h"
#include "soap/inflate_response.h"

#include <QXmlStreamReader>

#include <zlib.h>

namespace bench {

namespace {

// Matches the SOAP-ENC:arrayType length written in the envelope below, and decode() fails on any
// other count.
constexpr int Items = 100'000;

QByteArray largeAnswer()
{
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>)"
                     R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
                     R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                     R"(xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body>)"
                     R"(<NS1:GetNsiData2Response xmlns:NS1="urn:marl_LoaderIntf-Imarl_Loader"><return href="#1"/>)"
                     R"(<sRezult xsi:type="xsd:string"></sRezult></NS1:GetNsiData2Response>)"
                     R"(<SOAP-ENC:Array id="1" SOAP-ENC:root="0" SOAP-ENC:arrayType="xsd:string[100000]">)";
    // The "&amp;" entity in every item makes both the decoder and the baseline tokeniser resolve
    // an entity in each value.
    const QString text = QStringLiteral("Пшеница продовольственная 3 класса, ГОСТ 9353-2016, урожай &amp; партия ");
    const QByteArray filler = text.toUtf8();
    const QByteArray tail = text.left(40).toUtf8();
    // Each item holds the full filler, its index, a space and the first 40 characters of the
    // filler, so no two items are equal.
    for (int i = 0; i < Items; ++i) {
        xml += "<item xsi:type=\"xsd:string\">";
        xml += filler;
        xml += QByteArray::number(i);
        xml += ' ';
        xml += tail;
        xml += "</item>";
    }
    xml += "</SOAP-ENC:Array></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return xml;
}

// Stops the run with qFatal unless all Items strings come back, so a decoder that returns early
// cannot look fast.
qsizetype decode(QByteArray body)
{
    soap::InflateResponse(body);
    const soap::SoapResponse response = soap::readEnvelope(body);
    const QStringList items = response.result().toStringList();
    if (items.size() != Items)
        qFatal("decoded %lld items", qlonglong(items.size()));
    return items.size();
}

// The least any decoder must do: inflate into a buffer of known size, then tokenise.
qsizetype baseline(const QByteArray &body, qsizetype plainSize, bool compressed)
{
    QByteArray plain;
    if (compressed) {
        // Sized to the known plain length, so uncompress() writes into one allocation and the
        // baseline never grows its buffer.
        plain.resize(plainSize);
        uLongf size = uLongf(plainSize);
        uncompress(reinterpret_cast<Bytef *>(plain.data()), &size, reinterpret_cast<const Bytef *>(body.constData()),
                   uLong(body.size()));
    } else {
        plain = body;
    }
    QXmlStreamReader reader(plain);
    qsizetype tokens = 0;
    // Each token counted is returned and passed to keep(), so the tokenising cannot be dropped as
    // unused work.
    while (!reader.atEnd()) {
        reader.readNext();
        ++tokens;
    }
    return tokens;
}

} // namespace

void soapDecode()
{
    const QByteArray plain = largeAnswer();
    // Both bodies are built once, before any timing, so only decoding is measured.
    const QByteArray compressed = soap::deflateZlib(plain);
    printFigure("soap-decode", "plain-size", double(plain.size()) / (1024 * 1024), "MiB");
    printFigure("soap-decode", "zlib-size", double(compressed.size()) / (1024 * 1024), "MiB");

    // Plain first, then zlib; each form gets its own median ratio over five runs and its own 1.15
    // threshold, and both pass plain.size() so the baseline inflates into an exact-size buffer.
    for (const bool isCompressed : {false, true}) {
        const QByteArray &body = isCompressed ? compressed : plain;
        constexpr int Runs = 5;
        const double ratio = medianRatio(Runs, [&] { keep(decode(body)); },
                                         [&] { keep(baseline(body, plain.size(), isCompressed)); });
        printRatio(isCompressed ? "soap-decode/zlib" : "soap-decode/plain", ratio, 1.15);
    }
}

} // namespace bench
