// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/RandomScenario.h"

#include <gtest/gtest.h>
#include <set>

using namespace velmora::sim;

namespace {

// Each call to next() moves the scenario on, so a second Draw from the same object continues where
// the first stopped.
std::vector<Passage> Draw(RandomScenario &r, int count)
{
    std::vector<Passage> out;
    for (int i = 0; i < count; ++i)
        out.push_back(r.next());
    return out;
}

} // namespace

TEST(RandomScenario, NeverOverlapsOnASlotAndKeepsTheGapBetweenPassages)
{
    struct Case
    {
        int slotCount;
        quint64 seed;
        // Smallest silence on one slot between the end of a passage and the start of the next; 0
        // lets them touch.
        qint64 gapMs;
    } cases[] = {{1, 1, 600}, {2, 7, 600}, {8, 42, 600}, {8, 3, 250}, {3, 99, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.slotCount << " slots, seed " << c.seed << ", gap " << c.gapMs);
        RandomScenario r(c.slotCount, c.seed, c.gapMs);
        const std::vector<Passage> ps = Draw(r, 600);
        // A set drops duplicates, so the size check below fails if the pool holds the same tag
        // twice.
        const std::set<qint64> pool(r.tagPool().begin(), r.tagPool().end());
        EXPECT_EQ(pool.size(), std::size_t(RandomScenario::kPoolSize));

        // Slots count from 1, hence one entry more than there are slots. The pointers lead into
        // ps, which is not changed after the draw.
        std::vector<const Passage *> lastOnSlot(c.slotCount + 1, nullptr);
        std::set<int> slotsUsed;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const Passage &p = ps[i];
            ASSERT_GE(p.slot, 1);
            ASSERT_LE(p.slot, c.slotCount);
            slotsUsed.insert(p.slot);
            EXPECT_TRUE(pool.count(p.tagId)) << p.tagId;
            EXPECT_GT(p.tagId, 0);
            EXPECT_GE(p.dwellMs, RandomScenario::kMinDwellMs);
            EXPECT_LE(p.dwellMs, RandomScenario::kMaxDwellMs);
            if (i > 0) {
                EXPECT_GE(p.startMs, ps[i - 1].startMs) << "passages come in order of start";
            }
            if (const Passage *prev = lastOnSlot[p.slot]) {
                // If the previous passage ended at 1300 and the gap is 600, the next one on this
                // slot may start at 1900 at the earliest.
                EXPECT_GE(p.startMs, prev->startMs + prev->dwellMs + c.gapMs) << "passage " << i;
            }
            lastOnSlot[p.slot] = &p;
        }
        // No slot may be left out over the 600 draws; the seeds are fixed, so the outcome does not
        // vary between runs.
        EXPECT_EQ(slotsUsed.size(), std::size_t(c.slotCount));

        // One tag is never in two readers' fields at the same time.
        for (std::size_t i = 0; i < ps.size(); ++i) {
            // Stopping at the first passage that starts after this one has ended is enough because
            // starts never go backwards, as checked above. The comparison includes equality, so a
            // tag may not start elsewhere in the very millisecond it ends here.
            for (std::size_t j = i + 1;
                 j < ps.size() && ps[j].startMs <= ps[i].startMs + ps[i].dwellMs; ++j) {
                EXPECT_NE(ps[i].tagId, ps[j].tagId) << "passages " << i << " and " << j;
            }
        }
    }
}

TEST(RandomScenario, TheSameSeedGivesTheSameScenarioAndAnotherSeedAnother)
{
    RandomScenario a(8, 1234, 600);
    RandomScenario b(8, 1234, 600);
    // Differs from the other two in the seed alone.
    RandomScenario c(8, 1235, 600);
    const auto pa = Draw(a, 50);
    EXPECT_EQ(pa, Draw(b, 50));
    EXPECT_NE(pa, Draw(c, 50));
}

// With a follow time, about half of the passages on a slot are followed by another tag within
// it, the rest keep the gap; a tag never follows itself.
TEST(RandomScenario, FollowersAreOtherTagsWithinTheFollowTime)
{
    // Four slots, seed 5, a gap of 600 ms and a follow time of 150 ms.
    RandomScenario r(4, 5, 600, 150);
    const std::vector<Passage> ps = Draw(r, 2000);
    std::vector<const Passage *> lastOnSlot(5, nullptr);
    int followed = 0;
    int apart = 0;
    for (const Passage &p : ps) {
        if (const Passage *prev = lastOnSlot[p.slot]) {
            // Silence between the two passages, counted from the end of the previous one; negative
            // would mean an overlap.
            const qint64 gap = p.startMs - (prev->startMs + prev->dwellMs);
            ASSERT_GE(gap, 0);
            // There is no middle ground: a silence of 151 to 599 ms lands in the other branch and
            // fails there.
            if (gap <= 150) {
                ++followed;
                EXPECT_NE(p.tagId, prev->tagId);
            } else {
                ++apart;
                EXPECT_GE(gap, 600);
            }
        }
        lastOnSlot[p.slot] = &p;
    }
    // With all four slots in use, 2000 passages give 1996 silences, since the first on each slot
    // has none before it. Half would be 998, so 800 leaves room for chance on both sides.
    EXPECT_GT(followed, 800);
    EXPECT_GT(apart, 800);
}
