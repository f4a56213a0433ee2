// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Passage.h"

#include <queue>
#include <vector>

namespace velmora::sim {

struct FrameEvent
{
    qint64 timeMs = 0;
    quint64 passageId = 0; // order of add(), from 0
    Passage passage;
    qint64 index = 0; // frame number within the passage
    qint64 count = 0; // frames of the passage
    [[nodiscard]] bool isFirst() const { return index == 0; }
    [[nodiscard]] bool isLast() const { return index == count - 1; }
};

// The frames of all slots merged in order of time (equal times in order of add()), so one loop
// can pace every slot. Holds one entry per unfinished passage, so an endless scenario stays small.
class FrameQueue
{
public:
    explicit FrameQueue(qint64 intervalMs);
    // Slot n repeats its frames every intervalsMs[n - 1] ms (the last one for slots beyond).
    explicit FrameQueue(std::vector<qint64> intervalsMs);

    quint64 add(const Passage &passage);
    [[nodiscard]] bool empty() const { return m_heap.empty(); }
    [[nodiscard]] qint64 nextTimeMs() const { return m_heap.top().timeMs; } // not when empty()
    FrameEvent pop(); // not when empty()

private:
    struct Later
    {
        bool operator()(const FrameEvent &a, const FrameEvent &b) const
        {
            return a.timeMs != b.timeMs ? a.timeMs > b.timeMs : a.passageId > b.passageId;
        }
    };

    [[nodiscard]] qint64 intervalOf(int slot) const;

    std::vector<qint64> m_intervalsMs;
    quint64 m_nextId = 0;
    std::priority_queue<FrameEvent, std::vector<FrameEvent>, Later> m_heap;
};

} // namespace velmora::sim
