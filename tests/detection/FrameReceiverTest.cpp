// SPDX-License-Identifier: Apache-2.0
#include "core/Errors.h"
#include "detection/FrameReceiver.h"
#include "detection/TagIdentifier.h"
#include "support/FakeByteSource.h"
#include "support/FakeClock.h"
#include "support/RecordingDisplay.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Feeds raw bytes through a fake port to the receiver and checks how they turn into nine-byte
// frames, and frames into the presence held for a reader slot. Bytes go from the port to the
// receiver, which updates the shared state and the recording display, both inspected afterwards.
// Frames may arrive split, joined, short or as noise, and rxCount tells how many bytes of an
// unfinished frame a slot still holds. Time moves only when a test advances the fake clock, so
// counters can be compared exactly.
class FrameReceiverTest : public ::testing::Test
{
protected:
    // Delivers one receive event with these bytes waiting.
    void receive(int slot, const QByteArray &bytes)
    {
        // Replaces whatever the port still held, so bytes left unread by an earlier call do not
        // leak into this event.
        port.pending = bytes;
        receiver.receive(slot, static_cast<int>(bytes.size()), port);
    }
    Trfid &slot(int n) { return state.readers[n]; }

    AppState state;
    FakeClock clock;
    RecordingDisplay display;
    FakeByteSource port;
    // Members are initialised in declaration order, so this stays below the three objects passed
    // to its constructor. The port is handed over with each call instead.
    FrameReceiver receiver{state, clock, display};
};

} // namespace

TEST(TagIdentifier, DecodesFortyBitsMostSignificantFirst)
{
    struct Case
    {
        QByteArray id;
        qint64 tagId;
        qint32 prefix;
        qint32 number;
        const char *text;
    } cases[] = {
        {QByteArray::fromHex("0123456789"), 4886718345, 18, 54880137, "0018-0054880137"},
        {QByteArray::fromHex("FFFFFFFFFF"), 1099511627775, 4095, 268435455, "4095-0268435455"},
        {QByteArray::fromHex("001000002A"), 268435498, 1, 42, "0001-0000000042"},
    };
    for (const auto &c : cases) {
        QByteArray frame(9, '\xAA');
        // The identifier sits in bytes 3 to 7; the AA filler around it must not affect the result.
        // For 0123456789 the top 12 bits, 0x012, give prefix 18 and the low 28 bits, 0x3456789,
        // give number 54880137.
        frame.replace(3, 5, c.id.left(5));
        const auto id = DecodeFrame(reinterpret_cast<const std::uint8_t *>(frame.constData()));
        EXPECT_EQ(id.tagId, c.tagId);
        EXPECT_EQ(id.idPrefix, c.prefix);
        EXPECT_EQ(id.idNumber, c.number);
        EXPECT_EQ(TagTextOf(id.tagId), QLatin1String(c.text));
        EXPECT_EQ(TagIdFromText(c.text), c.tagId);
    }
}

TEST_F(FrameReceiverTest, ANewTagStartsAPresenceAndShowsItOnLime)
{
    const QDateTime t0 = clock.now();
    receive(3, Frame(4886718345));
    EXPECT_EQ(slot(3).tagId, 4886718345);
    EXPECT_EQ(slot(3).tagText, QStringLiteral("0018-0054880137"));
    EXPECT_EQ(slot(3).firstSeenTime, t0);
    EXPECT_EQ(slot(3).firstSeenCounter, clock.counter());
    EXPECT_EQ(slot(3).lastSeenCounter, clock.counter());
    EXPECT_EQ(slot(3).rxCount, 0);
    EXPECT_EQ(display.labels[3].text, QStringLiteral("0018-0054880137"));
    EXPECT_EQ(display.labels[3].background, Colour::Lime);
}

