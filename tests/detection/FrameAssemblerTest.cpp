// SPDX-License-Identifier: Apache-2.0
#include "detection/FrameAssembler.h"
#include "support/ReaderStreamModel.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr qint64 TicksPerMs = 10'000;
const FrameAssembler::Limits Limits {210 * TicksPerMs};

// A frame as a reader sends it: start, length, 0, the identifier, end.
QByteArray F(qint64 id, char b2 = '\x00', char b8 = '\x03')
{
    QByteArray f(9, '\0');
    f[0] = '\x02';
    f[1] = '\x09';
    f[2] = b2;
    for (int i = 0; i < 5; ++i)
        f[3 + i] = static_cast<char>((id >> (8 * (4 - i))) & 0xFF);
    f[8] = b8;
    return f;
}

qint64 IdOf(const std::uint8_t *frame)
{
    qint64 id = 0;
    for (int i = 3; i <= 7; ++i)
        id = (id << 8) | frame[i];
    return id;
}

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

// Every frame out of one read; the pending bytes never exceed a frame.
QList<QByteArray> AssembleRead(Trfid &slot, qint64 atMs, const QByteArray &bytes)
{
    QList<QByteArray> out;
    FrameAssembler frames(slot, Limits, 1'000'000 + atMs * TicksPerMs,
                          reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size());
    while (const std::uint8_t *f = frames.next())
        out << QByteArray(reinterpret_cast<const char *>(f), 9);
    EXPECT_GE(slot.rxCount, 0);
    EXPECT_LT(slot.rxCount, 9);
    return out;
}

QList<QByteArray> Assemble(Trfid &slot, const std::vector<Read> &reads)
{
    QList<QByteArray> out;
    for (const Read &r : reads)
        out << AssembleRead(slot, r.atMs, r.bytes);
    return out;
}

Outcome RunScenario(const Scenario &s)
{
    Trfid slot;
    return RunReads(s, [&slot](const StreamRead &r) {
        if (r.afterOpen)
            slot.sync.footing = FrameSync::Footing::Opened;
        FrameAssembler frames(slot, Limits, 1'000'000 + r.atMs * TicksPerMs,
                              reinterpret_cast<const std::uint8_t *>(r.bytes.constData()),
                              r.bytes.size());
        std::vector<qint64> ids;
        while (const std::uint8_t *f = frames.next())
            ids.push_back(IdOf(f));
        return ids;
    });
}

Draw Seeded(std::mt19937_64 &random)
{
    return [&random](int n) { return static_cast<int>(random() % static_cast<quint64>(n)); };
}

} // namespace

// Readers' frames and repeats that every delivery must give back as they were sent.
TEST(FrameAssembler, KeepsTheRuleOfCountsAndWholeReads)
{
    const QByteArray A = F(0x0123456789);
    const QByteArray B = F(0x012345678A);
    const QByteArray C = F(0x00000A0B0C);
    struct Case
    {
        const char *name;
        std::vector<Read> reads;
        QList<QByteArray> out;
        int pending;
    };
    const Case cases[] = {
        {"4 then 5 make one frame", {{0, A.left(4)}, {1, A.mid(4)}}, {A}, 0},
        {"9 while 4 are pending: the 9 are the frame", {{0, B.left(4)}, {20, A}}, {A}, 0},
        {"4 then 6: a frame, and the 10th byte waits",
         {{0, A.left(4)}, {1, A.mid(4) + B.left(1)}},
         {A},
         1},
        {"1-byte pieces", Pieces(A + A + B + C, 1), {A, A, B, C}, 0},
        {"13 then 5", {{0, A + B.left(4)}, {1, B.mid(4)}}, {A, B}, 0},
        {"18 at once", {{0, A + B}}, {A, B}, 0},
        {"63 at once", {{0, A + A + A + B + B + C + C}}, {A, A, A, B, B, C, C}, 0},
        {"a partial frame older than the time-out is dropped", {{0, A.left(4)}, {300, A}}, {A}, 0},
        {"a partial frame within the time-out is kept", {{0, A.left(4)}, {200, A.mid(4)}}, {A}, 0},
        {"an unfinished frame, then a pause, then pieces",
         {{0, A.left(4)}, {300, B.left(4)}, {301, B.mid(4)}},
         {B},
         0},
    };
    for (const Case &c : cases) {
        Trfid slot;
        EXPECT_EQ(Assemble(slot, c.reads), c.out) << c.name;
        EXPECT_EQ(slot.rxCount, c.pending) << c.name;
    }
}

