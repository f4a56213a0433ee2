// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/SimOptions.h"

#include <gtest/gtest.h>

using namespace velmora::sim;

namespace {

// The parser expects the program's name as the first argument, as on a real command line, so the
// tests can list just the options.
std::optional<QString> Parse(const QStringList &args, SimOptions *o)
{
    return ParseSimOptions(QStringList {QStringLiteral("velmora-reader-sim")} + args, o);
}

} // namespace

// Each line breaks one rule, and the message must name the option or argument at fault. The ranges
// are tried next to their ends, as with 0 and 9 for ports or 0 and 256 for the usb delivery.
TEST(SimOptions, RefusesOptionsThatCannotRun)
{
    struct Case
    {
        QStringList args;
        const char *message;
    } cases[] = {
        {{}, "either --scenario FILE or --random COUNT"},
        {{"--scenario", "s.txt", "--random", "3"}, "either --scenario"},
        {{"--random", "3", "--ports", "9"}, "--ports wants a whole number from 1 to 8"},
        {{"--random", "3", "--ports", "0"}, "--ports"},
        {{"--random", "0"}, "--random"},
        {{"--random", "3", "--interval-ms", "fast"}, "--interval-ms"},
        {{"--random", "3", "--gap-ms", "-1"}, "--gap-ms"},
        {{"--random", "3", "--linger", "-2"}, "--linger"},
        {{"--random", "3", "--seed", "x"}, "--seed"},
        {{"--scenario", "s.txt", "--loop"}, "needs --random"},
        {{"--scenario", "s.txt", "--tag-list", "t.txt"}, "it needs --random"},
        {{"--random", "3", "--tty", "/dev/ttyUSB0", "--ports", "2"}, "does not match"},
        {{"--random", "3", "--bogus"}, "bogus"},
        {{"--random", "3", "--interval-ms", "30..8"}, "A <= B"},
        {{"--random", "3", "--interval-ms", "0..8"}, "--interval-ms"},
        {{"--random", "3", "--delivery", "usb:0"}, "--delivery wants"},
        {{"--random", "3", "--delivery", "usb:256"}, "--delivery wants"},
        {{"--random", "3", "--delivery", "frames:3"}, "--delivery wants"},
        {{"--random", "3", "--delivery", "serial"}, "--delivery wants"},
        {{"--random", "3", "--layout", "parity"}, "--layout wants"},
        {{"--random", "3", "extra"}, "Unexpected argument 'extra'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Fresh for each case, so nothing set by an earlier line can carry over.
        SimOptions o;
        const auto error = Parse(c.args, &o);
        // The message is read through the optional next, so a line that was accepted must stop the
        // test.
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains(QLatin1String(c.message))) << error->toStdString();
    }
}

