// The plain answers of the update service and of the bid loader (WriteLot, GetNsiData,
// GetViewBidCount): any envelope is read without a crash, its parts through every typed
// reader the services use agree with each other, a number a server wrote reads back from
// the client's own spelling, and strings and string lists written back read the same.
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"
#include "soap/server_number.h"

#include <QLocale>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace {

// Stops the run, naming the check that failed.
void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

template <typename T, typename Read>
std::optional<T> tolerated(Read read)
{
    try {
        return read();
    } catch (const platform::UserError &error) {
        check(!error.message().isEmpty());
        return std::nullopt;
    }
}

// The parts written as a server would write them, read back.
QList<SoapValue> roundTrip(const QList<SoapValue> &parts)
{
    const QByteArray xml = soap::writeEnvelope({u"urn:fuzz"_s, u"AnswerResponse"_s, QString(), parts});
    return soap::readEnvelope(xml).parts;
}

void checkNumbers(const SoapValue &part)
{
    const std::optional<qint64> integer = tolerated<qint64>([&] { return part.toInteger(); });
    const std::optional<int> small = tolerated<int>([&] { return part.toInt(); });
    if (small)
        check(integer == qint64(*small));
    else if (integer)
        check(*integer < std::numeric_limits<int>::min() || *integer > std::numeric_limits<int>::max());

    (void)tolerated<bool>([&] { return part.toBool(); });

    const std::optional<double> number = soap::readServerNumber(part.text());
    if (number) {
        check(std::isfinite(*number));
        check(tolerated<double>([&] { return part.toDouble(); }) == number);
        // The client's own spelling of the number, and the server's with a comma, read back exactly.
        const QString written = QString::number(*number, 'g', QLocale::FloatingPointShortest);
        check(soap::readServerNumber(written) == number);
        QString withComma = written;
        check(soap::readServerNumber(withComma.replace(u'.', u',')) == number);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    soap::SoapResponse response;
    try {
        response = soap::readEnvelope(xml);
    } catch (const platform::UserError &error) {
        check(!error.message().isEmpty() || dynamic_cast<const soap::SoapFault *>(&error));
        return 0;
    }
    (void)tolerated<bool>([&] { return response.result().toBool(); });

    QList<SoapValue> strings;
    for (const SoapValue &part : std::as_const(response.parts)) {
        check(response.part(part.name()) != nullptr);
        checkNumbers(part);
        for (const SoapValue &item : part.children())
            checkNumbers(item);
        strings.append(SoapValue::string(u"s"_s, part.toString()));
        strings.append(SoapValue::stringArray(u"a"_s, part.toStringList()));
    }
    const QList<SoapValue> again = roundTrip(strings);
    check(again.size() == strings.size());
    for (qsizetype i = 0; i < again.size(); i += 2) {
        check(again.at(i).toString() == soap::xmlSafeText(strings.at(i).toString()));
        QStringList safeList = strings.at(i + 1).toStringList();
        for (QString &item : safeList)
            item = soap::xmlSafeText(item);
        check(again.at(i + 1).toStringList() == safeList);
    }
    return 0;
}
