// Cost of the 10 ms tick with nothing to close, of closing one passage, and of one received frame.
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
    void setClock(const QString &) override {}
    void setSlotLabel(int, const QString &, Colour, std::optional<Colour>) override {}
    void setSlotToolTip(int, const QString &) override {}
    void setReaderCell(int, int, const QString &) override {}
    void setTagCell(int, int, const QString &) override {}
    QString tagCell(int, int) const override { return {}; }
    int tagRowCount() const override { return 50; }
    void setTagFileLabel(const QString &) override {}
    void appendLogLine(const QString &) override { ++lines; }
    int logLineCount() const override { return lines; }
    void removeFirstLogLine() override { --lines; }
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
        receiver.ComPortRxChar(slot, 9, port);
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
        rig.detector.Timer1Timer(); // none idle long enough: only the comparisons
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
        rig.detector.Timer1Timer();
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

} // namespace

BENCHMARK_MAIN();
