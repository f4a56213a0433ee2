// SPDX-License-Identifier: Apache-2.0
#include "StallWatch.h"

#include <ctime>

namespace velmora::measure {

// Logs the moments when the owner's event loop ran late. The constructor takes a first time and a
// first set of thread figures; each tick compares its own with those stored, writes a line if the
// gap is long enough, and stores its own for the next.
double MonotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

StallWatch::StallWatch(QObject *owner, std::FILE *out)
    : m_out(out)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, owner, [this] { tick(); });
    m_last = MonotonicMs();
    m_lastTimes = ThreadTimes::read(m_times);
    m_timer.start();
}

StallWatch::~StallWatch()
{
    std::fclose(m_out);
    if (m_times >= 0)
        ::close(m_times);
}

void StallWatch::tick()
{
    const double now = MonotonicMs();
    const ThreadTimes times = ThreadTimes::read(m_times);
    // The gap includes the timer's own 10 ms: a tick 60 ms after the last is logged as 60.0, not
    // 50.0.
    if (now - m_last >= 50.0) {
        timespec wall {};
        clock_gettime(CLOCK_REALTIME, &wall);
        std::fprintf(m_out, "%.3f\t%lld\t%.1f", now,
                     static_cast<long long>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000,
                     now - m_last);
        PrintStallShares(m_out, m_lastTimes, times, now - m_last);
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
    m_last = now;
    m_lastTimes = times;
}

} // namespace velmora::measure
