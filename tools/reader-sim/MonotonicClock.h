// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "TruthWriter.h"

#include <atomic>

namespace velmora::sim {

// Absolute-time pacing on CLOCK_MONOTONIC: each frame waits for its own deadline, so late wake-ups
// never add up into drift.
class MonotonicClock
{
public:
    [[nodiscard]] static qint64 nowNs();
    [[nodiscard]] static Instant now(); // both clocks, read back to back

    // Sleeps until the deadline; false as soon as stop is set (checked at least every 100 ms, so a
    // signal that lands just before the sleep is still noticed quickly).
    static bool sleepUntil(qint64 deadlineNs, const std::atomic<bool> &stop);
};

} // namespace velmora::sim
