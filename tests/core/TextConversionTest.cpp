// SPDX-License-Identifier: Apache-2.0
#include "core/Errors.h"
#include "core/TextConversion.h"

#include <gtest/gtest.h>

using namespace velmora;

// Covers the text helpers: integer parsing, trimming and line splitting. TryStrToInt reports bad
// text as an empty optional, while StrToInt throws a VelmoraError that quotes it. The integer rows
// run as separate parameterised tests; the splitting rows share one loop and are told apart by
// name.
struct IntCase
{
    const char *text;
    std::optional<qint32> expected;
};

class StrToIntTest : public ::testing::TestWithParam<IntCase>
{};

TEST_P(StrToIntTest, AcceptsDecimalAndHexadecimalWithinThirtyTwoBits)
{
    const auto &c = GetParam();
    EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Leading blanks are skipped, but a leading tab or a trailing blank is refused. Hexadecimal obeys
// the same signed range as decimal, so 0x80000000, which is 2147483648, is refused rather than
// wrapped to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntTest,
    ::testing::Values(IntCase{"210", 210}, IntCase{"  42", 42}, IntCase{"-5", -5},
                      IntCase{"+7", 7}, IntCase{"0x64", 100}, IntCase{"0X64", 100},
                      IntCase{"$64", 100}, IntCase{"x1F", 31}, IntCase{"X1f", 31},
                      IntCase{"-$10", -16}, IntCase{"0000000042", 42},
                      IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", INT32_MIN},
                      IntCase{"2147483648", std::nullopt}, IntCase{"0x80000000", std::nullopt},
                      IntCase{"", std::nullopt}, IntCase{"   ", std::nullopt},
                      IntCase{"fast", std::nullopt}, IntCase{"42 ", std::nullopt},
                      IntCase{"1-2", std::nullopt}, IntCase{"-", std::nullopt},
                      IntCase{"0x", std::nullopt}, IntCase{"12a", std::nullopt},
                      IntCase{"\t5", std::nullopt}, IntCase{"9999999999", std::nullopt}));

TEST(StrToInt, RaisesTheConversionErrorNamingTheText)
{
    try {
        (void) StrToInt(QStringLiteral("COMX"));
        // Reached only if nothing was thrown.
        FAIL() << "no error";
    } catch (const VelmoraError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'COMX' is not a valid integer value"));
    }
}

TEST(Trim, RemovesControlCharactersAndBlanksFromBothEndsOnly)
{
    // The blank after \x01 also ends the escape; without it the "a" would be read as another
    // hexadecimal digit.
    EXPECT_EQ(Trim(QStringLiteral("\t \x01 a = b \r\x1f ")), QStringLiteral("a = b"));
    EXPECT_EQ(Trim(QStringLiteral(" \t\n")), QString());
    EXPECT_EQ(Trim(QStringLiteral("x")), QStringLiteral("x"));
}

struct SplitCase
{
    const char *name;
    QString text;
    QStringList expected;
};

TEST(SplitLines, BreaksAtCrLfCrOrLfAndStopsAtNul)
{
    // A break at the end adds no empty line, yet two breaks in a row give one. The NUL row passes
    // its length explicitly, since otherwise fromUtf16 would stop at the NUL and SplitLines would
    // never see what follows.
    const SplitCase cases[] = {
        {"crlf", QStringLiteral("a\r\nb\r\n"), {"a", "b"}},
        {"cr", QStringLiteral("a\rb"), {"a", "b"}},
        {"lf", QStringLiteral("a\nb\n"), {"a", "b"}},
        {"mixed with empty lines", QStringLiteral("a\n\r\nb\r\rc"), {"a", "", "b", "", "c"}},
        {"lf cr is two breaks", QStringLiteral("a\n\rb"), {"a", "", "b"}},
        {"nul ends the text", QString::fromUtf16(u"a\nb\0c\nd", 8), {"a", "b"}},
        {"empty", QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitLines(c.text), c.expected) << c.name;
}
