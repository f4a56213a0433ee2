// SPDX-License-Identifier: Apache-2.0
// Each tag's median duration, whichever way it is worked out: the same as the middle of the
// tag's durations sorted. Each reader's histogram: every duration in the bin DurationBin gives.
#include "report/Statistics.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <random>

using namespace velmora;

namespace {

struct Spread
{
    const char *name;
    int count;
    qint64 lowest;
    qint64 range; // the durations lie in [lowest, lowest + range]
};

void PrintTo(const Spread &s, std::ostream *os)
{
    *os << s.name;
}

double MiddleOfSorted(std::vector<qint64> d)
{
    std::sort(d.begin(), d.end());
    const size_t n = d.size();
    return n % 2 ? double(d[n / 2]) : (double(d[n / 2]) + double(d[n / 2 - 1])) / 2;
}

class Medians : public ::testing::TestWithParam<Spread>
{
};

TEST_P(Medians, AreTheMiddleOfTheSortedDurations)
{
    const Spread &s = GetParam();
    std::mt19937_64 random(11);
    report::Recording r;
    r.tags = {"0001-0000000001", "0001-0000000002"};
    std::vector<qint64> durations[2];
    // Two tags interleaved in time, as a station's are; the second has one duration more.
    for (int i = 0; i < 2 * s.count + 1; ++i) {
        report::Passage p;
        p.timeMs = qint64(i) * 1000;
        p.tag = i % 2;
        p.reader = 1;
        p.line = i + 1;
        // Each tag's first two are the ends of the range, so that it spans the whole range.
        const qint64 d = i < 2 ? s.lowest + s.range
            : i < 4            ? s.lowest
                               : s.lowest + qint64(random() % quint64(s.range + 1));
        p.durationMs = d;
        durations[p.tag].push_back(d);
        r.passages.push_back(p);
    }
    const report::Statistics stats = report::ComputeStatistics(r);
    ASSERT_EQ(stats.tags.size(), 2u);
    for (const report::TagStats &t : stats.tags)
        EXPECT_EQ(t.medianMs, MiddleOfSorted(durations[t.tag])) << "tag " << t.tag;
}

INSTANTIATE_TEST_SUITE_P(
    Durations, Medians,
    ::testing::Values(Spread {"OneEach", 1, 450, 0}, Spread {"TwoEach", 2, 300, 5000},
                      Spread {"AStationsWeek", 2500, 211, 4800}, Spread {"AllTheSame", 500, 730, 0},
                      Spread {"WithinSixteenBits", 1001, 211, 65535},
                      Spread {"JustPastSixteenBits", 1001, 211, 65536},
                      Spread {"WithinTwentyFourBits", 1001, 211, 16'777'215},
                      Spread {"AllThirtyTwoBits", 1001, 0, 4'294'967'295},
                      Spread {"NearTheTopOfThirtyTwoBits", 777, 4294967295 - 70000, 65000},
                      Spread {"PastThirtyTwoBits", 333, 4294967000, 2000},
                      Spread {"AcrossFiftyBits", 333, 0, 1'000'000'000'000'000}),
    [](const ::testing::TestParamInfo<Spread> &info) { return info.param.name; });

TEST(DurationHistogram, PutsEveryDurationInTheBinOfItsDefinition)
{
    // Every duration up to 20 s, and around each power of ten up to the last bin and past it.
    std::vector<qint64> durations;
    for (qint64 d = 0; d <= 20'000; ++d)
        durations.push_back(d);
    for (qint64 ten = 10; ten <= 10'000'000'000; ten *= 10) {
        for (const qint64 d : {ten - 1, ten, ten + 1, ten * 2 - 1, ten * 2, ten * 4, ten * 6 + 1})
            durations.push_back(d);
    }
    report::Recording r;
    r.tags = {"0001-0000000001"};
    std::array<qint64, report::DurationBins> expected {};
    for (const qint64 d : durations) {
        report::Passage p;
        p.durationMs = d;
        p.reader = 2;
        r.passages.push_back(p);
        ++expected[size_t(report::DurationBin(d))];
    }
    const report::Statistics stats = report::ComputeStatistics(r);
    EXPECT_EQ(stats.readers[2].durations, expected);
}

} // namespace
