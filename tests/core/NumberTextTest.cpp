// SPDX-License-Identifier: Apache-2.0
#include "core/NumberText.h"

#include <gtest/gtest.h>

using namespace velmora;

// Pins down the text of two formatters: ZeroPad, which fits a number to a width, and
// FormatDuration, which writes seconds as hours, minutes, seconds and hundredths. Each has a case
// struct, a parameterised test and one or more tables feeding it, so a new case is one more row.
// ZeroPad's cap on zeros has a test of its own because its expected text is built, not typed.
struct ZeroPadCase
{
    qint32 number;
    qint32 width;
    const char *expected;
};

class ZeroPadTest : public ::testing::TestWithParam<ZeroPadCase>
{};

TEST_P(ZeroPadTest, GivesExactWidthCuttingLeadingCharacters)
{
    const auto &c = GetParam();
    EXPECT_EQ(ZeroPad(c.number, c.width), QString::fromLatin1(c.expected));
}

// The rows fit one rule: zeros go in front of the number's text, sign included, and the last width
// characters stay. So -5 at width 3 gives "0-5", and -150 at width 2 loses its sign and first
// digit to give "50". A width of zero or less gives an empty text.
INSTANTIATE_TEST_SUITE_P(Cases, ZeroPadTest,
                         ::testing::Values(ZeroPadCase{7, 2, "07"}, ZeroPadCase{0, 2, "00"},
                                           ZeroPadCase{5, 3, "005"}, ZeroPadCase{1234, 2, "34"},
                                           ZeroPadCase{1000, 3, "000"}, ZeroPadCase{-5, 2, "-5"},
                                           ZeroPadCase{-5, 3, "0-5"}, ZeroPadCase{-150, 2, "50"},
                                           ZeroPadCase{5, 0, ""}, ZeroPadCase{5, -3, ""}));

TEST(ZeroPad, NeverPutsMoreThanThirtyZerosInFront)
{
    // Thirty zeros and three digits make 33 characters, so the result is shorter than the 40 asked
    // for. Callers get the exact width only while no more than thirty zeros are needed.
    EXPECT_EQ(ZeroPad(123, 40), QString(30, QLatin1Char('0')) + QStringLiteral("123"));
}

struct DurationCase
{
    double seconds;
    const char *expected;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationCase>
{};

// Hundredths are rounded with exact ties going to the even digit: 0.125 s shows .12 and 0.375 s
// shows .38. Hours keep two digits, so 360000 s, which is 100 hours, shows 00 again.
TEST_P(FormatDurationTest, ShowsHoursMinutesSecondsHundredths)
{
    EXPECT_EQ(FormatDuration(GetParam().seconds), QString::fromLatin1(GetParam().expected));
}

// Plain values, hours that neither wrap at 24 nor widen, and the exact-half ties.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatDurationTest,
    ::testing::Values(DurationCase{0, "00:00:00.00"}, DurationCase{3725.456, "01:02:05.46"},
                      DurationCase{123.4567, "00:02:03.46"},
                      DurationCase{MillisecondsToSeconds(60000), "00:01:00.00"},
                      DurationCase{86399.99, "23:59:59.99"}, DurationCase{90000, "25:00:00.00"},
                      DurationCase{360000, "00:00:00.00"}, DurationCase{363599.5, "00:59:59.50"},
                      DurationCase{MillisecondsToSeconds(125), "00:00:00.12"},
                      DurationCase{MillisecondsToSeconds(375), "00:00:00.38"},
                      DurationCase{MillisecondsToSeconds(625), "00:00:00.62"},
                      DurationCase{MillisecondsToSeconds(875), "00:00:00.88"}));

// Doubles just above or below a half: only a product with a 64-bit significand rounds these right.
INSTANTIATE_TEST_SUITE_P(
    ExtendedPrecision, FormatDurationTest,
    ::testing::Values(DurationCase{MillisecondsToSeconds(5), "00:00:00.01"},
                      DurationCase{MillisecondsToSeconds(995), "00:00:00.99"},
                      DurationCase{MillisecondsToSeconds(5975), "00:00:05.97"},
                      DurationCase{MillisecondsToSeconds(5985), "00:00:05.99"},
                      DurationCase{MillisecondsToSeconds(3599995), "00:59:59.99"}));

// Rounding that reaches the next whole second carries into it instead of showing ".00" of the old one.
INSTANTIATE_TEST_SUITE_P(
    CarryIntoSeconds, FormatDurationTest,
    ::testing::Values(DurationCase{MillisecondsToSeconds(996), "00:00:01.00"},
                      DurationCase{MillisecondsToSeconds(5995), "00:00:06.00"},
                      DurationCase{59.999, "00:01:00.00"},
                      DurationCase{3599.996, "01:00:00.00"},
                      DurationCase{MillisecondsToSeconds(1994), "00:00:01.99"}));
