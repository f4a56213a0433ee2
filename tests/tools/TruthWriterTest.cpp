// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/TruthReader.h"
#include "reader-sim/TruthWriter.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace velmora::sim;

namespace {

// Checks the simulator's truth file from both ends: the exact text TruthWriter gives a passage,
// then what ReadTruth makes of that text and of damaged files. Two fixed outcomes, one sent and
// one wholly dropped, serve both sides, so a change of the format shows up in the writer's
// expected strings even if the reader follows it. First is local time, as the file's wall times
// are.
const QDateTime First(QDate(2024, 5, 1), QTime(9, 5, 7, 8));

PassageOutcome SentOutcome()
{
    PassageOutcome o;
    o.slot = 3;
    // Printed as 0018-0054880137: the low seven hex digits, 0x3456789, are 54880137 and the 0x12
    // above them is 18.
    o.tagId = 0x0123456789;
    // Sub-millisecond digits are cut, and leading zeros after the point kept.
    o.first = Instant {1000005999, First.toMSecsSinceEpoch() * 1000000 + 999999};
    o.last = Instant {1100040000, First.addMSecs(100).toMSecsSinceEpoch() * 1000000};
    o.sent = 6;
    o.dropped = 1;
    return o;
}

PassageOutcome DroppedOutcome()
{
    // first and last stay unset, which the writer shows as four dashes.
    PassageOutcome none;
    none.slot = 1;
    none.tagId = 7;
    none.dropped = 4;
    return none;
}

} // namespace

TEST(TruthWriter, WritesOnePassageAsTabSeparatedMillisecondsAndLocalTime)
{
    EXPECT_EQ(TruthWriter::line(SentOutcome()),
              "3\t0018-0054880137\t1000.005\t1100.040\t2024-05-01T09:05:07.008\t"
              "2024-05-01T09:05:07.108\t6\t1\n");
    EXPECT_EQ(TruthWriter::line(DroppedOutcome()), "1\t0000-0000000007\t-\t-\t-\t-\t0\t4\n");
}

TEST(TruthReader, ReadsBackWhatTheWriterWrote)
{
    const TruthFile truth = ReadTruth(TruthWriter::header() + TruthWriter::line(SentOutcome())
                                      + TruthWriter::line(DroppedOutcome()));
    EXPECT_TRUE(truth.error.isEmpty()) << truth.error.toStdString();
    ASSERT_EQ(truth.rows.size(), 2u);

    const TruthRow &sent = truth.rows[0];
    EXPECT_EQ(sent.slot, 3);
    EXPECT_EQ(sent.tag, QStringLiteral("0018-0054880137"));
    EXPECT_TRUE(sent.anySent);
    EXPECT_DOUBLE_EQ(sent.firstMonoMs, 1000.005);
    EXPECT_DOUBLE_EQ(sent.lastMonoMs, 1100.040);
    EXPECT_EQ(sent.firstWall, First);
    EXPECT_EQ(sent.lastWall, First.addMSecs(100));
    EXPECT_EQ(sent.sent, 6);
    EXPECT_EQ(sent.dropped, 1);

    const TruthRow &dropped = truth.rows[1];
    EXPECT_EQ(dropped.slot, 1);
    EXPECT_FALSE(dropped.anySent);
    EXPECT_FALSE(dropped.firstWall.isValid());
    EXPECT_EQ(dropped.sent, 0);
    EXPECT_EQ(dropped.dropped, 4);
}

TEST(TruthReader, NamesTheFirstLineItCannotReadAndKeepsTheOthers)
{
    const QByteArray good = TruthWriter::line(DroppedOutcome());
    const struct
    {
        const char *name;
        QByteArray text;
        const char *error; // the start of the error
        size_t rows;
    } cases[] = {
        {"another header", "slot\ttag\n" + good, "line 1: not the truth file's header", 0},
        {"a field missing", TruthWriter::header() + "1\t0000-0000000007\t-\t-\t-\t-\t0\n" + good,
         "line 2: ", 1},
        {"a bad time", TruthWriter::header() + good + "2\tx\t1.0\t2.0\tnoon\tnoon\t1\t0\n",
         "line 3: ", 1},
        {"times on a passage never sent",
         TruthWriter::header() + "2\tx\t-\t2.0\t-\t-\t0\t1\n" + good, "line 2: ", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TruthFile truth = ReadTruth(c.text);
        // Where c.error is just the line number, the wording after it is left open.
        EXPECT_TRUE(truth.error.startsWith(QLatin1String(c.error))) << truth.error.toStdString();
        EXPECT_EQ(truth.rows.size(), c.rows);
    }
}
