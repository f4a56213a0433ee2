// SPDX-License-Identifier: Apache-2.0
#include "detection/FrameAssembler.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace velmora;

namespace {

constexpr qint64 TicksPerMs = 10'000;
const FrameAssembler::Limits Limits {210 * TicksPerMs, 2000 * TicksPerMs};

// A frame as a reader sends it: start, length, 0, the identifier, end.
QByteArray F(qint64 id, char start = '\x02', char length = '\x09', char zero = '\x00',
             char end = '\x03')
{
    QByteArray f(9, '\0');
    f[0] = start;
    f[1] = length;
    f[2] = zero;
    for (int i = 0; i < 5; ++i)
        f[3 + i] = static_cast<char>((id >> (8 * (4 - i))) & 0xFF);
    f[8] = end;
    return f;
}

const QByteArray A = F(0x0123456789);
const QByteArray B = F(0x012345678A);
const QByteArray C = F(0x00000A0B0C);
// Frames that teach the slot its reader's envelope: it holds over three frames and a change of
// tag.
const QByteArray Learn = A + A + B;

struct Read
{
    qint64 atMs;
    QByteArray bytes;
};

// The stream in reads of `size` bytes (the last may be shorter), all at `atMs`.
std::vector<Read> Pieces(const QByteArray &stream, qsizetype size, qint64 atMs = 0)
{
    std::vector<Read> reads;
    for (qsizetype i = 0; i < stream.size(); i += size)
        reads.push_back({atMs, stream.mid(i, size)});
    return reads;
}

std::vector<Read> operator+(std::vector<Read> a, const std::vector<Read> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QByteArray Without(const QByteArray &frame, qsizetype index)
{
    QByteArray f = frame;
    f.remove(index, 1);
    return f;
}

QByteArray Random(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The whole frames of a stream counted from its first byte.
QList<QByteArray> Cut(const QByteArray &stream)
{
    QList<QByteArray> frames;
    for (qsizetype i = 0; i + 9 <= stream.size(); i += 9)
        frames << stream.mid(i, 9);
    return frames;
}

QList<QByteArray> Times(const QByteArray &frame, int n)
{
    QList<QByteArray> frames;
    for (int i = 0; i < n; ++i)
        frames << frame;
    return frames;
}

// Every frame out of these reads, in order; the pending bytes never exceed a frame.
QList<QByteArray> Assemble(Trfid &slot, const std::vector<Read> &reads)
{
    QList<QByteArray> out;
    for (const Read &r : reads) {
        FrameAssembler frames(slot, Limits, 1'000'000 + r.atMs * TicksPerMs,
                              reinterpret_cast<const std::uint8_t *>(r.bytes.constData()),
                              r.bytes.size());
        while (const std::uint8_t *f = frames.next())
            out << QByteArray(reinterpret_cast<const char *>(f), 9);
        EXPECT_GE(slot.rxCount, 0);
        EXPECT_LT(slot.rxCount, 9);
    }
    return out;
}

} // namespace

TEST(FrameAssembler, DeliveriesOfTheSameStreamGiveTheSameFrames)
{
    // A reader whose port is opened while B's frame is on the line: its last 5 bytes come first.
    const QByteArray tailOfB = B.right(5);
    // A reader whose byte 8 is a checksum of the identifier: it changes with the tag.
    const QByteArray a = F(0x0123456789, '\x02', '\x09', '\x00', '\x5A');
    const QByteArray b = F(0x012345678A, '\x02', '\x09', '\x00', '\x59');
    const QByteArray c = F(0x00000A0B0C, '\x02', '\x09', '\x00', '\x0E');
    // 200 random bytes, none of them part of a frame.
    const QByteArray noise = Random(200, 7);

    struct Case
    {
        const char *name;
        std::vector<Read> reads;
        QList<QByteArray> out;
    };
    const Case cases[] = {
        {"1-byte pieces", Pieces(A + A + B + C, 1), {A, A, B, C}},
        {"4 + 5", {{0, A.left(4)}, {1, A.mid(4)}}, {A}},
        {"13 + 5", {{0, A + B.left(4)}, {1, B.mid(4)}}, {A, B}},
        {"18 at once", {{0, A + B}}, {A, B}},
        {"27 at once", {{0, A + A + B}}, {A, A, B}},
        {"63 at once", {{0, A + A + A + B + B + C + C}}, {A, A, A, B, B, C, C}},
        {"USB packets of 16 ms cut anywhere",
         Pieces(Learn + C + C + A + B + B, 20),
         {A, A, B, C, C, A, B, B}},
        {"opened mid-frame after the envelope was learnt on an earlier connection",
         Pieces(Learn, 9) + std::vector<Read> {{5000, tailOfB + C}, {5020, C}},
         {A, A, B, C, C}},
        {"opened mid-frame before anything is learnt: counts alone until the tag leaves",
         {{0, tailOfB + C + C}, {20, C}, {400, C}},
         {tailOfB + C.left(4), C.mid(4) + C.left(4), C.mid(4) + C.left(4), C}},
        {"one byte dropped mid-presence",
         Pieces(Learn + B + Without(B, 5) + B + B, 9),
         {A, A, B, B, B, B}},
        {"one byte dropped, all at once",
         {{0, Learn + B + Without(B, 0) + B + B}},
         {A, A, B, B, B, B}},
        {"one junk byte inserted",
         Pieces(Learn + B + QByteArray(1, '\x02') + B + B, 9),
         {A, A, B, B, B, B}},
        {"random bytes between frames", Pieces(Learn + noise + C + C, 16), {A, A, B, C, C}},
        {"random bytes before anything is learnt are counted; a silence ends them",
         {{0, noise}, {300, C}, {320, C}},
         Cut(noise) + QList<QByteArray> {C, C}},
        {"a partial frame older than the time-out is dropped", {{0, A.left(4)}, {300, A}}, {A}},
        {"a partial frame within the time-out is kept", {{0, A.left(4)}, {200, A.mid(4)}}, {A}},
        {"a byte that follows the tag is never learnt",
         Pieces(a + a + b + b + b + c + a, 9),
         {a, a, b, b, b, c, a}},
    };
    for (const Case &c : cases) {
        Trfid slot;
        EXPECT_EQ(Assemble(slot, c.reads), c.out) << c.name;
    }
}

TEST(FrameAssembler, AnotherReaderOnThePortIsLearntAfterTheForgetTime)
{
    Trfid slot;
    ASSERT_EQ(Assemble(slot, Pieces(Learn, 9)).size(), 3);
    ASSERT_TRUE(FrameAssembler::Validating(slot.sync));

    // Its frames every 20 ms have another envelope: refused until 2 s of them have gone by.
    const QByteArray other = F(0x0000000042, '\xAA', '\x06', '\x01', '\xBB');
    std::vector<Read> reads;
    for (qint64 t = 1000; t <= 4000; t += 20)
        reads.push_back({t, other});
    const QList<QByteArray> out = Assemble(slot, reads);
    // The first accepted is the first refused more than 2000 ms after the first refusal.
    EXPECT_EQ(out, Times(other, static_cast<int>((4000 - 3020) / 20 + 1)));
}

TEST(FrameAssembler, RefusalsSeparatedBySilenceDoNotAddUpToForgetting)
{
    Trfid slot;
    ASSERT_EQ(Assemble(slot, Pieces(Learn, 9)).size(), 3);
    // A junk frame now and then, each after a silence: the envelope stays learnt, so none of
    // them ever comes out.
    std::vector<Read> reads;
    for (qint64 t = 1000; t <= 10000; t += 1000)
        reads.push_back({t, Random(9, static_cast<unsigned>(t))});
    EXPECT_TRUE(Assemble(slot, reads).isEmpty());
    EXPECT_TRUE(FrameAssembler::Validating(slot.sync));
    EXPECT_EQ(Assemble(slot, {{11000, C}}), QList<QByteArray> {C});
}
