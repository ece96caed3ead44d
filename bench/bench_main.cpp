#include "bench.h"

#include <QCoreApplication>

#include <cstring>
#include <functional>
#include <utility>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::pair<const char *, std::function<void()>> scenarios[] = {
        {"soap-decode", bench::soapDecode},
        {"packet-decode", bench::packetDecode},
    };
    // With arguments, only the scenarios named run.
    for (const auto &[name, run] : scenarios) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], name) == 0;
        if (wanted)
            run();
    }
    return 0;
}
