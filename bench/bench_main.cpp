#include "bench.h"

#include <QApplication>

#include <cstring>
#include <functional>
#include <utility>

int main(int argc, char *argv[])
{
    // The editor scenarios build real windows; without a display they go off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::pair<const char *, std::function<void()>> scenarios[] = {
        {"soap-decode", bench::soapDecode},
        {"packet-decode", bench::packetDecode},
        {"editor-build", bench::editorBuild},
        {"dropdown-open", bench::dropdownOpen},
        {"editor-scale", bench::editorScale},
        {"view-page", bench::viewPage},
        {"view-scale", bench::viewScale},
        {"startup", bench::startup},
        {"memory-idle", bench::memoryIdle},
        {"draft-save", bench::draftSave},
        {"draft-restore", bench::draftRestore},
        {"typing-latency", bench::typingLatency},
    };
    // With arguments, only the scenarios named run.
    for (const auto &[name, run] : scenarios) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], name) == 0;
        if (wanted)
            run();
    }
    // A missed goal shows in the exit status too, for scripts that run the bench.
    return bench::missedGoals() == 0 ? 0 : 1;
}