// What was seen at the window, each with the tags that must come out.
TEST(FrameAssembler, DecodesWhatReadersAroundUsSend)
{
    // A checksum in byte 8: the first two tags share it by chance; the rest do not.
    const auto checksummed = [](qint64 id) {
        QByteArray f = F(id);
        char x = 0;
        for (int i = 0; i < 8; ++i)
            x = static_cast<char>(x ^ f[i]);
        f[8] = x;
        return f;
    };
    std::vector<qint64> checksumTags = {0x0100000011, 0x0100002233};
    for (qint64 k = 1; k <= 14; ++k)
        checksumTags.push_back(0x0200000000 + k * 0x01010101);
    ASSERT_EQ(checksummed(checksumTags[0])[8], checksummed(checksumTags[1])[8]);

    // Two antennas: byte 2 is 1 for a few tags, then 2.
    std::vector<qint64> antennaTags;
    for (qint64 k = 1; k <= 10; ++k)
        antennaTags.push_back(0x0300000000 + k * 0x00000F0F);

    struct Case
    {
        const char *name;
        std::vector<qint64> tags;
        std::function<QByteArray(qint64 id, int tag)> frame;
        QByteArray before; // bytes read first, alone
        // Each tag's frames joined and cut into reads of these sizes in turn; none: each alone.
        std::vector<qsizetype> pieces;
    };
    const Case cases[] = {
        {"a checksum shared by two successive tags",
         checksumTags,
         [&](qint64 id, int) { return checksummed(id); },
         {},
         {}},
        {"an antenna number that changes after four tags",
         antennaTags,
         [](qint64 id, int tag) { return F(id, tag < 4 ? '\x01' : '\x02'); },
         {},
         {}},
        {"opened while a frame is on the line",
         {0x0000000042, 0x0000000043},
         [](qint64 id, int) { return F(id); },
         F(0x0000000042).right(5),
         {}},
        // Bytes 1, 2 and 8 count frames; byte 0, kept over four tags, changes after the fifth
        // tag's first frame, and three bytes earlier each of its frames holds the old value.
        {"a byte kept over four tags changes within a tag's frames, in joined packets",
         {0x0A00000001, 0x0A00000002, 0x0A00000003, 0x0A00000004, 0x0A0B0C0236},
         [frames = 0, lastTag = 0](qint64 id, int tag) mutable {
             frames = tag == lastTag ? frames + 1 : 0;
             lastTag = tag;
             QByteArray f = F(id);
             f[1] = static_cast<char>(frames);
             f[2] = static_cast<char>(frames * 7);
             f[8] = static_cast<char>(frames * 13 + 1);
             if (tag == 4 && frames > 0)
                 f[0] = '\x00';
             return f;
         },
         {},
         {10}},
        // Byte 8 kept over four tags changes with the fifth, whose last two bytes hold what the
        // first two did: after the pause its first frame is where frames begin.
        {"a checksum that changes, in reads of 4 and 5 bytes",
         {0x0100000011, 0x0100002233, 0x0100004455, 0x0100006677, 0x0202020202},
         [&](qint64 id, int) { return checksummed(id); },
         {},
         {4, 5}},
    };
    for (const Case &c : cases) {
        Trfid slot;
        std::vector<Read> reads;
        qint64 at = 0;
        if (!c.before.isEmpty())
            reads.push_back({at, c.before});
        for (size_t t = 0; t < c.tags.size(); ++t) {
            // 250 to 500 ms in the field, a frame every 20 ms, then 350 to 500 ms away.
            QByteArray stream;
            for (int k = 0; k < 13 + int(t % 12); ++k) {
                if (c.pieces.empty())
                    reads.push_back({at += 20, c.frame(c.tags[t], int(t))});
                else
                    stream += c.frame(c.tags[t], int(t));
            }
            at += 20;
            for (qsizetype i = 0, n = 0; i < stream.size(); ++n) {
                const qsizetype size = c.pieces[size_t(n) % c.pieces.size()];
                reads.push_back({at, stream.mid(i, size)});
                i += size;
            }
            at += 350 + qint64(t % 8) * 20;
        }
        QList<qint64> out;
        for (const QByteArray &f : Assemble(slot, reads)) {
            const qint64 id = IdOf(reinterpret_cast<const std::uint8_t *>(f.constData()));
            if (out.isEmpty() || out.back() != id)
                out << id;
        }
        EXPECT_EQ(out, QList<qint64>(c.tags.begin(), c.tags.end())) << c.name;
    }
}

