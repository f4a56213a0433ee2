// SPDX-License-Identifier: Apache-2.0
// The one reader of a passage line: what it takes, what it refuses and why.
#include "core/PassageLine.h"
#include "core/CivilTime.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Feeds single lines to ParsePassageLine and compares either the names it found or the reason it
// gave for refusing. A row with a null reason must be read; the others must fail with exactly that
// text. Further tests check the value of each field, how ForEachLine splits and numbers a text,
// and the civil time conversions that the time field's check relies on.
struct LineCase
{
    const char *name;
    QByteArray line;
    const char *reason; // nullptr: a passage line
    // This and names are compared only when reason is null.
    int nameCount = 0;
    // The entries after the tag as they stand in the line, with the tabs between them kept.
    QByteArray names;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// LineCase. A failing row is then shown by its name instead of a dump of the struct.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class PassageLineCases : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(PassageLineCases, AreReadOrRefusedWithTheirReason)
{
    const LineCase &c = GetParam();
    const ParsedLine parsed = ParsePassageLine(c.line);
    if (!c.reason) {
        // ASSERT leaves the test here on a refusal, so the passage of a refused line is not
        // compared, and the reason is printed.
        ASSERT_TRUE(parsed.ok) << parsed.reason;
        EXPECT_EQ(parsed.passage.nameCount, c.nameCount);
        EXPECT_EQ(parsed.passage.names.toByteArray(), c.names);
    } else {
        EXPECT_FALSE(parsed.ok);
        // Compares the characters, not the two pointers, so the parser may keep its own copy of
        // the text.
        EXPECT_STREQ(parsed.reason, c.reason);
    }
}

// Builds a row that must be refused, filling in a count and names that the test does not read for
// such rows.
LineCase Refused(const char *name, const QByteArray &line, const char *reason)
{
    return {name, line, reason, 0, {}};
}

// A valid line that ends right after the tag. Text appended to it without a tab therefore becomes
// part of the tag: adding "7\tAnna" makes the tag one digit too long, while adding "\t" starts a
// seventh, empty field, which counts as one name.
const QByteArray Six = "17\t2021.03.03\t14:05:01.123\t3\t450\t0001-0000000042";

// Each refused row has a single fault, so the table does not fix the order in which fields are
// checked. The limit on numbers is one of digits, not of overflow: 1234567890123456789 would fit
// in 64 bits but is refused for having 19 digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, PassageLineCases,
    ::testing::Values(
        LineCase {"six fields, no name", Six, nullptr, 0, ""},
        LineCase {"one name", Six + "\tAnna", nullptr, 1, "Anna"},
        LineCase {"an empty name still has its tab", Six + "\t", nullptr, 1, ""},
        LineCase {"two entries with the tag", Six + "\tAnna\tBob", nullptr, 2, "Anna\tBob"},
        Refused("empty", "", "empty line"),
        Refused("five fields", "17\t2021.03.03\t14:05:01.123\t3\t450",
                "fewer than six tab-separated fields"),
        Refused("negative number", "-17\t2021.03.03\t14:05:01.123\t3\t450\t0001-0000000042",
                "passage number is not a whole number"),
        Refused("date with dashes", "17\t2021-03-03\t14:05:01.123\t3\t450\t0001-0000000042",
                "date is not yyyy.mm.dd"),
        Refused("30 February", "17\t2021.02.30\t14:05:01.123\t3\t450\t0001-0000000042",
                "date is not yyyy.mm.dd"),
        Refused("hour 24", "17\t2021.03.03\t24:05:01.123\t3\t450\t0001-0000000042",
                "time is not hh:nn:ss.zzz"),
        Refused("time without ms", "17\t2021.03.03\t14:05:01\t3\t450\t0001-0000000042",
                "time is not hh:nn:ss.zzz"),
        Refused("reader 9", "17\t2021.03.03\t14:05:01.123\t9\t450\t0001-0000000042",
                "reader is not 1 to 8"),
        Refused("reader 0", "17\t2021.03.03\t14:05:01.123\t0\t450\t0001-0000000042",
                "reader is not 1 to 8"),
        Refused("fractional duration", "17\t2021.03.03\t14:05:01.123\t3\t45.0\t0001-0000000042",
                "duration is not a whole number of milliseconds"),
        Refused("short tag", "17\t2021.03.03\t14:05:01.123\t3\t450\t1-42",
                "tag is not dddd-dddddddddd"),
        Refused("tag with a CR left in it", Six + "\r", "tag is not dddd-dddddddddd"),
        // The widest numbers, and lines whose fields stand one byte off where they usually are.
        LineCase {"18-digit number and duration",
                  "123456789012345678\t2021.03.03\t14:05:01.123\t3\t123456789012345678\t"
                  "0001-0000000042",
                  nullptr, 0, ""},
        Refused("19-digit number",
                "1234567890123456789\t2021.03.03\t14:05:01.123\t3\t450\t0001-0000000042",
                "passage number is not a whole number"),
        Refused("19-digit duration",
                "17\t2021.03.03\t14:05:01.123\t3\t1234567890123456789\t0001-0000000042",
                "duration is not a whole number of milliseconds"),
        Refused("two-digit reader", "17\t2021.03.03\t14:05:01.123\t33\t450\t0001-0000000042",
                "reader is not 1 to 8"),
        Refused("time a digit short", "17\t2021.03.03\t14:05:01.12\t3\t450\t0001-0000000042",
                "time is not hh:nn:ss.zzz"),
        Refused("tag a digit long", Six + "7\tAnna", "tag is not dddd-dddddddddd"),
        Refused("empty duration", "17\t2021.03.03\t14:05:01.123\t3\t\t0001-0000000042",
                "duration is not a whole number of milliseconds")));

