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

// The fastest of `runs` alternating runs of ours against the fastest of the baseline's. For
// work whose time is mostly waiting on the system (starting a process: loading libraries,
// faulting pages in), delays from elsewhere only ever add time and vary more than the work
// itself, so the best run of each side is the steadiest measure of its cost.
template <typename Ours, typename Baseline>
double fastestRatio(int runs, Ours &&ours, Baseline &&baseline)
{
    double oursBest = 0;
    double baselineBest = 0;
    for (int i = 0; i < runs; ++i) {
        const double oursSeconds = medianSeconds(1, ours);
        const double baselineSeconds = medianSeconds(1, baseline);
        oursBest = i == 0 ? oursSeconds : std::min(oursBest, oursSeconds);
        baselineBest = i == 0 ? baselineSeconds : std::min(baselineBest, baselineSeconds);
    }
    return oursBest / baselineBest;
}

// Scenario lines that missed their goal or could not be measured; the program's exit status.
inline int &missedGoals()
{
    static int missed = 0;
    return missed;
}

inline void printRatio(const char *scenario, double measured, double goal)
{
    std::printf("ratio %s %.3f goal <= %g\n", scenario, measured, goal);
    std::fflush(stdout);
    if (!(measured <= goal))
        ++missedGoals();
}

// A scenario that could not measure what it measures says so in place of its ratio.
inline void printFailure(const char *scenario, const char *why)
{
    std::printf("failed %s %s\n", scenario, why);
    std::fflush(stdout);
    ++missedGoals();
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
void viewScale();
void editorScale();
void startup();
void memoryIdle();
void draftSave();
void draftRestore();
void typingLatency();

} // namespace bench
