// SPDX-License-Identifier: Apache-2.0
#include "core/DateTimeText.h"
#include "core/SystemClock.h"
#include "support/ZoneGuard.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;

namespace {

// Sets TZ for one test and puts the process's own back afterwards.
class ZoneTest : public ::testing::Test
{
protected:
    static void setZone(const char *tz) { test::ZoneGuard::set(tz); }

private:
    test::ZoneGuard m_zone;
};

// What Qt itself makes of the same instant in the local zone.
QDateTime QtLocal(const QDateTime &t)
{
    return QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::LocalTime);
}

} // namespace

// The counter runs at its stated frequency: a span counted by it is the span that the system's
// monotonic clock measured around it.
TEST(SystemClock, CounterIsMonotonicAtItsStatedFrequency)
{
    SystemClock clock;
    const auto outerStart = std::chrono::steady_clock::now();
    const qint64 a = clock.counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const qint64 b = clock.counter();
    const auto outerEnd = std::chrono::steady_clock::now();
    const double counted = static_cast<double>(b - a) / static_cast<double>(clock.frequency());
    const double outer = std::chrono::duration<double>(outerEnd - outerStart).count();
    EXPECT_GE(counted, 0.020);
    // One tick of rounding at each end of the counted span.
    EXPECT_LE(counted, outer + 2.0 / static_cast<double>(clock.frequency()));
}

// The clock's texts are exactly those of Qt's local time, whatever the zone: ahead of or behind
// UTC, with or without summer time, offsets of whole hours or not.
TEST_F(ZoneTest, LocalTimeTextsAreQtsOwnInEveryZone)
{
    const char *zones[]
        = {"UTC0",        "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0545>-5:45",
           "<-0930>9:30", "NZST-12NZDT,M9.5.0,M4.1.0/3"};
    for (const char *zone : zones) {
        SCOPED_TRACE(zone);
        setZone(zone);
        SystemClock clock;
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QDateTime t = clock.now();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(t.isValid());
        EXPECT_GE(t.toMSecsSinceEpoch(), before);
        EXPECT_LE(t.toMSecsSinceEpoch(), after);
        const QDateTime qt = QtLocal(t);
        EXPECT_EQ(t.offsetFromUtc(), qt.offsetFromUtc());
        EXPECT_EQ(FormatDate(t).toStdString(), FormatDate(qt).toStdString());
        EXPECT_EQ(FormatTimeMs(t).toStdString(), FormatTimeMs(qt).toStdString());
        EXPECT_EQ(FormatHourStem(t).toStdString(), FormatHourStem(qt).toStdString());
    }
}

// The zone is looked up once per recheck period, not at every reading; a change of the system's
// zone shows from the first reading after the period.
TEST_F(ZoneTest, AChangedZoneShowsAfterTheRecheckPeriod)
{
    setZone("UTC0");
    SystemClock hourly(3'600'000);
    SystemClock always(0);
    EXPECT_EQ(hourly.now().offsetFromUtc(), 0);
    setZone("<+0545>-5:45");
    EXPECT_EQ(hourly.now().offsetFromUtc(), 0); // within its hour: the zone it looked up
    EXPECT_EQ(always.now().offsetFromUtc(), 5 * 3600 + 45 * 60);
}
