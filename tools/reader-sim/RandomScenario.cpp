// SPDX-License-Identifier: Apache-2.0
#include "RandomScenario.h"

#include "ReaderFrame.h"
#include "core/TagId.h"

#include <algorithm>

namespace velmora::sim {

// Makes up an endless run of passages from a fixed pool of distinct tags. Each slot has its next
// start, and next() serves the slot with the earliest one, then moves that start past the passage
// just made. The draws all go through uniform() on one seeded generator, so their order is part of
// the result: an added or moved draw changes what a seed gives.
RandomScenario::RandomScenario(int slotCount, quint64 seed, qint64 gapMs, qint64 followMs)
    : m_rng(seed)
    , m_gapMs(std::max<qint64>(gapMs, 0))
    , m_followMs(std::max<qint64>(followMs, 0))
{
    while (m_pool.size() < kPoolSize) {
        const qint64 tag = TagIdOf(uniform(1, TagPrefixOf(TagIdMax)), uniform(1, TagNumberMask));
        if (std::find(m_pool.begin(), m_pool.end(), tag) == m_pool.end())
            m_pool.push_back(tag);
    }
    // A tag is free only if its busy time ends before the start, and the first start can be 0, so
    // -1 frees every tag.
    m_tagBusyUntil.assign(m_pool.size(), -1);
    // Staggered first starts, so the slots do not run in lock step.
    for (int s = 0; s < std::max(slotCount, 1); ++s)
        m_nextStart.push_back(uniform(0, m_gapMs));
    m_lastTag.assign(m_nextStart.size(), 0);
}

Passage RandomScenario::next()
{
    const auto earliest = std::min_element(m_nextStart.begin(), m_nextStart.end());
    Passage p;
    p.slot = static_cast<int>(earliest - m_nextStart.begin()) + 1;
    p.startMs = *earliest;
    p.dwellMs = uniform(kMinDwellMs, kMaxDwellMs);

    // Starts never go back, so a tag busy until before this start is free from here on.
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < m_pool.size(); ++i) {
        if (m_tagBusyUntil[i] < p.startMs && m_pool[i] != m_lastTag[size_t(p.slot - 1)])
            free.push_back(i);
    }
    if (free.empty()) // only with more slots than pooled tags
        free.push_back(static_cast<std::size_t>(p.slot - 1) % m_pool.size());
    const std::size_t pick
        = free[static_cast<std::size_t>(uniform(0, static_cast<qint64>(free.size()) - 1))];
    p.tagId = m_pool[pick];
    m_tagBusyUntil[pick] = p.startMs + p.dwellMs;

    m_lastTag[size_t(p.slot - 1)] = m_followMs > 0 ? p.tagId : 0;
    // With m_followMs at 0, no number is drawn for the choice. Otherwise about half the passages
    // are followed within m_followMs; the rest leave a gap of one to two times m_gapMs.
    const bool follow = m_followMs > 0 && uniform(0, 1) == 1;
    *earliest
        = p.startMs + p.dwellMs + (follow ? uniform(0, m_followMs) : m_gapMs + uniform(0, m_gapMs));
    return p;
}

qint64 RandomScenario::uniform(qint64 low, qint64 high)
{
    const auto range = static_cast<quint64>(high - low) + 1;
    // Draws from the limit up are thrown away, or the low remainders would come up more often. If
    // the generator's highest value were 15 and the range 10, the limit would be 10 and 10 to 15
    // would be drawn again.
    const quint64 limit = std::mt19937_64::max() - std::mt19937_64::max() % range;
    quint64 draw;
    do {
        draw = m_rng();
    } while (draw >= limit);
    return low + static_cast<qint64>(draw % range);
}

} // namespace velmora::sim
