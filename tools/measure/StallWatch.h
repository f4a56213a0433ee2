// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ThreadTimes.h"

#include <QObject>
#include <QTimer>
#include <cstdio>

namespace velmora::measure {

// Milliseconds on CLOCK_MONOTONIC, the clock of the simulator's truth.
[[nodiscard]] double MonotonicMs();

// Gaps in a thread's event handling: a 10 ms timer on the thread that makes it; every tick that
// comes 50 ms or more after the one before goes to `out` the moment it ends, as
// "CLOCK_MONOTONIC ms, wall-clock ms since the epoch, gap ms" and the thread's shares of the gap
// (PrintStallShares). Owns `out`.
class StallWatch
{
public:
    StallWatch(QObject *owner, std::FILE *out);
    ~StallWatch();
    StallWatch(const StallWatch &) = delete;
    StallWatch &operator=(const StallWatch &) = delete;

private:
    void tick();

    std::FILE *m_out;
    QTimer m_timer;
    double m_last = 0;
    int m_times = ThreadTimes::openForThisThread(); // made on the watched thread
    ThreadTimes m_lastTimes;
};

} // namespace velmora::measure
