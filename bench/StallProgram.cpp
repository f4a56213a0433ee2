// SPDX-License-Identifier: Apache-2.0
// Stops a program now and then, as a loaded machine or a slow disk would hold it up: SIGSTOP,
// a wait of MIN to MAX ms, SIGCONT, then EVERY_MIN to EVERY_MAX ms until the next. Each stall is
// written to LOG as "start end" in ms on CLOCK_MONOTONIC (the clock of the simulator's truth).
//
// Usage: bench_stall --pid PID --log FILE [--stall-ms 50..150] [--every-ms 1000..3000] [--seed S]
// Ends when the program does, or on SIGTERM/SIGINT (leaving it running).
#include "BenchPosix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include <sys/types.h>

namespace {

double MonotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void SleepMs(long ms)
{
    timespec ts {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !g_stop.load()) { }
}

bool Range(const std::string &text, long *low, long *high)
{
    const auto dots = text.find("..");
    if (dots == std::string::npos)
        return false;
    *low = std::atol(text.substr(0, dots).c_str());
    *high = std::atol(text.substr(dots + 2).c_str());
    return *low > 0 && *high >= *low;
}

struct Options
{
    pid_t pid = 0;
    const char *logPath = nullptr;
    long stallLow = 50, stallHigh = 150, everyLow = 1000, everyHigh = 3000;
    unsigned long seed = 1;
};

// False when the command line is wrong (said on stderr).
bool ParseOptions(int argc, char **argv, Options &o)
{
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--pid" && hasValue)
            o.pid = static_cast<pid_t>(std::atol(argv[++i]));
        else if (a == "--log" && hasValue)
            o.logPath = argv[++i];
        else if (a == "--stall-ms" && hasValue)
            usage = !Range(argv[++i], &o.stallLow, &o.stallHigh);
        else if (a == "--every-ms" && hasValue)
            usage = !Range(argv[++i], &o.everyLow, &o.everyHigh);
        else if (a == "--seed" && hasValue)
            o.seed = std::strtoul(argv[++i], nullptr, 10);
        else
            usage = true;
    }
    if (usage || o.pid <= 0 || !o.logPath) {
        std::fprintf(stderr,
                     "usage: bench_stall --pid PID --log FILE [--stall-ms MIN..MAX] "
                     "[--every-ms MIN..MAX] [--seed S]\n");
        return false;
    }
    return true;
}

// Stalls the program until told to stop or it is gone, each stall logged; says how many.
void StallNowAndThen(const Options &o, std::FILE *log)
{
    std::mt19937 random(static_cast<unsigned>(o.seed));
    long stalls = 0;
    double total = 0;
    while (!g_stop.load()) {
        SleepMs(std::uniform_int_distribution<long>(o.everyLow, o.everyHigh)(random));
        if (g_stop.load())
            break;
        const long ms = std::uniform_int_distribution<long>(o.stallLow, o.stallHigh)(random);
        const double start = MonotonicMs();
        if (kill(o.pid, SIGSTOP) != 0)
            break;
        // The program must go on even if this one is told to stop mid-stall.
        timespec ts {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
        kill(o.pid, SIGCONT);
        const double end = MonotonicMs();
        std::fprintf(log, "%.3f %.3f\n", start, end);
        std::fflush(log);
        ++stalls;
        total += end - start;
    }
    std::printf("%ld stalls, %.0f ms in all\n", stalls, total);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    std::FILE *log = std::fopen(options.logPath, "w");
    if (!log) {
        std::perror(options.logPath);
        return 1;
    }
    StopOnSignals();
    StallNowAndThen(options, log);
    std::fclose(log);
    return 0;
}