TEST(SimOptions, TakesEveryOptionAndTheTtysSetThePortCount)
{
    SimOptions o;
    // The seed is 2^64 - 1, which does not fit a signed 64-bit number.
    ASSERT_EQ(Parse({"--random",
                     "5",
                     "--seed",
                     "18446744073709551615",
                     "--gap-ms",
                     "800",
                     "--linger",
                     "1.5",
                     "--start-delay-ms",
                     "0",
                     "--interval-ms",
                     "25",
                     "--loop",
                     "--truth",
                     "t.tsv",
                     "--devices",
                     "v.ini",
                     "--tty",
                     "/dev/ttyUSB0",
                     "--tty",
                     "/dev/ttyUSB1"},
                    &o),
              std::nullopt);
    EXPECT_EQ(o.randomCount, 5);
    EXPECT_EQ(o.seed, 18446744073709551615ULL);
    EXPECT_EQ(o.gapMs, 800);
    // The linger is given in seconds and may have a fraction; it is stored in milliseconds, so 1.5
    // becomes 1500.
    EXPECT_EQ(o.lingerMs, 1500);
    // Zero is a valid delay here, unlike for the interval.
    EXPECT_EQ(o.startDelayMs, 0);
    EXPECT_EQ(o.intervalMs, 25);
    EXPECT_TRUE(o.loop);
    EXPECT_EQ(o.truthFile, QLatin1String("t.tsv"));
    EXPECT_EQ(o.devicesFile, QLatin1String("v.ini"));
    EXPECT_EQ(o.ttys, (QStringList {"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    // There is no --ports on this line: the two --tty options set the count instead of the default
    // of 8.
    EXPECT_EQ(o.ports, 2);

    // Gives just the required option, so the values that follow are the defaults.
    SimOptions d;
    ASSERT_EQ(Parse({"--scenario", "s.txt"}, &d), std::nullopt);
    EXPECT_EQ(d.ports, 8);
    EXPECT_EQ(d.intervalMs, 20);
    EXPECT_EQ(d.gapMs, 600);
    EXPECT_EQ(d.delivery.kind, DeliveryMode::Kind::Frames);
    EXPECT_EQ(d.layout, FrameLayout::Fixed);
    SimOptions c;
    ASSERT_EQ(Parse({"--scenario", "s.txt", "--layout", "checksum"}, &c), std::nullopt);
    EXPECT_EQ(c.layout, FrameLayout::Checksum);
    // One interval per port, all equal when no range is given.
    EXPECT_EQ(SlotIntervalsMs(d), std::vector<qint64>(8, 20));
    // An empty count, not zero, tells a scenario file run from a random one.
    EXPECT_FALSE(d.randomCount.has_value());
    EXPECT_EQ(d.scenarioFile, QLatin1String("s.txt"));

    SimOptions h;
    // Accepted although neither --scenario nor --random is given.
    ASSERT_EQ(Parse({"--help"}, &h), std::nullopt);
    EXPECT_TRUE(h.help);
}

// --help and --version answer before anything else on the line is judged; help wins when both
// are given.
TEST(SimOptions, HelpAndVersionIgnoreTheRestOfTheLine)
{
    struct Case
    {
        QStringList args;
        bool help;
        bool version;
    } cases[] = {
        {{"--help"}, true, false},
        {{"-h"}, true, false},
        {{"--version"}, false, true},
        {{"--version", "--random", "0", "extra"}, false, true},
        {{"--ports", "9", "--help"}, true, false},
        {{"--help", "--version"}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        SimOptions o;
        // "--ports 9" and "--random 0" are errors in the test above, but next to --help or
        // --version they are not looked at.
        ASSERT_EQ(Parse(c.args, &o), std::nullopt);
        EXPECT_EQ(o.help, c.help);
        // With both options given, only help is set, so a caller never has two answers to choose
        // from.
        EXPECT_EQ(o.version, c.version);
    }
}

// Without a number, usb uses 16 ms and pieces 10 ms; a number after the colon replaces that.
TEST(SimOptions, DeliveryModesAndSpreadIntervals)
{
    struct Case
    {
        QStringList args;
        DeliveryMode::Kind kind;
        qint64 ms;
        // Expected interval of each slot, slot 1 first. A range is spread evenly from its lower to
        // its upper end and rounded to the nearest millisecond: 8..30 over 8 ports has steps of 22
        // / 7, so slot 5 gets 8 + 4 * 22 / 7 = 20.57, that is 21. A single port takes the lower
        // end, as there is nothing to spread over.
        std::vector<qint64> intervals;
    } cases[] = {
        {{"--delivery", "usb"}, DeliveryMode::Kind::Usb, 16, std::vector<qint64>(8, 20)},
        {{"--delivery", "usb:1", "--interval-ms", "8..30"},
         DeliveryMode::Kind::Usb,
         1,
         {8, 11, 14, 17, 21, 24, 27, 30}},
        {{"--delivery", "pieces", "--ports", "3", "--interval-ms", "10..20"},
         DeliveryMode::Kind::Pieces,
         10,
         {10, 15, 20}},
        {{"--delivery", "pieces:40", "--ports", "1", "--interval-ms", "10..20"},
         DeliveryMode::Kind::Pieces,
         40,
         {10}},
        {{"--delivery", "frames", "--interval-ms", "25..25"},
         DeliveryMode::Kind::Frames,
         16,
         std::vector<qint64>(8, 25)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        SimOptions o;
        // The parser refuses a line without a source of passages, so each case gets a random run
        // in front.
        ASSERT_EQ(Parse(QStringList {"--random", "3"} + c.args, &o), std::nullopt);
        EXPECT_EQ(o.delivery.kind, c.kind);
        // Whole frames have no delivery period, so the number in that row is not compared.
        if (c.kind != DeliveryMode::Kind::Frames) {
            EXPECT_EQ(o.delivery.ms, c.ms);
        }
        EXPECT_EQ(SlotIntervalsMs(o), c.intervals);
    }
}
