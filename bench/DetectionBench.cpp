// SPDX-License-Identifier: Apache-2.0
// Cost of the 10 ms tick with nothing to close, of closing one passage, of one received frame,
// and of the frame assembly alone (ns per frame) for each way a port may deliver the bytes.
#include "detection/FrameAssembler.h"
#include "detection/FrameReceiver.h"
#include "detection/PassageDetector.h"
#include "support/FakeByteSource.h"
#include "support/FakeClock.h"

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// A display that costs nothing, so the figures are the detection's own.
class NullDisplay final : public Display
{
public:
    void showClock(const QString &) override {}
    void showSlotLink(int, SlotStatus, const QString &) override {}
    void showSlotProblem(int, const QString &) override {}
    void showTagPresent(int, const QString &) override {}
    void showTagGone(int) override {}
    void showReaderStatistics(int, qint64, qint64) override {}
    void showTagStatistics(int, const TTag &) override {}
    void showTagAdded(int, const TTag &) override {}
    void clearTagList() override {}
    void showTagListRow(int, const QString &, const QString &) override {}
    void showTagFile(const QString &) override {}
    void appendLogLine(const QString &) override { ++lines; }
    void appendPassageLine(const QString &) override { ++lines; }
    void clearLog() override { lines = 0; }
    int lines = 0;
};

struct Rig
{
    Rig()
    {
        state.counterFrequency = clock.frequency();
        state.maxDelayMs = 210;
        for (int n = 1; n <= 8; ++n)
            state.readers[n].status = SlotOpen;
        // A full table of named tags, so the name and statistics scans are at their longest.
        for (int k = 1; k <= 99; ++k) {
            TTag &t = state.tags[k];
            t.tagId = 5000 + k;
            t.tagText = QStringLiteral("0000-%1").arg(5000 + k, 10, 10, QLatin1Char('0'));
            t.tagName = QStringLiteral("Runner %1").arg(k);
        }
        state.tagCount = 99;
    }
    void frame(int slot, qint64 id)
    {
        port.pending = test::Frame(id);
        receiver.receive(slot, 9, port);
    }

    AppState state;
    test::FakeClock clock;
    NullDisplay display;
    test::FakeByteSource port;
    FrameReceiver receiver{state, clock, display};
    PassageDetector detector{state, clock, display};
};

void TickWithEightPresentTags(benchmark::State &s)
{
    Rig rig;
    for (int n = 1; n <= 8; ++n)
        rig.frame(n, 5000 + n);
    for (auto _ : s)
        rig.detector.closeTimedOut(); // none idle long enough: only the comparisons
}
BENCHMARK(TickWithEightPresentTags);

void TickAndCloseOnePassage(benchmark::State &s)
{
    Rig rig;
    for (auto _ : s) {
        s.PauseTiming();
        rig.frame(3, 5050);
        rig.clock.advanceMs(300);
        if (rig.state.passageLog.size() > 100000)
            rig.state.passageLog.clear();
        s.ResumeTiming();
        rig.detector.closeTimedOut();
    }
}
BENCHMARK(TickAndCloseOnePassage);

void ReceiveRepeatedFrame(benchmark::State &s)
{
    Rig rig;
    rig.frame(1, 42);
    for (auto _ : s)
        rig.frame(1, 42);
}
BENCHMARK(ReceiveRepeatedFrame);

// 1000 frames in the readers' envelope (STX, 9, 0, the tag, ETX), ten of each tag in turn; with
// junk, every frame after the first twenty follows a junk byte.
QByteArray EnvelopedStream(bool junk)
{
    QByteArray stream;
    for (int k = 0; k < 1000; ++k) {
        QByteArray f = test::Frame(5000 + k / 10);
        f[0] = '\x02';
        f[1] = '\x09';
        f[2] = '\x00';
        f[8] = '\x03';
        stream += (junk && k >= 20 ? QByteArray(1, '\x7F') : QByteArray()) + f;
    }
    return stream;
}

const FrameAssembler::Limits AssemblyLimits {210 * 10'000};

// Nanoseconds per frame, from the frames handled over the benchmark's time.
benchmark::Counter NsPerFrame(std::int64_t frames)
{
    return benchmark::Counter(static_cast<double>(frames),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same stream of frames (the envelope learnt, one tag after another) cut into reads of
// `range(0)` bytes, as a port hands them over: 9 is a pseudo-terminal's whole frames, 1 a slow
// UART, 30 a USB packet of a reader repeating faster than the adapter's timer, 512 a stall.
void AssembleFrames(benchmark::State &s)
{
    const auto piece = static_cast<qsizetype>(s.range(0));
    const QByteArray stream = EnvelopedStream(false);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(stream.constData());
    Trfid slot;
    qint64 now = 1'000'000;
    std::int64_t frames = 0;
    std::uint64_t sum = 0;
    const auto round = [&] {
        for (qsizetype i = 0; i < stream.size(); i += piece) {
            FrameAssembler a(slot, AssemblyLimits, now, bytes + i,
                             std::min(piece, stream.size() - i));
            while (const std::uint8_t *f = a.next()) {
                sum += f[7];
                ++frames;
            }
        }
        // The reader pauses between rounds: the first frame of each is where frames begin, so
        // the slot learns the envelope as it does from a reader on the line.
        now += 3'000'000;
    };
    for (int k = 0; k < 4; ++k)
        round();
    frames = 0;
    for (auto _ : s)
        round();
    benchmark::DoNotOptimize(sum);
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        if (!FrameAssembler::Learnt(slot.sync, k))
            s.SkipWithError("the envelope was never learnt");
    }
    s.counters["frames"] = static_cast<double>(frames);
    s.counters["ns_per_frame"] = NsPerFrame(frames);
}
BENCHMARK(AssembleFrames)->Arg(1)->Arg(9)->Arg(30)->Arg(512);

// A read that brings a junk byte before every frame: the count holds within a read, so this is
// the cost of cutting where the count says, whatever the bytes hold.
void AssembleFramesThroughJunk(benchmark::State &s)
{
    const QByteArray stream = EnvelopedStream(true);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(stream.constData());
    Trfid slot;
    std::int64_t frames = 0;
    for (auto _ : s) {
        FrameAssembler a(slot, AssemblyLimits, 1'000'000, bytes, stream.size());
        while (a.next())
            ++frames;
    }
    s.counters["ns_per_frame"] = NsPerFrame(frames);
}
BENCHMARK(AssembleFramesThroughJunk);

} // namespace

BENCHMARK_MAIN();
