// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/ScenarioParser.h"

#include <gtest/gtest.h>

using namespace velmora::sim;

TEST(ScenarioParser, ReadsBothTagFormsAroundCommentsBlankLinesAndLineEndings)
{
    // Mixes LF and CR LF, runs of blanks and tabs, and a comment behind the fields, since the file
    // is written by hand.
    const QByteArray text = "# tag slot start_ms dwell_ms\n"
                            "\n"
                            "0018-0054880137 1 0 100\r\n"
                            "   4886718345\t2\t\t50   45   # the same tag at reader 2\n"
                            "0x0A 8 1000000 0\n"
                            "# 7 1 0 0 is commented out\n"
                            "7 1 900 0"; // no line end after the last line
    // Slots may go up to 8, so the passage at slot 8 is just within range.
    const ParsedScenario s = ParseScenario(text, 8);
    EXPECT_TRUE(s.errors.empty());
    // Passages stay in the order of the file and are not sorted by time: the one starting at
    // 1000000 comes before the one at 900.
    const std::vector<Passage> expected = {
        {0x0123456789, 1, 0, 100},
        {0x0123456789, 2, 50, 45},
        {10, 8, 1000000, 0},
        {7, 1, 900, 0},
    };
    EXPECT_EQ(s.passages, expected);
}

// Each faulty line has one fault, so exactly one error is expected; with three slots, 0 and 4 are
// the nearest values out of range.
TEST(ScenarioParser, ReportsEveryBadLineWithItsNumber)
{
    struct Case
    {
        const char *line;
        const char *message; // part of the expected message
    } cases[] = {
        {"4886718345 1 0", "expected 4 fields"},
        {"4886718345 1 0 100 7", "expected 4 fields"},
        {"notatag 1 0 100", "'notatag' is not a 40-bit tag"},
        {"1099511627776 1 0 100", "is not a 40-bit tag"},
        {"4886718345 0 0 100", "slot '0' is not in 1..3"},
        {"4886718345 4 0 100", "slot '4' is not in 1..3"},
        {"4886718345 x 0 100", "slot 'x' is not in 1..3"},
        {"4886718345 1 -5 100", "start_ms '-5'"},
        {"4886718345 1 0 1.5", "dwell_ms '1.5'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A good line before and after: only the bad one is reported, at line 3.
        const QByteArray text = QByteArray("# header\n7 1 0 0\n") + c.line + "\n7 2 0 0\n";
        const ParsedScenario s = ParseScenario(text, 3);
        // The error is read by index below, so the test stops if there is none.
        ASSERT_EQ(s.errors.size(), 1u);
        EXPECT_EQ(s.errors[0].line, 3);
        EXPECT_TRUE(s.errors[0].message.contains(QLatin1String(c.message)))
            << s.errors[0].message.toStdString();
        // The good lines are still returned when another line is bad, so a caller has to look at
        // the errors and not at whether passages came back.
        EXPECT_EQ(s.passages.size(), 2u);
    }
}

TEST(ScenarioParser, ReportsEachBadFieldOfALineAndEveryBadLineOfAFile)
{
    const ParsedScenario s = ParseScenario("bad 9 0 0\n\n7 1 0 0\n7 1 x\n", 2);
    ASSERT_EQ(s.errors.size(), 3u);
    EXPECT_EQ(s.errors[0].line, 1);
    EXPECT_TRUE(s.errors[0].message.contains(QLatin1String("tag")));
    EXPECT_EQ(s.errors[1].line, 1);
    EXPECT_TRUE(s.errors[1].message.contains(QLatin1String("slot")));
    EXPECT_EQ(s.errors[2].line, 4);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(s.passages, (std::vector<Passage> {{7, 1, 0, 0}}));
}
