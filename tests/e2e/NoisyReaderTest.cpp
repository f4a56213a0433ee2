// SPDX-License-Identifier: Apache-2.0
// A reader that sends random bytes: the other seven keep timing right, and the noisy one decodes
// its reader's frames again once the noise stops. A few seconds in the suite; scripts/soak.sh
// runs it for a minute (VELMORA_NOISE_SECONDS).
#include "RealWindow.h"
#include "detection/TagIdentifier.h"
#include "support/FakeByteSource.h"
#include "support/Pty.h"

#include <atomic>
#include <random>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

int NoiseSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariable("VELMORA_NOISE_SECONDS").toInt(&ok);
    return ok && s > 0 ? s : 5;
}

class NoisyReader : public RealWindow
{
};

} // namespace

TEST_F(NoisyReader, RandomBytesOnOneSlotLeaveTheOthersTimingRight)
{
    const int seconds = NoiseSeconds();
    constexpr int NoisySlot = 3;

    // Passages on every slot but the noisy one for as long as the noise lasts, dwells of 0 to
    // 1500 ms in turn, the slots staggered.
    const qint64 dwells[] = {0, 100, 500, 1500};
    QByteArray scenario = "# tag slot start_ms dwell_ms\n";
    int planned = 0;
    for (int slot = 1; slot <= 8; ++slot) {
        if (slot == NoisySlot)
            continue;
        qint64 start = (slot - 1) * 71;
        for (int k = 0; start < seconds * 1000; ++k) {
            const qint64 dwell = dwells[(k + slot) % 4];
            const qint64 tag = TagIdOf(200 + slot, 10 * slot + k % 4 + 1);
            scenario += QByteArray::number(tag) + ' ' + QByteArray::number(slot) + ' '
                + QByteArray::number(start) + ' ' + QByteArray::number(dwell) + '\n';
            start += dwell + 450;
            ++planned;
        }
    }
    writeScenario(scenario);
    dir.write(QStringLiteral("velmora.ini"), "[config]\nrfid_max_delay=210\n");
    ASSERT_NO_FATAL_FAILURE(
        startSimulator({"--ports", "8", "--scenario", dir.path("scenario.txt"), "--interval-ms",
                        "20", "--start-delay-ms", "3000", "--linger", "2"}));

    // COM3 goes to a terminal of the test's own instead of the simulator's.
    Pty noisy;
    QByteArray ini = dir.read(QStringLiteral("velmora.ini"));
    const qsizetype at = ini.indexOf("\nCOM3=");
    ASSERT_GE(at, 0) << ini.constData();
    const qsizetype end = ini.indexOf('\n', at + 1);
    ini.replace(at + 1, end - at - 1, "COM3=" + noisy.slavePath().toLocal8Bit());
    dir.write(QStringLiteral("velmora.ini"), ini);

    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(clickConnect());

    // Bursts of random length and content at random moments, from a thread of the test so that
    // the window's event loop alone decides when the bytes are read.
    std::atomic<qint64> noiseBytes {0};
    std::atomic<bool> noiseDone {false};
    std::jthread writer([&](std::stop_token stop) {
        std::mt19937 random(12345);
        const double until = MonotonicMs() + seconds * 1000.0;
        while (!stop.stop_requested() && MonotonicMs() < until) {
            QByteArray burst(std::uniform_int_distribution<int>(1, 256)(random), '\0');
            for (char &c : burst)
                c = static_cast<char>(random());
            if (noisy.write(burst))
                noiseBytes += burst.size();
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 10)(random)));
        }
        noiseDone = true;
    });

    const auto othersQuiet = [this] {
        for (int n = 1; n <= 8; ++n) {
            if (n != NoisySlot && presenceOpen(n))
                return false;
        }
        return true;
    };
    // Well inside the suite's time-out at its default length, so a slow failure says why.
    ASSERT_TRUE(waitFor([&] { return noiseDone && !simulator->running() && othersQuiet(); },
                        seconds * 1000 + 30000))
        << "noise " << (noiseDone ? "done" : "running") << ", simulator "
        << (simulator->running() ? "running" : "done") << "\n"
        << simulator->output().constData() << simulator->errors().constData();
    EXPECT_EQ(simulator->exitCode(), 0);
    writer.join();

    // The noisy reader's own frames are decoded again: it repeats its frame while the tag is in
    // its field, as a reader does, until the slot shows the tag.
    constexpr qint64 CleanTag = 0x0ABCDEF012;
    const QString cleanText = TagTextOf(CleanTag);
    ASSERT_EQ(form->state().readers[NoisySlot].status, SlotOpen);
    EXPECT_TRUE(waitFor(
        [&] {
            noisy.write(Frame(CleanTag));
            return slotText(NoisySlot) == cleanText;
        },
        10000))
        << slotText(NoisySlot).toStdString();
    EXPECT_TRUE(waitFor([&] { return !presenceOpen(NoisySlot); }, 10000));
    triggerAction("Disconnect1");
    EXPECT_FALSE(form->state().logDirty);

    const std::vector<TruthPassage> sent = truth();
    ASSERT_EQ(sent.size(), static_cast<size_t>(planned));
    for (const TruthPassage &t : sent)
        ASSERT_TRUE(t.whole()) << "connected too late for " << Describe(t).toStdString();
    const std::vector<LoggedPassage> lines = logged();
    const Figures figures = checkEachLoggedOnce(sent, lines);
    EXPECT_EQ(figures.checked, planned);

    int noisePassages = 0;
    bool cleanLogged = false;
    for (const LoggedPassage &p : lines) {
        if (p.slot != NoisySlot)
            continue;
        ++noisePassages;
        cleanLogged = cleanLogged || p.tag == cleanText;
    }
    EXPECT_TRUE(cleanLogged) << "no passage of the clean frames on slot 3";
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();

    std::printf("[ summary  ] noisy reader: %d s, %lld random bytes on slot 3 (%d passages of "
                "noise); other slots: %d passages checked (%d read with frames run together), "
                "duration - (dwell + time-out) from "
                "%.1f to %.1f ms, first frames stamped up to %lld ms late\n",
                seconds, static_cast<long long>(noiseBytes.load()), noisePassages, figures.checked,
                figures.merged, figures.minExcess, figures.maxExcess,
                static_cast<long long>(figures.maxFirstFrameLate));
}