// What the slot learns of its reader shows it where frames begin, never which to refuse.
TEST(FrameAssembler, LearnsFromManyTagsAndNeverRefuses)
{
    const auto learnt = [](const Trfid &slot) {
        QString bytes;
        for (int k = 0; k < FrameSync::EnvelopeBytes; ++k)
            bytes += FrameAssembler::Learnt(slot.sync, k) ? QChar('L') : QChar('-');
        return bytes;
    };
    // Each tag twice in a row, as a reader repeats it.
    const auto tags = [](std::initializer_list<QByteArray> frames) {
        QByteArray stream;
        for (const QByteArray &f : frames)
            stream += f + f;
        return Pieces(stream, 9);
    };
    const QByteArray other = F(0x0000000042);
    QByteArray alien = other;
    alien[0] = '\xAA';
    alien[1] = '\x06';
    alien[2] = '\x01';
    alien[8] = '\xBB';
    struct Case
    {
        const char *name;
        std::vector<Read> reads;
        QString learnt;
        QList<QByteArray> last; // the frames that came out of the final read
    };
    const Case cases[] = {
        {"two tag changes teach nothing", tags({F(1), F(2), F(3)}), "----", {F(3)}},
        {"three teach the bytes that kept their value",
         tags({F(1, '\x00', '\x10'), F(2, '\x00', '\x11'), F(3, '\x00', '\x12'),
               F(4, '\x00', '\x13')}),
         "LLL-",
         {F(4, '\x00', '\x13')}},
        {"a learnt byte that changes: the frame stands and the count starts again",
         tags({F(1), F(2), F(3), F(4), F(5, '\x07')}),
         "LL-L",
         {F(5, '\x07')}},
        {"another reader on the port is decoded from its first frame",
         tags({F(1), F(2), F(3), F(4)}) + std::vector<Read> {{20, alien}},
         "----",
         {alien}},
        {"frames in pieces after a pause teach as whole frames do",
         [&] {
             std::vector<Read> reads;
             for (qint64 id = 1; id <= 4; ++id) {
                 for (int k = 0; k < 2; ++k) {
                     const qint64 at = id * 1000 + k * 20;
                     reads.push_back({at, F(id).left(4)});
                     reads.push_back({at + 1, F(id).mid(4)});
                 }
             }
             return reads;
         }(),
         "LLLL",
         {F(4)}},
        {"pieces with no pause to say where frames begin teach nothing",
         Pieces(F(1) + F(1) + F(2) + F(2) + F(3) + F(3) + F(4) + F(4), 5),
         "----",
         {F(4)}},
        {"a tag seen in one frame only does not count",
         Pieces(F(1) + F(1) + F(2) + F(3) + F(4) + F(4), 9),
         "----",
         {F(4)}},
    };
    for (const Case &c : cases) {
        Trfid slot;
        QList<QByteArray> out;
        for (const Read &r : c.reads)
            out = AssembleRead(slot, r.atMs, r.bytes);
        EXPECT_EQ(learnt(slot), c.learnt) << c.name;
        EXPECT_EQ(out, c.last) << c.name;
    }
}

// A port whose packets are 9 bytes long but begin inside a frame (an adapter's latency timer
// that matches the reader's interval): once the slot knows its reader, the learnt bytes and the
// tag keep the frames whole, though each read repeats the one before.
TEST(FrameAssembler, NineByteReadsAtASteadyOffsetKeepTheFramesOfALearntReader)
{
    struct Case
    {
        const char *name;
        std::function<QByteArray(qint64 id)> frame;
    };
    const Case cases[] = {
        {"fixed bytes", [](qint64 id) { return F(id); }},
        {"an antenna number that changed a tag before",
         [](qint64 id) { return F(id, id < 4 ? '\x01' : '\x02'); }},
    };
    for (const Case &c : cases) {
        Trfid slot;
        qint64 at = 0;
        for (qint64 id = 1; id <= 4; ++id) {
            for (int k = 0; k < 3; ++k)
                AssembleRead(slot, at += 20, c.frame(id));
            at += 400;
        }
        QByteArray stream;
        for (int k = 0; k < 12; ++k)
            stream += c.frame(0x0A0B0C0D0E);
        QList<QByteArray> out = AssembleRead(slot, at += 20, stream.left(4));
        for (qsizetype i = 4; i < stream.size(); i += 9)
            out << AssembleRead(slot, at += 16, stream.mid(i, 9));
        EXPECT_EQ(out, QList<QByteArray>(12, c.frame(0x0A0B0C0D0E))) << c.name;
    }
}

