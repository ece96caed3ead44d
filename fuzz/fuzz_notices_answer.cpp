// The notices service's answers: any envelope is read without a crash, and the text the
// notices window would show keeps the service's lines, an empty line between each two, and
// is empty exactly when the service's text is blank.
#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/user_error.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString response;
    try {
        noticeboard::takeNoticesAnswer(soap::readEnvelope(bytes), response);
    } catch (const platform::UserError &) {
        return 0;
    }
    const QString shown = noticeboard::noticesDisplayText(response);
    check(shown.isEmpty() == response.trimmed().isEmpty());
    if (!shown.isEmpty()) {
        const QStringList lines = response.split(u'\n');
        const QStringList shownLines = shown.split(u'\n');
        check(shownLines.size() == 2 * lines.size() - 1);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = lines.at(i);
            if (line.endsWith(u'\r'))
                line.chop(1);
            check(shownLines.at(2 * i) == line);
            if (i > 0)
                check(shownLines.at(2 * i - 1).isEmpty());
        }
    }
    check(!noticeboard::noticesErrorText(response, 503).isEmpty());
    return 0;
}
