#include "FrameQueue.h"

#include "FrameSchedule.h"

namespace velmora::sim {

FrameQueue::FrameQueue(qint64 intervalMs)
    : m_intervalMs(intervalMs)
{
}

quint64 FrameQueue::add(const Passage &passage)
{
    const FrameSchedule schedule(passage, m_intervalMs);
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
        next.timeMs = FrameSchedule(event.passage, m_intervalMs).timeOf(next.index);
        m_heap.push(next);
    }
    return event;
}

} // namespace velmora::sim
