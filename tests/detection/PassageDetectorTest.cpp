// SPDX-License-Identifier: Apache-2.0
#include "detection/PassageDetector.h"
#include "core/NumberText.h"
#include "core/TagId.h"
#include "detection/FrameReceiver.h"
#include "support/FakeByteSource.h"
#include "support/FakeClock.h"
#include "support/RecordingDisplay.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr qint64 TagA = 4886718345; // 0018-0054880137
constexpr qint64 TagB = 268435498; // 0001-0000000042

class PassageDetectorTest : public ::testing::Test
{
protected:
    PassageDetectorTest()
    {
        state.counterFrequency = clock.frequency();
        state.maxDelayMs = 210;
        for (int n = 1; n <= 8; ++n)
            state.readers[n].status = SlotOpen;
        receiver.setDetector(&detector);
    }
    void frame(int slot, qint64 id)
    {
        port.pending = Frame(id);
        receiver.receive(slot, 9, port);
    }
    void tick() { detector.closeTimedOut(); }
    void addTag(qint64 id, const QString &text, const QString &name)
    {
        TTag &t = state.tags[++state.tagCount];
        t.tagId = id;
        t.idPrefix = TagPrefixOf(id);
        t.idNumber = TagNumberOf(id);
        t.tagText = text;
        t.tagName = name;
    }
    // One read of a tag, then ticks every 10 ms until its passage closes.
    void passOnce(int slot, qint64 id, qint64 dwellMs = 0)
    {
        frame(slot, id);
        for (qint64 t = 0; t < dwellMs; t += 20) {
            clock.advanceMs(20);
            frame(slot, id);
        }
        for (int i = 0; i < 100 && state.readers[slot].tagId != 0; ++i) {
            clock.advanceMs(10);
            tick();
        }
    }

    AppState state;
    FakeClock clock;
    RecordingDisplay display;
    FakeByteSource port;
    FrameReceiver receiver {state, clock, display};
    PassageDetector detector {state, clock, display};
};

} // namespace

TEST_F(PassageDetectorTest, IdleEqualToTheTimeOutDoesNotCloseOneMillisecondMoreDoes)
{
    frame(1, TagA);
    clock.advanceMs(210);
    tick();
    EXPECT_EQ(state.readers[1].tagId, TagA);
    EXPECT_TRUE(state.passageLog.isEmpty());
    clock.advanceMs(1);
    tick();
    EXPECT_EQ(state.readers[1].tagId, 0);
    ASSERT_EQ(state.passageLog.size(), 1);
    EXPECT_EQ(state.passageLog[0].split('\t')[4], QStringLiteral("211"));
}

// The time-out is compared as the settings file gave it: a presence closes at the first tick
// whose idle time is above it, so 0 closes one millisecond after the last frame and a negative
// value at the very tick of the frame.
TEST_F(PassageDetectorTest, TheTimeOutIsComparedAsConfiguredZeroAndNegativeIncluded)
{
    const struct
    {
        qint64 configured;
        qint64
            openUntilMs; // the last idle time (whole ms after the last frame) left open; -1: none
        qint64 durationMs; // a tag held 40 ms: first frame to the closing tick
    } cases[] = {
        {210, 210, 40 + 211},
        {0, 0, 40 + 1},
        {-5, -1, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configured);
        state.maxDelayMs = c.configured;
        state.passageLog.clear();
        state.readers[1] = Trfid {};
        state.readers[1].status = SlotOpen;
        for (int ms = 0; ms < 40; ms += 20) {
            frame(1, TagA);
            clock.advanceMs(20);
        }
        frame(1, TagA); // the last frame, 40 ms after the first
        qint64 idle = 0;
        for (; idle <= c.openUntilMs; ++idle) {
            tick();
            ASSERT_EQ(state.readers[1].tagId, TagA) << "closed at idle " << idle;
            clock.advanceMs(1);
        }
        tick();
        EXPECT_EQ(state.readers[1].tagId, 0) << "open at idle " << idle;
        ASSERT_EQ(state.passageLog.size(), 1);
        EXPECT_EQ(state.passageLog[0].split('\t')[4], QString::number(c.durationMs));
    }
}

