// SPDX-License-Identifier: Apache-2.0
#include "MonotonicClock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace velmora::sim {

namespace {

// Reads the system clocks in nanoseconds and sleeps towards a deadline in slices. Each round of
// sleepUntil() tests the stop flag, then the time, then sleeps until the deadline or 100 ms ahead,
// whichever is nearer.
constexpr qint64 kNsPerSecond = 1000000000;
constexpr qint64 kStopCheckNs = 100000000;

qint64 Read(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

} // namespace

qint64 MonotonicClock::nowNs()
{
    return Read(CLOCK_MONOTONIC);
}

Instant MonotonicClock::now()
{
    Instant t;
    t.monotonicNs = Read(CLOCK_MONOTONIC);
    t.realtimeNs = Read(CLOCK_REALTIME);
    return t;
}

bool MonotonicClock::sleepUntil(qint64 deadlineNs, const std::atomic<bool> &stop)
{
    for (;;) {
        // Tested before the deadline, so a set stop gives false even when the deadline has passed.
        if (stop.load())
            return false;
        const qint64 now = nowNs();
        if (now >= deadlineNs)
            return true;
        const qint64 until = std::min(deadlineNs, now + kStopCheckNs);
        const timespec ts {static_cast<time_t>(until / kNsPerSecond),
                           static_cast<long>(until % kNsPerSecond)};
        // The wake-up time is absolute, so a sleep broken by a signal goes on with the same ts and
        // does not last longer.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            if (stop.load())
                return false;
        }
    }
}

} // namespace velmora::sim
