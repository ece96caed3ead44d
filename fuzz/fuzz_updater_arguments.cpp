// Any argument list given to the updater is read or refused with a user error; what is
// accepted keeps its promises: a version fit for a folder name, an http(s) link, an absolute
// folder, a port that fits, and no password taken from the command line.
#include "platform/user_error.h"
#include "updater/updater_arguments.h"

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
    // Items separated by NUL bytes, as they lie in a process's argument block.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList arguments;
    for (const QByteArray &item : bytes.split('\0'))
        arguments.append(QString::fromUtf8(item));
    if (bytes.isEmpty())
        arguments.clear();

    updater::UpdaterInvocation invocation;
    try {
        invocation = updater::parseUpdaterArguments(arguments);
    } catch (const platform::UserError &error) {
        check(!error.message().isEmpty());
        return 0;
    }
    if (invocation.command != updater::UpdaterCommand::Update)
        return 0;
    const updater::UpdaterArguments &parsed = invocation.arguments;
    check(updater::isSafeVersion(parsed.actVersion) && updater::isSafeVersion(parsed.curVersion));
    check(!parsed.actVersion.contains(u'/') && !parsed.actVersion.contains(u"..") && parsed.actVersion != u".");
    const QString scheme = parsed.downloadUrl.scheme();
    check((scheme == u"http" || scheme == u"https") && !parsed.downloadUrl.host().isEmpty());
    check(parsed.initialDir.startsWith(u'/') && parsed.initialDir.endsWith(u'/'));
    check(!parsed.initialDir.split(u'/').contains(QStringLiteral("..")));
    check(parsed.language == u"ru" || parsed.language == u"en");
    // The password item was a placeholder or "-": no other text of it survives.
    const QString passwordItem = arguments.value(arguments.size() - 4);
    check(passwordItem == u"-" ? parsed.passwordOnStdin : passwordItem.trimmed().isEmpty());
    return 0;
}
