#include "core/SystemClock.h"

#include <gtest/gtest.h>
#include <thread>

using namespace velmora;

TEST(SystemClock, CounterIsMonotonicAtItsStatedFrequency)
{
    SystemClock clock;
    const qint64 a = clock.counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const qint64 b = clock.counter();
    EXPECT_GE(b - a, clock.frequency() / 50); // at least 20 ms of ticks
    EXPECT_LT(b - a, clock.frequency() * 5);
    EXPECT_TRUE(clock.now().isValid());
}
