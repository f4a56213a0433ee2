// SPDX-License-Identifier: Apache-2.0
#include "SystemClock.h"

#include <ctime>

namespace velmora {

SystemClock::SystemClock(qint64 zoneRecheckMs)
    : m_zoneRecheckTicks(zoneRecheckMs * (Frequency / 1000))
    , m_zoneCheckedAt(0)
{}

qint64 SystemClock::counter() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * Frequency + ts.tv_nsec / 100;
}

QDateTime SystemClock::now() const
{
    const qint64 ticks = counter();
    if (!m_zoneChecked.load(std::memory_order_relaxed)
        || ticks - m_zoneCheckedAt.load(std::memory_order_relaxed) >= m_zoneRecheckTicks) {
        // Reloads the zone only when TZ or the file it names has changed.
        tzset();
        m_zoneCheckedAt.store(ticks, std::memory_order_relaxed);
        m_zoneChecked.store(true, std::memory_order_relaxed);
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    tm local{};
    // localtime_r() uses the zone glibc holds and, unlike localtime(), does not look it up.
    if (!localtime_r(&seconds, &local))
        return QDateTime::currentDateTime();
    const qint64 ms = static_cast<qint64>(seconds) * 1000 + ts.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, static_cast<int>(local.tm_gmtoff));
}

} // namespace velmora
