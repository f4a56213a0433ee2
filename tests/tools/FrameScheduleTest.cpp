// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/FrameSchedule.h"
#include "reader-sim/FrameQueue.h"

#include <gtest/gtest.h>

using namespace velmora::sim;

// Frames go out at start + i * interval, and one that falls exactly at the end of the dwell still
// counts. A dwell of 95 at 20 ms gives 95 / 20 + 1 = 5 frames, a dwell of 100 gives 6.
TEST(FrameSchedule, SendsFromTheStartEveryIntervalWhileWithinTheDwell)
{
    struct Case
    {
        qint64 start, dwell, interval;
        std::vector<qint64> times;
    } cases[] = {
        {1000, 0, 20, {1000}},
        {1000, 19, 20, {1000}},
        {1000, 20, 20, {1000, 1020}},
        {1000, 95, 20, {1000, 1020, 1040, 1060, 1080}},
        {1000, 100, 20, {1000, 1020, 1040, 1060, 1080, 1100}},
        {500, 100, 30, {500, 530, 560, 590}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.dwell << " " << c.interval);
        const FrameSchedule s(c.start, c.dwell, c.interval);
        std::vector<qint64> times;
        for (qint64 i = 0; i < s.count(); ++i)
            times.push_back(s.timeOf(i));
        EXPECT_EQ(times, c.times);
        // The last time is that of the last frame, not the end of the dwell: 1080 for the dwell of
        // 95, not 1095.
        EXPECT_EQ(s.lastMs(), c.times.back());
    }
    // 60000 / 20 + 1.
    EXPECT_EQ(FrameSchedule(0, 60000, 20).count(), 3001);
}

TEST(FrameQueue, MergesTheSlotsInOrderOfTimeAndEqualTimesInOrderOfAdding)
{
    FrameQueue q(20);
    // The passages a and c share slot 1 and overlap; the queue merges by time alone and does not
    // mind.
    const Passage a {0xA, 1, 0, 40}; // 0 20 40
    const Passage b {0xB, 2, 20, 25}; // 20 40
    const Passage c {0xC, 1, 30, 0}; // 30
    q.add(a);
    q.add(b);
    q.add(c);

    struct Seen
    {
        qint64 time;
        qint64 tag;
        qint64 index;
        bool last;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;
    while (!q.empty()) {
        // Read before pop(), which removes the event it describes.
        const qint64 next = q.nextTimeMs();
        const FrameEvent e = q.pop();
        EXPECT_EQ(e.timeMs, next);
        seen.push_back({e.timeMs, e.passage.tagId, e.index, e.isLast()});
    }
    // At 20 and again at 40 the tag 0xA precedes 0xB because it was added first.
    const std::vector<Seen> expected = {
        {0, 0xA, 0, false}, {20, 0xA, 1, false}, {20, 0xB, 0, false},
        {30, 0xC, 0, true}, {40, 0xA, 2, true},  {40, 0xB, 1, true},
    };
    EXPECT_EQ(seen, expected);
}
