// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where a thread's time went, from the kernel's per-thread scheduler figures
// (/proc/thread-self/schedstat: ns on a CPU, ns runnable but waiting for one). Used by the
// stall watches of the soak runs to tell a thread held off the CPUs (the machine is busy) from
// one that ran long (its own work) or slept (blocked, or nothing to do). Plain C++, no Qt.

#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace velmora {

struct ThreadTimes
{
    std::int64_t ranNs = 0;
    std::int64_t waitedNs = 0;
    int cpu = -1; // the CPU the thread was on when read
    bool known = false;

    // Opened by the thread whose times it reads; -1 where the kernel keeps no such figures.
    [[nodiscard]] static int openForThisThread()
    {
        return ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    }

    [[nodiscard]] static ThreadTimes read(int fd)
    {
        ThreadTimes t;
        t.cpu = sched_getcpu();
        char text[96] = {};
        if (fd < 0)
            return t;
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        long long ran = 0;
        long long waited = 0;
        if (n > 0 && std::sscanf(text, "%lld %lld", &ran, &waited) == 2) {
            t.ranNs = ran;
            t.waitedNs = waited;
            t.known = true;
        }
        return t;
    }
};

// The extra columns of a stall line: ms on a CPU, ms waiting for one, and the rest of the gap
// (sleeping or blocked), between the two wake-ups around the gap, then the CPU the thread was on
// before the gap and after it. "-" where not known.
inline void PrintStallShares(std::FILE *out, const ThreadTimes &before, const ThreadTimes &after,
                             double gapMs)
{
    if (!before.known || !after.known) {
        std::fprintf(out, "\t-\t-\t-\t%d\t%d", before.cpu, after.cpu);
        return;
    }
    const double ran = double(after.ranNs - before.ranNs) / 1e6;
    const double waited = double(after.waitedNs - before.waitedNs) / 1e6;
    std::fprintf(out, "\t%.1f\t%.1f\t%.1f\t%d\t%d", ran, waited, gapMs - ran - waited, before.cpu,
                 after.cpu);
}

} // namespace velmora