TEST_F(FrameReceiverTest, RepeatedFramesMoveOnlyTheLastSeenCounter)
{
    receive(1, Frame(42));
    // A copy, not a reference: the second frame changes the slot in place, and the old values are
    // needed for comparison.
    const Trfid first = slot(1);
    clock.advanceMs(20);
    receive(1, Frame(42));
    EXPECT_EQ(slot(1).firstSeenCounter, first.firstSeenCounter);
    EXPECT_EQ(slot(1).firstSeenTime, first.firstSeenTime);
    EXPECT_EQ(slot(1).lastSeenCounter, clock.counter());
    EXPECT_EQ(display.labels[1].changes, 1); // not redrawn for a repeated frame
}

TEST_F(FrameReceiverTest, AnotherTagReplacesThePresenceTimedFromItsFrame)
{
    receive(2, Frame(1));
    clock.advanceMs(50);
    receive(2, Frame(2));
    EXPECT_EQ(slot(2).tagId, 2);
    EXPECT_EQ(slot(2).firstSeenCounter, clock.counter());
    EXPECT_EQ(display.labels[2].text, QStringLiteral("0000-0000000002"));
}

TEST_F(FrameReceiverTest, AssemblesFramesFromTheStreamOfReads)
{
    struct Case
    {
        const char *name;
        QList<QByteArray> reads;
        qint64 msBetweenReads;
        QList<qint64> labels; // tags shown on the slot label, in order
        int expectedRxCount;
    };
    const QByteArray f = Frame(77);
    const QByteArray g = Frame(78);
    // Four bytes that a complete nine-byte event must displace. Joined to it they would make 13
    // bytes and leave 4 over, but the cases expect a count of 0, with or without a pause.
    const QByteArray pending = QByteArray(4, '\x01');
    const Case cases[] = {
        {"4 then 5 bytes make one frame", {f.left(4), f.mid(4)}, 0, {77}, 0},
        {"a lone 9 is a frame", {f}, 0, {77}, 0},
        {"9 after 4 pending bytes are a frame", {pending, f}, 0, {77}, 0},
        {"9 after 4 stale pending bytes are a frame", {pending, f}, 300, {77}, 0},
        {"4 then 6 make a frame and keep one byte", {f.left(4), f.mid(4) + g.left(1)}, 0, {77}, 1},
        {"18 at once are two frames", {f + g}, 0, {77, 78}, 0},
        {"13 then 5", {f + g.left(4), g.mid(4)}, 0, {77, 78}, 0},
    };
    for (const auto &c : cases) {
        // Assigned in place because the receiver keeps working on these same objects; the clock
        // runs on from case to case.
        state = AppState{};
        display = RecordingDisplay{};
        for (const auto &bytes : c.reads) {
            receive(5, bytes);
            clock.advanceMs(c.msBetweenReads);
        }
        QList<qint64> shown;
        // Text that does not parse becomes -1, so it shows up as a mismatch instead of being
        // skipped.
        for (const QString &text : display.labels[5].history)
            shown << TagIdFromText(text.toStdString()).value_or(-1);
        EXPECT_EQ(shown, c.labels) << c.name;
        EXPECT_EQ(slot(5).rxCount, c.expectedRxCount) << c.name;
    }
}

TEST_F(FrameReceiverTest, AnEndlessStreamOfNoiseNeverOverflowsAndAReaderIsDecodedAgainAfterIt)
{
    for (int i = 0; i < 500; ++i) {
        // Seven-byte events do not line up with nine-byte frames, so partial frames keep
        // straddling events.
        receive(4, QByteArray(7, static_cast<char>(i)));
        ASSERT_LT(slot(4).rxCount, FrameReceiver::FrameSize);
    }
    receive(4, QByteArray(5000, '\xEE')); // a burst larger than a chunk and the old buffer
    EXPECT_LT(slot(4).rxCount, FrameReceiver::FrameSize);

    // Whatever the noise looked like, the first frame of a reader after a silence is decoded.
    clock.advanceMs(300);
    receive(4, Frame(99));
    // The noise came to 3500 + 5000 = 8500 bytes, which is 944 frames and 4 bytes over, so this
    // also shows that no remainder was joined to the new frame.
    EXPECT_EQ(slot(4).tagId, 99);
    EXPECT_EQ(slot(4).rxCount, 0);
}

