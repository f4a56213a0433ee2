// SPDX-License-Identifier: Apache-2.0
#include "FrameQueue.h"

#include "FrameSchedule.h"

#include <algorithm>

namespace velmora::sim {

// Merges the frames of many passages into one stream by time. The heap holds just the next frame
// of each passage: add() puts in frame 0, and pop() puts in the following one until the last is
// out.
FrameQueue::FrameQueue(qint64 intervalMs)
    : m_intervalsMs {intervalMs}
{
}

FrameQueue::FrameQueue(std::vector<qint64> intervalsMs)
    : m_intervalsMs(intervalsMs.empty() ? std::vector<qint64> {20} : std::move(intervalsMs))
{
}

qint64 FrameQueue::intervalOf(int slot) const
{
    // Slots count from 1, and lower numbers are taken as 1. With intervals {20, 50}, slot 5 gets
    // 50.
    const auto i = static_cast<std::size_t>(std::max(slot, 1) - 1);
    return m_intervalsMs[std::min(i, m_intervalsMs.size() - 1)];
}

quint64 FrameQueue::add(const Passage &passage)
{
    const FrameSchedule schedule(passage, intervalOf(passage.slot));
    const quint64 id = m_nextId++;
    m_heap.push({schedule.firstMs(), id, passage, 0, schedule.count()});
    return id;
}

FrameEvent FrameQueue::pop()
{
    const FrameEvent event = m_heap.top();
    m_heap.pop();
    if (!event.isLast()) {
        FrameEvent next = event;
        ++next.index;
        next.timeMs = FrameSchedule(event.passage, intervalOf(event.passage.slot)).timeOf(next.index);
        m_heap.push(next);
    }
    return event;
}

} // namespace velmora::sim
