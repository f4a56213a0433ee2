// SPDX-License-Identifier: Apache-2.0
// Items made on several threads and taken in order: each taken once, in order, after it was
// made, and no slot given to a new item before its old one was taken.
#include "report/OrderedWork.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

using namespace velmora::report;

namespace {

struct Case
{
    const char *name;
    size_t count;
    size_t slots;
    int runners; // threads in run(); the first is this one
    int helpers; // threads in help(), started after the runners
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class OrderedWorkCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(OrderedWorkCases, TakesEveryItemOnceInOrderAfterItIsMade)
{
    const Case &c = GetParam();
    std::vector<std::atomic<int>> made(c.count);
    std::vector<std::atomic<bool>> slotHeld(c.slots);
    std::vector<size_t> taken;
    std::atomic<int> faults {0};
    OrderedWork work(
        c.count, c.slots,
        [&](size_t item, size_t slot) {
            if (slot != item % c.slots || slotHeld[slot].exchange(true))
                ++faults;
            // Uneven making times, so that items are made out of order.
            if (item % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++made[item];
        },
        [&](size_t item, size_t slot) {
            if (made[item] != 1 || !slotHeld[slot].exchange(false))
                ++faults;
            taken.push_back(item);
        });
    std::vector<std::thread> threads;
    for (int i = 1; i < c.runners; ++i)
        threads.emplace_back([&] { work.run(); });
    for (int i = 0; i < c.helpers; ++i)
        threads.emplace_back([&] { work.help(); });
    work.run();
    for (std::thread &t : threads)
        t.join();

    EXPECT_EQ(faults, 0);
    ASSERT_EQ(taken.size(), c.count);
    for (size_t i = 0; i < c.count; ++i)
        ASSERT_EQ(taken[i], i);
}

INSTANTIATE_TEST_SUITE_P(, OrderedWorkCases,
                         ::testing::Values(Case {"none", 0, 4, 2, 1}, Case {"one", 1, 4, 2, 1},
                                           Case {"alone", 50, 4, 1, 0},
                                           Case {"twoRunners", 200, 4, 2, 0},
                                           Case {"runnerAndHelper", 200, 4, 1, 1},
                                           Case {"oneSlot", 60, 1, 2, 1},
                                           Case {"manyThreads", 300, 3, 3, 3}));

TEST(OrderedWork, StopReleasesAHelperWhoseSlotsNobodyTakes)
{
    std::atomic<int> made {0};
    std::atomic<int> taken {0};
    OrderedWork work(
        10, 2, [&](size_t, size_t) { ++made; }, [&](size_t, size_t) { ++taken; });
    std::thread helper([&] { work.help(); });
    // Bounded, so that a helper that never fills its slots fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (made < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(made, 2) << "the helper did not fill both slots";
    work.stop(); // the helper waits for a slot: this must wake it
    helper.join();
    EXPECT_EQ(made, 2);
    work.run(); // nothing is started after stop(); what was made is taken
    EXPECT_EQ(taken, 2);
}

} // namespace