TEST_F(FrameReceiverTest, AnEventLargerThanAChunkDecodesEveryFrameInOrder)
{
    QByteArray bytes;
    for (int id = 1; id <= 70; ++id) // 630 bytes: the chunks end inside a frame
        bytes += Frame(id);
    receive(2, bytes);
    // Each identifier differs from the one before, so every frame must redraw the label; a
    // repeated tag would not be counted.
    EXPECT_EQ(display.labels[2].changes, 70);
    EXPECT_EQ(slot(2).tagId, 70);
    EXPECT_EQ(slot(2).rxCount, 0);
}

TEST_F(FrameReceiverTest, AShortReadDecodesOnlyTheBytesItReturned)
{
    const QByteArray f = Frame(0x0123456789);
    struct Case
    {
        const char *name;
        qint64 firstReadReturns;
    } cases[] = {{"5 of 9 announced", 5}, {"none of 9 announced", 0}};
    for (const auto &c : cases) {
        state = AppState{};
        display = RecordingDisplay{};
        port.pending = f.left(c.firstReadReturns);
        port.readLimit = c.firstReadReturns;
        // Called directly because the helper announces exactly the bytes that are waiting. Here 9
        // are announced but 5 or 0 arrive, and rxCount must follow what was read.
        receiver.receive(1, FrameReceiver::FrameSize, port); // the port announced 9
        EXPECT_EQ(slot(1).tagId, 0) << c.name;
        EXPECT_EQ(slot(1).rxCount, c.firstReadReturns) << c.name;
        // Lifts the cap, which would otherwise also cut the second read; with 0 the rest would
        // never arrive.
        port.readLimit = -1;
        receive(1, f.mid(c.firstReadReturns));
        EXPECT_EQ(slot(1).tagId, 0x0123456789) << c.name;
        EXPECT_EQ(display.labels[1].changes, 1) << c.name; // no tag of zeros was ever shown
    }
}

TEST_F(FrameReceiverTest, AZeroIdentifierSetsOnlyTheCounterInAnEmptySlotButReplacesAPresence)
{
    clock.advanceMs(5);
    receive(6, Frame(0));
    EXPECT_EQ(slot(6).tagId, 0);
    // An empty slot also has tagId 0, so this frame acts like a repeat of the current tag: the
    // counter moves and the label stays untouched.
    EXPECT_EQ(slot(6).lastSeenCounter, clock.counter());
    EXPECT_EQ(display.labels[6].changes, 0);

    receive(6, Frame(12));
    // Now 0 differs from the stored 12, so it counts as another tag and is drawn, although the
    // slot's tagId then reads as empty.
    receive(6, Frame(0));
    EXPECT_EQ(slot(6).tagId, 0);
    EXPECT_EQ(display.labels[6].text, QStringLiteral("0000-0000000000"));
    EXPECT_EQ(display.labels[6].background, Colour::Lime);
}

TEST_F(FrameReceiverTest, AnEventTouchesOnlyItsOwnSlot)
{
    receive(7, Frame(5));
    for (int n = 1; n <= 8; ++n) {
        if (n == 7)
            continue;
        EXPECT_EQ(slot(n).tagId, 0) << n;
        EXPECT_EQ(slot(n).lastSeenCounter, 0) << n;
        EXPECT_EQ(display.labels[n].changes, 0) << n;
    }
}

TEST_F(FrameReceiverTest, AFailingReadLeavesTheSlotAsItWas)
{
    receive(8, Frame(3).left(4));
    port.pending = Frame(9);
    port.failNextRead = true;
    // The error reaches the caller, and the 4 bytes collected earlier must survive it.
    EXPECT_THROW(receiver.receive(8, 9, port), ComPortError);
    EXPECT_EQ(slot(8).rxCount, 4);
    EXPECT_EQ(slot(8).tagId, 0);
    // The helper discards the unread frame of tag 9, and these 5 bytes complete the 4 kept from
    // before the failure.
    receive(8, Frame(3).mid(4));
    EXPECT_EQ(slot(8).tagId, 3);
}
