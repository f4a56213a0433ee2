// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/ByteDelivery.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velmora::sim;

namespace {

// Checks when the simulated delivery writes and how many bytes, and that no byte is lost or out of
// place. Deliver plays frames, given as pairs of milliseconds and tag, against the times the
// delivery itself names, so nothing waits for a real clock. The tests that deliver compare the
// writes, joined, with what Stream builds from the same frames. Times inside the delivery are
// nanoseconds, hence this factor.
constexpr qint64 Ms = 1'000'000;

struct Write
{
    qint64 atNs;
    QByteArray bytes;
};

// Frames sent at the given times (ms), then every write the delivery makes, in order.
std::vector<Write> Deliver(ByteDelivery &d, const std::vector<std::pair<qint64, qint64>> &frames)
{
    std::vector<Write> writes;
    std::size_t next = 0;
    for (;;) {
        // Asked anew on each turn, because a frame sent or a write taken can change what is due
        // next.
        const auto due = d.nextWriteNs();
        // A frame that starts no later than the due write goes in first, also at the same time,
        // since its bytes may belong to that write. With nothing due, the next frame is sent at
        // once.
        if (next < frames.size() && (!due || frames[next].first * Ms <= *due)) {
            d.send(BuildReaderFrame(frames[next].second), frames[next].first * Ms);
            ++next;
            continue;
        }
        if (!due)
            return writes;
        writes.push_back({*due, d.take(*due)});
        EXPECT_FALSE(writes.back().bytes.isEmpty());
    }
}

QByteArray Stream(const std::vector<std::pair<qint64, qint64>> &frames)
{
    QByteArray s;
    for (const auto &f : frames) {
        const ReaderFrame r = BuildReaderFrame(f.second);
        s.append(reinterpret_cast<const char *>(r.data()), static_cast<qsizetype>(r.size()));
    }
    return s;
}

} // namespace

TEST(ByteDelivery, ParsesModes)
{
    EXPECT_EQ(ParseDeliveryMode("frames")->kind, DeliveryMode::Kind::Frames);
    // Without a number, usb takes 16 ms and split, below, a head of 4 bytes.
    EXPECT_EQ(ParseDeliveryMode("usb")->ms, 16);
    EXPECT_EQ(ParseDeliveryMode("usb:2")->ms, 2);
    EXPECT_EQ(ParseDeliveryMode("pieces")->kind, DeliveryMode::Kind::Pieces);
    EXPECT_EQ(ParseDeliveryMode("pieces:1000")->ms, 1000);
    EXPECT_EQ(ParseDeliveryMode("split")->head, 4);
    EXPECT_EQ(ParseDeliveryMode("split:8")->head, 8);
    // The limits lie next to accepted values: 1001 after 1000 for pieces, 0 and 9 around 1 to 8
    // for split, where both parts of a 9-byte frame need a byte.
    for (const char *bad : {"usb:", "usb:x", "usb:-1", "pieces:1001", "frames:1", "", "usb:16:1",
                            "split:0", "split:9", "split:"})
        EXPECT_FALSE(ParseDeliveryMode(QString::fromLatin1(bad))) << bad;
}

TEST(ByteDelivery, UsbPacketsGoAtTheLatencyTimerWithTheBytesInByThen)
{
    // Timer ticks at 3, 19, 35, ... ms; a frame takes 1.56 ms on the line.
    ByteDelivery d({DeliveryMode::Kind::Usb, 16}, 3 * Ms, 1);
    const std::vector<std::pair<qint64, qint64>> frames = {
        {2, 1}, // line 2..3.56 ms: 5 bytes in by the tick at 3, the rest at 19
        {10, 2}, // whole by 19: joined with the rest of frame 1
        {25, 3}, // alone at 35
        {60, 4}, // after an idle stretch: tick at 67
    };
    const std::vector<Write> writes = Deliver(d, frames);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].atNs, 3 * Ms);
    EXPECT_EQ(writes[0].bytes.size(), (Ms) / ByteDelivery::ByteNs); // 5 whole bytes in 1 ms
    EXPECT_EQ(writes[1].atNs, 19 * Ms);
    // Two frames are 18 bytes; less the 5 already written, 13 remain: 4 of frame 1 and 9 of frame
    // 2.
    EXPECT_EQ(writes[1].bytes.size(), 18 - writes[0].bytes.size());
    EXPECT_EQ(writes[2].atNs, 35 * Ms);
    EXPECT_EQ(writes[2].bytes.size(), 9);
    // Ticks go on every 16 ms from 3 (35, 51, 67). Nothing is in at 51, so that tick makes no
    // write.
    EXPECT_EQ(writes[3].atNs, 67 * Ms);
    QByteArray all;
    for (const Write &w : writes)
        all += w.bytes;
    EXPECT_EQ(all, Stream(frames));
}

TEST(ByteDelivery, AFullUsbPacketLeavesTheRestForTheNextAtOnce)
{
    ByteDelivery d({DeliveryMode::Kind::Usb, 100}, 0, 1);
    std::vector<std::pair<qint64, qint64>> frames;
    for (int k = 0; k < 8; ++k) // 72 bytes, back to back on the line, all in by the tick at 100
        frames.push_back({1, k});
    const std::vector<Write> writes = Deliver(d, frames);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes.size(), ByteDelivery::UsbPacketBytes);
    // The rest goes at the same tick; waiting for the next one would put it 100 ms later.
    EXPECT_EQ(writes[1].atNs, writes[0].atNs);
    EXPECT_EQ(writes[0].bytes + writes[1].bytes, Stream(frames));
}

TEST(ByteDelivery, RandomPiecesKeepTheStreamAndSplitAndJoinFrames)
{
    ByteDelivery d({DeliveryMode::Kind::Pieces, 10}, 0, 42);
    std::vector<std::pair<qint64, qint64>> frames;
    for (int k = 0; k < 300; ++k)
        frames.push_back({k * 5, 1000 + k}); // a frame every 5 ms
    const std::vector<Write> writes = Deliver(d, frames);
    QByteArray all;
    qint64 lastAt = 0;
    bool split = false;
    bool joined = false;
    for (const Write &w : writes) {
        EXPECT_GE(w.atNs, lastAt);
        EXPECT_LE(w.bytes.size(), ByteDelivery::LargestPiece);
        // Taken before the piece is added to the stream: a first piece of 4 bytes ends at 4, which
        // is no multiple of 9, so it cuts a frame.
        split = split || (all.size() + w.bytes.size()) % 9 != 0;
        // More than 9 bytes cannot come from a single frame.
        joined = joined || w.bytes.size() > 9;
        lastAt = w.atNs;
        all += w.bytes;
    }
    EXPECT_EQ(all, Stream(frames));
    EXPECT_TRUE(split);
    EXPECT_TRUE(joined);
}

TEST(ByteDelivery, SplitWritesEachFrameAsItsHeadThenItsRest)
{
    ByteDelivery d({DeliveryMode::Kind::Split, 16, 4}, 0, 1);
    const std::vector<std::pair<qint64, qint64>> frames = {{0, 1}, {20, 2}};
    const std::vector<Write> writes = Deliver(d, frames);
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].bytes.size(), i % 2 == 0 ? 4 : 5) << i;
        // i / 2 is the frame and i % 2 its part, the rest following 1 ms after the head: write 3
        // is due at 20 + 1 = 21 ms.
        EXPECT_EQ(writes[i].atNs, qint64(i / 2) * 20 * Ms + qint64(i % 2) * Ms) << i;
    }
    EXPECT_EQ(writes[0].bytes + writes[1].bytes + writes[2].bytes + writes[3].bytes,
              Stream(frames));
}