// The program, not the reader, stopped for longer than the time-out in the middle of a frame:
// the bytes it had are dropped as stale, and the next read begins inside a frame.
TEST(FrameAssembler, AfterTheProgramStoppedMidFrameALearntReadersFramesComeOutWhole)
{
    Trfid slot;
    qint64 at = 0;
    for (qint64 id = 1; id <= 4; ++id) {
        for (int k = 0; k < 3; ++k)
            AssembleRead(slot, at += 20, F(id));
        at += 400;
    }
    const QByteArray A = F(0x0A0B0C0D0E);
    EXPECT_EQ(AssembleRead(slot, at, A.left(4)), QList<QByteArray>());
    EXPECT_EQ(AssembleRead(slot, at + 300, A.mid(4) + A + A), QList<QByteArray>({A, A}));
}

namespace {

// A reader's frame of a tag with the given bytes around it; byte 8 the XOR of bytes 0 to 7
// where `checksum`.
QByteArray Enveloped(qint64 id, char b0, char b1, char b2, bool checksum, char b8 = '\x03')
{
    QByteArray f = F(id, b2, b8);
    f[0] = b0;
    f[1] = b1;
    if (checksum) {
        char x = 0;
        for (int i = 0; i < 8; ++i)
            x = static_cast<char>(x ^ f[i]);
        f[8] = x;
    }
    return f;
}

} // namespace

// Each clause of the rule in the class comment, in its order, with the reads that show it. The
// slot first learns its reader from four tags of three frames each (unless `fresh`); then the
// reads come, and each must give the frames listed beside it.
TEST(FrameAssembler, TheRuleClauseByClause)
{
    const QByteArray A = F(0x0A0B0C0D0E);
    const QByteArray B = F(0x0102030405);
    const QByteArray X = F(0x7766554433);
    // Byte 8 a checksum; bytes 0 to 2 fixed, byte 2 the antenna.
    const auto antenna = [](qint64 id, char a) { return Enveloped(id, '\x02', '\x09', a, true); };
    // Signal strength, a frame counter, a status most tags share, a checksum.
    const auto signal = [](qint64 id, int k, char status) {
        return Enveloped(id, static_cast<char>(0x30 + 7 * k), static_cast<char>(k), status, true);
    };
    struct Step
    {
        qint64 afterMs;
        QByteArray bytes;
        QList<QByteArray> out;
        bool opened = false;
    };
    struct Case
    {
        const char *name;
        std::function<QByteArray(qint64 id, int k)> teach; // frame k of a learning tag
        std::vector<Step> steps;
        bool fresh = false;
    };
    std::vector<Step> signalSteps;
    for (int k = 0; k < 6; ++k) {
        const QByteArray a = signal(0x00000A0B0C, 40 + k, '\x00');
        signalSteps.push_back({20, a.left(4), {}});
        signalSteps.push_back({1, a.mid(4), {a}});
    }
    for (int k = 0; k < 6; ++k) {
        const QByteArray b = signal(0x0102030405, 46 + k, '\x02');
        signalSteps.push_back({k == 0 ? 100 : 20, b.left(4), {}});
        signalSteps.push_back({1, b.mid(4), {b}});
    }
    QByteArray steady;
    for (int k = 0; k < 4; ++k)
        steady += A;
    const Case cases[] = {
        {"1: a pause drops the pending bytes, and the next byte begins a frame",
         [](qint64 id, int) { return F(id); },
         {{20, A.left(4), {}}, {300, B + B.left(4), {B}}, {1, B.mid(4), {B}}}},
        {"1: where the program paused mid-frame, the rest of that frame comes first",
         [](qint64 id, int) { return F(id); },
         {{20, A.left(4), {}}, {300, A.mid(4) + A + A, {A, A}}}},
        {"2: a 9-byte read is the frame, though bytes of a frame that lost one are pending",
         [&](qint64 id, int) { return antenna(id, '\x01'); },
         {{20, antenna(0x0A0B0C0D0E, 1), {antenna(0x0A0B0C0D0E, 1)}},
          {20, antenna(0x0A0B0C0D0E, 1).left(8), {}},
          {20, antenna(0x0102030405, 1), {antenna(0x0102030405, 1)}}},
         true},
        {"2: so it is where the slot has learnt its reader and the new tag's antenna differs",
         [&](qint64 id, int) { return antenna(id, '\x01'); },
         {{20, antenna(0x0A0B0C0D0E, 1), {antenna(0x0A0B0C0D0E, 1)}},
          {20, antenna(0x0A0B0C0D0E, 1).left(8), {}},
          {20, antenna(0x0102030405, 2), {antenna(0x0102030405, 2)}},
          {20, antenna(0x0102030405, 2), {antenna(0x0102030405, 2)}}}},
        {"2: 9-byte reads at a steady offset keep the count where learnt bytes refute them",
         [](qint64 id, int) { return F(id); },
         {{400, steady.left(4), {}},
          {16, steady.mid(4, 9), {A}},
          {16, steady.mid(13, 9), {A}},
          {16, steady.mid(22, 9), {A}}}},
        {"2: one frame's tail joined with the next one's head, its antenna new, keeps the count",
         [](qint64 id, int) { return F(id, '\x01'); },
         {{400, F(0x0A0B0C0D0E, '\x01').left(4), {}},
          {20,
           F(0x0A0B0C0D0E, '\x01').mid(4) + F(0x0102030405, '\x02').left(4),
           {F(0x0A0B0C0D0E, '\x01')}},
          {1, F(0x0102030405, '\x02').mid(4), {F(0x0102030405, '\x02')}}}},
        {"3: after the port opened, learnt bytes find the first whole frame",
         [](qint64 id, int) { return F(id); },
         {{400, X.right(5) + A + A, {A, A}, true}}},
        {"3: with nothing learnt, the first byte begins the frame, as it does for a new slot",
         [](qint64 id, int) { return F(id); },
         {{400, X.right(5) + A, {X.right(5) + A.left(4)}, true}},
         true},
        {"4: a new tag whose status byte differs is cut by count in pieces of 4 and 5",
         [&](qint64 id, int k) { return signal(id, k, '\x00'); }, signalSteps},
        {"4: joined packets are cut by count though a learnt byte changes",
         [](qint64 id, int) { return F(id); },
         {{400,
           Enveloped(7, 0, 9, 0, false) + Enveloped(7, 0, 9, 0, false).left(1),
           {Enveloped(7, 0, 9, 0, false)}},
          {20,
           Enveloped(7, 0, 9, 0, false).mid(1) + Enveloped(7, 0, 9, 0, false),
           {Enveloped(7, 0, 9, 0, false), Enveloped(7, 0, 9, 0, false)}}}},
    };
    for (const Case &c : cases) {
        Trfid slot;
        qint64 at = 0;
        for (qint64 id = 1; id <= 4 && !c.fresh; ++id) {
            for (int k = 0; k < 3; ++k)
                AssembleRead(slot, at += 20, c.teach(id, int(id) * 3 + k));
            at += 400;
        }
        for (size_t n = 0; n < c.steps.size(); ++n) {
            const Step &step = c.steps[n];
            if (step.opened)
                slot.sync.footing = FrameSync::Footing::Opened;
            EXPECT_EQ(AssembleRead(slot, at += step.afterMs, step.bytes), step.out)
                << c.name << ", read " << n;
        }
    }
}

