// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Passage.h"

#include <random>
#include <vector>

namespace velmora::sim {

// An endless, reproducible stream of passages in order of start: on each slot one at a time,
// consecutive ones at least gapMs apart (end of one dwell to the next start), so a reader with a
// shorter presence time-out sees every one as a passage of its own. With followMs, half of the
// passages are followed instead by another tag 0 to followMs after they end, as tags that pass
// a reader close together. Tags come from a small pool, and a tag is never in two readers'
// fields at once.
class RandomScenario
{
public:
    static constexpr int kPoolSize = 12;
    static constexpr qint64 kMinDwellMs = 60;
    static constexpr qint64 kMaxDwellMs = 1500;

    RandomScenario(int slotCount, quint64 seed, qint64 gapMs, qint64 followMs = 0);

    [[nodiscard]] Passage next();
    [[nodiscard]] const std::vector<qint64> &tagPool() const { return m_pool; }

private:
    // Inclusive range; done by hand because std distributions differ between libraries and the
    // same seed must give the same scenario everywhere.
    qint64 uniform(qint64 low, qint64 high);

    std::mt19937_64 m_rng;
    qint64 m_gapMs;
    qint64 m_followMs;
    std::vector<qint64> m_pool;
    std::vector<qint64> m_tagBusyUntil; // parallel to m_pool
    std::vector<qint64> m_nextStart; // [slot - 1]
    std::vector<qint64> m_lastTag; // [slot - 1], the tag a follower must differ from
};

} // namespace velmora::sim