TEST(PassageLine, GivesEveryFieldOfTheLine)
{
    // Held in a variable so that the bytes outlive every use of parsed and p below.
    const QByteArray line = Six + "\tAnna";
    const ParsedLine parsed = ParsePassageLine(line);
    ASSERT_TRUE(parsed.ok);
    const PassageLine &p = parsed.passage;
    EXPECT_EQ(p.number, 17);
    EXPECT_EQ(IsoMs(p.timeMs), "2021-03-03T14:05:01.123");
    EXPECT_EQ(p.reader, 3);
    EXPECT_EQ(p.durationMs, 450);
    EXPECT_EQ(p.tag.toByteArray(), "0001-0000000042");
    // Both parts of the tag read as one number: 1 times 10'000'000'000, plus 42. It needs more
    // than 32 bits.
    EXPECT_EQ(p.tagNumber, 10'000'000'042u);
}

TEST(PassageLine, LinesEndAtCrLfOrLfAndTheLastNeedsNoEnding)
{
    std::vector<std::pair<QByteArray, int>> seen;
    // Numbers start at 1, and the empty line between "\n" and "\r\n" takes number 3, so a reported
    // number matches the line's place in the file.
    ForEachLine(QByteArrayView("a\r\nb\n\r\nc"),
                [&](QByteArrayView line, int n) { seen.emplace_back(line.toByteArray(), n); });
    const std::vector<std::pair<QByteArray, int>> expected {{"a", 1}, {"b", 2}, {"", 3}, {"c", 4}};
    EXPECT_EQ(seen, expected);
}

TEST(CivilTime, RoundTripsAcrossLeapDaysAndYears)
{
    // A leap day at its last millisecond, the first instant of a year, and a date before 2000 with
    // a small millisecond part.
    for (const CivilFields f :
         {CivilFields {2020, 2, 29, 23, 59, 59, 999}, CivilFields {2021, 1, 1, 0, 0, 0, 0},
          CivilFields {1999, 12, 31, 12, 30, 15, 7}}) {
        const CivilFields back = FieldsOf(CivilMs(f));
        EXPECT_EQ(
            std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second, back.ms),
            std::tie(f.year, f.month, f.day, f.hour, f.minute, f.second, f.ms));
    }
    // A round trip alone would miss an error that both directions share. 2021 has no leap day, so
    // these two midnights must be exactly one day apart.
    EXPECT_EQ(CivilMs({2021, 3, 1, 0, 0, 0, 0}) - CivilMs({2021, 2, 28, 0, 0, 0, 0}), MsPerDay);
}

} // namespace
