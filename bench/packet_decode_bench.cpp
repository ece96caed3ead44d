// Decoding a large data packet as it arrives in a SOAP answer (base64 text): 100,000 rows of
// 20 columns, binary and XML, against base64 decoding plus the least work on the bytes.
#include "bench.h"
#include "resident_memory.h"

#include "server/datapacket_reader.h"
#include "server/datapacket_writer.h"

#include <QDate>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr int Rows = 100'000;

server::DataSet largeDataSet()
{
    using server::FieldType;
    QList<server::FieldDef> fields;
    const auto add = [&fields](const QString &name, FieldType type, int size = 0) {
        server::FieldDef def;
        def.name = name;
        def.type = type;
        def.size = size;
        fields.append(def);
    };
    for (int i = 0; i < 5; ++i)
        add(u"INT_%1"_s.arg(i), FieldType::Integer);
    for (int i = 0; i < 5; ++i)
        add(u"PRICE_%1"_s.arg(i), FieldType::Float);
    for (int i = 0; i < 3; ++i)
        add(u"DATE_%1"_s.arg(i), FieldType::Date);
    for (int i = 0; i < 7; ++i)
        add(u"TEXT_%1"_s.arg(i), FieldType::String, 40);

    const QStringList words = {u"Пшеница"_s, u"продовольственная"_s, u"класс"_s, u"ГОСТ"_s, u"урожай"_s,
                               u"элеватор"_s, u"Минск"_s, u"партия"_s, u"farm"_s, u"lot"_s};
    QRandomGenerator random(20240131);
    server::DataSet data;
    data.setFields(fields);
    for (int row = 0; row < Rows; ++row) {
        const qsizetype r = data.appendRecord();
        for (int f = 0; f < 20; ++f) {
            if (random.bounded(20) == 0)
                continue; // about one value in twenty is null
            if (f < 5) {
                data.setValue(r, f, int(random.bounded(1'000'000)));
            } else if (f < 10) {
                data.setValue(r, f, double(random.bounded(10'000'000)) / 100);
            } else if (f < 13) {
                data.setValue(r, f, QDate(2020, 1, 1).addDays(random.bounded(2000)));
            } else {
                QString text;
                const int length = 10 + random.bounded(21);
                while (text.size() < length)
                    text += words[random.bounded(words.size())] + u' ';
                data.setValue(r, f, text.left(length));
            }
        }
    }
    return data;
}

qsizetype decode(const QByteArray &base64, bool xml)
{
    const QByteArray packet = QByteArray::fromBase64(base64);
    const server::DataSet data = xml ? server::readXmlPacket(packet) : server::readBinaryPacket(packet);
    if (data.recordCount() != Rows)
        qFatal("decoded %lld rows", qlonglong(data.recordCount()));
    return data.recordCount();
}

// The least any decoder must do: take the bytes out of base64, then look at each of them
// once (binary) or tokenise the XML.
quint64 baseline(const QByteArray &base64, bool xml)
{
    const QByteArray packet = QByteArray::fromBase64(base64);
    quint64 sum = 0;
    if (xml) {
        QXmlStreamReader reader(packet);
        while (!reader.atEnd()) {
            reader.readNext();
            ++sum;
        }
    } else {
        for (const char byte : packet)
            sum += uchar(byte);
    }
    return sum;
}

// How far the resident size rose above where it stood while `work` ran, in kB, sampled
// every millisecond from another thread: the kernel's own peak misses memory the allocator
// hands back without unmapping it. The allocator first hands back what it keeps free, so
// that memory freed before does not absorb what the work takes.
template <typename F>
qint64 peakGrowthKilobytes(F &&work)
{
    releaseFreeMemory();
    const qint64 before = residentKilobytes();
    std::atomic<bool> done = false;
    std::atomic<qint64> peak = before;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), residentKilobytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak - before;
}

} // namespace

void packetDecode()
{
    const server::DataSet data = largeDataSet();
    const QByteArray binary = server::writeBinaryPacket(data);
    const QByteArray xml = server::writeXmlPacket(data);
    printFigure("packet-decode", "binary-size", double(binary.size()) / (1024 * 1024), "MiB");
    printFigure("packet-decode", "xml-size", double(xml.size()) / (1024 * 1024), "MiB");

    double memoryRatio = 0;
    for (const bool isXml : {false, true}) {
        const char *form = isXml ? "packet-decode/xml" : "packet-decode/binary";
        const QByteArray base64 = (isXml ? xml : binary).toBase64();
        constexpr int Runs = 5;
        const double ours = medianSeconds(Runs, [&] { keep(decode(base64, isXml)); });
        const double ratio = medianRatio(Runs, [&] { keep(decode(base64, isXml)); },
                                         [&] { keep(baseline(base64, isXml)); });
        printFigure(form, "decode", ours * 1000, "ms");
        printRatio(form, ratio, 1.5);

        // The peak memory of decoding: our packet and data set against the decoded bytes
        // (and the tokeniser) of the baseline. The base64 text is there before either starts.
        const qint64 oursPeak = peakGrowthKilobytes([&] { keep(decode(base64, isXml)); });
        const qint64 baselinePeak = peakGrowthKilobytes([&] { keep(baseline(base64, isXml)); });
        if (oursPeak < 0 || baselinePeak < 0) {
            printFailure("packet-decode-memory", "the peak resident size cannot be reset here");
            return;
        }
        if (baselinePeak == 0) {
            printFailure("packet-decode-memory", "the baseline's peak did not rise");
            return;
        }
        printFigure(form, "peak-memory", double(oursPeak) / 1024, "MiB");
        printFigure(form, "baseline-peak-memory", double(baselinePeak) / 1024, "MiB");
        memoryRatio = std::max(memoryRatio, double(oursPeak) / double(baselinePeak));
    }
    // The larger of the two forms' ratios, so that neither hides behind the other.
    printRatio("packet-decode-memory", memoryRatio, 2);

    const server::DataSet decoded = server::readBinaryPacket(binary);
    printFigure("packet-decode", "decoded-memory", double(decoded.memoryUsage()) / (1024 * 1024), "MiB");
}

} // namespace bench