// The time-out as configured is no limit for the bytes of a frame in pieces: with 0 or less a
// frame read in two pieces a few milliseconds apart is still one frame.
TEST_F(PassageDetectorTest, AFrameInPiecesIsAssembledWhateverTheTimeOut)
{
    for (const qint64 configured : {qint64(0), qint64(-5)}) {
        SCOPED_TRACE(configured);
        state.maxDelayMs = configured;
        state.readers[1] = Trfid {};
        state.readers[1].status = SlotOpen;
        const QByteArray f = Frame(TagA);
        port.pending = f.left(4);
        receiver.receive(1, 4, port);
        clock.advanceMs(5);
        port.pending = f.mid(4);
        receiver.receive(1, 5, port);
        EXPECT_EQ(state.readers[1].tagId, TagA);
    }
}

TEST_F(PassageDetectorTest, IdleTimeRoundsHalvesToEvenAtTenMegahertz)
{
    state.maxDelayMs = 2;
    frame(1, TagA);
    clock.setCounter(clock.counter() + 25'000); // 2.5 ms -> 2: not above the time-out
    tick();
    EXPECT_EQ(state.readers[1].tagId, TagA);
    frame(1, TagA);
    clock.setCounter(clock.counter() + 35'000); // 3.5 ms -> 4
    tick();
    EXPECT_EQ(state.readers[1].tagId, 0);
}

TEST_F(PassageDetectorTest, FirstPassageIsNumberOneWithSixFieldsAndCreatesEntryOne)
{
    const QDateTime first = clock.now();
    passOnce(2, TagA);
    ASSERT_EQ(state.passageLog.size(), 1);
    const QStringList f = state.passageLog[0].split('\t');
    ASSERT_EQ(f.size(), 6);
    EXPECT_EQ(f[0], QStringLiteral("1"));
    EXPECT_EQ(f[1], first.toString(QStringLiteral("yyyy.MM.dd")));
    EXPECT_EQ(f[2], first.toString(QStringLiteral("HH:mm:ss.zzz")));
    EXPECT_EQ(f[3], QStringLiteral("2"));
    EXPECT_EQ(f[4], QStringLiteral("220")); // read once: closes at the first tick past 210 ms
    EXPECT_EQ(f[5], QStringLiteral("0018-0054880137"));
    EXPECT_TRUE(state.logDirty);
    EXPECT_EQ(state.tagCount, 1);
    EXPECT_EQ(display.tagCell(0, 1), QStringLiteral("0018-0054880137"));
    EXPECT_EQ(display.tagCell(2, 1), QStringLiteral("1"));
    EXPECT_EQ(display.tagCell(3, 1), QStringLiteral("00:00:00.22"));
    EXPECT_EQ(display.labels[2].text, QString());
    EXPECT_EQ(display.labels[2].background, Colour::Green);
    EXPECT_EQ(display.readerCell(1, 2), QStringLiteral("1"));
    EXPECT_EQ(display.readerCell(2, 2), QStringLiteral("00:00:00.22"));
    EXPECT_EQ(display.log.last(),
              first.toString(QStringLiteral("HH:mm:ss")) + "   2   220  0018-0054880137");
}

TEST_F(PassageDetectorTest, TwoEntriesOfOneTagBothCountAndBothNamesAppear)
{
    addTag(TagA, QStringLiteral("0018-0054880137"), QStringLiteral("Anna"));
    addTag(TagB, QStringLiteral("0001-0000000042"), QStringLiteral("Bert"));
    addTag(TagA, QStringLiteral("0018-0054880137"), QStringLiteral("Anna's spare"));
    passOnce(1, TagA, 100);
    const QStringList f = state.passageLog[0].split('\t');
    ASSERT_EQ(f.size(), 8);
    EXPECT_EQ(f[6], QStringLiteral("Anna"));
    EXPECT_EQ(f[7], QStringLiteral("Anna's spare"));
    EXPECT_EQ(state.tags[1].passCount, 1);
    EXPECT_EQ(state.tags[3].passCount, 1);
    EXPECT_EQ(state.tags[2].passCount, 0);
    EXPECT_EQ(display.tagCell(2, 3), QStringLiteral("1"));
    EXPECT_EQ(state.tagCount, 3);
}

TEST_F(PassageDetectorTest, NamesMatchByTextAndStatisticsByIdentifier)
{
    addTag(TagA, QStringLiteral("18-54880137"), QStringLiteral("same id, other text"));
    addTag(TagB, QStringLiteral("0018-0054880137"), QString()); // same text, empty name
    passOnce(1, TagA);
    EXPECT_TRUE(state.passageLog[0].endsWith(QStringLiteral("0018-0054880137\t")));
    EXPECT_EQ(state.tags[1].passCount, 1);
    EXPECT_EQ(state.tags[2].passCount, 0);
    EXPECT_EQ(state.tagCount, 2); // matched by identifier: no new entry
}

TEST_F(PassageDetectorTest, ALongDurationIsCutOnScreenButWholeInThePassageLine)
{
    frame(4, TagB);
    clock.setCounter(state.readers[4].firstSeenCounter + 123456LL * 10'000);
    tick();
    EXPECT_EQ(state.passageLog[0].split('\t')[4], QStringLiteral("123456"));
    EXPECT_TRUE(display.log.last().contains(QStringLiteral("   4 23456  0001-0000000042")))
        << display.log.last().toStdString();
}

TEST_F(PassageDetectorTest, ScreenLogKeepsFiftyOneLinesAtMost)
{
    for (int i = 0; i < 50; ++i)
        display.appendLogLine(QStringLiteral("typed %1").arg(i));
    passOnce(1, TagA);
    EXPECT_EQ(display.log.size(), 51); // 50 lines: grows by one
    passOnce(1, TagB);
    EXPECT_EQ(display.log.size(), 51); // above 50: the first line goes
    EXPECT_EQ(display.log.first(), QStringLiteral("typed 1"));
}

TEST_F(PassageDetectorTest, APresenceAtAClosedSlotWaitsAndCountsTheClosedTime)
{
    frame(5, TagA);
    state.readers[5].status = SlotClosed;
    clock.advanceMs(5000);
    tick();
    EXPECT_EQ(state.readers[5].tagId, TagA);
    EXPECT_TRUE(state.passageLog.isEmpty());
    state.readers[5].status = SlotOpen;
    tick();
    EXPECT_EQ(state.passageLog[0].split('\t')[4], QStringLiteral("5000"));
}

namespace {

// Tag A, then after a quiet spell and before any tick a receive event brings a frame of tag B.
struct ReplacedPresence
{
    const char *name;
    qint64 quietMs;
    QStringList passages; // duration and tag of each passage once both have gone
};

void PrintTo(const ReplacedPresence &c, std::ostream *os)
{
    *os << c.name;
}

class ReplacedPresenceTest : public PassageDetectorTest,
                             public ::testing::WithParamInterface<ReplacedPresence>
{
};

} // namespace

TEST_P(ReplacedPresenceTest, AnotherTagReplacesAPresenceOrFollowsItsPassage)
{
    const ReplacedPresence &c = GetParam();
    frame(2, TagA);
    clock.advanceMs(c.quietMs);
    frame(2, TagB);
    EXPECT_EQ(state.readers[2].tagId, TagB);
    EXPECT_EQ(display.labels[2].text, QStringLiteral("0001-0000000042"));
    passOnce(2, TagB);
    QStringList passages;
    for (const QString &line : state.passageLog)
        passages << line.split('\t').mid(4, 2).join(' ');
    EXPECT_EQ(passages, c.passages);
}

INSTANTIATE_TEST_SUITE_P(
    Quiet, ReplacedPresenceTest,
    ::testing::Values(
        ReplacedPresence {"WithinTheTimeOutAGetsNoPassage", 100, {"220 0001-0000000042"}},
        ReplacedPresence {"ExactlyTheTimeOutIsStillWithin", 210, {"220 0001-0000000042"}},
        ReplacedPresence {
            "PastTheTimeOutAIsClosedFirst", 300, {"300 0018-0054880137", "220 0001-0000000042"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PassageDetectorTest, AZeroIdentifierReplacingAPresenceIsNeverClosed)
{
    frame(6, TagA);
    frame(6, 0);
    clock.advanceMs(10'000);
    tick();
    EXPECT_TRUE(state.passageLog.isEmpty());
    EXPECT_EQ(display.labels[6].text, QStringLiteral("0000-0000000000"));
}

TEST_F(PassageDetectorTest, ClearedNumberingRestartsAtOneAndStatisticsAccumulate)
{
    passOnce(1, TagA);
    passOnce(1, TagA);
    state.passageCounter = 0; // what Clear Log does
    passOnce(1, TagA);
    EXPECT_EQ(state.passageLog[2].split('\t')[0], QStringLiteral("1"));
    EXPECT_EQ(state.readers[1].passCount, 3);
    EXPECT_EQ(state.readers[1].passCount2, 3);
    EXPECT_EQ(state.readers[1].passTimeMs, 660);
    EXPECT_EQ(state.tags[1].passCount, 3);
    EXPECT_EQ(state.tags[1].passTimeMs2, 660);
}

TEST_F(PassageDetectorTest, AFullTableTakesNoNewEntryButThePassageIsRecorded)
{
    for (int k = 1; k <= AppState::TagCapacity; ++k)
        addTag(1000 + k, QStringLiteral("t%1").arg(k), QString());
    passOnce(3, TagA);
    EXPECT_EQ(state.tagCount, AppState::TagCapacity);
    EXPECT_EQ(state.passageLog.size(), 1);
    EXPECT_EQ(state.readers[3].passCount, 1);
    EXPECT_EQ(display.log.size(), 1);
}

TEST_F(PassageDetectorTest, NothingIsAppendedOnceThePassageListIsReleased)
{
    frame(1, TagA);
    state.passageLogReleased = true;
    clock.advanceMs(1000);
    tick();
    EXPECT_TRUE(state.passageLog.isEmpty());
    EXPECT_FALSE(state.logDirty);
    EXPECT_EQ(display.clock, clock.now().toString(QStringLiteral("HH:mm:ss")));
}

// The label shows the local time to the second; it is set again only when that text can change:
// at the next second, or when the local time moves to another offset from UTC.
TEST_F(PassageDetectorTest, TheClockLabelIsSetOncePerSecondAndOnAChangeOfZone)
{
    clock.setNow(QDateTime(QDate(2021, 3, 3), QTime(14, 37, 0)));
    tick();
    EXPECT_EQ(display.clock, QStringLiteral("14:37:00"));
    EXPECT_EQ(display.clockUpdates, 1);
    for (int i = 0; i < 99; ++i) {
        clock.advanceMs(10);
        tick();
    }
    EXPECT_EQ(display.clock, QStringLiteral("14:37:00")); // 14:37:00.990
    EXPECT_EQ(display.clockUpdates, 1);
    clock.advanceMs(10);
    tick();
    EXPECT_EQ(display.clock, QStringLiteral("14:37:01"));
    EXPECT_EQ(display.clockUpdates, 2);

    // The same instant, half an hour further east.
    const QDateTime east = clock.now().toOffsetFromUtc(clock.now().offsetFromUtc() + 1800);
    clock.setNow(east);
    tick();
    EXPECT_EQ(display.clock, QStringLiteral("15:07:01"));
    EXPECT_EQ(display.clockUpdates, 3);
}

TEST_F(PassageDetectorTest, EntriesBeyondTheGridKeepStatisticsWithoutVisibleCells)
{
    for (int k = 1; k <= 60; ++k)
        addTag(1000 + k, QStringLiteral("t%1").arg(k), QString());
    passOnce(1, 1060);
    EXPECT_EQ(state.tags[60].passCount, 1);
    EXPECT_EQ(display.tagCell(2, 60), QString());
}
