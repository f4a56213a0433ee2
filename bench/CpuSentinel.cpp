// SPDX-License-Identifier: Apache-2.0
// One sleeper thread pinned to each CPU, waking every 5 ms and doing nothing else. Every gap of
// 50 ms or more between two of its wake-ups goes to FILE as "CLOCK_MONOTONIC ms, wall-clock ms
// since the epoch, gap ms, ms on a CPU, ms waiting for one, the rest, cpu, cpu". A sentinel that
// neither ran nor waited for a CPU, yet woke late, was on a CPU that did not run at all: on a
// virtual machine, a virtual CPU the host held off. Soak runs set these beside the program's
// stalls to tell which CPU stalled.
//
// Usage: bench_cpu_sentinel FILE   (runs until SIGTERM or SIGINT)
#include "BenchPosix.h"
#include "measure/ThreadTimes.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

std::mutex g_out;

void Watch(int cpu, std::FILE *out)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        return;
    const int timesFd = velmora::ThreadTimes::openForThisThread();
    velmora::ThreadTimes last = velmora::ThreadTimes::read(timesFd);
    std::int64_t lastWake = MonotonicNs();
    const timespec every5ms {0, 5000000};
    while (!g_stop.load()) {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &every5ms, nullptr);
        const std::int64_t now = MonotonicNs();
        const velmora::ThreadTimes times = velmora::ThreadTimes::read(timesFd);
        const double gapMs = double(now - lastWake) / 1e6;
        if (gapMs >= 50.0) {
            timespec wall {};
            clock_gettime(CLOCK_REALTIME, &wall);
            const std::lock_guard lock(g_out);
            std::fprintf(out, "%.3f\t%lld\t%.1f", double(now) / 1e6,
                         static_cast<long long>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000,
                         gapMs);
            velmora::PrintStallShares(out, last, times, gapMs);
            std::fputc('\n', out);
            std::fflush(out);
        }
        lastWake = now;
        last = times;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_cpu_sentinel FILE\n");
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 2;
    }
    StopOnSignals();
    std::vector<std::thread> watchers;
    const unsigned cpus = std::thread::hardware_concurrency();
    for (unsigned cpu = 0; cpu < (cpus ? cpus : 1); ++cpu)
        watchers.emplace_back(Watch, int(cpu), out);
    for (std::thread &t : watchers)
        t.join();
    std::fclose(out);
    return 0;
}
