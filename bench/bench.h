#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

// Median wall time of `runs` calls, in seconds; the median keeps one slow run (another
// process on the machine) from deciding the figure.
template <typename F>
double medianSeconds(int runs, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median of the ratios ours/baseline over `runs` pairs, the two timed one right after the
// other: a burst of load from another process then slows both sides of a pair alike instead
// of one whole series.
template <typename Ours, typename Baseline>
double medianRatio(int runs, Ours &&ours, Baseline &&baseline)
{
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        const double oursSeconds = medianSeconds(1, ours);
        const double baselineSeconds = medianSeconds(1, baseline);
        ratios.push_back(oursSeconds / baselineSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

inline void printRatio(const char *scenario, double measured, double goal)
{
    std::printf("ratio %s %.3f goal <= %.1f\n", scenario, measured, goal);
    std::fflush(stdout);
}

inline void printFigure(const char *scenario, const char *what, double value, const char *unit)
{
    std::printf("info %s %s %.2f %s\n", scenario, what, value, unit);
    std::fflush(stdout);
}

// Keeps the optimiser from dropping work whose result is otherwise unused.
template <typename T>
void keep(const T &value)
{
    asm volatile("" : : "g"(&value) : "memory");
}

// Scenarios, one function each.
void soapDecode();
void packetDecode();
void editorBuild();
void dropdownOpen();
void viewPage();
void startup();

} // namespace bench
