#pragma once

#include "Clock.h"

namespace velmora {

// CLOCK_MONOTONIC in 100 ns ticks: fine enough for milliseconds, and the elapsed-time product
// (ticks * 1000) stays inside 64 bits for decades.
class SystemClock final : public Clock
{
public:
    static constexpr qint64 Frequency = 10'000'000;
    qint64 counter() const override;
    qint64 frequency() const override { return Frequency; }
    QDateTime now() const override;
};

} // namespace velmora
