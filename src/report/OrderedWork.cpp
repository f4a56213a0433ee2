// SPDX-License-Identifier: Apache-2.0
#include "OrderedWork.h"

#include <algorithm>

namespace velmora::report {

// Runs a making step on several threads and a taking step in item order, using a ring of slots
// between them. One mutex guards the counters and flags but is let go during both steps, and a
// change to them wakes the waiting threads. At least one slot is kept, since slots are found by
// remainder.
OrderedWork::OrderedWork(std::size_t count, std::size_t slotCount, Step make, Step take)
    : m_count(count)
    , m_slots(std::max<std::size_t>(slotCount, 1))
    , m_make(std::move(make))
    , m_take(std::move(take))
    , m_made(m_slots, false)
{
}

bool OrderedWork::makeNext(std::unique_lock<std::mutex> &guard)
{
    // With 3 slots and item 4 next to take, items 4 to 6 may start; item 7 would overwrite slot 1,
    // still item 4's.
    if (m_stopped || m_nextToMake == m_count || m_nextToMake >= m_nextToTake + m_slots)
        return false;
    const std::size_t item = m_nextToMake++;
    guard.unlock();
    m_make(item, item % m_slots);
    guard.lock();
    m_made[item % m_slots] = true;
    m_changed.notify_all();
    return true;
}

void OrderedWork::takeMade(std::unique_lock<std::mutex> &guard)
{
    while (!m_taking && m_nextToTake < m_count && m_made[m_nextToTake % m_slots]) {
        // Set before the lock is released, this keeps other threads from taking the same item.
        m_taking = true;
        const std::size_t item = m_nextToTake;
        guard.unlock();
        m_take(item, item % m_slots);
        guard.lock();
        m_made[item % m_slots] = false;
        ++m_nextToTake;
        m_taking = false;
        m_changed.notify_all();
    }
}

void OrderedWork::run()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        takeMade(guard);
        // After a stop, items already started are still taken before run() returns.
        if (m_nextToTake == m_count || (m_stopped && m_nextToTake == m_nextToMake))
            return;
        // Nothing to take and nothing to make: another thread is making the next item, or
        // taking, which frees a slot.
        if (!makeNext(guard))
            m_changed.wait(guard);
    }
}

void OrderedWork::help()
{
    std::unique_lock guard(m_lock);
    while (!m_stopped && m_nextToMake < m_count) {
        if (!makeNext(guard))
            m_changed.wait(guard);
    }
}

void OrderedWork::stop()
{
    const std::lock_guard guard(m_lock);
    m_stopped = true;
    m_changed.notify_all();
}

} // namespace velmora::report
