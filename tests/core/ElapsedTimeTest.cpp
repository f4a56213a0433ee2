// SPDX-License-Identifier: Apache-2.0
#include "core/ElapsedTime.h"
#include "core/SystemClock.h"

#include <gtest/gtest.h>

using namespace velmora;

// Checks ElapsedMs, which turns the ticks between two clock readings into whole milliseconds at a
// given frequency. The table rows go through one parameterised test that puts the later reading
// c.ticks after a fixed start. A separate test repeats the check over spans of one and ten years
// at SystemClock::Frequency.
struct ElapsedCase
{
    qint64 ticks;
    qint64 frequency;
    qint64 expectedMs;
};

class ElapsedMsTest : public ::testing::TestWithParam<ElapsedCase>
{};

TEST_P(ElapsedMsTest, RoundsToNearestWithHalvesToEven)
{
    const auto &c = GetParam();
    const qint64 start = 123'456'789;
    EXPECT_EQ(ElapsedMs(start + c.ticks, start, c.frequency), c.expectedMs);
}

// The last row has the end before the start: -2.5 goes to the even -2, where rounding halves away
// from zero would give -3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElapsedMsTest,
    ::testing::Values(ElapsedCase{25'000, 10'000'000, 2},   // 2.5 -> 2
                      ElapsedCase{35'000, 10'000'000, 4},   // 3.5 -> 4
                      ElapsedCase{15'000, 10'000'000, 2},   // 1.5 -> 2
                      ElapsedCase{25'001, 10'000'000, 3},   // just above the half
                      ElapsedCase{24'999, 10'000'000, 2},
                      ElapsedCase{0, 10'000'000, 0},
                      ElapsedCase{2'100'000, 10'000'000, 210},
                      ElapsedCase{2'110'000, 10'000'000, 211},
                      ElapsedCase{3'579'545, 3'579'545, 1000}, // an old PC timer frequency
                      ElapsedCase{-25'000, 10'000'000, -2}));

TEST(ElapsedMs, StaysExactOverAYearAtTheRealFrequency)
{
    const qint64 f = SystemClock::Frequency;
    const qint64 year = 366LL * 24 * 3600 * f;
    const qint64 start = 7'000'000'000LL;
    EXPECT_EQ(ElapsedMs(start + year + 5'000, start, f), 366LL * 24 * 3600 * 1000 + 0); // +0.5 ms -> even
    // The year's milliseconds are an even number, so the tie at 1.5 goes up to 2.
    EXPECT_EQ(ElapsedMs(start + year + 15'000, start, f), 366LL * 24 * 3600 * 1000 + 2);
    const qint64 tenYears = 10 * year;
    EXPECT_EQ(ElapsedMs(start + tenYears + 10'000, start, f), 10 * 366LL * 24 * 3600 * 1000 + 1);
}
