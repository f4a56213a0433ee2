// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Clock.h"

#include <atomic>

namespace velmora {

// CLOCK_MONOTONIC in 100 ns ticks: fine enough for milliseconds, and the elapsed-time product
// (ticks * 1000) stays inside 64 bits for decades.
//
// The local time keeps the system's time zone as last looked up and looks it up again (TZ,
// /etc/localtime) once every `zoneRecheckMs`: QDateTime::currentDateTime() does it at every
// call, a stat of /etc/localtime each time, which at 100 ticks a second was the tick's largest
// cost.
class SystemClock final : public Clock
{
public:
    static constexpr qint64 Frequency = 10'000'000;
    static constexpr qint64 ZoneRecheckMs = 60'000;

    explicit SystemClock(qint64 zoneRecheckMs = ZoneRecheckMs);

    qint64 counter() const override;
    qint64 frequency() const override { return Frequency; }
    // Local date and time, carried as a fixed offset from UTC: the offset in force at that
    // instant in the zone last looked up.
    QDateTime now() const override;

private:
    qint64 m_zoneRecheckTicks;
    mutable std::atomic<qint64> m_zoneCheckedAt;
    mutable std::atomic<bool> m_zoneChecked {false};
};

} // namespace velmora
