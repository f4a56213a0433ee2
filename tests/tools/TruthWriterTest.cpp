// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/TruthWriter.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace velmora::sim;

TEST(TruthWriter, WritesOnePassageAsTabSeparatedMillisecondsAndLocalTime)
{
    const QDateTime first(QDate(2024, 5, 1), QTime(9, 5, 7, 8));
    PassageOutcome o;
    o.slot = 3;
    o.tagId = 0x0123456789;
    // Sub-millisecond digits are cut, and leading zeros after the point kept.
    o.first = Instant {1000005999, first.toMSecsSinceEpoch() * 1000000 + 999999};
    o.last = Instant {1100040000, first.addMSecs(100).toMSecsSinceEpoch() * 1000000};
    o.sent = 6;
    o.dropped = 1;
    EXPECT_EQ(TruthWriter::line(o),
              "3\t0018-0054880137\t1000.005\t1100.040\t2024-05-01T09:05:07.008\t"
              "2024-05-01T09:05:07.108\t6\t1\n");

    PassageOutcome none;
    none.slot = 1;
    none.tagId = 7;
    none.dropped = 4;
    EXPECT_EQ(TruthWriter::line(none), "1\t0000-0000000007\t-\t-\t-\t-\t0\t4\n");
}