// Every layout of the bytes around the tag, by every delivery and every way tags follow each
// other, with and without a byte lost or added on the line.
TEST(FrameAssembler, EveryLayoutByEveryDeliveryAndTraffic)
{
    const Layout layouts[] = {Layout::Fixed,  Layout::Checksum, Layout::Antenna,
                              Layout::Status, Layout::Signal,   Layout::AllChanging};
    const Delivery deliveries[]
        = {Delivery::WholeFrames, Delivery::FourFive,       Delivery::RandomPieces,
           Delivery::UsbPackets,  Delivery::OpenedMidFrame, Delivery::OpenedMidFrameJoined};
    const Traffic traffics[]
        = {Traffic::Apart, Traffic::Following, Traffic::Alternating, Traffic::Mixed};
    const Fault faults[] = {Fault::None, Fault::LostByte, Fault::ExtraByte};
    quint64 seed = 1;
    for (Layout layout : layouts) {
        for (Delivery delivery : deliveries) {
            for (Traffic traffic : traffics) {
                for (Fault fault : faults) {
                    std::mt19937_64 random(seed++);
                    const Scenario s
                        = MakeScenario(layout, delivery, traffic, fault, 8, Seeded(random));
                    const Outcome o = RunScenario(s);
                    const QString problem = CheckOutcome(s, o);
                    EXPECT_EQ(problem, QString()) << qPrintable(Explain(s, o));
                }
            }
        }
    }
}

// Many random readers, deliveries, traffic and faults: the promises hold for all of them.
TEST(FrameAssembler, PromisesHoldForRandomReadersAndDeliveries)
{
    std::mt19937_64 random(20261217);
    const Draw draw = Seeded(random);
    int broken = 0;
    for (int i = 0; i < 5000; ++i) {
        const Scenario s = RandomScenario(draw);
        const Outcome o = RunScenario(s);
        const QString problem = CheckOutcome(s, o);
        if (!problem.isEmpty() && ++broken <= 3)
            ADD_FAILURE() << "scenario " << i << ": " << qPrintable(problem) << "\n"
                          << qPrintable(Explain(s, o));
    }
    EXPECT_EQ(broken, 0);
}
