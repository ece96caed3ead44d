// The discovery service's answer: any Menu and Paths texts split into lines and URLs that
// hold no line break or TAB, agree with each other, and read the same when written back.
// An input that looks like XML is taken as the whole SOAP answer instead.
#include "discovery/discovery_answer.h"
#include "soap/envelope_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool hasBreak(const QString &text, bool tabToo)
{
    return text.contains(u'\r') || text.contains(u'\n') || (tabToo && text.contains(u'\t'));
}

void checkAnswer(const QString &menu, const QString &paths)
{
    const QStringList lines = discovery::menuLines(menu);
    for (const QString &line : lines)
        check(!hasBreak(line, false));
    // Written back one per line, the lines come out the same.
    check(discovery::menuLines(lines.join(u'\n') + (lines.isEmpty() ? QString() : QStringLiteral("\n"))) == lines);

    const QList<discovery::Connection> connections = discovery::parseConnections(menu, paths);
    check(connections.size() == lines.size());
    for (qsizetype i = 0; i < connections.size(); ++i) {
        check(connections.at(i).caption == lines.at(i));
        check(connections.at(i).urls == discovery::connectionPaths(paths, int(i)));
        for (const QString &url : connections.at(i).urls)
            check(!hasBreak(url, true));
    }
    check(discovery::connectionPaths(paths, -1).isEmpty());
    check(discovery::connectionPaths(paths, int(discovery::menuLines(paths).size())).isEmpty());
}

QString partText(const soap::SoapResponse &response, QStringView name)
{
    const soap::SoapValue *part = response.part(name);
    return part ? part->toString() : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.startsWith('<')) {
        try {
            const soap::SoapResponse response = soap::readEnvelope(bytes);
            (void)response.result().toBool();
            (void)partText(response, u"Msg");
            checkAnswer(partText(response, u"Menu"), partText(response, u"Paths"));
        } catch (const platform::UserError &) {
        }
        return 0;
    }
    // Menu, a NUL byte, Paths.
    const qsizetype nul = bytes.indexOf('\0');
    const QString menu = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QString paths = nul < 0 ? QString() : QString::fromUtf8(bytes.mid(nul + 1));
    checkAnswer(menu, paths);
    return 0;
}
