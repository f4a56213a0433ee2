// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora::report {

// Items 0..count-1 made on several threads at once and taken one after the other, in order:
// pieces of passages.csv formatted on both cores and written in order. A thread that has made
// its item goes on to the next instead of waiting for its turn to take it; the made items wait
// in `slotCount` slots, item i in slot i % slotCount, which item i + slotCount gets once item i
// is taken.
class OrderedWork
{
public:
    using Step = std::function<void(std::size_t item, std::size_t slot)>;

    // `make` may run on several threads at once, each on its own slot; `take` runs on one
    // thread at a time, for the items in order, each after its `make`.
    OrderedWork(std::size_t count, std::size_t slotCount, Step make, Step take);

    // Makes and takes items; returns once every item is taken.
    void run();
    // Makes items and never takes one, for a thread that joins late: returns once no item is
    // left to start, or on stop(). A thread in run() takes what it makes.
    void help();
    // No item is started after this: for when the thread that would take them cannot, so that
    // a helper waiting for a slot does not wait for ever.
    void stop();

private:
    // Makes the next item if there is one and its slot is free; false when not.
    bool makeNext(std::unique_lock<std::mutex> &guard);
    // Takes the made items that are next in order, unless another thread is taking.
    void takeMade(std::unique_lock<std::mutex> &guard);

    const std::size_t m_count;
    const std::size_t m_slots;
    const Step m_make;
    const Step m_take;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_nextToMake = 0;
    std::size_t m_nextToTake = 0;
    bool m_taking = false;
    bool m_stopped = false;
    std::vector<bool> m_made; // by slot: its item is made and not yet taken
};

} // namespace velmora::report
